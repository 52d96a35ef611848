// The shell's builders, search, role checks and the sign-in rules, run on the real scripts.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadScripts, plain, shellScripts } from './harness.mjs';

// The shell's own rules: the page files of the sales, purchasing and later Parts register their
// pages with their own tests; these tests register the pages they need themselves.
const SHELL = shellScripts().filter((f) => !f.startsWith('js/pages/') || /\/(dashboard|system)\.js$/.test(f));

/** The page's scripts with a fresh document signed in as a user of the given role. */
function shell(role = 'owner') {
  const ctx = loadScripts(SHELL, { addEventListener() {}, scrollTo() {} });
  ctx.run('S = blank()');
  ctx.user = { id: 'u1', name: 'Test', login: 'test', role, active: true };
  ctx.run('Auth.user = user');
  return ctx;
}

test('builders escape every text they are given and keep HTML arguments as they are', () => {
  const ctx = shell();
  const hostile = '<img src=x onerror="alert(1)">&\'';
  const e = '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&amp;&#39;';
  ctx.h = hostile;
  const cases = [
    ['head(h, h, "<button>x</button>")',
      `<div class="phead"><div><h1>${e}</h1><p class="sub">${e}</p></div><div class="acts"><button>x</button></div></div>`],
    ['head("Titel")', '<div class="phead"><div><h1>Titel</h1></div></div>'],
    ['fld("f1", h, h, "number", "required")',
      `<label class="fld" for="f1"><span>${e}</span><input id="f1" name="f1" type="number" value="${e}" required></label>`],
    ['fld("f2", "Name", null)',
      '<label class="fld" for="f2"><span>Name</span><input id="f2" name="f2" type="text" value=""></label>'],
    ['sel("s", h, opt(h, h, true) + opt("b", "B"))',
      `<label class="fld" for="s"><span>${e}</span><select id="s" name="s"><option value="${e}" selected>${e}</option><option value="b">B</option></select></label>`],
    ['tbl(["Nr", ">Betrag"], [["1", "<b>9.50</b>"]])',
      '<div class="tw" tabindex="0"><table><thead><tr><th>Nr</th><th class="r">Betrag</th></tr></thead><tbody><tr><td>1</td><td class="r"><b>9.50</b></td></tr></tbody></table></div>'],
    ['tbl(["A", "B"], [])',
      '<div class="tw" tabindex="0"><table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td class="empty" colspan="2">Keine Einträge</td></tr></tbody></table></div>'],
    ['tbl([h], [], h)',
      `<div class="tw" tabindex="0"><table><thead><tr><th>${e}</th></tr></thead><tbody><tr><td class="empty" colspan="1">${e}</td></tr></tbody></table></div>`],
    ['pill("offen")', '<span class="pill">offen</span>'],
    ['pill("erfasst")', '<span class="pill amb">erfasst</span>'],
    ['pill("abgelehnt")', '<span class="pill red">abgelehnt</span>'],
    ['pill("storniert")', '<span class="pill gr">storniert</span>'],
    ['pill(h)', `<span class="pill">${e}</span>`],
    ['pill("offen", "red")', '<span class="pill red">offen</span>'],
    ['ico("nichts")', '<svg class="i" viewBox="0 0 24 24" aria-hidden="true" focusable="false"></svg>'],
    ['ico("x", "big")', '<svg class="i big" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M6 6l12 12M18 6 6 18"/></svg>'],
  ];
  for (const [code, want] of cases) assert.equal(ctx.run(code), want, code);
});

test('initials take the first letters of the first two words', () => {
  const ctx = shell();
  for (const [name, want] of [['Anna Muster', 'AM'], ['  beat  von berg ', 'BV'], ['x', 'X'], ['', '?'], [null, '?'], ['<b>', '<']]) {
    ctx.n = name;
    assert.equal(ctx.run('initials(n)'), want, String(name));
  }
});

test('option lists: accounts, VAT codes by method, contacts by kind, years newest first', () => {
  const ctx = shell();
  assert.equal(ctx.run('accOpts("1020", (a) => a.no.startsWith("10"))'),
    '<option value="1000">1000 Kasse</option><option value="1020" selected>1020 Bank</option><option value="1060">1060 Wertschriften</option>');
  const codes = (code) => [...ctx.run(code).matchAll(/value="([^"]*)"/g)].map((m) => m[1]);
  assert.deepEqual(codes('vatOpts("U81")'), ['', 'U81', 'U26', 'U38', 'U0', 'V81', 'V26', 'I81', 'I26']);
  assert.match(ctx.run('vatOpts("U81")'), /<option value="U81" selected>Umsatz \d+(\.\d+)? %<\/option>/);
  assert.deepEqual(codes('vatOpts("", (k) => k.startsWith("V"))'), ['', 'V81', 'V26']);
  ctx.run('S.settings.vatMethod = "saldo"');
  assert.deepEqual(codes('vatOpts()'), ['', 'U81', 'U26', 'U38', 'U0']);

  ctx.run(`S.contacts = [{id: 'k', name: 'Kunde <AG>', t: 'K'}, {id: 'l', name: 'Lieferant', t: 'L'}, {id: 'b', name: 'Beides', t: 'B'}]`);
  assert.deepEqual(codes('conOpts("", "K")'), ['', 'k', 'b']);
  assert.deepEqual(codes('conOpts()'), ['', 'k', 'l', 'b']);
  assert.match(ctx.run('conOpts("k")'), /^<option value="">– wählen –<\/option><option value="k" selected>Kunde &lt;AG&gt;<\/option>/);

  const now = new Date().getFullYear();
  ctx.run(`S.ui.year = 2019; S.entries = [{date: '2021-03-01'}, {date: '2019-12-31'}, {date: '2021-01-01'}]`);
  assert.deepEqual(plain(ctx.run('years()')), [now, 2021, 2019]);
  assert.match(ctx.run('yearSel()'), /<select id="yearSel" data-change="setYear">.*<option value="2019" selected>2019<\/option><\/select>/);
});

test('global search: groups in their fixed order whatever the load order, limits, and no hits below two characters', () => {
  const ctx = shell();
  const titles = (q) => plain(ctx.run(`searchAll(${JSON.stringify(q)}).map((h) => h.title + ' | ' + h.sub)`));
  assert.deepEqual(titles('1'), []);
  assert.deepEqual(titles(' '), []);
  assert.deepEqual(titles('MEIN'), ['Mein Konto | Seite']);
  assert.deepEqual(titles('kontenplan'), [], 'a page nobody registered is not found');

  // Two pages register in the reverse of the search order; each cuts its own group.
  ctx.run(`S.contacts = Array.from({length: 7}, (_, i) => ({id: 'c' + i, name: 'Bäckerei ' + i, city: 'Bern', t: 'K'}))`);
  ctx.run(`for (let i = 1; i <= 8; i++) S.entries.push({no: i, date: '2024-01-0' + i, text: 'Bäckerei Lieferung ' + i, ref: '', lines: [{s: '6000', h: '1020', a: i * 10}]})`);
  ctx.run(`defPage({ key: 'journal', title: 'Journal', group: 'Buchhaltung', icon: 'book', owner: false, render: () => '',
    search: (q, has) => S.entries.filter((e) => has(e.text, e.ref) || String(e.no) === q).slice(-5).reverse()
      .map((e) => ({ title: '#' + e.no + ' ' + e.text, sub: fd(e.date) + ' · ' + fmt(e.lines[0].a), open() {} })) })`);
  ctx.run(`defPage({ key: 'kontakte', title: 'Kontakte', group: 'Verkauf', icon: 'users', owner: false, render: () => '',
    search: (q, has) => S.contacts.filter((c) => has(c.name, c.city)).slice(0, 5)
      .map((c) => ({ title: c.name, sub: 'Kontakt · ' + c.city, open() {} })) })`);
  const hits = titles('bäckerei');
  assert.equal(hits.length, 10);
  assert.deepEqual(hits.slice(0, 5), [0, 1, 2, 3, 4].map((i) => `Bäckerei ${i} | Kontakt · Bern`));
  assert.deepEqual(hits.slice(5), [8, 7, 6, 5, 4].map((i) => `#${i} Bäckerei Lieferung ${i} | 0${i}.01.2024 · ${i * 10}.00`));
  assert.deepEqual(titles('33'), []);
  ctx.run(`S.entries.push({no: 33, date: '2024-02-01', text: 'Miete', ref: 'R-1', lines: [{s: '6000', h: '1020', a: 1800}]})`);
  assert.deepEqual(titles('33'), ['#33 Miete | 01.02.2024 · 1’800.00']);
  // Page titles come last, in navigation order; at most twelve hits in all.
  assert.deepEqual(titles('kont'), ['Kontakte | Seite', 'Mein Konto | Seite']);
  ctx.run(`S.contacts.push(...Array.from({length: 5}, (_, i) => ({id: 'k' + i, name: 'Kontor ' + i, city: 'Chur', t: 'K'})))`);
  ctx.run(`S.entries.push(...Array.from({length: 5}, (_, i) => ({no: 50 + i, date: '2024-03-02', text: 'Kontakt ' + i, ref: '', lines: [{s: '6000', h: '1020', a: 1}]})))`);
  assert.equal(titles('kont').length, 12);
  ctx.run(`defPage({ key: 'kontoblatt', title: 'Kontoblatt', group: 'Auswertung', icon: 'fsearch', owner: false, render: () => '' })`);
  assert.deepEqual(titles('kont').slice(-3), ['#50 Kontakt 0 | 02.03.2024 · 1.00', 'Kontakte | Seite', 'Kontoblatt | Seite']);
});

test('global search with a sales document and no page for it: no hit, no failure', () => {
  // The shell once built the document hits itself with a totals function that did not exist yet:
  // every search failed as soon as one invoice was stored.
  const ctx = shell();
  ctx.run(`S.contacts.push({id: 'c1', name: 'Muster AG', t: 'K'});
    S.docs.push({id: 'd1', kind: 'RE', no: 'RE-2024-001', cid: 'c1', date: '2024-05-01', items: [], status: 'offen'})`);
  assert.deepEqual(plain(ctx.run(`searchAll('RE-2024').concat(searchAll('muster')).map((h) => h.title)`)), []);
  assert.deepEqual(plain(ctx.run(`searchAll('bersicht').map((h) => h.title)`)), ['Übersicht']);
});

test('only pages the user may open are offered: navigation and page titles in the search', () => {
  // The pages every role sees, in navigation order: those registered and not the owner's.
  const open = ['#dash', '#daten', '#protokoll'];
  for (const [role, want] of [['owner', ['#dash', '#automatik', ...open.slice(1)]], ['acc', open]]) {
    const ctx = shell(role);
    ctx.run(`defPage({ key: 'automatik', title: 'Automatik', group: '', icon: 'zap', owner: true, render: () => '' })`);
    const nav = plain(ctx.run('NAV.map((g) => g.items.filter(([k]) => mayOpen(k)).map(([k]) => "#" + k))')).flat();
    assert.deepEqual(nav, want, role);
    assert.deepEqual(plain(ctx.run(`searchAll('automatik').map((h) => h.title)`)), role === 'owner' ? ['Automatik'] : [], role);
  }
});

test('the password rule and the growing wait after failed sign-ins', () => {
  const ctx = shell();
  const rules = [
    ['123456789', 'Das Passwort muss mindestens 10 Zeichen lang sein.'],
    ['', 'Das Passwort muss mindestens 10 Zeichen lang sein.'],
    ['aaaaaaaaaa', 'Dieses Passwort ist zu einfach.'],
    ['1234567890abc', 'Dieses Passwort ist zu einfach.'],
    ['0123456789', 'Dieses Passwort ist zu einfach.'],
    ['PassWort-sicher', 'Dieses Passwort ist zu einfach.'],
    ['Password123', 'Dieses Passwort ist zu einfach.'],
    ['aaaaaaaaab', ''],
    ['Mein-Passwort', ''],
    ['x1234567890', ''],
  ];
  for (const [pw, want] of rules) assert.equal(ctx.run(`pwRule(${JSON.stringify(pw)})`), want, pw);
  const waits = [[0, 0], [2, 0], [3, 2000], [4, 4000], [5, 8000], [6, 16000], [7, 30000], [20, 30000]];
  for (const [fails, ms] of waits) assert.equal(ctx.run(`loginDelay(${fails})`), ms, `${fails} failures`);
});

test('the document upgrade adds what is missing and keeps what is there', () => {
  const ctx = shell();
  ctx.run(`delete S.annex; delete S.qstRuns; delete S.settings.vatBasis;
    S.accounts = S.accounts.filter((a) => a.no !== '2279');
    S.settings.pay.alv = 1.2; S.files = {f: 1}`);
  ctx.run('upgradeDoc()');
  const d = plain(ctx.run('S'));
  assert.deepEqual(d.files, { f: 1 });
  assert.deepEqual([d.articles, d.times, d.qstRuns, d.annex], [[], [], [], {}]);
  assert.equal(d.settings.vatBasis, 'vereinbart');
  assert.deepEqual(d.settings.payOwn, { alv: true });
  const nos = d.accounts.map((a) => a.no);
  assert.deepEqual(nos.slice(-3), ['9100', '2279', '3809']);
  assert.equal(nos.filter((n) => n === '2279').length, 1);
  ctx.run('upgradeDoc()');
  assert.equal(plain(ctx.run('S')).accounts.length, d.accounts.length, 'a second run adds nothing');
});

test('the seal check finds a shortened or rewritten audit chain', () => {
  const ctx = shell();
  ctx.run(`S.log = []; for (const a of ['eins', 'zwei', 'drei']) log(a, ''); S.log.push({ t: '2020-01-01T00:00:00Z', a: 'alt' })`);
  const h = plain(ctx.run('S.log.filter((r) => r.h).map((r) => r.h).reverse()'));
  const t = '2026-03-31T17:04:05Z';
  const d = new Date(t).toLocaleString('de-CH');
  const cases = [
    [[{ t, n: 1, h: h[0] }, { t, n: 3, h: h[2] }], []],
    [[{ t, n: 2, h: h[2] }], [`Protokoll nachträglich verändert (Siegel vom ${d} stimmt nicht)`]],
    [[{ t, n: 4, h: 'f'.repeat(64) }], [`Protokoll gekürzt: Am ${d} waren es 4 Einträge, jetzt 3`]],
  ];
  for (const [seals, want] of cases) {
    ctx.seals = seals;
    assert.deepEqual(plain(ctx.run('sealCheck(seals)')), want, JSON.stringify(seals));
  }
});
