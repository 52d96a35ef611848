// PUT /api/data of 10 MiB and 200 MiB envelopes against a real host, beside cp of the same file
// on the same disk. Prints time per PUT (median of 3), the host's peak memory (VmHWM), and ratios.
// Also the time of GET and the peak after it.
// Targets: PUT within 3x of cp, peak memory under 2.5x the body. For the transfer alone, the
// same body is also sent to /api/ping, which reads and discards it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost } from '../tests/support/host.mjs';

const MiB = 1024 * 1024;
const RUNS = 3;

function envelopeFile(dir, size) {
  const buf = Buffer.alloc(size, 'A');
  buf.write('{"quendra":3,"ct":"', 0);
  buf.write('"}', size - 2);
  const file = join(dir, `envelope-${size / MiB}.json`);
  writeFileSync(file, buf);
  execFileSync('sync'); // no write-back of the new file competes with the runs below
  return file;
}

function seconds(fn) {
  const t = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - t) / 1e9;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const peakKiB = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)[1]);

const work = mkdtempSync(join(tmpdir(), 'quendra-bench-'));
try {
  for (const size of [10 * MiB, 200 * MiB]) {
    const file = envelopeFile(work, size);
    const host = await startHost();
    try {
      const before = peakKiB(host.proc.pid);
      const upload = (path) => seconds(() => {
        const code = execFileSync('curl', ['-s', '-o', '/dev/null', '-w', '%{http_code}', '-X', 'PUT',
          '-T', file, '-H', 'Expect:', '-H', `Host: ${host.addr}`, '-H', `X-QD-Token: ${host.token}`,
          `http://${host.addr}${path}`]).toString();
        if (code !== '204') throw new Error(`PUT ${path} answered ${code}`);
      });
      const put = [];
      for (let i = 0; i < RUNS; i++) put.push(upload('/api/data?m=bench'));
      const peak = peakKiB(host.proc.pid);
      const get = [];
      for (let i = 0; i < RUNS; i++) {
        get.push(seconds(() => execFileSync('curl', ['-s', '-o', '/dev/null', '-H', `Host: ${host.addr}`,
          '-H', `X-QD-Token: ${host.token}`, `http://${host.addr}/api/data?m=bench`])));
      }
      const peakGet = peakKiB(host.proc.pid);
      const transfer = [];
      for (let i = 0; i < RUNS; i++) transfer.push(upload('/api/ping'));
      const cp = [];
      const cpSync = [];
      for (let i = 0; i < RUNS; i++) {
        cp.push(seconds(() => execFileSync('cp', ['--reflink=never', file, join(work, 'copy.json')])));
        cpSync.push(seconds(() => execFileSync('dd', [`if=${file}`, `of=${join(work, 'copy.json')}`, 'bs=1M', 'conv=fsync', 'status=none'])));
      }
      const p = median(put);
      console.log(`${size / MiB} MiB: PUT ${p.toFixed(3)} s, cp ${median(cp).toFixed(3)} s (ratio ${(p / median(cp)).toFixed(1)}x), ` +
        `copy with fsync ${median(cpSync).toFixed(3)} s (ratio ${(p / median(cpSync)).toFixed(1)}x); ` +
        `transfer alone ${median(transfer).toFixed(3)} s; GET ${median(get).toFixed(3)} s; ` +
        `host peak after GETs ${(peakGet / 1024).toFixed(0)} MiB; host peak after PUTs ${(peak / 1024).toFixed(0)} MiB (${((peak * 1024) / size).toFixed(2)}x body; ${(before / 1024).toFixed(0)} MiB at start)`);
    } finally {
      await host.stop();
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
