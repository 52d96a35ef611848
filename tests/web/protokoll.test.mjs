// The audit log page and the integrity check on the real scripts: tampering cases on a document
// built with the app's own blank(), post(), storno() and log(); the page's rows, filter and export.
// Expected texts are built here with Node's own SHA-256 and de-CH formatting, not the app's.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { test } from 'node:test';
import { loadScripts, plain, shellScripts, shellElements } from './harness.mjs';

// Local days and times as in Zurich, whatever the machine's zone.
process.env.TZ = 'Europe/Zurich';

const sha = (text) => createHash('sha256').update(text, 'utf8').digest('hex');
const SEED = 'QUENDRA-PROTOKOLL-V1';
/** The chain hash of a record as the format defines it, computed outside the app. */
const chainOf = (prev, r) => sha([prev, r.t, r.u, r.a, r.d, r.eid, r.fp].map((x) => x ?? '').join('|'));
/** Swiss German local time, as the messages name a record or a seal. */
const local = (t) => new Date(t).toLocaleString('de-CH');

/** A clock whose time moves 37 minutes on every new Date(), so every record has a time of its own. */
function steppingDate(start) {
  let now = Date.parse(start);
  return class extends Date {
    constructor(...a) {
      if (a.length) super(...a);
      else {
        super(now);
        now += 37 * 60000;
      }
    }
  };
}

/** The page's scripts, signed in as the owner, the page drawing into nothing. */
function shell() {
  const ctx = loadScripts(shellScripts(), {
    addEventListener() {}, scrollTo() {}, MessageChannel, Date: steppingDate('2025-01-06T07:00:00Z'),
  });
  shellElements(ctx);
  for (const id of ['prProg', 'prBar']) ctx.el(id);
  ctx.run(`render = () => {};
    Auth.user = { id: 'u1', name: 'Anna Muster', login: 'anna', role: 'owner', active: true };
    Auth.key = {}`);
  return ctx;
}

/**
 * A company after a year of work: three records from before the chain, then monthly rent, sales
 * with VAT, payments and purchases, two reversals, an edited entry and records without entries.
 */
function company(ctx) {
  ctx.run(`S = blank();
    S.settings.name = 'Muster AG';
    S.log = [
      { t: '2019-03-01T08:00:00.000Z', u: 'Anna', a: 'Kontakt erfasst', d: 'Alt AG' },
      { t: '2019-02-01T08:00:00.000Z', u: 'Anna', a: 'Einstellungen gespeichert', d: '' },
      { t: '2019-01-01T08:00:00.000Z', u: 'Anna', a: 'Ersteinrichtung', d: 'Daten übernommen' },
    ];
    log('Anmeldung', 'anna');
    for (let m = 1; m <= 12; m++) {
      const mm = String(m).padStart(2, '0');
      post('2025-' + mm + '-01', 'Miete ' + mm + '/2025', [{ s: '6000', h: '1020', a: 1500 }], { ref: 'M-' + m });
      for (let k = 1; k <= 3; k++) {
        post('2025-' + mm + '-1' + k, 'Rechnung Kunde ' + k, [{ s: '1100', h: '3200', a: 1081 * k, v: 'U81' }], { ref: 'RE-' + m + k });
      }
      post('2025-' + mm + '-25', 'Zahlung Kunden', [{ s: '1020', h: '1100', a: 2000 + m }]);
      post('2025-' + mm + '-20', 'Büromaterial', [{ s: '6500', h: '1020', a: 108.1, v: 'V81' }, { s: '6500', h: '1020', a: 0 }]);
      if (m % 4 === 0) log('Kontakt erfasst', 'Kunde ' + m);
    }
    storno(S.entries[5]);
    storno(S.entries[20], '2025-12-30');
    const e = S.entries[30];
    Object.assign(e, { date: '2025-06-30', text: 'Rechnung Kunde 2 (korrigiert)', lines: expand([{ s: '1100', h: '3200', a: 2200, v: 'U81' }], '2025-06-30') });
    log('Buchung geändert', '#' + e.no + ' ' + e.text, { eid: e.id, fp: fpEntry(e) });
    log('Abmeldung', 'anna')`);
}

/** Seals as the host would have written them: one for each of the given chain lengths. */
function sealsAt(ctx, counts) {
  const chain = plain(ctx.run('S.log.filter((r) => r.h).map((r) => r.h).reverse()'));
  return counts.map((n, i) => ({ t: new Date(Date.UTC(2025, 11, 31, 10, i)).toISOString().replace('.000', ''), n, h: chain[n - 1] }));
}

/** Both halves of the check: the chain's deviations, then the seals'. */
function check(ctx, seals) {
  ctx.seals = seals;
  return plain(ctx.run('[verifyIntegrity().bad, sealCheck(seals)]'));
}

const hashed = (ctx) => ctx.run('S.log.filter((r) => r.h).length');

test('an untouched company after a year of bookings, reversals and an edit checks clean, also against every seal', () => {
  const ctx = shell();
  company(ctx);
  const r = plain(ctx.run('(({ marked, ...r }) => r)(verifyIntegrity())'));
  const entries = ctx.run('S.entries.length');
  assert.equal(entries, 12 * 6 + 2);
  assert.deepEqual(r, { bad: [], logOk: hashed(ctx), legacyLog: 3, entriesOk: entries, entriesOld: 0 });
  const n = hashed(ctx);
  assert.deepEqual(check(ctx, sealsAt(ctx, [1, 2, 40, n - 1, n])), [[], []]);
  // The app's hashes are SHA-256 of the record's fields in the documented order.
  const log = plain(ctx.run('S.log')).reverse().filter((x) => x.h);
  let prev = SEED;
  for (const x of log) {
    assert.equal(x.h, chainOf(prev, x));
    prev = x.h;
  }
  assert.equal(ctx.run('pruefnr()'), log.at(-1).h.slice(0, 16).match(/.{4}/g).join(' '));
});

test('tampering is found: each case with its message naming the place', () => {
  // Each case changes the company (and the host's seals) as an intruder would; `want` gives the
  // deviations of the chain check and of the seal check. `r(i)` is the record i places from the
  // newest, `e(no)` the entry with that number.
  const cases = [
    {
      name: 'a changed record: its details rewritten',
      tamper: (x) => { x.r(40).d = 'Kunde 99'; },
      want: (x) => [[`Protokoll verändert bei: ${x.name(40)}`], []],
    },
    {
      name: 'a changed entry amount: its fingerprint no longer matches',
      tamper: (x) => { x.e(17).lines[0].a = 1081.5; },
      want: (x) => [[`Buchung #17 vom ${x.day(17)} wurde ausserhalb von Quendra verändert`], []],
      marks: (x) => [x.loggedBy(17)],
    },
    {
      name: 'a removed entry: its logged fingerprint has no entry any more',
      tamper: (x) => { x.doc.entries.splice(x.doc.entries.indexOf(x.e(9)), 1); },
      want: () => [['Eine protokollierte Buchung fehlt (gelöscht)'], []],
      marks: (x) => [x.loggedBy(9)],
    },
    {
      name: 'a removed record: the next one no longer chains; the seals over it disagree',
      seals: (x) => [x.n - 30, x.n - 10],
      tamper: (x) => { x.doc.log.splice(x.doc.log.indexOf(x.r(25)), 1); },
      want: (x) => [[`Protokoll verändert bei: ${x.name(24)}`],
        [`Protokoll nachträglich verändert (Siegel vom ${local(x.seals[1].t)} stimmt nicht)`]],
    },
    {
      name: 'two records swapped: both and the one after them',
      tamper: (x) => {
        const i = x.doc.log.indexOf(x.r(12));
        [x.doc.log[i], x.doc.log[i + 1]] = [x.doc.log[i + 1], x.doc.log[i]];
      },
      want: (x) => [[12, 13, 11].map((k) => `Protokoll verändert bei: ${x.name(k)}`), []],
    },
    {
      name: 'a record appended without its hash',
      tamper: (x) => { x.doc.log.unshift({ t: '2026-01-05T09:00:00.000Z', u: 'Unbekannt', a: 'Buchung erfasst', d: '#999 Barbezug' }); },
      want: () => [[`Protokolleintrag ohne Fingerabdruck: Buchung erfasst (${local('2026-01-05T09:00:00.000Z')})`], []],
      marksNewest: true,
    },
    {
      name: 'a record without hash slipped in between chained ones (the next one still chains on)',
      tamper: (x) => { x.doc.log.splice(x.doc.log.indexOf(x.r(50)), 0, { t: '2025-02-01T09:00:00.000Z', u: 'Anna', a: 'Notiz', d: '' }); },
      want: () => [[`Protokolleintrag ohne Fingerabdruck: Notiz (${local('2025-02-01T09:00:00.000Z')})`], []],
    },
    {
      name: 'rolled back: an older state whose chain is intact, behind the newest seal',
      later: "post('2025-12-31', 'Bonus', [{ s: '5000', h: '1020', a: 5000 }]); log('Abmeldung', 'anna')",
      seals: (x) => [x.n - 40, x.n - 2, x.n],
      tamper: (x) => x.rollBack(),
      want: (x) => [[], [`Protokoll gekürzt: Am ${local(x.seals[2].t)} waren es ${x.n} Einträge, jetzt ${x.n - 2}`]],
    },
    {
      name: 'a chain rewritten with fresh hashes: only the seals inside it see it, not the one before nor the longer one',
      seals: (x) => [x.n - 60, x.n - 20, x.n + 2],
      tamper: (x) => {
        x.r(30).d = 'geschönt';
        // The intruder recomputes every hash from there on, with a SHA-256 of his own.
        const log = x.doc.log;
        for (let i = log.indexOf(x.r(30)); i >= 0; i--) log[i].h = chainOf(log[i + 1].h, log[i]);
      },
      want: (x) => [[], [`Protokoll nachträglich verändert (Siegel vom ${local(x.seals[1].t)} stimmt nicht)`,
        `Protokoll gekürzt: Am ${local(x.seals[2].t)} waren es ${x.n + 2} Einträge, jetzt ${x.n}`]],
    },
    {
      name: 'a seal log shorter than the chain (the newest saves fell in the seal gap): the seals stay silent, ' +
        'a record changed past the newest seal is the chain\'s',
      seals: (x) => [x.n - 50, x.n - 6],
      tamper: (x) => { x.r(2).d = 'Kunde 77'; },
      want: (x) => [[`Protokoll verändert bei: ${x.name(2)}`], []],
    },
    {
      name: 'seals of 10 and 12 over a chain of 11 whose tenth hash is another',
      chainOf: 11,
      seals: () => [10, 12],
      sealHash: { 10: 'f'.repeat(64) },
      tamper: () => {},
      want: (x) => [[], [`Protokoll nachträglich verändert (Siegel vom ${local(x.seals[0].t)} stimmt nicht)`,
        `Protokoll gekürzt: Am ${local(x.seals[1].t)} waren es 12 Einträge, jetzt 11`]],
    },
  ];
  for (const c of cases) {
    const ctx = shell();
    company(ctx);
    if (c.chainOf) ctx.run(`S.log = S.log.filter((r) => r.h).slice(-${c.chainOf})`);
    const older = ctx.run('structuredClone(S)');
    if (c.later) ctx.run(c.later);
    const n = hashed(ctx);
    const seals = c.seals ? sealsAt(ctx, c.seals({ n })) : [];
    for (const s of seals) if (c.sealHash?.[s.n]) s.h = c.sealHash[s.n];
    // Names and days are taken before the change, from the untouched records.
    const before = plain(ctx.run('S.log'));
    const doc = ctx.run('S');
    const x = {
      doc, n, seals,
      rollBack: () => ctx.run('(d) => { S = d; }')(older),
      r: (k) => doc.log[k],
      e: (no) => doc.entries.find((e) => e.no === no),
      name: (k) => `${before[k].a} (${local(before[k].t)})`,
      day: (no) => doc.entries.find((e) => e.no === no).date.split('-').reverse().join('.'),
      loggedBy: (no) => doc.log.find((r) => r.eid === doc.entries.find((e) => e.no === no).id),
    };
    const marks = c.marks ? c.marks(x) : [];
    c.tamper(x);
    assert.deepEqual(check(ctx, seals), c.want(x), c.name);
    const marked = ctx.run('[...verifyIntegrity().marked]');
    const same = (a, b) => a.length === b.length && a.every((r, i) => r === b[i]);
    if (c.marks) assert.ok(same(marked, marks), c.name + ': the record that logged the entry is marked');
    if (c.marksNewest) assert.ok(same(marked, [doc.log[0]]), c.name);
  }
});

test('the integrity check: logs its result, sets the seal notice, shows counts and the check number', async () => {
  const ctx = shell();
  company(ctx);
  const n = hashed(ctx);
  const seals = sealsAt(ctx, [5, n]);
  ctx.run('(s) => { Store.seals = async () => s; }')(seals);
  await ctx.run("runAct('verify', {}, null, null)");
  let dlg = ctx.document.getElementById('modal').innerHTML;
  assert.match(dlg, /<b>Alles in Ordnung\.<\/b> Protokoll und Buchungen sind unverändert\./);
  assert.match(dlg, new RegExp(`>${n} Protokolleinträge und 74 Buchungen geprüft\\. 3 Protokolleinträge und 0 Buchungen stammen aus der Zeit vor der Hash-Kette\\.<`));
  const top = plain(ctx.run('S.log[0]'));
  assert.deepEqual([top.a, top.d], ['Integritätsprüfung', 'in Ordnung']);
  assert.ok(dlg.includes(`Prüfnummer: <span class="mono">${top.h.slice(0, 16).match(/.{4}/g).join(' ')}</span> · 2 Siegel der Desktop-App geprüft`));
  assert.equal(ctx.run('Auth.sealBad'), null);

  // The log cut by two records and one entry changed: two deviations, the seal's in the notice.
  ctx.run("S.log.splice(0, 2); S.entries[0].text = 'Miete Januar'");
  await ctx.run("runAct('verify', {}, null, null)");
  dlg = ctx.document.getElementById('modal').innerHTML;
  const cut = `Protokoll gekürzt: Am ${local(seals[1].t)} waren es ${n} Einträge, jetzt ${n - 1}`;
  assert.ok(dlg.includes(`<div class="note red"><b>2 Abweichung(en) gefunden.</b> Die Daten wurden möglicherweise manipuliert.</div><ul class="devs"><li>Buchung #1 vom 01.01.2025 wurde ausserhalb von Quendra verändert</li><li>${cut}</li></ul>`), dlg);
  assert.deepEqual(plain(ctx.run('Auth.sealBad')), [cut]);
  assert.deepEqual(plain(ctx.run('[S.log[0].a, S.log[0].d]')), ['Integritätsprüfung', '2 Abweichung(en)']);

  // Without the host's seals (browser storage, or the host not answering) the count is left out.
  ctx.run("Store.seals = async () => []; S.entries[0].text = 'Miete 01/2025'");
  await ctx.run("runAct('verify', {}, null, null)");
  dlg = ctx.document.getElementById('modal').innerHTML;
  assert.match(dlg, /Alles in Ordnung/);
  assert.match(dlg, /Prüfnummer: <span class="mono">[0-9a-f ]{19}<\/span><\/p><\/div>/);
  assert.equal(ctx.run('Auth.sealBad'), null);
});

test('a long check works in slices, shows its progress, and stops without a trace when the dialog is closed', async () => {
  const ctx = shell();
  ctx.run(`S = blank(); S.log = [];
    for (let i = 0; i < 2000; i++) log('Kontakt erfasst', 'Kunde ' + i);
    // Every 256th hash takes longer than a slice: each step of the walk outlasts one.
    const fast = chainHash;
    let calls = 0;
    chainHash = (p, r) => {
      if (++calls % 256 === 0) for (const t = Date.now(); Date.now() - t < PROT_SLICE_MS + 5;);
      return fast(p, r);
    }`);
  const shares = [];
  ctx.run('(f) => { const step = protProgress; protProgress = (s) => { f(s); return step(s); }; }')((s) => shares.push(s));
  await ctx.run("runAct('verify', {}, null, null)");
  assert.ok(shares.length >= 5, `${shares.length} slices`);
  assert.ok(shares.every((s, i) => s > 0 && s <= 1 && (i === 0 || s > shares[i - 1])), String(shares));
  assert.equal(ctx.document.getElementById('prBar').style.width, Math.round(shares.at(-1) * 100) + '%');
  assert.deepEqual(plain(ctx.run('[S.log.length, S.log[0].a, S.log[0].d]')), [2001, 'Integritätsprüfung', 'in Ordnung']);

  ctx.document.elements.delete('prBar');
  await ctx.run("runAct('verify', {}, null, null)");
  assert.equal(ctx.run('S.log.length'), 2001, 'a closed dialog: no result, no record');
});

test('the page: the newest 500 records, the check number, marked deviations, hostile texts as text', () => {
  const ctx = shell();
  ctx.run(`S = blank(); S.log = [];
    for (let i = 1; i <= 501; i++) log('Kontakt erfasst', 'Kunde ' + i);
    S.log[3].d = '<img src=x onerror=alert(1)>'`);
  const html = ctx.run('P.protokoll()');
  assert.match(html, /<h1>Protokoll<\/h1><p class="sub">Lückenlose Aufzeichnung aller Änderungen, gesichert mit einer Hash-Kette<\/p>/);
  assert.match(html, /data-act="verify" aria-haspopup="dialog">.*Integrität prüfen<\/button>/);
  const rows = [...html.matchAll(/<tr><td>([^<]*)<\/td><td>([^<]*)<\/td><td>(.*?)<\/td><td>(.*?)<\/td><\/tr>/g)];
  assert.equal(rows.length, 500);
  assert.deepEqual(rows[0].slice(1), [local(ctx.run('S.log[0].t')), 'Anna Muster', 'Kontakt erfasst', 'Kunde 501']);
  assert.equal(rows[499][4], 'Kunde 2', 'newest first, the oldest left out');
  assert.equal(rows[3][4], '&lt;img src=x onerror=alert(1)&gt;');
  assert.ok(html.includes('<p class="muted">Neueste 500 von 501 Einträgen.</p>'));
  assert.ok(html.includes('Aktuelle Prüfnummer: <span class="mono">' + ctx.run('pruefnr()') + '</span> – notieren Sie sie beim Jahresabschluss. Ändert jemand nachträglich Protokoll oder Buchungen, stimmt die Kette nicht mehr.'));

  ctx.run("S.log[0].h = '0123456789abcdef' + S.log[0].h.slice(16)");
  assert.equal(ctx.run('pruefnr()'), '0123 4567 89ab cdef');

  // After a check the deviating record carries a red mark and the result stays on the page.
  // The 10 newest left: the oldest of them no longer chains onto the seed; with the details of
  // the fourth and the hash of the newest changed, three records deviate.
  ctx.run("S.log.length = 10; sub.prLast = { chain: verifyIntegrity(), sealBad: [], seals: 0, nr: pruefnr(), t: S.log[0].t }");
  const marked = ctx.run('P.protokoll()');
  const flagged = [...marked.matchAll(/<tr><td>[^<]*<\/td><td>[^<]*<\/td><td>[^<]*<span class="pill red">Abweichung<\/span><\/td><td>([^<]*)/g)];
  assert.deepEqual(flagged.map((m) => m[1]), ['Kunde 501', '&lt;img src=x onerror=alert(1)&gt;', 'Kunde 492']);
  assert.match(marked, /<h2>Letzte Integritätsprüfung · [^<]+<\/h2><div class="note red"><b>3 Abweichung\(en\) gefunden\.<\/b>/);
  assert.ok(!marked.includes('Neueste 500'));
});

test('the filter: text in user, action or details, local days from and to; the export holds every match', () => {
  const ctx = shell();
  ctx.run(`S = blank(); S.log = [];
    log('Kontakt erfasst', 'Müller; "Söhne" AG');
    log('Buchung erfasst', '#1 Miete');
    log('Anmeldung', 'beat')`);
  // Zurich time: the middle record is on 2 March locally, on 1 March in UTC.
  ctx.run(`S.log[0].t = '2025-03-03T08:00:00.000Z'; S.log[1].t = '2025-03-01T23:30:00.000Z';
    S.log[2].t = '2025-03-01T10:00:00.000Z'`);
  const actions = () => [...ctx.run('P.protokoll()').matchAll(/<tr><td>[^<]*<\/td><td>[^<]*<\/td><td>([^<]*)/g)].map((m) => m[1]);
  const cases = [
    [{}, ['Anmeldung', 'Buchung erfasst', 'Kontakt erfasst']],
    [{ prQ: 'MÜLLER' }, ['Kontakt erfasst']],
    [{ prQ: 'anna' }, ['Anmeldung', 'Buchung erfasst', 'Kontakt erfasst']],
    [{ prQ: 'buchung' }, ['Buchung erfasst']],
    [{ prVon: '2025-03-03' }, ['Anmeldung']],
    [{ prBis: '2025-03-01' }, ['Kontakt erfasst']],
    [{ prVon: '2025-03-02', prBis: '2025-03-02' }, ['Buchung erfasst']],
    [{ prVon: '2025-03-01', prBis: '2025-03-02', prQ: 'erfasst' }, ['Buchung erfasst', 'Kontakt erfasst']],
    [{ prQ: 'nichts' }, []],
    [{ prVon: 'kein Datum', prBis: '2025-13-45' }, ['Anmeldung', 'Buchung erfasst', 'Kontakt erfasst']],
  ];
  for (const [f, want] of cases) {
    ctx.run('(f) => { sub = { ...f }; }')(f);
    assert.deepEqual(actions(), want, JSON.stringify(f));
  }
  ctx.run("sub = { prQ: 'nichts' }");
  assert.match(ctx.run('P.protokoll()'), /Alle zeigen.*Keine passenden Einträge/s);

  const files = [];
  ctx.run('(f) => { dl = (name, text, type) => f.push([name, text, type]); }')(files);
  ctx.run("sub = { prQ: 'erfasst' }");
  ctx.run("runAct('protCsv', {}, null, null)");
  const [name, text, type] = files[0];
  assert.match(name, /^protokoll_\d{4}-\d\d-\d\d\.csv$/);
  assert.equal(type, 'text/csv');
  const log = plain(ctx.run('S.log'));
  assert.equal(text, '\uFEFF' + [
    'Zeit;Benutzer;Aktion;Details;Zeitstempel (UTC);Buchungs-ID;Fingerabdruck;Hash',
    `${local(log[1].t)};Anna Muster;Buchung erfasst;#1 Miete;${log[1].t};;;${log[1].h}`,
    `${local(log[2].t)};Anna Muster;Kontakt erfasst;"Müller; ""Söhne"" AG";${log[2].t};;;${log[2].h}`,
  ].join('\r\n'));
});
