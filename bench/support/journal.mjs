// The big company every bench measures: the synthetic journal of bench/journal-doc.mjs (100,000
// entries by default) posted through the booking core in this process, with its audit chain. The
// core runs in this realm's ordinary global object, as in a page (the test harness's vm context
// answers global look-ups such as Math through interceptors, which makes the same code several
// times slower than in a browser).
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { scriptsUpTo, shellScripts, WEB } from '../../tests/web/harness.mjs';
import { FIRST_YEAR, YEARS, fillJournal } from '../journal-doc.mjs';

/** The last script buildJournal needs, and with it the whole booking core. */
export const JOURNAL = 'js/booking.js';

/** Runs the page's scripts up to last (a path below web/) in this realm, as script tags would. Once per process. */
export function loadCore(last) {
  for (const f of scriptsUpTo(last)) vm.runInThisContext(readFileSync(WEB + f, 'utf8'), { filename: WEB + f });
}

/**
 * Runs every script of the page but the start script in this realm, with the least DOM the shell
 * touches while loading: for benches of whole pages. Once per process.
 */
export function loadShell() {
  globalThis.window = globalThis;
  globalThis.addEventListener = () => {};
  globalThis.document = { addEventListener() {}, getElementById: () => null, querySelector: () => null };
  globalThis.localStorage = { getItem: () => null, setItem() {}, removeItem() {} };
  globalThis.sessionStorage = globalThis.localStorage;
  globalThis.location = { hash: '', search: '', pathname: '/', protocol: 'http:', href: 'http://127.0.0.1/' };
  for (const f of shellScripts()) vm.runInThisContext(readFileSync(WEB + f, 'utf8'), { filename: WEB + f });
}

/** Posts n entries through post(), spread evenly over YEARS years; returns S. Needs loadCore(JOURNAL). */
export function buildJournal(n) {
  vm.runInThisContext('S = blank(); S.settings.name = "Bench AG"');
  fillJournal([n, FIRST_YEAR, YEARS]);
  return vm.runInThisContext('S');
}

/** Median of at least one number. */
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
