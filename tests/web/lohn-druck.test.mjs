// The payroll printouts as the print preview gets them: payslips and the withholding-tax statement
// per canton, read back as the rows of their tables.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { company, hire, runMonths } from './lohn.fixture.mjs';

const M = '\u2212';

/** The rows of every table in printed HTML, each row the texts of its cells. */
function tableRows(html) {
  const text = (s) => s.replace(/<[^>]+>/g, '').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&').trim();
  return [...html.matchAll(/<tr\b[^>]*>(.*?)<\/tr>/gs)].map((m) => [...m[1].matchAll(/<t[dh]\b[^>]*>(.*?)<\/t[dh]>/gs)].map((c) => text(c[1])));
}

/** The pages of printed HTML, one text each. */
function pages(html) {
  return html.split('<div class="page').slice(1);
}

test('payslips: wage types in order, capped subject wages, deductions with a minus, the payout', () => {
  const ctx = company();
  hire(ctx, { id: 'h', name: 'Hans <Hoch>', ahv: '756.1111.2222.33', fn: 'Leitung', street: 'Hauptgasse 1, 3000 Bern',
    iban: 'CH9300762011623852957', gross: 15000, bvgAN: 600, bvgAG: 700 });
  hire(ctx, { id: 'b', name: 'Ben Graf', gross: 5000, ml13: 'mon', spesen: 150, qstTarif: 'A0N', qstKanton: 'ZH', qstRate: 7.5 });
  // A new AHV rate from the feed: the slip of 2025 prints it, the amounts stay as stored.
  ctx.run(`applyRates({lohn: [{from: '2025-01-01', ahv: 5.5, alv: 1.1, alvMax: 148200, uvgMax: 148200}]})`);
  runMonths(ctx, ['2024-05', '2025-01']);
  const slips = (mo) => ctx.run(`(() => { const run = S.payruns.find((r) => r.month === '${mo}');
    return run.rows.map((row) => slipPage(run, row)).join(''); })()`);

  const may = pages(slips('2024-05'));
  assert.equal(may.length, 2);
  assert.ok(!may[0].includes('<Hoch>'), 'the name is text');
  assert.match(may[0], /Lohnabrechnung/);
  assert.match(may[0], /Mai 2024/);
  assert.match(may[0], /25\.05\.2024/);
  assert.match(may[0], /CH93 0076 2011 6238 5295 7/);
  assert.match(may[0], /Hauptgasse 1.*3000 Bern/s);
  assert.deepEqual(tableRows(may[0]), [
    ['Lohnart', 'Betrag CHF'],
    ['Bruttolohn', '15’000.00'],
    ['AHV/IV/EO 5.3 %', M + '795.00'],
    ['ALV 1.1 % auf 12’350.00 (Höchstlohn)', M + '135.85'],
    ['NBU 1.2 % auf 12’350.00 (Höchstlohn)', M + '148.20'],
    ['Pensionskasse BVG', M + '600.00'],
    ['Bruttolohn', '15’000.00'],
    ['Total Abzüge', M + '1’679.05'],
    ['Auszahlung CHF', '13’320.95'],
  ]);
  assert.match(may[0], /Arbeitgeberbeiträge \(nicht vom Lohn abgezogen\): CHF 1’920\.25\. Bitte prüfen Sie diese Abrechnung/);
  assert.deepEqual(tableRows(may[1]), [
    ['Lohnart', 'Betrag CHF'],
    ['Monatslohn', '5’000.00'],
    ['13. Monatslohn', '416.67'],
    ['Bruttolohn', '5’416.67'],
    ['AHV/IV/EO 5.3 %', M + '287.08'],
    ['ALV 1.1 %', M + '59.58'],
    ['NBU 1.2 %', M + '65.00'],
    ['Quellensteuer ZH, Tarif A0N, 7.5 %', M + '406.25'],
    ['Bruttolohn', '5’416.67'],
    ['Total Abzüge', M + '817.91'],
    ['Pauschalspesen', '150.00'],
    ['Auszahlung CHF', '4’748.76'],
  ]);
  const jan = tableRows(pages(slips('2025-01'))[1]);
  assert.deepEqual(jan[4], ['AHV/IV/EO 5.5 %', M + '297.92']);
});

test('withholding-tax statement: one page per canton with its rows, commission and amount to pay', () => {
  const ctx = company();
  ctx.run(`Object.assign(S.settings, {name: 'Muster AG', uid: 'CHE-123.456.789'}); S.settings.pay.qprov = 2`);
  hire(ctx, { id: 'z', name: 'Zora Zürcher', ahv: '756.1', geb: '1990-04-02', gross: 5000, ml13: 'mon',
    qstTarif: 'A0N', qstKanton: 'ZH', qstRate: 7.5 });
  hire(ctx, { id: 'b', name: 'Beat <Berner>', ahv: '756.2', gross: 6125, qstTarif: 'B1Y', qstKanton: 'BE', qstRate: 5 });
  hire(ctx, { id: 'n', name: 'Nora Niemand', gross: 7000 });
  runMonths(ctx, ['2024-02', '2024-03']);
  const html = ctx.run(`(() => { const [, caption, from, to] = qPeriod('2024-Q1'); return qstPages(qstData(from, to), caption); })()`);
  const [be, zh] = pages(html);
  assert.equal(pages(html).length, 2);
  assert.match(be, /Kanton BE · 1\. Quartal 2024/);
  assert.match(be, /Muster AG.*CHE-123\.456\.789/s);
  assert.ok(!be.includes('<Berner>'), 'the name is text');
  assert.deepEqual(tableRows(be), [
    ['Name', 'AHV-Nr.', 'Geburtsdatum', 'Monat', 'Tarif', 'Lohn', 'Satz', 'Quellensteuer'],
    ['Beat <Berner>', '756.2', '', '02.2024', 'B1Y', '6’125.00', '5 %', '306.25'],
    ['Beat <Berner>', '756.2', '', '03.2024', 'B1Y', '6’125.00', '5 %', '306.25'],
    ['Total Quellensteuer', '612.50'],
    ['Bezugsprovision 2 %', M + '12.25'],
    ['Zu überweisen CHF', '600.25'],
  ]);
  assert.deepEqual(tableRows(zh).slice(1, 2), [['Zora Zürcher', '756.1', '02.04.1990', '02.2024', 'A0N', '5’416.67', '7.5 %', '406.25']]);
  assert.deepEqual(tableRows(zh).slice(-3), [['Total Quellensteuer', '812.50'], ['Bezugsprovision 2 %', M + '16.25'],
    ['Zu überweisen CHF', '796.25']]);
  assert.match(zh, /Unterschrift/);
});
