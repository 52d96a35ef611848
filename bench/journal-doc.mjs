// The synthetic journal the benchmarks share: N entries posted through post(), spread evenly over
// ten years, three or four stored lines each with mixed VAT codes; and its text for ledger/hledger.

export const YEARS = 10;
export const FIRST_YEAR = 2015;
export const LAST_YEAR = FIRST_YEAR + YEARS - 1;

/**
 * Posts n entries into the open document S. Self-contained, so a page can run it too
 * (page.evaluate(fillJournal, [n, FIRST_YEAR, YEARS])); needs the booking core's globals.
 */
export function fillJournal([n, firstYear, years]) {
  let x = 4711;
  const rnd = () => { x = (x * 1664525 + 1013904223) >>> 0; return x / 2 ** 32; };
  const patterns = [
    (a, b) => [{ s: '1100', h: '3400', a, v: 'U81' }, { s: '1100', h: '3200', a: b, v: 'U26' }],
    (a, b) => [{ s: '6500', h: '1020', a, v: 'V81' }, { s: '6000', h: '1020', a: b }],
    (a, b) => [{ s: '1100', h: '3400', a, v: 'U0' }, { s: '1020', h: '1100', a: b }],
    (a, b) => [{ s: '1520', h: '2000', a, v: 'I81', kst: 'IT' }, { s: '4200', h: '2000', a: b, v: 'V26' }],
    (a, b) => [{ s: '5000', h: '1020', a }, { s: '5700', h: '2270', a: b }, { s: '6200', h: '1020', a: b / 3, v: 'V81' }],
  ];
  for (let i = 0; i < n; i++) {
    const year = firstYear + Math.floor((i * years) / n);
    const date = addDays(`${year}-01-01`, Math.floor(rnd() * 365));
    const a = Math.round(rnd() * 500000) / 100 + 1;
    const b = Math.round(rnd() * 80000) / 100 + 1;
    post(date, `Beleg ${i} Müller & Co.`, patterns[i % patterns.length](a, b), { ref: `B-${i + 1}` });
  }
}

/** The entries as a ledger journal (accounts K + number, amounts in CHF). */
export function ledgerText(entries) {
  const out = [];
  for (const e of entries) {
    out.push(`${e.date} * ${e.text}`);
    for (const l of e.lines) {
      if (!l.a) continue;
      out.push(`    K${l.s}  CHF ${l.a.toFixed(2)}`, `    K${l.h}  CHF ${(-l.a).toFixed(2)}`);
    }
    out.push('');
  }
  return out.join('\n');
}
