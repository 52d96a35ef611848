// Benchmark of the annual accounts on the 100,000-entry journal of bench/journal-doc.mjs: balance
// sheet and income statement of the last year with the previous year beside them, and the page's
// HTML for both tabs; beside them Debian's hledger balancesheet + incomestatement on the same
// journal as a ledger file, in the same run. Best of several runs: the machine is shared.
// Usage: node bench/statements.mjs [entries]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import vm from 'node:vm';
import { best } from './best.mjs';
import { loadShell } from './support/journal.mjs';
import { FIRST_YEAR, LAST_YEAR, YEARS, fillJournal } from './journal-doc.mjs';
import { ledgerText } from '../tests/support/ledger.mjs';

const N = Number(process.argv[2]) || 100000;

loadShell();
vm.runInThisContext('S = blank(); S.settings.name = "Bench AG"; S.ui.year = ' + LAST_YEAR);
fillJournal([N, FIRST_YEAR, YEARS]);
const S = vm.runInThisContext('S');

/** One run of hledger: on this journal it takes minutes, so one run says enough. */
function hledger(args) {
  const t0 = performance.now();
  const r = spawnSync('hledger', args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (r.error || r.status !== 0) return { ms: NaN, out: String(r.error || r.stderr).slice(0, 300) };
  return { ms: performance.now() - t0, out: r.stdout };
}

const run = vm.runInThisContext;
const statementsMs = best(7, () => { run(`bilanz(${LAST_YEAR}); erfolg(${LAST_YEAR})`); });
const pageMs = best(7, () => { run(`sub.rep = 'bil'; P.berichte(); sub.rep = 'er'; P.berichte()`); });
const bil = run(`bilanz(${LAST_YEAR})`);

const dir = mkdtempSync(join(tmpdir(), 'qd-bench-'));
const file = join(dir, 'journal.ledger');
writeFileSync(file, ledgerText(S));
const bs = hledger(['-f', file, 'balancesheet', '-e', `${LAST_YEAR + 1}-01-01`, '--flat', '-O', 'csv']);
const is = hledger(['-f', file, 'incomestatement', '-b', `${LAST_YEAR}-01-01`, '-e', `${LAST_YEAR + 1}-01-01`, '--flat', '-O', 'csv']);
rmSync(dir, { recursive: true, force: true });

const reference = bs.ms + is.ms;
const assetsOf = (out) => (out.split('\n').find((l, i, all) => l.startsWith('"total"') && all.slice(0, i).some((x) => x.startsWith('"Assets"'))) || '?');
const ms = (x) => (Number.isNaN(x) ? '   failed' : x.toFixed(1).padStart(9)) + ' ms';
console.log(`journal: ${N} entries, ${S.entries.reduce((n, e) => n + e.lines.length, 0)} lines; statements of ${LAST_YEAR} with ${LAST_YEAR - 1}`);
console.log(`bilanz + erfolg (with previous year):          ${ms(statementsMs)}  (${(statementsMs / reference).toFixed(4)}x hledger)`);
console.log(`page HTML, tabs Bilanz and Erfolgsrechnung:    ${ms(pageMs)}`);
console.log(`hledger balancesheet:                          ${ms(bs.ms)}`);
console.log(`hledger incomestatement:                       ${ms(is.ms)}`);
console.log(`total assets: ours ${bil.rows.find((r) => r.label === 'Total Aktiven').cur.toFixed(2)}; hledger ${assetsOf(bs.out)}; difference ${bil.diff}`);
if (Number.isNaN(bs.ms)) console.log(`hledger balancesheet: ${bs.out}`);
if (Number.isNaN(is.ms)) console.log(`hledger incomestatement: ${is.out}`);
