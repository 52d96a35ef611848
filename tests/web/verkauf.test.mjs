// The sales pages on the real scripts: which buttons each document state offers, the lists'
// filters, sums and sections, and hostile names shown as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, plain, shellScripts } from './harness.mjs';

const HOSTILE = '<img src=x onerror="alert(1)">';

/** The sales pages for a signed-in owner in business year 2024, today 2024-06-30. */
function pages() {
  const ctx = loadScripts(shellScripts(), { addEventListener() {}, scrollTo() {} });
  ctx.run('S = blank(); S.ui.year = 2024; today = () => "2024-06-30"');
  ctx.user = { id: 'u1', name: 'Test', login: 'test', role: 'owner', active: true };
  ctx.run('Auth.user = user');
  ctx.hostile = HOSTILE;
  ctx.run(`S.contacts.push({ id: 'c1', no: nextContactNo(), name: hostile, t: 'K', zip: '8000', city: 'Zürich', email: 'a@b.ch' },
    { id: 'c2', no: nextContactNo(), name: 'Alpha AG', t: 'B' }, { id: 'c3', no: nextContactNo(), name: 'Zulieferer', t: 'L' })`);
  ctx.add = (fields) => { ctx.f = fields; return ctx.run(`(() => { const d = { id: uid(), cid: 'c1', date: '2024-03-01', cur: 'CHF', rate: 1,
    items: [{ d: 'x', q: 1, p: 100, v: 'U81', acc: '3400' }], title: '', text: '', kst: '', paid: 0, ...f }; S.docs.push(d); return d; })()`); };
  return ctx;
}

/** The action names of a rendered fragment, in order. */
const acts = (html) => [...html.matchAll(/data-act="(\w+)"/g)].map((m) => m[1]);

test('each document state offers exactly its row buttons', () => {
  const ctx = pages();
  const cases = [
    [{ kind: 'RE', status: 'entwurf' }, ['printDoc', 'editDoc', 'bookDoc', 'delDoc', 'dupDoc']],
    [{ kind: 'RE', status: 'offen' }, ['printDoc', 'payDoc', 'mailDoc', 'stornoDoc', 'dupDoc']],
    [{ kind: 'RE', status: 'bezahlt' }, ['printDoc', 'dupDoc']],
    [{ kind: 'RE', status: 'storniert' }, ['printDoc', 'dupDoc']],
    [{ kind: 'OF', status: 'offen' }, ['printDoc', 'editDoc', 'offerSt', 'offerNo', 'toInvoice', 'dupDoc']],
    [{ kind: 'OF', status: 'angenommen' }, ['printDoc', 'toInvoice', 'dupDoc']],
    [{ kind: 'OF', status: 'abgelehnt' }, ['printDoc', 'dupDoc']],
    [{ kind: 'OF', status: 'verrechnet' }, ['printDoc', 'dupDoc']],
  ];
  // Every document carries its receipt button first.
  for (const [d, want] of cases) assert.deepEqual(acts(ctx.run('docActs')({ id: 'x', ...d })), ['belege', ...want], `${d.kind} ${d.status}`);
});

test('the invoice list: year, filter, newest number first, overdue and reminder pills, open amount', () => {
  const ctx = pages();
  ctx.add({ kind: 'RE', no: 'RE-2024-002', status: 'offen', due: '2024-04-01', remind: 2, paid: 50 });
  ctx.add({ kind: 'RE', no: 'RE-2024-010', status: 'entwurf', rec: 'M', next: '2024-07-31' });
  ctx.add({ kind: 'RE', no: 'RE-2024-003', status: 'bezahlt', cur: 'EUR', rate: 0.94, paid: 101.61 });
  ctx.add({ kind: 'RE', no: 'RE-2023-050', status: 'offen', date: '2023-12-31' });
  ctx.add({ kind: 'OF', no: 'OF-2024-001', status: 'offen' });
  const html = ctx.run('docList("RE")');
  assert.deepEqual([...html.matchAll(/<b>(RE-[\d-]+)<\/b>/g)].map((m) => m[1]), ['RE-2024-010', 'RE-2024-003', 'RE-2024-002']);
  assert.match(html, /RE-2024-010<\/b> <span class="pill gr">Abo<\/span>/);
  assert.match(html, /<span class="pill">offen<\/span> <span class="pill red">überfällig<\/span> <span class="pill amb">2\. Mahnung<\/span>/);
  assert.match(html, /EUR 108\.10<\/td><td class="r"><\/td>/, 'a paid invoice shows no open amount');
  assert.match(html, /CHF 108\.10<\/td><td class="r">58\.10<\/td>/);
  assert.ok(!html.includes(HOSTILE) && html.includes('&lt;img src=x onerror=&quot;alert(1)&quot;&gt;'));
  ctx.run('sub.filtRE = "entwurf"');
  assert.deepEqual([...ctx.run('docList("RE")').matchAll(/<b>(RE-[\d-]+)<\/b>/g)].map((m) => m[1]), ['RE-2024-010']);
  assert.match(ctx.run('docList("RE")'), /aria-selected="true" class="on">Entwurf</);
  assert.deepEqual([...ctx.run('docList("OF")').matchAll(/<b>(OF-[\d-]+)<\/b>/g)].map((m) => m[1]), ['OF-2024-001']);
});

test('recurring templates of every year, with the run button only when one is due', () => {
  const ctx = pages();
  assert.match(ctx.run('aboSection()'), /Keine Abo-Rechnungen\. Beim Erfassen einer Rechnung ein Intervall wählen\./);
  const tpl = ctx.add({ kind: 'RE', no: 'RE-2022-001', date: '2022-01-31', status: 'offen', rec: 'Q', next: '2024-07-31' });
  let html = ctx.run('aboSection()');
  assert.match(html, /RE-2022-001<\/td><td>&lt;img[^<]*<\/td><td>quartalsweise<\/td><td>31\.07\.2024<\/td><td class="r">107\.70<\/td>/);
  assert.ok(!acts(html).includes('runRec'));
  tpl.next = '2024-06-30';
  html = ctx.run('aboSection()');
  assert.deepEqual(acts(html), ['stopRec', 'runRec']);
});

test('contacts by name with this year\'s turnover of booked invoices in CHF', () => {
  const ctx = pages();
  ctx.add({ kind: 'RE', status: 'offen', items: [{ q: 2, p: 100, v: 'U81', acc: '3400' }] });
  ctx.add({ kind: 'RE', status: 'bezahlt', cur: 'EUR', rate: 0.9, items: [{ q: 1, p: 1000, v: '', acc: '3400' }] });
  ctx.add({ kind: 'RE', status: 'entwurf' });
  ctx.add({ kind: 'RE', status: 'storniert' });
  ctx.add({ kind: 'RE', status: 'offen', date: '2023-05-01' });
  ctx.add({ kind: 'OF', status: 'angenommen' });
  const html = ctx.run('kontaktePage()');
  const rows = [...html.matchAll(/<tr><td>(\d+)<\/td><td><b>([^<]*)<\/b><\/td><td>(\w*)<\/td><td>([^<]*)<\/td><td>[^<]*<\/td><td class="r">([^<]*)<\/td>/g)]
    .map((m) => m.slice(1));
  assert.deepEqual(plain(rows), [
    ['1001', '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;', 'Kunde', '8000 Zürich', '1’100.00'],
    ['1002', 'Alpha AG', 'Beides', '', '0.00'],
    ['1003', 'Zulieferer', 'Lieferant', '', '0.00'],
  ]);
  assert.match(html, /<th class="r">Umsatz 2024<\/th>/);
});

test('global search finds contacts and documents through the pages\' providers', () => {
  const ctx = pages();
  ctx.add({ kind: 'RE', no: 'RE-2024-007', status: 'offen', title: 'Umbau Küche' });
  ctx.add({ kind: 'OF', no: 'OF-2024-001', status: 'offen', cid: 'c9' });
  ctx.run('S.contacts.push({ id: "c9", name: "Küchenbau AG", city: "Bern", t: "K" })');
  assert.deepEqual(plain(ctx.run('searchAll("küche")').map((h) => [h.title, h.sub])), [
    ['Küchenbau AG', 'Kontakt · Bern'],
    ['RE-2024-007 · ' + HOSTILE, 'Rechnung · 108.10'],
    ['OF-2024-001 · Küchenbau AG', 'Offerte · 108.10'],
  ]);
});

test('a long list shows 200 rows at first and 200 more on each request', () => {
  const ctx = pages();
  ctx.run(`for (let i = 1; i <= 450; i++) S.docs.push({ id: 'd' + i, kind: 'RE', no: 'RE-2024-' + String(i).padStart(3, '0'), cid: 'c2',
    date: '2024-02-01', cur: 'CHF', rate: 1, items: [], status: 'offen', paid: 0 })`);
  const rows = () => (ctx.run('docList("RE")').match(/<tr><td><b>/g) || []).length;
  assert.equal(rows(), 200);
  assert.match(ctx.run('docList("RE")'), /200 von 450<\/span><button class="btn ghost" type="button" data-act="filt" data-key="moreRE" data-f="400">Weitere 200 anzeigen/);
  ctx.run("render = () => {}; A.filt({ key: 'moreRE', f: '400' })");
  assert.equal(rows(), 400);
  ctx.run('sub.moreRE = "600"');
  assert.equal(rows(), 450);
  assert.doesNotMatch(ctx.run('docList("RE")'), /Weitere/);
});

/** Fills the document dialog's fields and item rows as the user typed them. */
function typeDoc(ctx, fields, rows) {
  for (const [id, value] of Object.entries(fields)) ctx.el(id).value = value;
  const fake = rows.map(([d, q, p, v, acc]) => ({ querySelector: (sel) => ({ value: { '.iD': d, '.iQ': q, '.iP': p, '.iV': v, '.iA': acc }[sel] }) }));
  ctx.document.querySelectorAll = (sel) => (sel === '#dItems tr' ? fake : []);
}

test('saving the document dialog: refusals in order, defaults for due date and next run, audit records', () => {
  const ctx = pages();
  ctx.run('S.contacts[0].terms = 10');
  const save = (doc, kind) => ctx.run('saveDoc')(doc, kind);
  typeDoc(ctx, { dCid: '', dDate: '2024-01-31', dCur: 'CHF', dText: '' }, [['Beratung', '2', '150', 'U81', '3400']]);
  assert.throws(() => save(null, 'RE'), { message: 'Kunde wählen' });
  typeDoc(ctx, { dCid: 'c1', dDate: '2024-01-31', dCur: 'CHF', dText: '' }, [['', '3', '', 'U81', '3400'], ['  ', '1', '0', '', '3400']]);
  assert.throws(() => save(null, 'RE'), { message: 'Mindestens eine Position' });
  typeDoc(ctx, { dCid: 'c1', dDate: '', dCur: 'CHF', dText: '' }, [['Beratung', '2', '150', 'U81', '3400']]);
  assert.throws(() => save(null, 'RE'), { message: 'Datum fehlt' });
  assert.equal(ctx.run('S.docs.length'), 0);

  typeDoc(ctx, { dCid: 'c1', dDate: '2024-01-31', dDue: '', dCur: 'EUR', dRate: '0,95', dRec: 'M', dTitle: 'Wartung', dText: 'Zeile 1\nZeile 2', dKst: 'P7' },
    [['Wartung ', '1.5', '80', 'U81', '3600'], ['', '1', '-10', '', '3400'], ['', '', '', 'U81', '3400']]);
  save(null, 'RE');
  const d = plain(ctx.run('S.docs[0]'));
  assert.deepEqual([d.no, d.status, d.paid, d.due, d.rec, d.next, d.cur, d.rate, d.title, d.text, d.kst], [
    'RE-2024-001', 'entwurf', 0, '2024-02-10', 'M', '2024-02-29', 'EUR', 0.95, 'Wartung', 'Zeile 1\nZeile 2', 'P7']);
  assert.deepEqual(d.items, [{ d: 'Wartung ', q: 1.5, p: 80, v: 'U81', acc: '3600' }, { d: '', q: 1, p: -10, v: '', acc: '3400' }]);
  assert.deepEqual(plain([ctx.run('S.log[0]').a, ctx.run('S.log[0]').d]), ['Rechnung erstellt', 'RE-2024-001']);

  // Changing it keeps the next run; removing the interval empties it; a quote keeps its validity.
  typeDoc(ctx, { dCid: 'c1', dDate: '2024-03-15', dDue: '2024-04-30', dCur: 'CHF', dRec: 'M', dTitle: '', dText: '' }, [['X', '1', '5', '', '3400']]);
  save(ctx.run('S.docs[0]'), 'RE');
  assert.deepEqual(plain(ctx.run('[S.docs[0].next, S.docs[0].due, S.docs[0].rate, S.log[0].a]')), ['2024-02-29', '2024-04-30', 1, 'Rechnung geändert']);
  ctx.el('dRec').value = '';
  save(ctx.run('S.docs[0]'), 'RE');
  assert.deepEqual(plain(ctx.run('[S.docs[0].rec, S.docs[0].next]')), ['', '']);
  typeDoc(ctx, { dCid: 'c1', dDate: '2024-03-15', dValid: '2024-04-14', dCur: 'CHF', dTitle: '', dText: '' }, [['Y', '1', '5', '', '3400']]);
  save(null, 'OF');
  assert.deepEqual(plain(ctx.run('[S.docs[1].no, S.docs[1].status, S.docs[1].valid, "due" in S.docs[1], S.log[0].a]')),
    ['OF-2024-001', 'offen', '2024-04-14', false, 'Offerte erstellt']);
});
