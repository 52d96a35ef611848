// Benchmark of the bookkeeping pages on a big company in real Chromium against a real host, on the
// journal of bench/journal-doc.mjs (100,000 entries by default over ten years, the last one shown):
// journal page, one search keystroke to drawn rows, chart of accounts with both balance maps, and
// the account sheet of 1020; beside `hledger/ledger -f FILE register 1020` on the same journal.
// Page figures are render() up to a finished layout (the first blocks of a long table; the rest
// follow one per task, measured separately), best of several runs. Targets: keystroke to rows at
// most 50 ms; account sheet at most a tenth of hledger's register.
// Usage: node bench/buchhaltung.mjs [entries]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { enterShell, firstStart, startApp } from '../tests/e2e/browser.mjs';
import { FIRST_YEAR, LAST_YEAR, YEARS, fillJournal, ledgerText } from './journal-doc.mjs';

const N = Number(process.argv[2]) || 100000;

/** Runs a tool twice; its best time and how many lines it printed. */
function tool(cmd, args) {
  let ms = Infinity;
  let lines = 0;
  for (let i = 0; i < 2; i++) {
    const t0 = performance.now();
    const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 256 << 20 });
    if (r.error || r.status !== 0) return { ms: NaN, lines: String(r.error || r.stderr).slice(0, 300) };
    ms = Math.min(ms, performance.now() - t0);
    lines = r.stdout.split('\n').filter(Boolean).length;
  }
  return { ms, lines };
}

const { host, browser, tab } = await startApp();
try {
  const { page } = tab;
  await firstStart(page, { firm: 'Bench AG', name: 'Bench', login: 'bench', pw: 'Bench-Passwort-1' });
  await enterShell(page);
  const t0 = performance.now();
  await page.evaluate(fillJournal, [N, FIRST_YEAR, YEARS]);
  const made = performance.now() - t0;
  const figures = await page.evaluate(async (year) => {
    S.ui.year = year;
    /** render() of a page until its layout is done. */
    const draw = (key, before) => {
      page = key;
      if (before) before();
      const t = performance.now();
      render();
      void document.body.offsetHeight;
      return performance.now() - t;
    };
    /** The same until the blocks drawn after the page are in the document too. */
    const drawAll = async (key, before) => {
      const t = performance.now();
      draw(key, before);
      while (document.querySelector('#main [data-later]')) await new Promise((r) => setTimeout(r, 0));
      void document.body.offsetHeight;
      return performance.now() - t;
    };
    const best = (runs, fn) => {
      let min = Infinity;
      for (let i = 0; i < runs; i++) min = Math.min(min, fn());
      return min;
    };
    const bestAsync = async (runs, fn) => {
      let min = Infinity;
      for (let i = 0; i < runs; i++) min = Math.min(min, await fn());
      return min;
    };
    // One keystroke: what the search field's timer runs once the typing pauses.
    const keystroke = (q) => draw('journal', () => { sub.jq = q; });
    // The first search after opening the page: the journal makes its search texts meanwhile.
    draw('journal', () => { sub.jq = ''; });
    await new Promise((r) => setTimeout(r, 300));
    const cold = keystroke('müller');
    const out = {
      'journal page (500 of the year\'s entries)': best(5, () => draw('journal', () => { sub.jq = ''; })),
      'keystroke "müller", first after opening': cold,
      'keystroke "müller" (every entry matches)': best(5, () => keystroke('müller')),
      'keystroke "beleg 9999" (few match)': best(5, () => keystroke('beleg 9999')),
      'keystroke "zz" (none match)': best(5, () => keystroke('zz')),
      'journal "müller", every row in the page': await bestAsync(3, () => drawAll('journal', () => { sub.jq = 'müller'; })),
      'chart of accounts (both balance maps)': best(5, () => draw('konten')),
      'account sheet 1020 (one year)': best(5, () => draw('kontoblatt', () => { sub.kb = '1020'; })),
      'account sheet 1020, every row in the page': await bestAsync(3, () => drawAll('kontoblatt', () => { sub.kb = '1020'; })),
    };
    out.rows = document.querySelectorAll('#main tbody tr').length;
    out.entries = S.entries.length;
    out.doc = JSON.stringify(S.entries);
    return out;
  }, LAST_YEAR);
  const entries = JSON.parse(figures.doc);
  const dir = mkdtempSync(join(tmpdir(), 'qd-bench-'));
  const file = join(dir, 'journal.ledger');
  writeFileSync(file, ledgerText(entries));
  const hledger = tool('hledger', ['-f', file, 'register', '1020']);
  const ledger = tool('ledger', ['-f', file, 'register', '1020']);
  rmSync(dir, { recursive: true, force: true });

  const ms = (x) => (Number.isNaN(x) ? '   failed' : x.toFixed(1).padStart(9)) + ' ms';
  console.log(`entries ${figures.entries} (posted in the page in ${(made / 1000).toFixed(1)} s), year ${LAST_YEAR}`);
  for (const [k, v] of Object.entries(figures)) if (typeof v === 'number' && !['rows', 'entries'].includes(k)) console.log(`${k.padEnd(44)} ${ms(v)}`);
  const sheet = figures['account sheet 1020 (one year)'];
  console.log(`account sheet rows drawn: ${figures.rows}`);
  console.log(`${'hledger -f FILE register 1020'.padEnd(44)} ${ms(hledger.ms)}  (${hledger.lines} lines; sheet ${(sheet / hledger.ms).toFixed(3)}x)`);
  console.log(`${'ledger -f FILE register 1020'.padEnd(44)} ${ms(ledger.ms)}  (${ledger.lines} lines; sheet ${(sheet / ledger.ms).toFixed(3)}x)`);
} finally {
  await browser.close();
  await host.stop();
}
