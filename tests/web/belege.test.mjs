// Sales documents on the real scripts: totals to the cent, numbers, booking, payments, reversal,
// quote to invoice, copies and recurring invoices, with their refusals and audit records.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, plain, scriptsUpTo } from './harness.mjs';

/**
 * A company with one customer "Muster AG" (term 20 days) in business year 2024; documents are made
 * with the app's own functions. `today` fixes the calendar date the scripts see.
 */
function company({ today = '2024-04-15' } = {}) {
  const ctx = loadScripts(scriptsUpTo('js/qr.js'));
  ctx.run('S = blank(); S.ui.year = 2024');
  ctx.run(`today = () => ${JSON.stringify(today)}`);
  ctx.run('S.contacts.push({ id: "c1", no: nextContactNo(), name: "Muster AG", t: "K", zip: "8000", city: "Zürich", terms: 20 })');
  ctx.S = () => ctx.run('S');
  /** A new document of the kind with items [q, p, v, acc] and extra fields. */
  ctx.doc = (kind, items, extra = {}) => {
    ctx.wanted = { kind, items, extra };
    return ctx.run(`(() => {
      const d = { id: uid(), kind: wanted.kind, no: nextNo(wanted.kind), cid: 'c1', date: '2024-03-01', cur: 'CHF', rate: 1,
        items: wanted.items.map(([q, p, v, acc]) => ({ d: 'Pos', q, p, v, acc })), title: '', text: '', kst: '',
        status: wanted.kind === 'RE' ? 'entwurf' : 'offen', paid: 0, ...wanted.extra };
      S.docs.push(d);
      return d;
    })()`);
  };
  ctx.bal = (no) => ctx.run(`balances('', '')[${JSON.stringify(no)}] || 0`);
  ctx.entries = () => plain(ctx.S().entries);
  ctx.lastLog = () => { const r = ctx.S().log[0]; return [r.a, r.d]; };
  return ctx;
}

test('totals: VAT once per code on the rounded item amounts, to the cent', () => {
  const ctx = company();
  const cases = [
    ['the worked example', '2024-05-01', [[3, 33.33, 'U81', '3400'], [1, 19.99, 'U26', '3200']],
      { net: 119.98, tax: 8.62, gross: 128.6, by: { U81: [99.99, 8.1, 8.1], U26: [19.99, 0.52, 2.6] } }],
    ['0.5 × 0.05 rounds half up to 0.03', '2024-05-01', [[0.5, 0.05, '', '3400']],
      { net: 0.03, tax: 0, gross: 0.03, by: { '': [0.03, 0, 0] } }],
    ['two items of 0.30: tax 0.05, not 2 × 0.02', '2024-05-01', [[1, 0.3, 'U81', '3400'], [1, 0.3, 'U81', '3400']],
      { net: 0.6, tax: 0.05, gross: 0.65, by: { U81: [0.6, 0.05, 8.1] } }],
    ['a discount item lowers its code; mixed codes with none', '2024-05-01',
      [[4, 250, 'U81', '3400'], [1, -100.5, 'U81', '3400'], [2, 12.35, 'U26', '3200'], [1, 50, '', '3600'], [3, 19.9, 'U0', '3400']],
      { net: 1033.9, tax: 73.5, gross: 1107.4, by: { U81: [899.5, 72.86, 8.1], U26: [24.7, 0.64, 2.6], '': [50, 0, 0], U0: [59.7, 0, 0] } }],
    ['dated 2023 the old rate applies', '2023-12-31', [[1, 1000, 'U81', '3400']],
      { net: 1000, tax: 77, gross: 1077, by: { U81: [1000, 77, 7.7] } }],
    ['missing code and account count as none and 3400', '2024-05-01', [[2, 10, undefined, undefined]],
      { net: 20, tax: 0, gross: 20, by: { '': [20, 0, 0] } }],
    ['a thousand items of 0.10 add up exactly', '2024-05-01', Array.from({ length: 1000 }, () => [1, 0.1, 'U81', '3400']),
      { net: 100, tax: 8.1, gross: 108.1, by: { U81: [100, 8.1, 8.1] } }],
  ];
  for (const [name, date, items, want] of cases) {
    ctx.it = { date, items: items.map(([q, p, v, acc]) => ({ d: 'x', q, p, v, acc })) };
    const t = ctx.run('docTotals(it)');
    const by = Object.fromEntries(Object.entries(t.by).map(([k, c]) => [k, [c.net, c.tax, c.r]]));
    assert.deepEqual({ net: t.net, tax: t.tax, gross: t.gross, by }, want, name);
    assert.deepEqual(Object.keys(t.by), Object.keys(want.by), `${name}: codes in order of first appearance`);
  }
});

test('totals keep the accounts of a code in the order they first appear', () => {
  const ctx = company();
  ctx.it = { date: '2024-05-01', items: [{ q: 1, p: 5, v: 'U81', acc: '3600' }, { q: 1, p: 7, v: 'U81', acc: '3200' },
    { q: 1, p: 1, v: 'U81', acc: '3600' }, { q: 1, p: 2, v: 'U81', acc: '3400' }] };
  assert.deepEqual(plain([...ctx.run('docTotals(it)').by.U81.acc]), [['3600', 6], ['3200', 7], ['3400', 2]]);
});

test('chf and docOpen convert foreign currencies and count fees and payments', () => {
  const ctx = company();
  const cases = [
    [{ cur: 'EUR', rate: 0.94 }, 1000, 940],
    [{ cur: 'USD', rate: 0 }, 100, 100],
    [{ cur: 'EUR' }, 12.345, 12.35],
    [{ cur: 'CHF', rate: 2 }, 10, 10],
    [{}, 10.005, 10.01],
  ];
  for (const [d, x, want] of cases) {
    ctx.d = d;
    assert.equal(ctx.run(`chf(d, ${x})`), want, JSON.stringify(d));
  }
  const d = ctx.doc('RE', [[1, 1000, 'U81', '3400']], { fees: 20, paid: 500 });
  assert.equal(ctx.run('docOpen')(d), 601);
  d.paid = 1200;
  assert.equal(ctx.run('docOpen')(d), -99);
});

test('numbers: kind, selected business year, counter of at least three digits; never reused', () => {
  const ctx = company();
  assert.equal(ctx.run('nextNo("RE")'), 'RE-2024-001');
  assert.equal(ctx.run('nextNo("OF")'), 'OF-2024-001');
  ctx.run('S.seq.RE = 999; S.ui.year = 2025');
  assert.equal(ctx.run('nextNo("RE")'), 'RE-2025-1000');
  const d = ctx.doc('RE', [[1, 10, '', '3400']]);
  ctx.run('deleteDraft')(d);
  assert.equal(ctx.run('nextNo("RE")'), 'RE-2025-1002', 'a deleted draft leaves its number unused');
  assert.deepEqual(ctx.lastLog(), ['Entwurf gelöscht', d.id]);
  assert.equal(ctx.run('nextContactNo()'), '1002');
});

test('booking: one line per code and account, CHF parts add up, the rounding rest to the last account', () => {
  const cases = [
    ['the worked example', [[1, 100, 'U81', '3400'], [1, 50, 'U81', '3200']], {},
      [['3400', 108.1, 'U81'], ['3200', 54.05, 'U81']]],
    // 2 × 1.00 at 2.6 % is 2.05 gross: the first account gets 1.03, the last the rest 1.02. An
    // object keyed by account would put 3200 first and give it the 1.03.
    ['first appearance, not numeric order', [[1, 1, 'U26', '3400'], [1, 1, 'U26', '3200']], {},
      [['3400', 1.03, 'U26'], ['3200', 1.02, 'U26']]],
    ['with and without VAT', [[1, 1000, 'U81', '3400'], [1, 80, '', '3600']], {},
      [['3400', 1081, 'U81'], ['3600', 80, undefined]]],
    ['EUR at 0.94', [[1, 1000, '', '3400']], { cur: 'EUR', rate: 0.94 }, [['3400', 940, undefined]]],
  ];
  for (const [name, items, extra, want] of cases) {
    const ctx = company();
    const d = ctx.doc('RE', items, { kst: 'P1', ...extra });
    ctx.run('bookDoc')(d);
    const [e] = ctx.entries();
    const main = e.lines.filter((l) => l.s === '1100');
    assert.deepEqual(main.map((l) => [l.h, l.a, l.v]), want, name);
    assert.ok(main.every((l) => l.kst === 'P1'), `${name}: cost centre`);
    assert.deepEqual([e.text, e.ref, e.src, e.srcId, e.date], ['Rechnung RE-2024-001 Muster AG', 'RE-2024-001', 'RE', d.id, '2024-03-01']);
    assert.deepEqual([d.status, d.eid], ['offen', e.id]);
    assert.equal(ctx.bal('1100'), ctx.run('docOpen')(d), `${name}: receivable = open amount`);
  }
});

test('booking refuses a foreign currency without rate and a locked period; the draft stays as it was', () => {
  const cases = [
    ['no rate', { cur: 'EUR', rate: 0 }, '', 'Kurs fehlt'],
    ['negative rate', { cur: 'USD', rate: -1 }, '', 'Kurs fehlt'],
    ['locked', {}, '2024-03-31', 'Periode bis 31.03.2024 ist festgeschrieben'],
  ];
  for (const [name, extra, lockDate, msg] of cases) {
    const ctx = company();
    ctx.run(`S.settings.lockDate = ${JSON.stringify(lockDate)}`);
    const d = ctx.doc('RE', [[1, 100, 'U81', '3400']], extra);
    const before = JSON.stringify(d);
    assert.throws(() => ctx.run('bookDoc')(d), { message: msg }, name);
    assert.equal(JSON.stringify(d), before, name);
    assert.equal(ctx.S().entries.length, 0, name);
  }
});

test('payments: partial, full, over- and underpaid, with and without closing difference', () => {
  const cases = [
    // name, items, extra, payments [amount, close], open after, status, difference line [s, h, a]
    ['partial payment leaves it open', [[1, 1000, 'U81', '3400']], {}, [[500, false]], 581, 'offen', null],
    ['partial then rest', [[1, 1000, 'U81', '3400']], {}, [[500, false], [581, true]], 0, 'bezahlt', null],
    ['full payment', [[1, 1000, 'U81', '3400']], {}, [[1081, true]], 0, 'bezahlt', null],
    ['overpaid, closed: 9.00 to 3600', [[1, 1000, 'U81', '3400']], {}, [[1090, true]], 0, 'bezahlt', ['1100', '3600', 9]],
    ['overpaid, not closed', [[1, 1000, 'U81', '3400']], {}, [[1090, false]], -9, 'bezahlt', null],
    ['underpaid, closed: discount to 3800', [[1, 1000, 'U81', '3400']], {}, [[1070, true]], 0, 'bezahlt', ['3800', '1100', 11]],
    ['EUR underpaid, closed: 5.00 to 6960', [[1, 1000, '', '3400']], { cur: 'EUR', rate: 0.94 }, [[935, true]], 0, 'bezahlt', ['6960', '1100', 5]],
    ['EUR overpaid, closed: 6960', [[1, 1000, '', '3400']], { cur: 'EUR', rate: 0.94 }, [[941.5, true]], 0, 'bezahlt', ['1100', '6960', 1.5]],
    ['1080.996 rounds to the open 1081.00', [[1, 1000, 'U81', '3400']], {}, [[1080.996, false]], 0, 'bezahlt', null],
    ['fees are part of the open amount', [[1, 1000, 'U81', '3400']], { fees: 20 }, [[1081, false]], 20, 'offen', null],
  ];
  for (const [name, items, extra, pays, open, status, diff] of cases) {
    const ctx = company();
    const d = ctx.doc('RE', items, extra);
    ctx.run('bookDoc')(d);
    const firsts = pays.map(([a, close]) => ctx.run('payDoc')(d, a, '2024-03-20', close));
    assert.equal(ctx.run('docOpen')(d), open, name);
    assert.equal(d.status, status, name);
    const es = ctx.entries().slice(1);
    assert.deepEqual(plain(d.pays), es.map((e) => e.id), `${name}: every payment and difference entry in pays`);
    assert.deepEqual(firsts.map((e) => e.text), pays.map(() => 'Zahlung RE-2024-001 Muster AG'), name);
    const diffs = es.filter((e) => e.text.startsWith('Differenz'));
    assert.deepEqual(diffs.map((e) => [e.lines[0].s, e.lines[0].h, e.lines[0].a]), diff ? [diff] : [], name);
    for (const e of es) assert.deepEqual([e.ref, e.src, e.srcId, e.date], ['RE-2024-001', 'ZE', d.id, '2024-03-20'], name);
    // Fees are booked by the dunning, not here; without them receivables equal the open amount.
    if (!extra.fees) assert.equal(ctx.bal('1100'), open, `${name}: receivable = open amount`);
  }
});

test('a payment whose difference account is missing is refused before anything is booked', () => {
  const ctx = company();
  const d = ctx.doc('RE', [[1, 1000, 'U81', '3400']]);
  ctx.run('bookDoc')(d);
  ctx.run('S.accounts = S.accounts.filter((a) => a.no !== "3800")');
  assert.throws(() => ctx.run('payDoc')(d, 1000, '2024-03-20', true), { message: 'Unbekanntes Konto: 3800' });
  assert.deepEqual([d.paid, d.pays, ctx.S().entries.length], [0, undefined, 1]);
});

test('reversal: refused after a payment; else a counter-entry, status and audit record', () => {
  const ctx = company();
  const paid = ctx.doc('RE', [[1, 100, 'U81', '3400']]);
  ctx.run('bookDoc')(paid);
  ctx.run('payDoc')(paid, 50, '2024-03-05', false);
  assert.throws(() => ctx.run('reverseDoc')(paid), { message: 'Bereits Zahlungen erfasst – erst Zahlung stornieren' });
  assert.equal(paid.status, 'offen');

  const d = ctx.doc('RE', [[1, 1000, 'U81', '3400'], [1, 50, 'U26', '3200']]);
  ctx.run('bookDoc')(d);
  ctx.run('reverseDoc')(d);
  const rev = ctx.entries().at(-1);
  assert.deepEqual([rev.src, rev.srcId, rev.text], ['ST', d.eid, `Storno #${ctx.run('entry')(d.eid).no}: Rechnung RE-2024-002 Muster AG`]);
  assert.equal(d.status, 'storniert');
  assert.deepEqual(ctx.lastLog(), ['Rechnung storniert', 'RE-2024-002']);
  assert.equal(ctx.bal('1100'), 58.1, 'only the partly paid invoice is still receivable');
  assert.equal(ctx.bal('3200'), 0);

  // The entry was reversed in the journal already: no second reversal.
  const j = ctx.doc('RE', [[1, 10, '', '3400']]);
  ctx.run('bookDoc')(j);
  ctx.run('storno(entry(S.docs.at(-1).eid))');
  const n = ctx.S().entries.length;
  ctx.run('reverseDoc')(j);
  assert.equal(ctx.S().entries.length, n);
  assert.equal(j.status, 'storniert');
});

test('quote to invoice: a dated draft with its own number; the quote is billed', () => {
  const ctx = company();
  const q = ctx.doc('OF', [[2, 100, 'U81', '3400']], { valid: '2024-04-01', title: 'Umbau' });
  const inv = ctx.run('quoteToInvoice')(q);
  assert.deepEqual(
    [inv.kind, inv.no, inv.date, inv.due, inv.status, inv.paid, inv.from, inv.title, 'valid' in inv, inv.id !== q.id],
    ['RE', 'RE-2024-001', '2024-04-15', '2024-05-05', 'entwurf', 0, 'OF-2024-001', 'Umbau', false, true]);
  assert.equal(q.status, 'verrechnet');
  assert.deepEqual(ctx.lastLog(), ['Offerte in Rechnung umgewandelt', 'OF-2024-001 → RE-2024-001']);
  inv.items[0].q = 3;
  assert.equal(q.items[0].q, 2, 'a deep copy');
});

test('copies start without history: no booking, payments, mail, reminders or recurrence', () => {
  const ctx = company();
  const d = ctx.doc('RE', [[1, 1000, 'U81', '3400']], { rec: 'M', next: '2024-04-01', title: 'Wartung' });
  ctx.run('bookDoc')(d);
  ctx.run('payDoc')(d, 100, '2024-03-10', false);
  Object.assign(d, { sent: '2024-03-02', remind: 2, remindAt: '2024-04-01', fees: 20, remindMailed: '2024-04-01' });
  const c = ctx.run('dupDoc')(d);
  const history = ['sent', 'remindAt', 'remindMailed'].filter((k) => k in c);
  assert.deepEqual(history, []);
  assert.deepEqual(
    [c.no, c.date, c.due, c.status, c.paid, plain(c.pays), c.eid, c.remind, c.fees, c.rec, c.next, c.title],
    ['RE-2024-002', '2024-04-15', '2024-05-05', 'entwurf', 0, [], '', 0, 0, '', '', 'Wartung']);
  assert.equal(ctx.run('docOpen')(c), 1081);
  assert.deepEqual(ctx.lastLog(), ['Kopie erstellt', 'RE-2024-002']);

  const q = ctx.doc('OF', [[1, 10, '', '3400']], { valid: '2024-03-31', status: 'angenommen' });
  const qc = ctx.run('dupDoc')(q);
  assert.deepEqual([qc.no, qc.status, qc.valid, 'due' in qc], ['OF-2024-002', 'offen', '2024-03-31', false]);
});

test('recurring invoices: every missed period on its own date, booked, month ends clamped, no double run', () => {
  const ctx = company();
  const tpl = ctx.doc('RE', [[1, 100, 'U81', '3400']], { date: '2024-01-31', rec: 'M', next: '2024-01-31', sent: '2024-01-31', remind: 1, remindAt: '2024-03-01' });
  const q = ctx.doc('RE', [[1, 300, '', '3400']], { date: '2023-04-15', rec: 'Q', next: '2024-01-15', status: 'storniert' });
  ctx.doc('RE', [[1, 5, '', '3400']], { rec: 'J', next: '2024-04-16' });
  const made = ctx.run('runRecurring()');
  assert.deepEqual(plain(made.map((c) => [c.no, c.date, c.due, c.status, c.from])), [
    ['RE-2024-004', '2024-01-31', '2024-02-20', 'offen', 'RE-2024-001'],
    ['RE-2024-005', '2024-02-29', '2024-03-20', 'offen', 'RE-2024-001'],
    ['RE-2024-006', '2024-03-29', '2024-04-18', 'offen', 'RE-2024-001'],
    ['RE-2024-007', '2024-01-15', '2024-02-04', 'offen', 'RE-2024-002'],
    ['RE-2024-008', '2024-04-15', '2024-05-05', 'offen', 'RE-2024-002'],
  ]);
  assert.deepEqual([tpl.next, q.next], ['2024-04-29', '2024-07-15'], 'a reversed template still runs');
  for (const c of made) {
    assert.deepEqual([c.rec, c.next, c.sent, c.remind, c.remindAt, c.paid], ['', '', undefined, 0, undefined, 0]);
    assert.equal(ctx.run('entry')(c.eid).date, c.date);
  }
  assert.deepEqual(ctx.lastLog(), ['Abo-Rechnungen erstellt', '5 Stück']);
  const logs = ctx.S().log.length;
  assert.deepEqual(plain(ctx.run('runRecurring()')), [], 'a second run the same day makes nothing');
  assert.equal(ctx.S().log.length, logs, 'and writes no audit record');
});

test('a recurring copy whose booking fails stays a draft; the run goes on', () => {
  const ctx = company();
  ctx.run('S.settings.lockDate = "2024-02-29"');
  const tpl = ctx.doc('RE', [[1, 100, 'U81', '3400']], { date: '2024-01-31', rec: 'M', next: '2024-02-29' });
  const made = ctx.run('runRecurring()');
  assert.deepEqual(plain(made.map((c) => [c.date, c.status, c.eid])), [['2024-02-29', 'entwurf', ''], ['2024-03-29', 'offen', made[1].eid]]);
  assert.equal(tpl.next, '2024-04-29');
  ctx.run('stopRecurring')(tpl);
  assert.deepEqual([tpl.rec, tpl.next], ['', '']);
  assert.deepEqual(ctx.lastLog(), ['Abo beendet', 'RE-2024-001']);
});

test('contacts: numbers from 1001; one used by a document or creditor invoice cannot be deleted', () => {
  const ctx = company();
  ctx.run('S.contacts.push({ id: "c2", no: nextContactNo(), name: "Lieferant", t: "L" }, { id: "c3", no: nextContactNo(), name: "Frei", t: "K" })');
  assert.deepEqual(plain(ctx.S().contacts.map((c) => c.no)), ['1001', '1002', '1003']);
  ctx.doc('OF', [[1, 1, '', '3400']]);
  ctx.run('S.bills.push({ id: "b1", cid: "c2" })');
  for (const id of ['c1', 'c2']) {
    assert.throws(() => ctx.run('deleteContact')(id), { message: 'Kontakt wird in Belegen verwendet und kann nicht gelöscht werden' });
  }
  ctx.run('deleteContact("c3")');
  assert.deepEqual(plain(ctx.S().contacts.map((c) => c.id)), ['c1', 'c2']);
  assert.deepEqual(ctx.lastLog(), ['Kontakt gelöscht', 'c3']);
});

test('deleting a draft frees its time records; only drafts can be deleted', () => {
  const ctx = company();
  const d = ctx.doc('RE', [[1, 10, '', '3400']]);
  ctx.run(`S.times = [{ id: 't1', doc: ${JSON.stringify(d.id)} }, { id: 't2', doc: 'other' }]`);
  const booked = ctx.doc('RE', [[1, 10, '', '3400']]);
  ctx.run('bookDoc')(booked);
  assert.throws(() => ctx.run('deleteDraft')(booked), { message: 'Nur Entwürfe können gelöscht werden' });
  ctx.run('deleteDraft')(d);
  assert.deepEqual(plain(ctx.S().times.map((t) => t.doc)), ['', 'other']);
  assert.deepEqual(plain(ctx.S().docs.map((x) => x.id)), [booked.id]);
});
