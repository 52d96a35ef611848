// Benchmark of the yearly receipt archive in real Chromium against a real host: N receipts
// (1,000 by default, 300 KiB each, about 300 MiB) filed encrypted, then the archive built and
// downloaded (fetch from the host, decrypt, hash check, CRC-32, stored ZIP). Reference in the
// same run: `zip -0` of the same plaintext files from disk. Reported: wall time of each, and the
// peak memory (resident set of all Chromium processes above their level before the export,
// beside the archive's size; max RSS of zip). Best of RUNS for time, peak over all runs.
// Usage: node bench/receipt-zip.mjs [receipts] [KiB each]
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost } from '../tests/support/host.mjs';
import { enterShell, firstStart, launch, openPage } from '../tests/e2e/browser.mjs';

const N = Number(process.argv[2]) || 1000;
const KIB = Number(process.argv[3]) || 300;
const RUNS = 3;

// The receipt bytes, made alike in Node and in the page: a xorshift stream per receipt number
// (incompressible, as scans and PDFs mostly are).
const fill = (i, size) => {
  const b = new Uint8Array(size);
  const w = new Uint32Array(b.buffer, 0, size >> 2);
  let x = (i + 1) * 2654435761 >>> 0 || 1;
  for (let k = 0; k < w.length; k++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; w[k] = x >>> 0; }
  return b;
};

/** Pids of the process tree under root (root included). */
function tree(root) {
  const kids = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const ppid = Number(readFileSync(`/proc/${d}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1]);
      kids.set(ppid, [...(kids.get(ppid) || []), Number(d)]);
    } catch { /* gone meanwhile */ }
  }
  const out = [];
  const walk = (p) => { out.push(p); for (const k of kids.get(p) || []) walk(k); };
  walk(root);
  return out;
}

const rssKiB = (pid) => {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] || 0);
  } catch {
    return 0;
  }
};

/** Resident memory of this process's Chromium processes (every child tree but the host's), in KiB. */
function chromiumRss(hostPid) {
  const own = new Set(tree(hostPid));
  return tree(process.pid).filter((p) => p !== process.pid && !own.has(p)).reduce((s, p) => s + rssKiB(p), 0);
}

const host = await startHost();
const browser = await launch();
const dir = mkdtempSync(join(tmpdir(), 'quendra-bench-zip-'));
try {
  const { page } = await openPage(browser.ctx, `http://127.0.0.1:${host.port}/?t=${host.token}`);
  await firstStart(page, { firm: 'Bench AG', name: 'Bench', login: 'bench', pw: 'Bench-Passwort-1' });
  await enterShell(page);
  const y = new Date().getFullYear();

  // File the receipts, one entry each, and write the same plaintext for zip.
  const plain = join(dir, 'belege');
  mkdirSync(plain);
  const t0 = performance.now();
  for (let from = 0; from < N; from += 50) {
    await page.evaluate(async ({ from, to, size, y, fillSrc }) => {
      const make = eval(fillSrc);
      for (let i = from; i < to; i++) {
        const e = post(y + '-' + String(1 + (i % 12)).padStart(2, '0') + '-15', 'Beleg ' + i, [{ s: '6500', h: '1020', a: 10 + i }]);
        await attachFile(new File([make(i, size)], 'scan ' + i + '.pdf', { type: 'application/pdf' }), 'entry', e.id);
      }
      await Store.flush();
    }, { from, to: Math.min(N, from + 50), size: KIB * 1024, y, fillSrc: String(fill) });
  }
  const filing = performance.now() - t0;
  for (let i = 0; i < N; i++) writeFileSync(join(plain, `scan ${i}.pdf`), fill(i, KIB * 1024));
  const total = N * KIB * 1024;

  const zipTimes = [];
  let zipRss = 0;
  for (let r = 0; r < RUNS; r++) {
    const out = join(dir, 'ref.zip');
    rmSync(out, { force: true });
    const s = performance.now();
    const z = spawnSync('/usr/bin/time', ['-f', '%M', 'zip', '-0', '-q', '-r', out, 'belege'], { cwd: dir, encoding: 'utf8' });
    zipTimes.push(performance.now() - s);
    if (z.status !== 0) throw new Error('zip failed: ' + z.stderr);
    zipRss = Math.max(zipRss, Number(z.stderr.trim().split('\n').pop()));
  }

  const ourTimes = [];
  let peak = 0;
  let base = 0;
  let size = 0;
  for (let r = 0; r < RUNS; r++) {
    await page.evaluate(() => new Promise((res) => setTimeout(res, 500)));
    base = chromiumRss(host.proc.pid);
    let max = base;
    const sampler = setInterval(() => { max = Math.max(max, chromiumRss(host.proc.pid)); }, 50);
    const s = performance.now();
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 600_000 }), page.evaluate(() => runAct('zipBelege', {}))]);
    const file = join(dir, `ours-${r}.zip`);
    await download.saveAs(file);
    ourTimes.push(performance.now() - s);
    clearInterval(sampler);
    peak = Math.max(peak, max - base);
    size = statSync(file).size;
    if (r === 0) execFileSync('unzip', ['-tq', file], { encoding: 'utf8' });
    rmSync(file);
  }

  const mib = (kib) => (kib / 1024).toFixed(0) + ' MiB';
  const best = (a) => Math.min(...a);
  console.log(`receipts ${N} × ${KIB} KiB = ${(total / 1048576).toFixed(0)} MiB (filing them took ${(filing / 1000).toFixed(1)} s)`);
  console.log(`${'reference: zip -0 of the plaintext files'.padEnd(60)} ${best(zipTimes).toFixed(0)} ms, max RSS ${mib(zipRss)}`);
  console.log(`${'archive in Chromium (fetch, decrypt, check, CRC, ZIP, save)'.padEnd(60)} ${best(ourTimes).toFixed(0)} ms` +
    ` = ${(best(ourTimes) / best(zipTimes)).toFixed(2)} × zip -0`);
  console.log(`${'  Chromium resident memory above the level before'.padEnd(60)} peak ${mib(peak)} (archive ${mib(size / 1024)}, before ${mib(base)})`);
} finally {
  rmSync(dir, { recursive: true, force: true });
  await browser.close();
  await host.stop();
}
