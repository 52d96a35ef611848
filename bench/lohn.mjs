// Benchmark of payroll: a year of monthly runs for 200 employees (each run books one entry per
// person through the booking core and the audit chain), on a book that already holds 100,000
// entries; then the yearly outputs (salary certificate figures for everyone, the year's withholding
// tax) and the payroll page. Beside it, as the floor, the same year's arithmetic as a plain loop
// without bookings or stored rows. Figures are the best of several runs: the machine is shared.
// Usage: node bench/lohn.mjs [employees] [entries]
import { performance } from 'node:perf_hooks';
import vm from 'node:vm';
import { best } from './best.mjs';
import { LAST_YEAR } from './journal-doc.mjs';
import { buildJournal, loadShell } from './support/journal.mjs';

const PEOPLE = Number(process.argv[2]) || 200;
const ENTRIES = Number(process.argv[3] ?? 100000);
// The payroll year follows the shared book's last year.
const YEAR = LAST_YEAR + 1;

loadShell();
const run = (code) => vm.runInThisContext(code);

function seeded(seed) {
  let x = seed >>> 0;
  return () => { x = (x * 1664525 + 1013904223) >>> 0; return x / 2 ** 32; };
}

/** The shared book of `ENTRIES` entries of earlier years, and `PEOPLE` employees. */
function company() {
  buildJournal(ENTRIES);
  run('Auth.user = {id: "u", name: "Bench", role: "owner"}');
  const rnd = seeded(7);
  const people = Array.from({ length: PEOPLE }, (_, i) => {
    const taxed = i % 5 === 0;
    return {
      id: 'p' + i, name: 'Person ' + i, ahv: '756.0000.0000.' + String(i).padStart(2, '0'),
      gross: Math.round(3500 + rnd() * 14000), ml13: ['', 'dez', 'mon'][i % 3],
      bvgAN: Math.round(rnd() * 600), bvgAG: Math.round(rnd() * 700), spesen: i % 4 ? 0 : 200,
      ein: i % 17 === 0 ? `${YEAR}-0${1 + (i % 8)}-15` : '', aus: i % 23 === 0 ? `${YEAR}-1${i % 3}-20` : '',
      qstTarif: taxed ? 'A0N' : '', qstKanton: taxed ? ['ZH', 'BE', 'GE', 'TI'][i % 4] : '', qstRate: taxed ? 4 + (i % 9) : 0,
    };
  });
  globalThis.people = people;
  run('S.employees = structuredClone(people)');
}

/** The same year as plain arithmetic: deductions of every month, no ceilings carried, no bookings. */
function floorLoop() {
  let sum = 0;
  for (const e of globalThis.people) {
    for (let m = 1; m <= 12; m++) {
      const g = e.gross + (e.ml13 === 'mon' ? e.gross / 12 : e.ml13 === 'dez' && m === 12 ? e.gross : 0);
      const capped = Math.min(g, 12350);
      sum += Math.round(g * 5.3) + Math.round(capped * 1.1) + Math.round(capped * 1.2) + Math.round(g * e.qstRate);
    }
  }
  return sum;
}

const t0 = performance.now();
company();
const prepared = performance.now() - t0;

// Each repetition starts from the same book: the runs of the year are taken back between them.
const base = run('JSON.stringify({entries: S.entries.length, seq: S.seq.entry, log: S.log.length})');
const reset = () => {
  const b = JSON.parse(base);
  run(`S.payruns = []; S.entries.length = ${b.entries}; S.seq.entry = ${b.seq}; S.log.splice(0, S.log.length - ${b.log})`);
};
let perRun = Infinity;
const year = best(3, () => {
  reset();
  for (let m = 1; m <= 12; m++) {
    const t = performance.now();
    run(`runPayroll("${YEAR}-${String(m).padStart(2, '0')}")`);
    perRun = Math.min(perRun, performance.now() - t);
  }
});
const rows = run('S.payruns.reduce((n, r) => n + r.rows.length, 0)');
const certs = best(5, () => run(`S.employees.map((e) => lwData(e, ${YEAR}))`));
const qst = best(5, () => run(`qstData("${YEAR}-01", "${YEAR}-12")`));
const certPages = best(3, () => run(`S.employees.map((e) => lwPage(e, ${YEAR})).join('')`));
const page = best(5, () => run('P.lohn()'));
const floor = best(5, floorLoop);
const bytes = run('JSON.stringify(S.payruns).length');

const ms = (x) => x.toFixed(1) + ' ms';
console.log(`payroll bench: ${PEOPLE} employees, book of ${ENTRIES} entries (prepared in ${ms(prepared)})`);
console.log(`  year of 12 runs (${rows} rows, ${rows} entries booked): ${ms(year)}; fastest single run ${ms(perRun)}`);
console.log(`  floor, the same year as a plain arithmetic loop: ${ms(floor)}`);
console.log(`  salary certificate figures for all: ${ms(certs)}; all certificate pages: ${ms(certPages)}`);
console.log(`  withholding tax of the year: ${ms(qst)}; payroll page with 12 runs: ${ms(page)}`);
console.log(`  stored run rows of the year: ${(bytes / 1024).toFixed(0)} KiB of JSON`);
