// Benchmark of the bank import and reconciliation: a camt.053 day statement of N entries (10,000
// by default; half of them QR-referenced credits paying the company's N/2 open invoices, a tenth
// of those only partly, the rest debits of which a third match a booking rule) is read and
// appended by importBank, then autoMatch books what it can. Beside it, in the same run, Python's
// xml.etree parsing the same file. The same at a quarter of the size shows how autoMatch grows.
// The bank page's render with all movements open is timed too. Best of several runs.
// Usage: node bench/bank-import.mjs [entries]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import vm from 'node:vm';
import { best } from './best.mjs';
import { camt053 } from '../tests/support/camt.mjs';
import { loadShell } from './support/journal.mjs';

const N = Number(process.argv[2]) || 10000;
const QR_IBAN = 'CH4431999123000889012';

loadShell();
const run = vm.runInThisContext;

/** A company with n open, booked invoices of 500 customers; returns it as JSON to start each run afresh. */
function company(n) {
  run(`S = blank(); S.settings.name = 'Bench AG'; S.settings.iban = '${QR_IBAN}'; S.ui.year = 2026;
    for (let i = 0; i < 500; i++) S.contacts.push({ id: 'k' + i, no: nextContactNo(), name: 'Kunde ' + i, t: 'K' });
    addRule({ kw: 'Kontoführung', dir: 'out', acc: '6900', v: '', kst: '' });
    for (let i = 0; i < ${n}; i++) {
      const d = { id: 'd' + i, kind: 'RE', no: nextNo('RE'), cid: 'k' + (i % 500), date: '2026-03-01', due: '2026-03-31', cur: 'CHF',
        rate: 1, items: [{ d: 'Arbeit', q: 1, p: 100 + (i % 97), v: 'U81', acc: '3400' }], title: '', text: '', kst: '', status: 'entwurf', paid: 0 };
      S.docs.push(d); bookDoc(d);
    }`);
  return JSON.stringify(run('S'));
}

/** The statement: credits paying each invoice by its QR reference (every tenth only half), then debits. */
function statement(n) {
  const docs = run('S.docs');
  const entries = [];
  for (let i = 0; i < n; i++) {
    const date = '2026-04-' + String(1 + (i % 28)).padStart(2, '0');
    if (i < docs.length) {
      const open = Math.round(run('docOpen')(docs[i]) * 100);
      const c = i % 10 ? open : Math.round(open / 2);
      entries.push({ date, c, acsr: 'A' + i, tx: [{ c, name: 'Kunde ' + (i % 500), ref: run('qrRef')(docs[i]).ref, acsr: 'T' + i }] });
    } else {
      const fee = i % 3 === 0;
      entries.push({ date, c: -(1000 + (i % 5000)), acsr: 'A' + i, info: fee ? 'Kontoführung ' + i : 'Lastschrift ' + i });
    }
  }
  return camt053({ iban: QR_IBAN, date: '2026-04-30', open: 0, entries }).xml;
}

/** Python's xml.etree parse of the file: the best of 5 runs, in ms. */
function pythonParse(file) {
  const py = 'import sys, time, xml.etree.ElementTree as ET\nb = 1e9\nfor _ in range(5):\n t = time.perf_counter(); ET.parse(sys.argv[1]); b = min(b, time.perf_counter() - t)\nprint(b * 1000)';
  const r = spawnSync('python3', ['-c', py, file], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return Number(r.stdout);
}

/** Import and reconciliation figures for a statement of n entries against n/2 open invoices. */
function measure(n, dir) {
  const base = company(n / 2);
  const xml = statement(n);
  const file = join(dir, `auszug-${n}.xml`);
  writeFileSync(file, xml);
  const fresh = () => run('(json) => { S = JSON.parse(json); }')(base);
  // Each run starts from the same books; only the measured call is timed.
  let importMs = Infinity;
  let matchMs = Infinity;
  let matched = null;
  for (let k = 0; k < 5; k++) {
    fresh();
    let t0 = performance.now();
    run('importBank')(xml, 'auszug.xml', true);
    importMs = Math.min(importMs, performance.now() - t0);
    if (k >= 3) continue;
    t0 = performance.now();
    matched = run('autoMatch()');
    matchMs = Math.min(matchMs, performance.now() - t0);
  }
  fresh();
  run('importBank')(xml, 'auszug.xml', true);
  const pageMs = best(5, () => run('bankPage()'));
  return { n, mb: xml.length / 1e6, py: pythonParse(file), importMs, matchMs, matched, pageMs };
}

const dir = mkdtempSync(join(tmpdir(), 'qd-bench-bank-'));
try {
  const small = measure(N / 4, dir);
  const big = measure(N, dir);
  const f = (x) => x.toFixed(1).padStart(9) + ' ms';
  for (const m of [small, big]) {
    console.log(`camt.053 with ${m.n} entries (${m.mb.toFixed(1)} MB) against ${m.n / 2} open invoices`);
    console.log('  reference: Python xml.etree parse   ' + f(m.py));
    console.log('  importBank (read + append)          ' + f(m.importMs) + `   (${(m.importMs / m.py).toFixed(2)}× the parse)`);
    console.log('  autoMatch                           ' + f(m.matchMs) + `   (${m.matched.n} booked, ${(1000 * m.matchMs / m.n).toFixed(1)} µs per movement)`);
    console.log('  bankPage() with all of them         ' + f(m.pageMs));
  }
  console.log(`autoMatch growth: ${(big.matchMs / small.matchMs).toFixed(2)}× the time for 4× the movements and invoices (quadratic would be 16×)`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
