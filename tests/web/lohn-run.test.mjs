// The payroll run: what it books, what it refuses and leaves untouched; the page and the checks of
// the employee dialog.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { plain } from './harness.mjs';
import { company, hire, months, runMonths } from './lohn.fixture.mjs';

const lines = (e) => e.lines.map((l) => [l.s, l.h, l.a]);

test('a run books one entry per employee on the 25th, on the accounts of the chart', () => {
  const ctx = company();
  hire(ctx, { id: 'a', name: 'Anna Meier', ahv: '756.1234.5678.97', gross: 6500, bvgAN: 280, bvgAG: 280, spesen: 200 });
  hire(ctx, { id: 'b', name: 'Ben Graf', gross: 5000, ml13: 'mon', qstTarif: 'A0N', qstKanton: 'ZH', qstRate: 7.5 });
  hire(ctx, { id: 'c', name: 'Cem Later', gross: 4000, ein: '2024-06-01' });
  hire(ctx, { id: 'd', name: 'Dora Gone', gross: 4000, aus: '2024-04-30' });
  const [run] = runMonths(ctx, ['2024-05']);

  assert.deepEqual(run.rows.map((r) => r.name), ['Anna Meier', 'Ben Graf'], 'only who is employed in May, in list order');
  assert.deepEqual(Object.keys(run.rows[0]), ['emp', 'name', 'ahv', 'base', 'ml13', 'g', 'alvB', 'uvgB', 'an', 'ag',
    'dan', 'dag', 'qst', 'qr', 'tarif', 'kanton', 'net', 'sp']);
  assert.equal(run.rows[0].ahv, '756.1234.5678.97');

  const entries = plain(ctx.run('S.entries'));
  assert.deepEqual(entries.map((e) => [e.date, e.text, e.src, e.srcId]), [
    ['2024-05-25', 'Lohn 2024-05 Anna Meier', 'LO', run.id],
    ['2024-05-25', 'Lohn 2024-05 Ben Graf', 'LO', run.id],
  ]);
  assert.deepEqual(lines(entries[0]), [['5000', '1020', 5726], ['5000', '2270', 774], ['5700', '2270', 826], ['5820', '1020', 200]]);
  assert.deepEqual(lines(entries[1]), [['5000', '1020', 4598.76], ['5000', '2270', 411.66], ['5700', '2270', 455], ['5000', '2279', 406.25]]);

  // 5000 carries the gross, 1020 what is paid out, 2270 both sides' social insurance, 2279 the tax owed.
  const b = plain(ctx.run('balances("2024-05-01", "2024-05-31")'));
  assert.deepEqual(b, { 5000: 11916.67, 1020: -10524.76, 2270: -2466.66, 5700: 1281, 5820: 200, 2279: -406.25 });
  assert.equal(Object.values(b).reduce((s, x) => s + Math.round(x * 100), 0), 0, 'the run balances');
  assert.equal(plain(ctx.run('S.log[0]')).a, 'Lohnlauf');
  assert.equal(plain(ctx.run('S.log[0]')).d, '2024-05');
});

test('refusals leave entries, numbers, audit log and runs untouched', () => {
  const cases = [
    ['no employees at all', (ctx) => ctx, '2024-05', 'Keine Mitarbeitenden in diesem Monat angestellt'],
    ['nobody employed in the month', (ctx) => hire(ctx, { id: 'a', name: 'A', gross: 5000, ein: '2024-06-01' }), '2024-05',
      'Keine Mitarbeitenden in diesem Monat angestellt'],
    ['no month', (ctx) => hire(ctx, { id: 'a', name: 'A', gross: 5000 }), '', 'Monat wählen'],
    ['month 13', (ctx) => hire(ctx, { id: 'a', name: 'A', gross: 5000 }), '2024-13', 'Monat wählen'],
    ['month without leading zero', (ctx) => hire(ctx, { id: 'a', name: 'A', gross: 5000 }), '2024-5', 'Monat wählen'],
    ['a locked month fails at the first employee', (ctx) => {
      hire(ctx, { id: 'a', name: 'A', gross: 5000 });
      ctx.run('S.settings.lockDate = "2024-05-31"');
    }, '2024-05', 'Periode bis 31.05.2024 ist festgeschrieben'],
    ['a month run twice', (ctx) => {
      hire(ctx, { id: 'a', name: 'A', gross: 5000 });
      runMonths(ctx, ['2024-05']);
    }, '2024-05', 'Für 2024-05 existiert bereits ein Lohnlauf'],
    ['a later employee needs an account that is gone: the earlier ones are taken back', (ctx) => {
      hire(ctx, { id: 'a', name: 'A', gross: 5000 });
      hire(ctx, { id: 'b', name: 'B', gross: 5000, qstTarif: 'A0N', qstKanton: 'BE', qstRate: 5 });
      ctx.run('S.accounts = S.accounts.filter((a) => a.no !== "2279")');
    }, '2024-05', 'Unbekanntes Konto: 2279'],
  ];
  for (const [name, setup, mo, message] of cases) {
    const ctx = company();
    setup(ctx);
    const before = JSON.stringify(ctx.run('[S.entries, S.seq, S.log, S.payruns]'));
    assert.throws(() => ctx.run(`runPayroll(${JSON.stringify(mo)})`), (e) => e.message === message, name);
    assert.equal(JSON.stringify(ctx.run('[S.entries, S.seq, S.log, S.payruns]')), before, `${name}: unchanged`);
  }
});

test('a year of runs for two employees balances to the cent on the wage accounts', () => {
  const ctx = company();
  hire(ctx, { id: 'a', name: 'A', gross: 9876.55, ml13: 'dez', bvgAN: 412.35, bvgAG: 500.1, spesen: 150 });
  hire(ctx, { id: 'b', name: 'B', gross: 13750.4, ml13: 'mon', qstTarif: 'B2Y', qstKanton: 'GE', qstRate: 11.37 });
  const runs = runMonths(ctx, months(2024));
  const rows = runs.flatMap((r) => r.rows);
  const sum = (f) => Math.round(rows.reduce((s, r) => s + Math.round(f(r) * 100), 0)) / 100;
  const b = plain(ctx.run('balances("2024-01-01", "2024-12-31")'));
  assert.equal(b['5000'], sum((r) => r.g));
  assert.equal(b['5700'], sum((r) => r.dag));
  assert.equal(b['5820'], sum((r) => r.sp));
  assert.equal(-b['1020'], sum((r) => r.net));
  assert.equal(-b['2270'], sum((r) => r.dan + r.dag));
  assert.equal(-b['2279'], sum((r) => r.qst));
  assert.equal(plain(ctx.run('S.entries')).length, 24);
});

test('the page lists employees and runs, escapes names and offers each role only its actions', () => {
  const ctx = company();
  assert.match(ctx.run('P.lohn()'), /Noch keine Mitarbeitenden/);
  assert.match(ctx.run('P.lohn()'), /Noch keine Lohnläufe/);
  const hostile = '<img src=x onerror="alert(1)">';
  hire(ctx, { id: 'a', name: hostile, fn: hostile, ahv: hostile, gross: 6500, bvgAN: 280, bvgAG: 280, spesen: 200, ml13: 'dez',
    qstTarif: 'A0N', qstKanton: 'ZH', qstRate: 7.5 });
  hire(ctx, { id: 'b', name: 'Ben', gross: 4000, aus: '2020-01-31' });
  runMonths(ctx, ['2024-04', '2024-05']);
  const html = ctx.run('P.lohn()');
  assert.ok(!html.includes('<img'), 'no tag from a name');
  assert.equal(html.split('&lt;img src=x onerror=&quot;alert(1)&quot;&gt;').length - 1, 5,
    'name, AHV no., function and the payslip receipts of both runs as text');
  const text = html.replace(/<[^>]+>/g, '|');
  for (const want of ['Lohn', 'Mitarbeitende, monatlicher Lohnlauf, Quellensteuer und Lohnausweise', 'Quellensteuer-Abrechnung',
    `Lohnausweise ${ctx.run('Y()')}`, 'Mitarbeiter/in erfassen', 'Lohnlauf starten', 'Netto ca.', 'Dezember', 'A0N · ZH · 7.5 %',
    '6’500.00', '280.00', 'Lohnläufe', 'Mai 2024', 'April 2024', 'Lohnabrechnungen', 'ausgetreten', 'Ohne Swissdec-Übermittlung.',
    'ALV und UVG werden über das Jahr auf den Höchstlohn (148’200.00) plafoniert.']) {
    assert.ok(text.includes(want), want);
  }
  assert.ok(text.indexOf('Mai 2024') < text.indexOf('April 2024'), 'newest run first');

  const allowed = (role, act) => {
    const c = company(role);
    return c.run(`allowed(${JSON.stringify(act)})`);
  };
  for (const act of ['slips', 'lohnausweis', 'lwAll', 'qstReport']) assert.equal(allowed('ro', act), true, act);
  for (const act of ['editEmp', 'payrun']) {
    assert.equal(allowed('ro', act), false, act);
    assert.equal(allowed('acc', act), true, act);
  }
});

test('the employee dialog refuses incomplete records in the documented order', () => {
  const ctx = company();
  const ok = { name: 'Anna', gross: 5000, qstTarif: '', qstKanton: '', qstRate: 0, ein: '', aus: '' };
  const cases = [
    [{ name: '' }, 'Name und Lohn erfassen'],
    [{ gross: 0 }, 'Name und Lohn erfassen'],
    [{ gross: -100 }, 'Name und Lohn erfassen'],
    [{ qstTarif: 'A0N', qstKanton: 'Z', qstRate: 5, aus: '2020-01-01', ein: '2021-01-01' }, 'Für die Quellensteuer Kanton (2 Buchstaben) und Satz erfassen'],
    [{ qstTarif: 'A0N', qstKanton: 'Z1', qstRate: 5 }, 'Für die Quellensteuer Kanton (2 Buchstaben) und Satz erfassen'],
    [{ qstTarif: 'A0N', qstKanton: 'ZH', qstRate: 0 }, 'Für die Quellensteuer Kanton (2 Buchstaben) und Satz erfassen'],
    [{ qstTarif: 'A0N', qstKanton: 'ZH', qstRate: 50.01 }, 'Für die Quellensteuer Kanton (2 Buchstaben) und Satz erfassen'],
    [{ ein: '2024-05-01', aus: '2024-04-30' }, 'Austritt liegt vor dem Eintritt'],
  ];
  for (const [change, message] of cases) {
    ctx.probe = { ...ok, ...change };
    assert.throws(() => ctx.run('checkEmp(probe)'), (e) => e.message === message, JSON.stringify(change));
  }
  for (const change of [{}, { qstTarif: 'A0N', qstKanton: 'ZH', qstRate: 50 }, { ein: '2024-05-01', aus: '2024-05-01' }]) {
    ctx.probe = { ...ok, ...change };
    assert.doesNotThrow(() => ctx.run('checkEmp(probe)'), JSON.stringify(change));
  }
});
