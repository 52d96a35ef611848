// The big company every bench measures: a synthetic journal of N entries (100,000 by default) posted
// through the booking core over ten years, with its audit chain. The core runs in this realm's
// ordinary global object, as in a page (the test harness's vm context answers global look-ups such
// as Math through interceptors, which makes the same code several times slower than in a browser).
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { scriptsUpTo, WEB } from '../../tests/web/harness.mjs';

export const YEARS = 10;
export const FIRST_YEAR = 2015;
export const LAST_YEAR = FIRST_YEAR + YEARS - 1;
/** The last script buildJournal needs, and with it the whole booking core. */
export const JOURNAL = 'js/booking.js';

/** Runs the page's scripts up to last (a path below web/) in this realm, as script tags would. Once per process. */
export function loadCore(last) {
  for (const f of scriptsUpTo(last)) vm.runInThisContext(readFileSync(WEB + f, 'utf8'), { filename: WEB + f });
}

function seeded(seed) {
  let x = seed >>> 0;
  return () => { x = (x * 1664525 + 1013904223) >>> 0; return x / 2 ** 32; };
}

/** Input lines giving three or four stored lines per entry, VAT codes mixed. */
const PATTERNS = [
  (a, b) => [{ s: '1100', h: '3400', a, v: 'U81' }, { s: '1100', h: '3200', a: b, v: 'U26' }],
  (a, b) => [{ s: '6500', h: '1020', a, v: 'V81' }, { s: '6000', h: '1020', a: b }],
  (a, b) => [{ s: '1100', h: '3400', a, v: 'U0' }, { s: '1020', h: '1100', a: b }],
  (a, b) => [{ s: '1520', h: '2000', a, v: 'I81', kst: 'IT' }, { s: '4200', h: '2000', a: b, v: 'V26' }],
  (a, b) => [{ s: '5000', h: '1020', a }, { s: '5700', h: '2270', a: b }, { s: '6200', h: '1020', a: b / 3, v: 'V81' }],
];

/** Posts n entries through post(), spread evenly over YEARS years; returns S. Needs loadCore(JOURNAL). */
export function buildJournal(n) {
  const rnd = seeded(4711);
  vm.runInThisContext('S = blank(); S.settings.name = "Bench AG"');
  for (let i = 0; i < n; i++) {
    const year = FIRST_YEAR + Math.floor((i * YEARS) / n);
    const date = addDays(`${year}-01-01`, Math.floor(rnd() * 365));
    const a = Math.round(rnd() * 500000) / 100 + 1;
    const b = Math.round(rnd() * 80000) / 100 + 1;
    post(date, `Beleg ${i} Müller & Co.`, PATTERNS[i % PATTERNS.length](a, b), { ref: `B-${i + 1}` });
  }
  return vm.runInThisContext('S');
}

/** Median of at least one number. */
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
