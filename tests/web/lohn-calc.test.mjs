// Payroll arithmetic: one month, the year's 13th wage and ceilings, rates by date, rounding, and
// the legal BVG minimum. Rates 5.3 / 1.1 / 1.2 / 1.6 / 0.4 % and ceilings of 148'200 unless a case
// says otherwise. Expected figures are worked out by hand.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { plain } from './harness.mjs';
import { company, hire, months, rowOf, runMonths } from './lohn.fixture.mjs';

test('one month: deductions, employer contributions, withholding tax and net', () => {
  const ctx = company();
  const cases = [
    ['pension and expenses, no 13th wage', { gross: 6500, bvgAN: 280, bvgAG: 280, spesen: 200 }, {
      base: 6500, ml13: 0, g: 6500, alvB: 6500, uvgB: 6500,
      an: { ahv: 344.5, alv: 71.5, nbu: 78, bvg: 280 }, ag: { ahv: 344.5, alv: 71.5, fak: 104, bu: 26, bvg: 280 },
      dan: 774, dag: 826, qst: 0, qr: 0, tarif: '', kanton: '', net: 5926, sp: 200 }],
    ['13th wage monthly and withholding tax on the gross including it',
      { gross: 5000, ml13: 'mon', qstTarif: 'A0N', qstKanton: 'ZH', qstRate: 7.5 }, {
        base: 5000, ml13: 416.67, g: 5416.67, alvB: 5416.67, uvgB: 5416.67,
        an: { ahv: 287.08, alv: 59.58, nbu: 65, bvg: 0 }, ag: { ahv: 287.08, alv: 59.58, fak: 86.67, bu: 21.67, bvg: 0 },
        dan: 411.66, dag: 455, qst: 406.25, qr: 7.5, tarif: 'A0N', kanton: 'ZH', net: 4598.76, sp: 0 }],
    ['a rate without tariff code is no withholding tax', { gross: 4000, qstRate: 9, qstKanton: 'BE' }, {
      base: 4000, ml13: 0, g: 4000, alvB: 4000, uvgB: 4000,
      an: { ahv: 212, alv: 44, nbu: 48, bvg: 0 }, ag: { ahv: 212, alv: 44, fak: 64, bu: 16, bvg: 0 },
      dan: 304, dag: 336, qst: 0, qr: 0, tarif: '', kanton: '', net: 3696, sp: 0 }],
    ['above the monthly ceiling ALV and UVG stop at a twelfth of it', { gross: 15000 }, {
      base: 15000, ml13: 0, g: 15000, alvB: 12350, uvgB: 12350,
      an: { ahv: 795, alv: 135.85, nbu: 148.2, bvg: 0 }, ag: { ahv: 795, alv: 135.85, fak: 240, bu: 49.4, bvg: 0 },
      dan: 1079.05, dag: 1220.25, qst: 0, qr: 0, tarif: '', kanton: '', net: 13920.95, sp: 0 }],
  ];
  for (const [name, e, want] of cases) {
    ctx.probe = { id: 'x', name: 'X', ...e };
    assert.deepEqual(plain(ctx.run('calcPay(probe, {mo: "2024-05"})')), want, name);
  }
});

test('every amount is rounded to the cent, halves up, never to 5 Rappen', () => {
  const ctx = company();
  const cases = [
    // [wage, employee fields, path in the result, value] — the exact products end in a half cent
    [1315, {}, 'an.ahv', 69.7], // 69.695
    [1315, {}, 'an.alv', 14.47], // 14.465
    [2505, {}, 'ag.ahv', 132.77], // 132.765
    [1348.75, {}, 'an.nbu', 16.19], // 16.185
    [1348.75, {}, 'ag.bu', 5.4], // 5.395
    [1003.75, {}, 'ag.bu', 4.02], // 4.015
    [1003, { qstTarif: 'A0N', qstKanton: 'ZH', qstRate: 7.5 }, 'qst', 75.23], // 75.225
    [1000.02, { ml13: 'mon' }, 'ml13', 83.34], // 83.335
    [6543.21, {}, 'an.ahv', 346.79], // 346.79013: no rounding to 5 Rappen
    [6543.21, {}, 'net', 6543.21 - 346.79 - 71.98 - 78.52],
  ];
  for (const [gross, extra, path, want] of cases) {
    ctx.probe = { id: 'x', name: 'X', gross, ...extra };
    const got = path.split('.').reduce((o, k) => o[k], plain(ctx.run('calcPay(probe, {mo: "2024-05"})')));
    assert.equal(got, Math.round(want * 100) / 100, `${gross} ${path}`);
  }
  // The 13th wage pro rata: 1000.02 × 3 / 12 = 250.005
  hire(ctx, { id: 'p', name: 'Pro Rata', gross: 1000.02, ml13: 'dez', aus: '2024-03-31' });
  runMonths(ctx, months(2024, 1, 3));
  assert.equal(rowOf(ctx, '2024-03', 'p').ml13, 250.01);
});

/**
 * Year cases: an employee, the months run, and per month [ml13, g, alvB] expected (a month missing
 * from `want` must have no row). `raise` changes the wage before the given month's run.
 */
const YEAR_CASES = [
  { name: '13th wage in December after a full year', e: { gross: 6500, bvgAN: 280, bvgAG: 280, spesen: 200, ml13: 'dez' },
    run: months(2024), want: { '2024-11': [0, 6500, 6500], '2024-12': [6500, 13000, 13000] }, net: { '2024-12': 11932 } },
  { name: 'above the ceiling all year: the December bonus adds nothing subject to ALV', e: { gross: 15000, ml13: 'dez' },
    run: months(2024), want: Object.fromEntries(months(2024).map((m) => [m, m.endsWith('12') ? [15000, 30000, 12350] : [0, 15000, 12350]])) },
  { name: 'entry and exit within the year: four months, the 13th wage pro rata at exit',
    e: { gross: 6000, ml13: 'dez', ein: '2024-07-15', aus: '2024-10-20' }, run: months(2024, 6, 11),
    want: { '2024-07': [0, 6000, 6000], '2024-08': [0, 6000, 6000], '2024-09': [0, 6000, 6000], '2024-10': [2000, 8000, 8000] } },
  { name: 'entry in April: the ceiling counts from April', e: { gross: 20000, ein: '2024-04-01' }, run: months(2024, 4, 12),
    want: Object.fromEntries(months(2024, 4, 12).map((m) => [m, [0, 20000, 12350]])) },
  { name: 'a raise in July crosses the yearly ceiling in October', e: { gross: 10000 }, run: months(2024),
    raise: { '2024-07': 16000 },
    want: { '2024-06': [0, 10000, 10000], '2024-07': [0, 16000, 16000], '2024-09': [0, 16000, 16000],
      '2024-10': [0, 16000, 15500], '2024-11': [0, 16000, 12350], '2024-12': [0, 16000, 12350] } },
  { name: 'no entry date, first paid in April: the 13th wage counts nine months', e: { gross: 6000, ml13: 'dez' },
    run: months(2024, 4, 12), want: { '2024-04': [0, 6000, 6000], '2024-12': [4500, 10500, 10500] } },
  { name: 'entry date in an earlier year: the 13th wage counts from January', e: { gross: 6000, ml13: 'dez', ein: '2019-09-01' },
    run: months(2024, 4, 12), want: { '2024-12': [6000, 12000, 12000] } },
  { name: 'exit in March without entry date: three twelfths at exit', e: { gross: 4800, ml13: 'dez', aus: '2024-03-15' },
    run: months(2024, 1, 3), want: { '2024-02': [0, 4800, 4800], '2024-03': [1200, 6000, 6000] } },
  { name: 'one twelfth every month, also in the exit month', e: { gross: 6000, ml13: 'mon', aus: '2024-02-29' },
    run: months(2024, 1, 2), want: { '2024-01': [500, 6500, 6500], '2024-02': [500, 6500, 6500] } },
];

test('a year of runs: 13th wage pro rata, entry and exit months, ceilings carried over the year', () => {
  for (const c of YEAR_CASES) {
    const ctx = company();
    const id = hire(ctx, { id: 'e1', name: 'Eva', ...c.e });
    // A colleague employed all year keeps every month's run alive.
    hire(ctx, { id: 'e2', name: 'Kollege', gross: 3000 });
    for (const mo of c.run) {
      if (c.raise?.[mo]) ctx.run(`S.employees[0].gross = ${c.raise[mo]}`);
      runMonths(ctx, [mo]);
    }
    for (const mo of c.run) {
      const row = rowOf(ctx, mo, id);
      if (!(mo in c.want)) {
        if (c.e.ein > `${mo}-31` || c.e.aus < `${mo}-01`) assert.equal(row, undefined, `${c.name}: ${mo} has no row`);
        continue;
      }
      assert.deepEqual([row.ml13, row.g, row.alvB], c.want[mo], `${c.name}: ${mo}`);
      assert.equal(row.uvgB, row.alvB, `${c.name}: ${mo} UVG like ALV at equal ceilings`);
      if (c.net?.[mo]) assert.equal(row.net, c.net[mo], `${c.name}: ${mo} net`);
    }
  }
});

test('rates follow the dated table from the first of the month unless the company set its own', () => {
  const ctx = company();
  hire(ctx, { id: 'a', name: 'Anna', gross: 6000 });
  ctx.run(`applyRates({lohn: [{from: '2025-01-01', ahv: 5.5, alv: 1.2, alvMax: 150000, uvgMax: 160000}]})`);
  const pay = (mo) => plain(ctx.run(`payFor(S.employees[0], '${mo}')`));
  assert.deepEqual(plain(ctx.run(`payRates('2024-12')`)),
    { ahv: 5.3, alv: 1.1, nbu: 1.2, fak: 1.6, bu: 0.4, qprov: 0, alvMax: 148200, uvgMax: 148200 });
  assert.deepEqual(plain(ctx.run(`payRates('2025-01')`)),
    { ahv: 5.5, alv: 1.2, nbu: 1.2, fak: 1.6, bu: 0.4, qprov: 0, alvMax: 150000, uvgMax: 160000 });
  assert.equal(pay('2024-12').an.ahv, 318);
  assert.equal(pay('2025-01').an.ahv, 330);
  assert.equal(pay('2025-01').an.alv, 72);

  // The ceilings of the new row: 12'500 and 13'333.33 a month.
  ctx.run('S.employees[0].gross = 20000');
  assert.deepEqual([pay('2025-01').alvB, pay('2025-01').uvgB], [12500, 13333.33]);

  // Own values win for the marked keys only; the others still follow the table.
  ctx.run(`S.settings.pay.ahv = 5.4; S.settings.pay.alvMax = 126000; S.settings.payOwn = {ahv: true, alvMax: true}`);
  assert.deepEqual(plain(ctx.run(`payRates('2025-03')`)),
    { ahv: 5.4, alv: 1.2, nbu: 1.2, fak: 1.6, bu: 0.4, qprov: 0, alvMax: 126000, uvgMax: 160000 });
  assert.deepEqual([pay('2025-03').an.ahv, pay('2025-03').alvB], [1080, 10500]);

  // The run books with the rates of its month.
  ctx.run('S.employees[0].gross = 6000; S.settings.payOwn = {}');
  runMonths(ctx, ['2024-12', '2025-01']);
  assert.deepEqual([rowOf(ctx, '2024-12', 'a').an.ahv, rowOf(ctx, '2025-01', 'a').an.ahv], [318, 330]);
});

test('BVG minimum: entry threshold, coordination deduction, upper limit and age credits', () => {
  const ctx = company();
  const cases = [
    // [year, wage, 13th wage, birth date, expected {koord, satz, monat, an, ag} or null]
    ['no birth date', 2025, 6000, '', '', null],
    ['2025, age 30, coordinated 72000 − 26460', 2025, 6000, '', '1995-03-01', { koord: 45540, satz: 7, monat: 265.65, an: 132.82, ag: 132.83 }],
    ['2025, below the entry threshold of 22680', 2025, 1800, '', '1980-01-01', { koord: 0, satz: 15, monat: 0, an: 0, ag: 0 }],
    ['2025, just above the threshold: the least coordinated wage', 2025, 1900, '', '1985-06-30', { koord: 3780, satz: 10, monat: 31.5, an: 15.75, ag: 15.75 }],
    ['2025, above the upper limit of 90720, with 13th wage', 2025, 10000, 'dez', '1975-01-01', { koord: 64260, satz: 15, monat: 803.25, an: 401.62, ag: 401.63 }],
    ['2024 limits, age 60, half cent per month rounds up', 2024, 2000, '', '1964-12-31', { koord: 3675, satz: 18, monat: 55.13, an: 27.56, ag: 27.57 }],
    ['age 24: no savings credit yet', 2025, 6000, '', '2001-01-01', { koord: 45540, satz: 0, monat: 0, an: 0, ag: 0 }],
    ['age 66: past the reference age', 2025, 6000, 'mon', '1959-05-05', { koord: 51540, satz: 0, monat: 0, an: 0, ag: 0 }],
  ];
  for (const [name, y, gross, ml13, geb, want] of cases) {
    ctx.probe = { id: 'x', name: 'X', gross, ml13, geb };
    const got = plain(ctx.run(`bvgMin(probe, ${y})`));
    assert.deepEqual(got && { koord: got.koord, satz: got.satz, monat: got.monat, an: got.an, ag: got.ag }, want, name);
  }
});
