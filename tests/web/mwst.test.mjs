// The VAT statement on the real scripts: the form rows on agreed and received consideration for
// the same bookings, the rate change of 2024, the net tax rate, the settlement and its refusals.
// Checked against a recomputation from the journal lines alone and against hledger's balances.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { plain } from './harness.mjs';
import { buildSwitch, buildVat, company, invoice } from './fixtures/mwst-company.mjs';
import { ledgerText } from '../support/ledger.mjs';
import { recompute } from '../support/vat-recompute.mjs';

/** The statement table of the page as text rows "figure | label | base | tax". */
function formRows(ctx, basis, period) {
  ctx.run(`S.settings.vatBasis = ${JSON.stringify(basis)}; sub.vp = ${JSON.stringify(period)}`);
  const html = ctx.run('P.mwst()');
  const table = html.slice(html.indexOf('<tbody>'), html.indexOf('</tbody>'));
  return [...table.matchAll(/<tr[^>]*>(.*?)<\/tr>/g)].map((m) => [...m[1].matchAll(/<td[^>]*>(.*?)<\/td>/g)].map((c) => c[1]).join(' | '));
}

const total = (credit) => (credit ? '510 | Guthaben der steuerpflichtigen Person' : '500 | Zu bezahlender Betrag');

test('agreed and received consideration on the same bookings: the form of each quarter to the cent', () => {
  const ctx = company();
  buildVat(ctx);
  const cases = [
    // Q1: RE-1 1081 paid half, RE-2 513 paid 500 less a discount of 13 (3800), RE-3 reversed the
    // same day, RE-4 and RE-6 open, an export, KR-1 paid, KR-2 (investment) open, a cash purchase.
    ['vereinbart', 'Q1', [
      '200 | Total vereinbarte Entgelte (netto) | 2’700.00 | ',
      '235 | Entgeltsminderungen (Skonti auf Konto 3800) | 12.67 | ',
      '302 | Umsatz 8.1 % | 1’400.00 | 113.40',
      '220 | Umsatz steuerbefreit (Export) | 800.00 | 0.00',
      '312 | Umsatz 2.6 % | 487.33 | 12.67',
      '399 | Total geschuldete Steuer |  | 126.07',
      '400 | Vorsteuer auf Material- und Dienstleistungsaufwand |  | 83.60',
      '405 | Vorsteuer auf Investitionen und übrigem Betriebsaufwand |  | 162.00',
      total(true) + ' |  | 119.53']],
    ['vereinnahmt', 'Q1', [
      '200 | Total vereinnahmte Entgelte (netto) | 987.33 | ',
      '302 | Umsatz 8.1 % | 500.00 | 40.50',
      '312 | Umsatz 2.6 % | 487.33 | 12.67',
      '399 | Total geschuldete Steuer |  | 53.17',
      '400 | Vorsteuer auf Material- und Dienstleistungsaufwand |  | 83.60',
      '405 | Vorsteuer auf Investitionen und übrigem Betriebsaufwand |  | 0.00',
      total(true) + ' |  | 30.43']],
    // Q2: RE-6 reversed (a later quarter), RE-1's second half and RE-4 paid, KR-2 paid.
    ['vereinbart', 'Q2', [
      '200 | Total vereinbarte Entgelte (netto) | -100.00 | ',
      '302 | Umsatz 8.1 % | -100.00 | -8.10',
      '399 | Total geschuldete Steuer |  | -8.10',
      '400 | Vorsteuer auf Material- und Dienstleistungsaufwand |  | 0.00',
      '405 | Vorsteuer auf Investitionen und übrigem Betriebsaufwand |  | 0.00',
      total(true) + ' |  | 8.10']],
    ['vereinnahmt', 'Q2', [
      '200 | Total vereinnahmte Entgelte (netto) | 800.00 | ',
      '302 | Umsatz 8.1 % | 800.00 | 64.80',
      '399 | Total geschuldete Steuer |  | 64.80',
      '400 | Vorsteuer auf Material- und Dienstleistungsaufwand |  | 0.00',
      '405 | Vorsteuer auf Investitionen und übrigem Betriebsaufwand |  | 162.00',
      total(true) + ' |  | 97.20']],
    // Q3: only the reversal of RE-4's payment: nothing on agreed consideration, its share back on received.
    ['vereinbart', 'Q3', [
      '200 | Total vereinbarte Entgelte (netto) | 0.00 | ',
      '399 | Total geschuldete Steuer |  | 0.00',
      '400 | Vorsteuer auf Material- und Dienstleistungsaufwand |  | 0.00',
      '405 | Vorsteuer auf Investitionen und übrigem Betriebsaufwand |  | 0.00',
      total(false) + ' |  | 0.00']],
    ['vereinnahmt', 'Q3', [
      '200 | Total vereinnahmte Entgelte (netto) | -300.00 | ',
      '302 | Umsatz 8.1 % | -300.00 | -24.30',
      '399 | Total geschuldete Steuer |  | -24.30',
      '400 | Vorsteuer auf Material- und Dienstleistungsaufwand |  | 0.00',
      '405 | Vorsteuer auf Investitionen und übrigem Betriebsaufwand |  | 0.00',
      total(true) + ' |  | 24.30']],
  ];
  for (const [basis, period, want] of cases) assert.deepEqual(formRows(ctx, basis, period), want, basis + ' ' + period);
  // The half-year is the sum of its quarters.
  ctx.run("S.settings.vatBasis = 'vereinnahmt'");
  assert.deepEqual(plain(ctx.run("vatFigures(...Object.values(vatScan('2025-01-01', '2025-06-30')))")),
    { z200: 1787.33, z235: 0, z399: 117.97, z400: 83.6, z405: 162, pay: -127.63 });
});

test('the rate change of 1 January 2024: 302 at the new rate, 303 at the old one, highest first', () => {
  const ctx = company();
  buildSwitch(ctx);
  const cases = [
    // A 2023 invoice reversed in 2024 and an old tax line without its rate (7.7 from its amounts).
    ['vereinbart', ['200 | Total vereinbarte Entgelte (netto) | 1’100.00 | ', '302 | Umsatz 8.1 % | 2’000.00 | 162.00',
      '303 | Umsatz 7.7 % (bisheriger Satz) | -900.00 | -69.30']],
    // A 2023 invoice paid in 2024 counts at its invoice's rate.
    ['vereinnahmt', ['200 | Total vereinnahmte Entgelte (netto) | 2’600.00 | ', '302 | Umsatz 8.1 % | 2’000.00 | 162.00',
      '303 | Umsatz 7.7 % (bisheriger Satz) | 600.00 | 46.20']],
  ];
  for (const [basis, want] of cases) assert.deepEqual(formRows(ctx, basis, 'Q1').slice(0, 3), want, basis);
  // In the year before only the old rate is there: one row under the code's figure, labelled for the period's end.
  ctx.run("S.ui.year = 2023; S.settings.vatBasis = 'vereinbart'");
  assert.deepEqual(plain(ctx.run("vatRows(vatReport('2023-10-01', '2023-12-31'), 'U81', '2023-12-31')")), [[302, 'Umsatz 7.7 %', 1500, 115.5]]);
});

test('recomputed from the journal lines alone, every period on both bases agrees with the statement', () => {
  for (const [build, y] of [[buildVat, 2025], [buildSwitch, 2024]]) {
    const ctx = company();
    build(ctx);
    const doc = plain(ctx.run('S'));
    for (const cash of [false, true]) {
      for (const key of ['Q1', 'Q2', 'Q3', 'Q4', 'S1', 'S2', 'J']) {
        const p = plain(ctx.run(`vatPeriod('${key}', ${y})`));
        const want = recompute(doc, p.from, p.to, cash);
        const got = plain(ctx.run(`vatScan('${p.from}', '${p.to}', ${cash}).report`));
        const codes = Object.fromEntries(Object.entries(got).map(([k, c]) => [k, { base: c.base, tax: c.tax }]));
        assert.deepEqual(codes, want.codes, `${y} ${key} ${cash ? 'vereinnahmt' : 'vereinbart'}`);
        ctx.run(`S.settings.vatBasis = '${cash ? 'vereinnahmt' : 'vereinbart'}'`);
        const f = plain(ctx.run(`vatFigures(...Object.values(vatScan('${p.from}', '${p.to}')))`));
        assert.deepEqual([f.z399, f.z400, f.z405], [want.z399, want.z400, want.z405], `${y} ${key} figures`);
      }
    }
  }
});

/** Balances per account number at the end of a day, as hledger reads the document's journal. */
function hledgerBalances(doc, end) {
  const dir = mkdtempSync(join(tmpdir(), 'qd-vat-'));
  try {
    const file = join(dir, 'journal.ledger');
    writeFileSync(file, ledgerText(doc));
    const r = spawnSync('hledger', ['-f', file, 'balance', '--flat', '-O', 'csv', '-e', end], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const out = {};
    for (const line of r.stdout.trim().split('\n').slice(1)) {
      const [name, amount] = JSON.parse('[' + line + ']');
      if (name !== 'total') out[name.split(':')[1]] = Number(amount);
    }
    return out;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the settlement clears the period from 2200 and 1170/1171 to 2201, the discount VAT to 3800 (hledger reads the books)', () => {
  const cases = [
    // Agreed: all of Q1 moves; 2201 holds the credit, 3800 the discount net of its VAT.
    ['vereinbart', -119.53, { 2200: 0, 1170: 0, 1171: 0, 2201: 119.53, 3800: 12.67 },
      [['2200', '2201', 126.07], ['2201', '1170', 83.6], ['2201', '1171', 162], ['2200', '3800', 0.33]]],
    // Received: the VAT of what is still open stays (RE-1 half 40.50, RE-4 24.30, RE-6 8.10; KR-2 162).
    ['vereinnahmt', -30.43, { 2200: -72.9, 1170: 0, 1171: 162, 2201: 30.43, 3800: 12.67 },
      [['2200', '2201', 53.17], ['2201', '1170', 83.6], ['2200', '3800', 0.33]]],
  ];
  for (const [basis, due, ledger, lines] of cases) {
    const ctx = company();
    buildVat(ctx);
    ctx.run(`S.settings.vatBasis = '${basis}'`);
    const run = plain(ctx.run("vatSettle('Q1', 2025)"));
    assert.deepEqual(run, { label: 'Q1 2025', date: '2025-03-31', due }, basis);
    const e = plain(ctx.run('S.entries.at(-1)'));
    assert.deepEqual([e.date, e.text, e.src], ['2025-03-31', 'MWST-Abrechnung Q1 2025', 'MW'], basis);
    assert.deepEqual(e.lines.map((l) => [l.s, l.h, l.a]), lines, basis);
    assert.deepEqual(plain([ctx.run('S.log[0].a'), ctx.run('S.log[0].d')]), ['MWST verbucht', 'Q1 2025']);
    const b = hledgerBalances(plain(ctx.run('S')), '2025-04-01');
    const got = Object.fromEntries(Object.keys(ledger).map((no) => [no, b[no] ?? 0]));
    assert.deepEqual(got, ledger, basis + ': balances at 31.03.2025');
    // The settlement carries no VAT code: the statement of the period stays as it was.
    assert.equal(ctx.run("vatFigures(...Object.values(vatScan('2025-01-01', '2025-03-31'))).pay"), due, basis);
  }
});

test('refusals: a period settled before or overlapping one, a locked period, a net tax rate not set; nothing changes', () => {
  const cases = [
    ['the same period again', "vatSettle('Q1', 2025)", "vatSettle('Q1', 2025)",
      'Die MWST-Abrechnung Q1 2025 ist bereits verbucht (31.03.2025).'],
    ['a half-year over a settled quarter', "vatSettle('Q2', 2025)", "vatSettle('S1', 2025)",
      'Die MWST-Abrechnung S1 2025 überschneidet sich mit der bereits verbuchten Abrechnung Q2 2025.'],
    ['a quarter of a settled year', "vatSettle('J', 2025)", "vatSettle('Q4', 2025)",
      'Die MWST-Abrechnung Q4 2025 überschneidet sich mit der bereits verbuchten Abrechnung J 2025.'],
    ['a locked period', "S.settings.lockDate = '2025-03-31'", "vatSettle('Q1', 2025)", 'Periode bis 31.03.2025 ist festgeschrieben'],
    // Nothing to post in Q4, and still no run in a locked period.
    ['a locked period without VAT', "S.settings.lockDate = '2025-12-31'", "vatSettle('Q4', 2025)", 'Periode bis 31.12.2025 ist festgeschrieben'],
    ['net tax rate without its rate', "S.settings.vatMethod = 'saldo'", "vatSettle('S1', 2025)",
      'Bitte in den Einstellungen den bewilligten Saldosteuersatz erfassen.'],
    ['an unknown period', '', "vatSettle('Q5', 2025)", 'Unbekannte MWST-Periode: Q5 2025'],
  ];
  for (const [name, before, code, message] of cases) {
    const ctx = company();
    buildVat(ctx);
    ctx.run(before);
    const was = JSON.stringify(ctx.run('S'));
    assert.throws(() => ctx.run(code), { message }, name);
    assert.equal(JSON.stringify(ctx.run('S')), was, name + ': nothing changed');
  }
});

test('the page books through a question, then shows the mark; a second click is refused before asking', async () => {
  const ctx = company();
  buildVat(ctx);
  ctx.run("Store.save = () => {}; sub.vp = 'Q1'");
  assert.match(ctx.run('P.mwst()'), /<p class="muted vper">Periode 01\.01\.2025 – 31\.03\.2025 · CHE-123\.456\.789 MWST<\/p>/);
  assert.match(ctx.run('P.mwst()'), /data-act="bookVat" data-l="Q1 2025"/);
  await ctx.run('runAct')('bookVat', { l: 'Q1 2025' }, null, null);
  assert.match(ctx.run("$('modal').innerHTML"), /MWST Q1 2025 verbuchen \(Zahllast CHF -119\.53\)\?.*>Verbuchen<\/button>/s);
  await ctx.run('saveDialog()');
  assert.equal(ctx.run('S.vatRuns.length'), 1);
  const page = ctx.run('P.mwst()');
  assert.match(page, /<span class="pill">verbucht 31\.03\.2025<\/span>/);
  assert.doesNotMatch(page, /data-act="bookVat"/);
  ctx.run("$('modal').innerHTML = ''");
  await ctx.run('runAct')('bookVat', { l: 'Q1 2025' }, null, null);
  assert.equal(ctx.run("$('toast').textContent"), 'Die MWST-Abrechnung Q1 2025 ist bereits verbucht (31.03.2025).');
  assert.equal(ctx.run("$('modal').innerHTML"), '', 'no question');
  assert.equal(ctx.run('S.vatRuns.length'), 1);
});

test('net tax rate: rates 1 and 2, exports untaxed, the difference to 3809, input tax only warned about', () => {
  const cases = [
    // The worked example: 10000.00 gross at 8.1 % (VAT 749.31) at 6.2 %.
    ['6.2', '', [[9250.69, 'U81', '3400']], { g1: 10000, g2: 0, ex: 0, tax: 620, u: 749.31 },
      [['2200', '2201', 749.31], ['2201', '3809', 129.31]]],
    // Rate 2 empty: the reduced-rate turnover at rate 1 too; the export listed, not taxed.
    ['6.2', '', [[1000, 'U26', '3200'], [500, 'U0', '3200']], { g1: 0, g2: 1026, ex: 500, tax: 63.61, u: 26 },
      [['2200', '2201', 26], ['3809', '2201', 37.61]]],
    ['5.9', '0.6', [[10000, 'U81', '3400'], [1000, 'U26', '3200']], { g1: 10810, g2: 1026, ex: 0, tax: 643.95, u: 836 },
      [['2200', '2201', 836], ['2201', '3809', 192.05]]],
  ];
  for (const [sss1, sss2, items, want, lines] of cases) {
    const ctx = company();
    ctx.run(`S.settings.vatMethod = 'saldo'; S.settings.sss1 = '${sss1}'; S.settings.sss2 = '${sss2}'; S.ui.year = 2025;
      S.contacts.push({ id: 'k1', name: 'Kunde AG', t: 'K' }); S.accounts.push({ no: '3809', name: 'MWST Saldosteuersatz-Differenz', t: 'E' })`);
    invoice(ctx, 'RE-1', '2025-02-01', items);
    const s = plain(ctx.run("saldoCalc(vatReport('2025-01-01', '2025-06-30'))"));
    assert.deepEqual({ g1: s.g1, g2: s.g2, ex: s.ex, tax: s.tax, u: s.u }, want, sss1 + '/' + sss2);
    ctx.run("sub.vp = 'Q1'"); // not a half-year: the page takes today's half-year instead
    assert.match(ctx.run('P.mwst()'), /<select id="vpSel" data-change="vpSel"><option value="S1"[^]*<option value="J"[^>]*>Jahr<\/option><\/select>/);
    ctx.run("vatSettle('S1', 2025)");
    assert.deepEqual(plain(ctx.run('S.entries.at(-1)')).lines.map((l) => [l.s, l.h, l.a]), lines, sss1 + '/' + sss2);
    assert.equal(ctx.run('S.entries.at(-1).text'), 'MWST-Abrechnung Saldosteuersatz S1 2025');
    assert.deepEqual(plain(ctx.run('S.vatRuns[0]')), { label: 'S1 2025', date: '2025-06-30', due: want.tax });
    // After the settlement 2201 holds exactly the tax owed.
    assert.equal(ctx.run("-balances('', '2025-06-30')['2201']"), want.tax);
  }
  const ctx = company();
  ctx.run("S.settings.vatMethod = 'saldo'; S.ui.year = 2025; sub.vp = 'S1'; post('2025-03-01', 'Material', [{ s: '4400', h: '1020', a: 108.1, v: 'V81' }])");
  const page = ctx.run('P.mwst()');
  assert.match(page, /Bitte in den Einstellungen den bewilligten Saldosteuersatz erfassen\./);
  assert.match(page, /In dieser Periode gibt es Buchungen mit Vorsteuer-Code\./);
});

test('a period without VAT still records its run; input tax above output tax is a credit', () => {
  const ctx = company();
  ctx.run("S.ui.year = 2025; post('2025-05-02', 'Laptop', [{ s: '1520', h: '1020', a: 1081, v: 'I81' }])");
  const entries = ctx.run('S.entries.length');
  ctx.run("vatSettle('Q1', 2025)");
  assert.equal(ctx.run('S.entries.length'), entries, 'no entry without VAT lines');
  ctx.run("vatSettle('Q2', 2025)");
  assert.deepEqual(plain(ctx.run('S.vatRuns')), [{ label: 'Q1 2025', date: '2025-03-31', due: 0 }, { label: 'Q2 2025', date: '2025-06-30', due: -81 }]);
  assert.deepEqual(plain(ctx.run('S.entries.at(-1).lines')).map((l) => [l.s, l.h, l.a]), [['2201', '1171', 81]]);
});
