// Benchmark of the booking core on a synthetic journal (100,000 entries by default): balances over
// the whole range, over one year and per month for a year, JSON.parse of the company document, the
// audit-chain check; and the same journal as a ledger text file, balanced by Debian's ledger and
// hledger in the same run. Figures are the best of several runs: the machine is shared.
// Usage: node bench/core-journal.mjs [entries]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import vm from 'node:vm';
import { best } from './best.mjs';
import { scriptsUpTo, WEB } from '../tests/web/harness.mjs';
import { FIRST_YEAR, LAST_YEAR, YEARS, fillJournal, ledgerText } from './journal-doc.mjs';

const N = Number(process.argv[2]) || 100000;

// The core scripts run in this realm's ordinary global object, as in a page. (The test harness's
// vm context answers global look-ups such as Math through interceptors, which makes the same code
// several times slower than in any browser.)
for (const f of scriptsUpTo('js/booking.js')) vm.runInThisContext(readFileSync(WEB + f, 'utf8'), { filename: WEB + f });
const doc = () => vm.runInThisContext('S');

/** Posts N entries through post(), spread evenly over the years. */
function generate() {
  vm.runInThisContext('S = blank(); S.settings.name = "Bench AG"');
  fillJournal([N, FIRST_YEAR, YEARS]);
}


/** Runs a tool twice; its best time and its output. */
function tool(cmd, args) {
  let ms = Infinity;
  let out = '';
  for (let i = 0; i < 2; i++) {
    const t0 = performance.now();
    const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
    if (r.error || r.status !== 0) return { ms: NaN, out: String(r.error || r.stderr).slice(0, 300) };
    ms = Math.min(ms, performance.now() - t0);
    out = r.stdout;
  }
  return { ms, out };
}

const t0 = performance.now();
generate();
const postMs = performance.now() - t0;
const S = doc();
const lineCount = S.entries.reduce((n, e) => n + e.lines.length, 0);
const json = JSON.stringify(S);

const parseMs = best(5, () => JSON.parse(json));
const wholeMs = best(15, () => balances('', ''));
const yearMs = best(15, () => balances(...yr(LAST_YEAR)));
const monthsMs = best(7, () => {
  for (let m = 1; m <= 12; m++) {
    const from = `${LAST_YEAR}-${String(m).padStart(2, '0')}-01`;
    balances(from, addDays(addMonths(from, 1), -1));
  }
});
const resultMs = best(15, () => result(...yr(LAST_YEAR)));
const checkMs = best(3, () => {
  let prev = CHAIN_SEED;
  for (let i = S.log.length - 1; i >= 0; i--) {
    if (chainHash(prev, S.log[i]) !== S.log[i].h) throw new Error('chain broken');
    prev = S.log[i].h;
  }
  for (const e of S.entries) fpEntry(e);
});
globalThis.benchJson = json;
const endToEndMs = best(5, () => {
  vm.runInThisContext('S = JSON.parse(benchJson)');
  balances('', '');
});
const ours = balances('', '');

const dir = mkdtempSync(join(tmpdir(), 'qd-bench-'));
const file = join(dir, 'journal.ledger');
writeFileSync(file, ledgerText(S.entries));
const ledger = tool('ledger', ['-f', file, 'balance']);
const hledger = tool('hledger', ['-f', file, 'balance']);
const ledgerSize = statSync(file).size;
rmSync(dir, { recursive: true, force: true });

const bankOf = (out) => (out.split('\n').find((l) => /\sK1020\s*$/.test(l)) || '?').trim();
const mb = (bytes) => (bytes / 1048576).toFixed(1);
const ms = (x) => (Number.isNaN(x) ? '   failed' : x.toFixed(1).padStart(9)) + ' ms';
const ratio = (x) => (x / endToEndMs).toFixed(1) + 'x';
console.log(`journal: ${N} entries, ${lineCount} lines, ${S.log.length} audit records; `
  + `document JSON ${mb(json.length)} MB, ledger file ${mb(ledgerSize)} MB`);
console.log(`post() of every entry, audit chain included:  ${ms(postMs)}`);
console.log(`JSON.parse of the document:                   ${ms(parseMs)}`);
console.log(`balances over the whole range:                ${ms(wholeMs)}`);
console.log(`balances over one year:                       ${ms(yearMs)}`);
console.log(`balances per month for a year (12 calls):     ${ms(monthsMs)}`);
console.log(`result over one year:                         ${ms(resultMs)}`);
console.log(`audit chain and every fingerprint recomputed: ${ms(checkMs)}`);
console.log(`ours end to end (JSON.parse + balances):      ${ms(endToEndMs)}`);
console.log(`ledger -f FILE balance:                       ${ms(ledger.ms)}  (${ratio(ledger.ms)} ours)`);
console.log(`hledger -f FILE balance:                      ${ms(hledger.ms)}  (${ratio(hledger.ms)} ours)`);
console.log(`account 1020: ours ${ours['1020'].toFixed(2)}; ledger "${bankOf(ledger.out)}"; hledger "${bankOf(hledger.out)}"`);
if (Number.isNaN(ledger.ms)) console.log(`ledger: ${ledger.out}`);
if (Number.isNaN(hledger.ms)) console.log(`hledger: ${hledger.out}`);
