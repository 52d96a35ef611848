// The synthetic journal of the benches: N entries spread evenly over ten years, three or four
// stored lines each with VAT codes mixed, posted through the app's own blank() and post().
// buildJournal uses only the page's globals, so it runs where the core scripts are loaded: in
// Node after vm.runInThisContext, or in a browser page through page.evaluate(buildJournal, n).

/**
 * Makes S a company with n entries (and n audit records) of the years 2015 to 2024.
 * @param {number} n
 */
export function buildJournal(n) {
  const YEARS = 10;
  const FIRST_YEAR = 2015;
  let x = 4711;
  const rnd = () => { x = (x * 1664525 + 1013904223) >>> 0; return x / 2 ** 32; };
  const patterns = [
    (a, b) => [{ s: '1100', h: '3400', a, v: 'U81' }, { s: '1100', h: '3200', a: b, v: 'U26' }],
    (a, b) => [{ s: '6500', h: '1020', a, v: 'V81' }, { s: '6000', h: '1020', a: b }],
    (a, b) => [{ s: '1100', h: '3400', a, v: 'U0' }, { s: '1020', h: '1100', a: b }],
    (a, b) => [{ s: '1520', h: '2000', a, v: 'I81', kst: 'IT' }, { s: '4200', h: '2000', a: b, v: 'V26' }],
    (a, b) => [{ s: '5000', h: '1020', a }, { s: '5700', h: '2270', a: b }, { s: '6200', h: '1020', a: b / 3, v: 'V81' }],
  ];
  S = blank();
  S.settings.name = 'Bench AG';
  for (let i = 0; i < n; i++) {
    const year = FIRST_YEAR + Math.floor((i * YEARS) / n);
    const date = addDays(`${year}-01-01`, Math.floor(rnd() * 365));
    const a = Math.round(rnd() * 500000) / 100 + 1;
    const b = Math.round(rnd() * 80000) / 100 + 1;
    post(date, `Beleg ${i} Müller & Co.`, patterns[i % patterns.length](a, b), { ref: `B-${i + 1}` });
  }
}
