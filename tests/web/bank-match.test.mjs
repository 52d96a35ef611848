// Reconciliation on the real scripts: the suggestion rules in their order (payment reference,
// number in the text, open amount; creditor by end-to-end id then amount; VAT payment; rule),
// partial and exact payments, autoMatch leaving failures open, manual booking that creates a rule
// matching the next import, the booking rules themselves, and the bank and rules pages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, plain, shellScripts, shellElements } from './harness.mjs';

const HOSTILE = '<img src=x onerror="alert(1)">';
const QR_IBAN = 'CH4431999123000889012';

/**
 * Owner in 2024, today 2024-06-30, company with a QR-IBAN; three open invoices of 108.10 each
 * (RE-2024-001 … 003, booked), an open one of 540.50, two creditor invoices of 389.10 (KR-2024-001
 * erfasst, KR-2024-002 freigegeben) and two VAT statements booked to 2201: 1'234.55 owed, 321.40 to be refunded.
 */
function company() {
  const ctx = loadScripts(shellScripts(), { addEventListener() {}, scrollTo() {} });
  ctx.run('S = blank(); S.ui.year = 2024; today = () => "2024-06-30"');
  Object.assign(ctx.run('S.settings'), { name: 'Muster GmbH', zip: '8001', city: 'Zürich', iban: QR_IBAN, user: 'Iris' });
  ctx.user = { id: 'u1', name: 'Test', login: 'test', role: 'owner', active: true };
  ctx.run('Auth.user = user');
  ctx.hostile = HOSTILE;
  ctx.run(`S.contacts.push({ id: 'k1', no: nextContactNo(), name: 'Huber AG', t: 'K' }, { id: 'k2', no: nextContactNo(), name: hostile, t: 'K' },
    { id: 's1', no: nextContactNo(), name: 'Elektro Blitz AG', t: 'L', iban: 'CH9300762011623852957' })`);
  ctx.run(`for (const [cid, p] of [['k1', 100], ['k2', 100], ['k1', 100], ['k2', 500]]) {
    const d = { id: uid(), kind: 'RE', no: nextNo('RE'), cid, date: '2024-05-01', due: '2024-05-31', cur: 'CHF', rate: 1,
      items: [{ d: 'Arbeit', q: 1, p, v: 'U81', acc: '3400' }], title: '', text: '', kst: '', status: 'entwurf', paid: 0 };
    S.docs.push(d); bookDoc(d);
  }`);
  for (const no of ['', '']) {
    ctx.run(`recordBill({ cid: 's1', no: ${JSON.stringify(no)}, date: '2024-05-10', due: '2024-06-10', a: 389.1, acc: '6500', v: 'V81', kst: '',
      iban: '', ref: '', text: 'Material' })`);
  }
  ctx.run('approveBill(S.bills[1], "Iris")');
  ctx.run(`post('2024-03-31', 'MWST-Abrechnung Q1 2024', [{ s: '2200', h: '2201', a: 1234.55 }], { src: 'MW' });
    post('2024-06-30', 'MWST-Abrechnung Q2 2024', [{ s: '2201', h: '1170', a: 321.4 }], { src: 'MW' });
    S.vatRuns.push({ label: 'Q1 2024', date: '2024-03-31', due: 1234.55 }, { label: 'Q2 2024', date: '2024-06-30', due: -321.4 })`);
  ctx.tx = (a, text = '', f = {}) => ctx.run('(x) => { S.bank.push(x); return x; }')({ id: 'x' + ctx.run('S.bank.length'), date: '2024-06-03', a, text, ref: '', st: 'offen', ...f });
  ctx.label = (x) => { const s = ctx.run('suggest')(x); return s ? s.label : null; };
  ctx.bal = (no) => ctx.run(`balances('', '')[${JSON.stringify(no)}] || 0`);
  ctx.doc = (i) => ctx.run(`S.docs[${i}]`);
  ctx.qrr = (i) => ctx.run(`qrRef(S.docs[${i}]).ref`);
  shellElements(ctx);
  return ctx;
}

test('suggestions: each rule in its order, the earlier rule winning', () => {
  const ctx = company();
  ctx.run('addRule({ kw: "Zins", dir: "in", acc: "6950", v: "", kst: "" }); addRule({ kw: "Miete", dir: "out", acc: "6000", v: "", kst: "" })');
  const ref3 = ctx.qrr(2).replace(/(.{5})/g, '$1 ');
  const cases = [
    // Credits: reference beats number beats amount; in list order within each.
    [540.5, 'Gutschrift', { ref: ref3 }, 'Rechnung RE-2024-003 Huber AG', 'QR reference even for another amount'],
    [108.1, 'Zahlung RE-2024-002 danke', {}, 'Rechnung RE-2024-002 ' + HOSTILE, 'number in the text before the open amount'],
    [108.1, 'Zahlung RE-2024-0020', {}, 'Rechnung RE-2024-001 Huber AG', 'a longer number names no invoice: the first open amount'],
    [540.5, 'Einzahlung', {}, 'Rechnung RE-2024-004 ' + HOSTILE, 'open amount'],
    [12.3, 'Zins Q2', {}, 'Regel «Zins» → 6950 Finanzertrag', 'rule after the invoices'],
    [12.3, 'Unbekannt', {}, null, 'nothing'],
    // Debits: creditor by end-to-end id, then by amount; VAT; rule.
    [-389.1, '', { e2e: 'KR-2024-002' }, 'Kreditor KR-2024-002 Elektro Blitz AG', 'end-to-end id picks the second of two equal amounts'],
    [-389.1, '', {}, 'Kreditor KR-2024-001 Elektro Blitz AG', 'amount: the first unpaid, also "erfasst"'],
    [-380, 'Miete Juni', { e2e: 'KR-2024-002' }, 'Regel «Miete» → 6000 Raumaufwand', 'a named invoice of another amount is not paid by it'],
    [-1234.55, 'ESTV', {}, 'MWST Q1 2024', 'VAT statement'],
    [321.4, 'ESTV Rückerstattung', {}, 'MWST Q2 2024', 'a VAT credit refunded'],
    [-1200, 'DAUERAUFTRAG MIETE', {}, 'Regel «Miete» → 6000 Raumaufwand', 'rule'],
    [-12.3, 'Zins', {}, null, 'an "in" rule does not book a debit'],
  ];
  for (const [a, text, f, want, why] of cases) assert.equal(ctx.label(ctx.tx(a, text, f)), want, why);
});

test('booking suggestions: partial and exact payments, creditor, VAT, rule; autoMatch leaves failures open', () => {
  const ctx = company();
  ctx.run('addRule({ kw: "Gebühr", dir: "out", acc: "6900", v: "", kst: "K1" })');
  const bank0 = ctx.bal('1020');
  // A partial payment by reference stays open with the rest; the rest paid later by amount closes it.
  ctx.tx(50, 'Teilzahlung', { ref: ctx.qrr(0) });
  ctx.tx(58.1, 'Rest');
  ctx.tx(-389.1, 'Elektro', { e2e: 'KR-2024-002' });
  ctx.tx(-1234.55, 'ESTV MWST');
  ctx.tx(321.4, 'ESTV Rückerstattung');
  ctx.tx(-7.5, 'Gebühr Kontoführung');
  ctx.tx(-99, 'Unbekannt');
  ctx.tx(540.5, 'Gesperrt', { date: '2024-01-15' });
  ctx.run('S.settings.lockDate = "2024-03-31"');
  assert.deepEqual(plain(ctx.run('autoMatch()')), { n: 6, failed: 1 });
  const d0 = ctx.doc(0);
  assert.deepEqual([d0.status, d0.paid], ['bezahlt', 108.1], 'reference, then the rest by its new open amount');
  assert.deepEqual(plain(ctx.run('S.bank.map((x) => x.st)')), ['zugeordnet', 'zugeordnet', 'zugeordnet', 'zugeordnet', 'zugeordnet', 'zugeordnet', 'offen', 'offen']);
  assert.deepEqual(plain(ctx.run('S.bank.map((x) => x.label || "")')), ['Rechnung RE-2024-001 Huber AG', 'Rechnung RE-2024-001 Huber AG',
    'Kreditor KR-2024-002 Elektro Blitz AG', 'MWST Q1 2024', 'MWST Q2 2024', 'Regel «Gebühr» → 6900 Finanzaufwand', '', '']);
  assert.deepEqual(plain([ctx.run('S.bills[1].status'), ctx.run('S.bills[0].status'), ctx.run('S.vatRuns.map((r) => r.paid)'),
    ctx.run('S.auto.rules[0].used')]), ['bezahlt', 'erfasst', ['2024-06-03', '2024-06-03'], 1]);
  assert.equal(ctx.bal('2201'), 0, 'both VAT statements settled');
  const refund = plain(ctx.run('S.entries.find((e) => e.id === S.bank[4].eid)'));
  assert.deepEqual([refund.text, refund.lines[0].s, refund.lines[0].h, refund.lines[0].a], ['Zahlung MWST Q2 2024', '1020', '2201', 321.4]);
  const fee = plain(ctx.run('S.entries.find((e) => e.id === S.bank[5].eid)'));
  assert.deepEqual([fee.text, fee.src, fee.lines[0].s, fee.lines[0].h, fee.lines[0].a, fee.lines[0].kst], ['Gebühr Kontoführung', 'BK', '6900', '1020', 7.5, 'K1']);
  assert.equal(Math.round((ctx.bal('1020') - bank0) * 100), Math.round((50 + 58.1 - 389.1 - 1234.55 + 321.4 - 7.5) * 100), '1020 moved exactly by the matched movements');
  assert.equal(ctx.run('S.log[0].a') + ' ' + ctx.run('S.log[0].d'), 'Bankabgleich 6 zugeordnet');
  // An exact payment closes; an overpayment by reference closes with the difference booked.
  ctx.run('S.settings.lockDate = ""');
  assert.equal(ctx.run('matchTx(S.bank[7])'), true, 'the unlocked one now');
  assert.equal(ctx.doc(3).status, 'bezahlt');
  ctx.tx(110, 'Überweisung', { ref: ctx.qrr(1) });
  assert.equal(ctx.run('matchTx(S.bank[8])'), true);
  assert.deepEqual([ctx.doc(1).status, ctx.doc(1).paid, ctx.run('docOpen(S.docs[1])')], ['bezahlt', 110, -1.9],
    'overpaid by reference: paid, the 1.90 stays open as the customer\'s credit');
  assert.equal(ctx.run('matchTx(S.bank[6])'), false, 'no suggestion');
  assert.equal(ctx.run('matchTx(S.bank[0])'), false, 'booked ones are not booked twice');
});

test('manual booking: entry, state, and a rule that books the next import by itself', () => {
  const ctx = company();
  ctx.run('importBank("2.6.24;Zahlung Hauswart Service AG Rechnung 4711;-450.00\\n", "juni.csv", true)');
  const x = ctx.run('S.bank[0]');
  assert.equal(ctx.run('ruleKeyword(S.bank[0].text)'), 'Hauswart Service');
  const rule = ctx.run('bookTx')(x, { acc: '6000', v: 'V81', kst: 'H1', kw: 'Hauswart Service' });
  assert.deepEqual(plain([rule.kw, rule.dir, rule.acc, rule.v, rule.kst, rule.on]), ['Hauswart Service', 'out', '6000', 'V81', 'H1', true]);
  const e = plain(ctx.run('S.entries.find((e) => e.id === S.bank[0].eid)'));
  assert.deepEqual([x.st, e.date, e.text, e.src, e.lines[0].s, e.lines[0].h, e.lines[0].a], ['verbucht', '2024-06-02',
    'Zahlung Hauswart Service AG Rechnung 4711', 'BK', '6000', '1020', 450]);
  assert.deepEqual(ctx.lastAudit = plain([ctx.run('S.log[0].a'), ctx.run('S.log[0].d')]), ['Bankregel erstellt', 'Hauswart Service → 6000']);
  assert.throws(() => ctx.run('bookTx')(x, { acc: '6000', v: '', kst: '', kw: '' }), { message: 'Bewegung ist bereits verbucht' });
  ctx.run('importBank("2.7.24;Zahlung Hauswart Service AG Rechnung 4790;-450.00\\n", "juli.csv", true)');
  assert.deepEqual(plain(ctx.run('autoMatch()')), { n: 1, failed: 0 });
  assert.deepEqual(plain(ctx.run('[S.bank[1].st, S.bank[1].label, S.auto.rules[0].used]')), ['zugeordnet', 'Regel «Hauswart Service» → 6000 Raumaufwand', 1]);
  // A keyword under three characters makes no rule; a credit books against the chosen account.
  ctx.run('importBank("3.7.24;Zins;2.00\\n", "z.csv", true)');
  assert.equal(ctx.run('bookTx')(ctx.run('S.bank[2]'), { acc: '6950', v: '', kst: '', kw: 'Zi' }), undefined);
  const z = plain(ctx.run('S.entries.at(-1).lines[0]'));
  assert.deepEqual([z.s, z.h, z.a, ctx.run('S.auto.rules.length')], ['1020', '6950', 2, 1]);
});

test('rules: keywords, matching, adding, suggestions from manual bookings', () => {
  const ctx = company();
  const kw = ctx.run('ruleKeyword');
  const keywords = [
    ['Zahlung Hauswart Service AG Rechnung 4711', 'Hauswart Service'],
    ['Post CH AG Porto', 'Post'],
    ['Swisscom (Schweiz) AG – Mobile 06/2024', 'Swisscom (Schweiz)'],
    ['LASTSCHRIFT: Migros-Genossenschaft', 'Migros'],
    ['Hauswart/Service', 'Hauswart'],
    ['AG 4711 / 12', ''],
    ['', ''],
  ];
  for (const [text, want] of keywords) {
    assert.equal(kw(text), want, text);
    if (want) assert.ok(text.toLowerCase().includes(want.toLowerCase()), 'the keyword occurs in its text: ' + text);
  }
  ctx.run(`addRule({ kw: 'Miete', dir: 'out', acc: '6000', v: '', kst: '' }); addRule({ kw: 'MIETE', dir: 'out', acc: '6100', v: '', kst: '' });
    addRule({ kw: 'miete', dir: 'in', acc: '3400', v: '', kst: '' }); addRule({ kw: 'RF18', dir: '', acc: '3400', v: '', kst: '' });
    addRule({ kw: 'Pause', dir: '', acc: '6500', v: '', kst: '' }); S.auto.rules[2].on = false`);
  assert.deepEqual(plain(ctx.run('S.auto.rules.map((r) => r.kw + "/" + r.dir)')), ['Miete/out', 'miete/in', 'RF18/', 'Pause/'], 'case-equal, same direction: not added');
  const ruleFor = ctx.run('ruleFor');
  const found = (a, text, ref = '') => (ruleFor({ a, text, ref }) || { acc: null }).acc;
  assert.deepEqual([found(-1800, 'DAUERAUFTRAG MIETE MAI'), found(1800, 'DAUERAUFTRAG MIETE MAI'), found(5, 'x', 'RF18 5390'),
    found(-5, 'Pause')], ['6000', '3400', null, '6500'], 'direction; paused; both directions');
  ctx.run('S.auto.rules[2].on = true');
  assert.equal(found(5, 'x', 'RF18 5390'), '3400', 'a keyword only in the reference');
  // Two manual bookings with the same keyword and account make one suggestion; one makes none.
  ctx.run(`importBank("1.6.24;Bäckerei Kuhn Znüni;-12.00\\n8.6.24;Bäckerei Kuhn Gipfeli;-8.50\\n9.6.24;Druckerei Ott;-300.00\\n", "b.csv", true);
    for (const x of S.bank) bookTx(x, { acc: '6500', v: '', kst: '', kw: '' })`);
  assert.deepEqual(plain(ctx.run('ruleSuggestions()')), [{ kw: 'Bäckerei Kuhn', dir: 'out', acc: '6500', v: '', kst: '', n: 2 }]);
});

test('the bank page: figures, newest first, buttons by state, hostile texts as text; the rules page', () => {
  const ctx = company();
  ctx.run('page = "bank"');
  assert.match(ctx.run('bankPage()'), /Noch keine Bankbewegungen\. Laden Sie einen camt\.053-Auszug aus Ihrem E-Banking hoch\./);
  ctx.tx(108.1, HOSTILE, { date: '2024-06-01', ref: HOSTILE });
  ctx.tx(-99, 'Unbekannt', { date: '2024-06-05' });
  ctx.tx(5, 'Zins EUR', { date: '2024-06-04', ccy: 'EUR' });
  ctx.tx(-389.1, 'Elektro', { date: '2024-06-02' });
  ctx.run('matchTx(S.bank[3])');
  const html = ctx.run('bankPage()');
  assert.ok(!html.includes(HOSTILE) && html.includes(ctx.run('esc(hostile)')), 'texts pass esc');
  const rows = html.split('<tr').slice(2);
  assert.deepEqual(rows.map((r) => (r.match(/\d\d\.\d\d\.\d{4}/) || [''])[0]), ['05.06.2024', '04.06.2024', '02.06.2024', '01.06.2024']);
  const acts = (r) => [...r.matchAll(/data-act="(\w+)"/g)].map((m) => m[1]);
  assert.deepEqual(rows.map(acts), [['bookTx', 'delTx'], ['delTx'], [], ['matchTx', 'bookTx', 'delTx']]);
  assert.match(rows[1], /EUR 5\.00[\s\S]*Fremdwährung – nicht verbuchbar/);
  assert.match(rows[2], /zugeordnet[\s\S]*Kreditor KR-2024-001 Elektro Blitz AG/);
  assert.match(rows[0], /class="neg">-99\.00/);
  assert.match(html, /Saldo Konto 1020 \(Buchhaltung\)<\/span><b class="neg">CHF -389\.10<\/b>[\s\S]*Offene Bewegungen<\/span><b>3<\/b>/);
  assert.equal(ctx.run('COUNT.bank()'), 3, 'the badge');
  // delTx removes an open one without trace; a booked one is refused.
  ctx.run('runAct("delTx", { id: "x1" })');
  assert.deepEqual(plain(ctx.run('S.bank.map((x) => x.id)')), ['x0', 'x2', 'x3']);
  assert.throws(() => ctx.run('txOf({ id: "x3" })'), { message: 'Bankbewegung ist bereits verbucht' });
  // The rules section: paused rule, suggestion, escaped keyword.
  ctx.run(`addRule({ kw: hostile, dir: '', acc: '6500', v: 'V81', kst: '' }); S.auto.rules[0].on = false`);
  const rules = ctx.run('rulesSection()');
  assert.ok(!rules.includes(HOSTILE));
  assert.match(rules, /beide[\s\S]*6500 [^<]*[\s\S]*V81[\s\S]*Aktivieren/);
});

test('a VAT statement settled on the VAT page is found and paid off by its bank payment', () => {
  const ctx = company();
  ctx.run('S.vatRuns = []; today = () => "2024-07-15"');
  const before = ctx.bal('2201');
  const run = plain(ctx.run('vatSettle("Q2", 2024)'));
  const owed = Math.round((before - ctx.bal('2201')) * 100) / 100;
  assert.ok(owed > 0 && Math.round(owed * 100) === Math.round(run.due * 100), 'the settlement put what is owed on 2201: ' + owed);
  const x = ctx.tx(-run.due, 'ESTV MWST Q2', { date: '2024-08-20' });
  assert.equal(ctx.label(x), 'MWST Q2 2024');
  assert.deepEqual(plain(ctx.run('autoMatch()')), { n: 1, failed: 0 });
  assert.deepEqual([ctx.bal('2201'), ctx.run('S.vatRuns[0].paid')], [before, '2024-08-20']);
});
