// Benchmark of the booking core on the shared synthetic journal (100,000 entries by default):
// in-process figures (post() of every entry, JSON.parse of the company document, balances over the
// whole range, one year and per month, the audit-chain check; best of several runs, the machine is
// shared), and the comparison with Debian's ledger and hledger as whole processes: node reading the
// document file, parsing it and computing the balances, beside each tool reading the same journal
// as a ledger file; alternating, median of ROUNDS runs each, printed as a ratio.
// Usage: node bench/core-journal.mjs [entries] [rounds]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { best } from './best.mjs';
import { LAST_YEAR, ledgerText } from './journal-doc.mjs';
import { buildJournal, JOURNAL, loadCore, median } from './support/journal.mjs';

const N = Number(process.argv[2]) || 100000;
const ROUNDS = Math.max(5, Number(process.argv[3]) || 5);

loadCore(JOURNAL);

/** One whole process: {ms, out}; ms is NaN when it failed, and out then tells why. */
function run(cmd, args) {
  const t0 = performance.now();
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  const ms = performance.now() - t0;
  if (r.error || r.status !== 0) return { ms: NaN, out: String(r.error || r.stderr).slice(0, 300) };
  return { ms, out: r.stdout };
}

const t0 = performance.now();
const S = buildJournal(N);
const postMs = performance.now() - t0;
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
const ours = balances('', '');

const dir = mkdtempSync(join(tmpdir(), 'qd-bench-'));
const docFile = join(dir, 'daten.json');
const ledgerFile = join(dir, 'journal.ledger');
writeFileSync(docFile, json);
writeFileSync(ledgerFile, ledgerText(S.entries));
const ledgerSize = statSync(ledgerFile).size;
const peers = {
  node: ['node', [new URL('./support/balance-file.mjs', import.meta.url).pathname, docFile]],
  ledger: ['ledger', ['-f', ledgerFile, 'balance']],
  hledger: ['hledger', ['-f', ledgerFile, 'balance']],
};
const times = { node: [], ledger: [], hledger: [] };
const outs = {};
try {
  for (let r = 0; r < ROUNDS; r++) {
    for (const [name, [cmd, args]] of Object.entries(peers)) {
      const x = run(cmd, args);
      times[name].push(x.ms);
      outs[name] = x.out;
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}

const whole = Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)]));
const bankOf = (out) => (out.split('\n').find((l) => /\sK1020\s*$/.test(l)) || out).trim();
const mb = (bytes) => (bytes / 1048576).toFixed(1);
const ms = (x) => (Number.isNaN(x) ? '   failed' : x.toFixed(1).padStart(9)) + ' ms';
const ratio = (x) => (whole.node / x).toFixed(2) + 'x';
console.log(`journal: ${N} entries, ${lineCount} lines, ${S.log.length} audit records; `
  + `document JSON ${mb(json.length)} MB, ledger file ${mb(ledgerSize)} MB`);
console.log(`post() of every entry, audit chain included:  ${ms(postMs)}`);
console.log(`JSON.parse of the document:                   ${ms(parseMs)}`);
console.log(`balances over the whole range:                ${ms(wholeMs)}`);
console.log(`balances over one year:                       ${ms(yearMs)}`);
console.log(`balances per month for a year (12 calls):     ${ms(monthsMs)}`);
console.log(`result over one year:                         ${ms(resultMs)}`);
console.log(`audit chain and every fingerprint recomputed: ${ms(checkMs)}`);
console.log(`whole processes reading their own file, alternating, median of ${ROUNDS}:`);
console.log(`  node: read, JSON.parse, balances:           ${ms(whole.node)}`);
console.log(`  ledger -f FILE balance:                     ${ms(whole.ledger)}  (ours ${ratio(whole.ledger)} of it)`);
console.log(`  hledger -f FILE balance:                    ${ms(whole.hledger)}  (ours ${ratio(whole.hledger)} of it)`);
console.log(`account 1020: ours in-process ${ours['1020'].toFixed(2)}; ours as a process "${(outs.node || '').trim()}"; `
  + `ledger "${bankOf(outs.ledger || '?')}"; hledger "${bankOf(outs.hledger || '?')}"`);
