// Benchmark of the VAT statement on the 100,000-entry journal of bench/journal-doc.mjs: vatReport
// of the last year's second quarter on agreed and on received consideration, and the page's HTML;
// beside them Debian's ledger and hledger summing the VAT accounts 2200, 1170 and 1171 over the same
// quarter of the same journal as a ledger file (whole processes), in the same run. Best of several
// runs for ours: the machine is shared.
// Usage: node bench/vat-report.mjs [entries]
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
const FROM = LAST_YEAR + '-04-01';
const TO = LAST_YEAR + '-06-30';

loadShell();
vm.runInThisContext(`S = blank(); S.settings.name = "Bench AG"; S.ui.year = ${LAST_YEAR}; sub.vp = 'Q2'`);
fillJournal([N, FIRST_YEAR, YEARS]);
const S = vm.runInThisContext('S');
const run = vm.runInThisContext;

const basis = (b) => run(`S.settings.vatBasis = '${b}'`);
basis('vereinbart');
const agreedMs = best(9, () => run(`vatReport('${FROM}', '${TO}')`));
const pageMs = best(9, () => run('P.mwst()'));
const figures = run(`vatFigures(...Object.values(vatScan('${FROM}', '${TO}')))`);
basis('vereinnahmt');
const cashMs = best(9, () => run(`vatReport('${FROM}', '${TO}')`));

const dir = mkdtempSync(join(tmpdir(), 'qd-bench-'));
const file = join(dir, 'journal.ledger');
writeFileSync(file, ledgerText(S));
/** One whole process of a reference tool: {ms, out}; ms is NaN when it failed, and out says why. */
function tool(cmd, args) {
  const t0 = performance.now();
  const r = spawnSync(cmd, ['-f', file, ...args, 'Passiven:2200', 'Aktiven:1170', 'Aktiven:1171'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const ms = performance.now() - t0;
  return r.error || r.status !== 0 ? { ms: NaN, out: String(r.error || r.stderr).slice(0, 300) } : { ms, out: r.stdout };
}
const ledger = tool('ledger', ['balance', '--flat', '-b', FROM, '-e', LAST_YEAR + '-07-01']);
const hledger = tool('hledger', ['balance', '--flat', '-O', 'csv', '-b', FROM, '-e', LAST_YEAR + '-07-01']);
rmSync(dir, { recursive: true, force: true });
const sums = {};
for (const line of Number.isNaN(hledger.ms) ? [] : hledger.out.trim().split('\n').slice(1)) {
  const [name, amount] = JSON.parse('[' + line + ']');
  sums[name.split(':')[1] || name] = Number(amount);
}

const ms = (x) => (Number.isNaN(x) ? '   failed' : x.toFixed(1).padStart(9)) + ' ms';
const ratio = (x) => (x / ledger.ms).toFixed(4) + 'x ledger, ' + (x / hledger.ms).toFixed(4) + 'x hledger';
console.log(`journal: ${N} entries, ${S.entries.reduce((n, e) => n + e.lines.length, 0)} lines; VAT statement ${FROM} – ${TO}`);
console.log(`vatReport, vereinbart:                  ${ms(agreedMs)}  (${ratio(agreedMs)})`);
console.log(`vatReport, vereinnahmt:                 ${ms(cashMs)}  (${ratio(cashMs)})`);
console.log(`page HTML (P.mwst, vereinbart):         ${ms(pageMs)}`);
console.log(`ledger balance 2200 1170 1171:          ${ms(ledger.ms)}  (whole process, reading the journal)`);
console.log(`hledger balance 2200 1170 1171:         ${ms(hledger.ms)}  (whole process, reading the journal)`);
for (const [name, r] of [['ledger', ledger], ['hledger', hledger]]) if (Number.isNaN(r.ms)) console.log(`${name}: ${r.out}`);
if (!Number.isNaN(hledger.ms)) {
  console.log(`399 ours ${figures.z399.toFixed(2)}; hledger 2200 ${(-sums['2200']).toFixed(2)}`);
  console.log(`400 + 405 ours ${(figures.z400 + figures.z405).toFixed(2)}; hledger 1170 + 1171 ${(sums['1170'] + sums['1171']).toFixed(2)}`);
}
