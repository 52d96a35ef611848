// The one timing rule of the benches: the best wall time of several runs (the machine is shared).

/** Best wall time in ms of fn over runs. Also runs inside a page: see inPage. */
export function best(runs, fn) {
  let min = Infinity;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn();
    min = Math.min(min, performance.now() - t0);
  }
  return min;
}

/** Defines best() as window.best in a Playwright page. */
export const inPage = (page) => page.evaluate(`window.best = ${best}`);
