// The window's ping while the host is busy, as a hostile local program or a large save makes it:
// - /api/ping latency, one ping after the other, during a signed 150 MiB PUT that replaces the
//   document of a pinned company and makes the daily copy (the target: every ping within 50 ms),
//   beside the same pings on an idle host;
// - a flood of 1000 connections (idle, a header that never ends, refused writes whose body never
//   ends): the host's threads, how many refused writes were answered, ping latency meanwhile;
// - SIGKILLs during signed saves with key changes: QUENDRA_CRASH_KILLS=1000 runs the crash test.
// Usage: node bench/host_under_load.mjs [rounds]   (QUENDRA_BIN chooses the host binary)
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { rawClient, startHost } from '../tests/support/host.mjs';
import { envelope, newWriteKey, signedHeaders } from '../tests/support/sign.mjs';

const MiB = 1024 * 1024;
const ROUNDS = Math.max(3, Number(process.argv[2]) || 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const threadsOf = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^Threads:\s+(\d+)/m)[1]);

/** Ping latencies in ms, one after the other, until done() is true. */
async function pingWhile(host, done) {
  const lat = [];
  do {
    const t = process.hrtime.bigint();
    const r = await Promise.race([host.request('GET', '/api/ping'), sleep(10_000).then(() => ({ status: 'timeout' }))]);
    if (r.status !== 204) throw new Error(`ping answered ${r.status}`);
    lat.push(Number(process.hrtime.bigint() - t) / 1e6);
    await sleep(2);
  } while (!done());
  return lat;
}

/** A signed PUT streamed by curl from file, so the client's own work stays out of the host's. */
async function curlPut(host, key, file, body, uri) {
  const headers = await signedHeaders(key, 'PUT', uri, body);
  const args = ['-s', '-o', '/dev/null', '-w', '%{http_code}', '-X', 'PUT', '-T', file, '-H', 'Expect:',
    '-H', `Host: ${host.addr}`, '-H', `X-QD-Token: ${host.token}`,
    ...Object.entries(headers).flatMap(([k, v]) => ['-H', `${k}: ${v}`]), `http://${host.addr}${uri}`];
  return new Promise((resolve, reject) => {
    const c = spawn('curl', args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    c.stdout.on('data', (d) => { out += d; });
    c.on('error', reject);
    c.on('close', () => resolve(out));
  });
}

const ms = (x) => `${x.toFixed(1)} ms`;
const work = mkdtempSync(join(tmpdir(), 'quendra-load-'));
try {
  const key = await newWriteKey();
  const big = envelope(key.pub, { ct: randomBytes(150 * MiB * 3 / 4).toString('base64') });
  const file = join(work, 'big.json');
  writeFileSync(file, big);

  const host = await startHost();
  try {
    const folder = join(host.dataDir, 'mandanten', 'standard');
    const small = envelope(key.pub, { n: 0 });
    if ((await host.request('PUT', '/api/data', { body: small, headers: await signedHeaders(key, 'PUT', '/api/data', small) })).status !== 204)
      throw new Error('first save refused');
    const idle = [];
    const during = [];
    const walls = [];
    for (let i = 0; i < ROUNDS; i++) {
      rmSync(join(folder, 'backups'), { recursive: true, force: true });  // the daily copy is due
      let finished = false;
      const t = process.hrtime.bigint();
      const put = curlPut(host, key, file, big, '/api/data').then((code) => { finished = true; return code; });
      during.push(...await pingWhile(host, () => finished));
      walls.push(Number(process.hrtime.bigint() - t) / 1e9);
      if (await put !== '204') throw new Error('the large save failed');
      const until = Date.now() + 500;
      idle.push(...await pingWhile(host, () => Date.now() > until));
    }
    console.log(`/api/ping during a signed 150 MiB PUT with the daily copy (${ROUNDS} PUTs, median ${walls.sort()[Math.floor(walls.length / 2)].toFixed(2)} s each):`);
    console.log(`  during: ${during.length} pings, median ${ms(median(during))}, max ${ms(Math.max(...during))}, `
      + `over 50 ms: ${during.filter((x) => x > 50).length}`);
    console.log(`  idle:   ${idle.length} pings, median ${ms(median(idle))}, max ${ms(Math.max(...idle))}`);
  } finally {
    await host.stop();
  }

  const flooded = await startHost();
  try {
    const flood = [];
    const open = (n, first) => {
      for (let i = 0; i < n; i++) {
        const c = rawClient(flooded.port);
        if (first) c.sock.write(first);
        flood.push(c);
      }
    };
    const before = threadsOf(flooded.proc.pid);
    open(334);
    open(333, `GET / HTTP/1.1\r\nHost: ${flooded.addr}\r\nX-Never: ends`);
    open(333, `PUT /api/data HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 1000000000\r\n\r\n`);
    const refused = flood.slice(667);
    const trickle = setInterval(() => refused.forEach((c) => c.sock.destroyed || c.sock.write('x'.repeat(1000))), 50);
    let most = 0;
    const sample = setInterval(() => { most = Math.max(most, threadsOf(flooded.proc.pid)); }, 20);
    const start = Date.now();
    const lat = await pingWhile(flooded, () => Date.now() - start > 3000);
    clearInterval(sample);
    clearInterval(trickle);
    const answered = refused.filter((c) => /^HTTP\/1\.1 403 /.test(c.data())).length;
    const open3s = flood.filter((c) => !c.sock.destroyed && !c.sock.readableEnded).length;
    console.log(`flood of ${flood.length} connections (334 idle, 333 endless header, 333 refused writes with endless body), 3 s:`);
    console.log(`  host threads: ${before} before, at most ${most} during; refused writes answered 403: ${answered} of ${refused.length}; `
      + `client connections still open after 3 s: ${open3s}`);
    console.log(`  /api/ping meanwhile: ${lat.length} pings, median ${ms(median(lat))}, max ${ms(Math.max(...lat))}`);
    flood.forEach((c) => c.sock.destroy());
  } finally {
    await flooded.stop();
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
