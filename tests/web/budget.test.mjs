// Budget against actuals and cost centres on the real scripts, with entries posted through post().
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { plain } from './harness.mjs';
import { company } from './fixtures/statements-company.mjs';

/** The page's budget inputs as the test sets them: account number → typed value. */
function budgetInputs(ctx, values) {
  const inputs = Object.entries(values).map(([no, value]) => ({ value, dataset: { no } }));
  ctx.run("$('main')").querySelectorAll = (q) => (q === 'input.bud' ? inputs : []);
  return inputs;
}

test('elapsed share of a year: past years in full, future years not at all, the current month counted in full', () => {
  const ctx = company();
  const cases = [[2024, '2025-05-15', 1], [2026, '2025-05-15', 0], [2025, '2025-05-01', 5 / 12], [2025, '2025-01-31', 1 / 12], [2025, '2025-12-31', 1]];
  for (const [y, t, want] of cases) assert.equal(ctx.run(`elapsedShare(${y}, '${t}')`), want, `${y} on ${t}`);
});

test('budget rows: pro rata budget, deviation, use, unfavourable side by account type', () => {
  const ctx = company();
  ctx.run(`post('2024-06-01', 'Miete', [{ s: '6000', h: '1020', a: 13000 }]);
    post('2024-06-01', 'Beratung', [{ s: '1020', h: '3400', a: 13000 }]);
    post('2025-02-01', 'Beratung', [{ s: '1100', h: '3400', a: 1081, v: 'U81' }]);
    S.budget = { 2024: { 6000: 12000, 3400: 12000 }, 2025: { 6000: 12000, 3400: 12000 }, 2026: { 6000: 12000 } }`);
  const row = (y, t, no) => plain(ctx.run(`budgetRows(${y}, '${t}').find((r) => r.no === '${no}')`));
  // In May of the current year: five twelfths.
  assert.deepEqual(row(2025, '2025-05-20', '6000'), { no: '6000', name: 'Raumaufwand', t: 'X', bud: 12000, toDate: 5000, ist: 0, dev: -5000, use: 0, bad: false });
  assert.deepEqual(row(2025, '2025-05-20', '3400'), { no: '3400', name: 'Dienstleistungserlöse', t: 'E', bud: 12000, toDate: 5000, ist: 1000, dev: -4000, use: 20, bad: true });
  // Last year, overspent expense is unfavourable; the same figures on revenue are not.
  assert.deepEqual(row(2024, '2025-05-20', '6000'), { no: '6000', name: 'Raumaufwand', t: 'X', bud: 12000, toDate: 12000, ist: 13000, dev: 1000, use: 108.33333333333333, bad: true });
  assert.equal(row(2024, '2025-05-20', '3400').bad, false);
  // A future year has nothing to date for any account.
  assert.deepEqual(plain(ctx.run(`[...new Set(budgetRows(2026, '2025-05-20').map((r) => r.toDate))]`)), [0]);
  // Every revenue and expense account, by number; balance-sheet accounts never.
  const nos = plain(ctx.run(`budgetRows(2025, '2025-05-20').map((r) => r.no)`));
  assert.deepEqual(nos, plain(ctx.run(`S.accounts.filter((a) => a.t === 'E' || a.t === 'X').map((a) => a.no).sort()`)));
  assert.ok(!nos.includes('1020'));
});

test('budget page: inputs, error style and bar only where a budget exists; read-only users lose both buttons and read the fields disabled', () => {
  const ctx = company();
  const last = new Date().getFullYear() - 1;
  ctx.run(`post('${last}-03-01', 'Miete', [{ s: '6000', h: '1020', a: 13000 }]);
    post('${last}-03-01', 'Beratung', [{ s: '1020', h: '3400', a: 13000 }]);
    S.ui.year = ${last}; S.budget = { ${last}: { 6000: 12000, 3400: 12000 } }`);
  const html = ctx.run('P.budget()');
  assert.match(html, new RegExp(`<h1>Budget ${last}</h1><p class="sub">Jahresbudget pro Konto, auf Monate verteilt, laufend mit der Erfolgsrechnung verglichen</p>`));
  assert.match(html, new RegExp(`data-act="saveBud">Budget speichern</button><button class="btn" type="button" data-act="copyBud">Ist ${last - 1} übernehmen<`));
  assert.match(html, /<th>Konto<\/th><th class="r">Budget Jahr<\/th><th class="r">Budget bis heute<\/th><th class="r">Ist<\/th><th class="r">Abweichung<\/th><th>Ausschöpfung<\/th>/);
  assert.match(html, /<td>6000 Raumaufwand<\/td><td class="r"><input class="bud" type="number" step="100" data-no="6000" value="12000" aria-label="Budget 6000"><\/td><td class="r">12’000.00<\/td><td class="r">13’000.00<\/td><td class="r"><span class="err">1’000.00<\/span><\/td><td><span class="bar over" title="108 %"><i style="width:100.0%"><\/i><\/span><\/td>/);
  assert.match(html, /<td>3400 Dienstleistungserlöse<\/td>.*?<td class="r">1’000.00<\/td><td><span class="bar" title="108 %">/);
  assert.match(html, /<td>6100 Unterhalt und Reparaturen<\/td><td class="r"><input class="bud" type="number" step="100" data-no="6100" value="" aria-label="Budget 6100"><\/td><td class="r">0.00<\/td><td class="r">0.00<\/td><td class="r"><\/td><td><\/td>/);
  const ro = company('ro');
  assert.equal(ro.run('allowed("saveBud") || allowed("copyBud")'), false);
  ro.run(`S.ui.year = ${last}; S.budget = { ${last}: { 6000: 12000 } }`);
  const inputs = [...ro.run('P.budget()').matchAll(/<input class="bud"[^>]*>/g)].map((m) => m[0]);
  assert.ok(inputs.length > 10 && inputs.every((i) => i.endsWith(' disabled>')), inputs[0]);
  assert.match(inputs.find((i) => i.includes('data-no="6000"')), /value="12000"/);
});

test('saving the budget keeps the non-zero fields only; a cleared field removes its budget', () => {
  const ctx = company();
  ctx.run(`S.ui.year = 2025; S.budget = { 2025: { 6000: 12000, 6500: 3000 }, 2024: { 6000: 1 } }`);
  budgetInputs(ctx, { 6000: '18000', 6500: '', 3400: '0', 5000: '60000.004', 6600: 'abc' });
  ctx.run('A.saveBud({})');
  assert.deepEqual(plain(ctx.run('S.budget')), { 2025: { 6000: 18000, 5000: 60000 }, 2024: { 6000: 1 } });
  assert.deepEqual(plain(ctx.run('[S.log[0].a, S.log[0].d, $("toast").textContent]')), ['Budget gespeichert', '2025', 'Budget gespeichert']);
});

test('taking over last year: absolute actuals to the nearest hundred, untouched fields without movement, nothing stored', () => {
  const ctx = company();
  ctx.run(`S.ui.year = 2025;
    post('2024-03-01', 'Miete', [{ s: '6000', h: '1020', a: 1234.56 }]);
    post('2024-03-01', 'Beratung', [{ s: '1020', h: '3400', a: 1250 }]);
    post('2024-03-01', 'Werbung', [{ s: '6600', h: '1020', a: 49.99 }]);
    post('2025-03-01', 'Büro', [{ s: '6500', h: '1020', a: 999 }])`);
  const inputs = budgetInputs(ctx, { 6000: '', 3400: '5000', 6600: '7', 6500: '800' });
  ctx.run('A.copyBud({})');
  assert.deepEqual(inputs.map((i) => i.dataset.no + ' ' + i.value), ['3400 1300', '6000 1200', '6500 800', '6600 0']);
  assert.deepEqual(plain(ctx.run('S.budget')), {});
  assert.equal(ctx.run('$("toast").textContent'), 'Vorjahreswerte eingesetzt – bitte speichern');
});

test('cost centres: net amounts, reversal takes them back, transfers listed with zeros, order of first use', () => {
  const ctx = company();
  ctx.run(`S.ui.year = 2025;
    post('2025-01-10', 'Umbuchung', [{ s: '1000', h: '1020', a: 500, kst: 'Kasse <Filiale>' }]);
    post('2025-02-01', 'Verkauf', [{ s: '1100', h: '3400', a: 1081, v: 'U81', kst: 'Projekt A' }]);
    post('2025-02-15', 'Material', [{ s: '4200', h: '2000', a: 102.6, v: 'V26', kst: 'Projekt B' }]);
    post('2025-02-20', 'Gutschrift Material', [{ s: '2000', h: '4200', a: 20, kst: 'Projekt B' }]);
    post('2025-03-01', 'Erlösminderung', [{ s: '3800', h: '1100', a: 50, kst: 'Projekt B' }]);
    post('2024-12-31', 'Vorjahr', [{ s: '1100', h: '3400', a: 999, kst: 'Projekt A' }]);
    post('2025-04-01', 'ohne', [{ s: '6000', h: '1020', a: 99 }])`);
  const rows = () => plain(ctx.run('kstRows(2025).map((r) => [r.kst, fmt(r.ertrag), fmt(r.aufwand)].join(" | "))'));
  assert.deepEqual(rows(), ['Kasse <Filiale> | 0.00 | 0.00', 'Projekt A | 1’000.00 | 0.00', 'Projekt B | -50.00 | 80.00']);
  ctx.run('storno(S.entries[1])');
  assert.deepEqual(rows()[1], 'Projekt A | 0.00 | 0.00');

  const html = ctx.run('P.kst()');
  assert.match(html, /<h1>Kostenstellen<\/h1><p class="sub">Ertrag und Aufwand nach Kostenstelle\/Projekt \(netto\) · 2025<\/p>/);
  assert.match(html, /<td>Kasse &lt;Filiale&gt;<\/td><td class="r">0.00<\/td><td class="r">0.00<\/td><td class="r">0.00<\/td>/);
  assert.match(html, /<td>Projekt B<\/td><td class="r">-50.00<\/td><td class="r">80.00<\/td><td class="r"><span class="err">-130.00<\/span><\/td>/);
  ctx.run('S.ui.year = 2023');
  assert.match(ctx.run('P.kst()'), /<td class="empty" colspan="4">Noch keine Buchungen mit Kostenstelle. Kostenstellen erfassen Sie bei Buchungen, Kreditoren und Bankbewegungen.<\/td>/);
});
