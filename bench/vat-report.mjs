// Benchmark of the VAT statement on the 100,000-entry journal of bench/journal-doc.mjs: vatReport
// of the last year's second quarter on agreed and on received consideration, and the page's HTML;
// beside them Debian's hledger summing the VAT accounts 2200, 1170 and 1171 over the same quarter
// of the same journal as a ledger file, in the same run. Best of several runs: the machine is shared.
// Usage: node bench/vat-report.mjs [entries]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import vm from 'node:vm';
import { best } from './best.mjs';
import { FIRST_YEAR, LAST_YEAR, YEARS, fillJournal } from './journal-doc.mjs';
import { ledgerText } from '../tests/support/ledger.mjs';

const N = Number(process.argv[2]) || 100000;
const WEB = new URL('../web/', import.meta.url);
const FROM = LAST_YEAR + '-04-01';
const TO = LAST_YEAR + '-06-30';

// The page's scripts in this realm's ordinary global object, as in a page, with the least DOM the
// shell touches while loading; the start script stays out.
globalThis.window = globalThis;
globalThis.addEventListener = () => {};
globalThis.document = { addEventListener() {}, getElementById: () => null, querySelector: () => null };
globalThis.localStorage = { getItem: () => null, setItem() {}, removeItem() {} };
globalThis.sessionStorage = globalThis.localStorage;
globalThis.location = { hash: '', search: '', pathname: '/', protocol: 'http:', href: 'http://127.0.0.1/' };
const html = readFileSync(new URL('index.html', WEB), 'utf8');
for (const [, src] of html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)) {
  if (!src.endsWith('app.js')) vm.runInThisContext(readFileSync(new URL(src, WEB), 'utf8'), { filename: src });
}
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
const t0 = performance.now();
const h = spawnSync('hledger', ['-f', file, 'balance', '--flat', '-O', 'csv', '-b', FROM, '-e', LAST_YEAR + '-07-01',
  'Passiven:2200', 'Aktiven:1170', 'Aktiven:1171'], { encoding: 'utf8', maxBuffer: 64 << 20 });
const hledgerMs = performance.now() - t0;
rmSync(dir, { recursive: true, force: true });
const failed = h.error || h.status !== 0;
const sums = {};
for (const line of failed ? [] : h.stdout.trim().split('\n').slice(1)) {
  const [name, amount] = JSON.parse('[' + line + ']');
  sums[name.split(':')[1] || name] = Number(amount);
}

const ms = (x) => (Number.isNaN(x) ? '   failed' : x.toFixed(1).padStart(9)) + ' ms';
const ref = failed ? NaN : hledgerMs;
console.log(`journal: ${N} entries, ${S.entries.reduce((n, e) => n + e.lines.length, 0)} lines; VAT statement ${FROM} – ${TO}`);
console.log(`vatReport, vereinbart:                  ${ms(agreedMs)}  (${(agreedMs / ref).toFixed(4)}x hledger)`);
console.log(`vatReport, vereinnahmt:                 ${ms(cashMs)}  (${(cashMs / ref).toFixed(4)}x hledger)`);
console.log(`page HTML (P.mwst, vereinbart):         ${ms(pageMs)}`);
console.log(`hledger balance 2200 1170 1171 (whole process): ${ms(ref)}`);
if (failed) console.log(`hledger: ${String(h.error || h.stderr).slice(0, 300)}`);
else {
  console.log(`399 ours ${figures.z399.toFixed(2)}; hledger 2200 ${(-sums['2200']).toFixed(2)}`);
  console.log(`400 + 405 ours ${(figures.z400 + figures.z405).toFixed(2)}; hledger 1170 + 1171 ${(sums['1170'] + sums['1171']).toFixed(2)}`);
}
