// Signed PUT /api/data against a real host, as the browser application saves: an envelope with a
// write key, signed with that key, to a company that has pinned it. Each save is compared with
// `dd conv=fsync` of the same bytes on the same disk, ours and dd alternating, `sync` before every
// step, median of ROUNDS pairs, printed as a ratio:
// - first write of a company (folder made, key pinned) and first write of a day (daily copy of the
//   old document first) apart from the repeat save, which the user does all day long;
// - host CPU (user + system) per repeat save beside dd's;
// - the floor of a signed save: SHA-256 of the same bytes (openssl, the library the host hashes
//   with), which the signature check cannot do without, plus dd; repeat save and host CPU are also
//   printed as a ratio to it;
// - the transfer alone (the same PUT to /api/ping, which discards the body);
// - /api/ping latency while a large PUT runs, the GET of the document and the host's peak memory.
// Usage: node bench/store_put.mjs [rounds]
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost } from '../tests/support/host.mjs';
import { newWriteKey, signedHeaders } from '../tests/support/sign.mjs';

const MiB = 1024 * 1024;
const ROUNDS = Math.max(5, Number(process.argv[2]) || 5);
const TICK = 100; // clock ticks per second in /proc/<pid>/stat

/** An envelope of exactly size bytes as Vault.seal writes it: random base64 in ct, the write key in ws. */
function envelopeFile(dir, size, pub) {
  const head = `{"quendra":3,"app":"QUENDRA","saved":"${new Date().toISOString()}","keys":[],"rec":null,`
    + `"iv":"${randomBytes(12).toString('base64')}","ct":"`;
  const tail = `","ws":{"v":1,"pub":{"kty":"EC","crv":"P-256","x":"${pub.x}","y":"${pub.y}"},`
    + `"iv":"${randomBytes(12).toString('base64')}","w":"${randomBytes(138).toString('base64')}"}}`;
  const ctLen = size - head.length - tail.length;
  const body = Buffer.concat([Buffer.from(head),
    Buffer.from(randomBytes(Math.ceil(ctLen / 4) * 3).toString('base64').slice(0, ctLen)), Buffer.from(tail)]);
  const file = join(dir, `envelope-${size / MiB}.json`);
  writeFileSync(file, body);
  return { file, body };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const peakKiB = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)[1]);
const sync = () => execFileSync('sync');

/** User + system CPU seconds a process has used so far. */
function cpuOf(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICK;
}

/** Runs a command under /usr/bin/time: {wall, cpu} in seconds. */
function timed(cmd, args) {
  const t = process.hrtime.bigint();
  const r = spawnSync('/usr/bin/time', ['-f', '%U %S', cmd, ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
  const wall = Number(process.hrtime.bigint() - t) / 1e9;
  if (r.status !== 0) throw new Error(`${cmd} failed: ${r.stderr}`);
  const [user, sys] = r.stderr.toString().trim().split('\n').pop().split(' ').map(Number);
  return { wall, cpu: user + sys };
}

const dd = (from, to) => timed('dd', [`if=${from}`, `of=${to}`, 'bs=1M', 'conv=fsync', 'status=none']);

/** One signed PUT through curl, streamed from the file: {wall, cpu (host)}. */
async function put(host, key, id, { file, body }, uri = `/api/data?m=${id}`) {
  const headers = await signedHeaders(key, 'PUT', uri, body);
  const args = ['-s', '-o', '/dev/null', '-w', '%{http_code}', '-X', 'PUT', '-T', file, '-H', 'Expect:',
    '-H', `Host: ${host.addr}`, '-H', `X-QD-Token: ${host.token}`,
    ...Object.entries(headers).flatMap(([k, v]) => ['-H', `${k}: ${v}`]), `http://${host.addr}${uri}`];
  const cpu0 = cpuOf(host.proc.pid);
  const t = process.hrtime.bigint();
  const code = await new Promise((resolve, reject) => {
    const c = spawn('curl', args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    c.stdout.on('data', (d) => { out += d; });
    c.on('error', reject);
    c.on('close', () => resolve(out));
  });
  const wall = Number(process.hrtime.bigint() - t) / 1e9;
  if (code !== '204') throw new Error(`PUT ${uri} answered ${code}`);
  return { wall, cpu: cpuOf(host.proc.pid) - cpu0 };
}

/** Ping latencies in ms, one after the other, while work() runs; and work's result. */
async function pingsDuring(host, work) {
  const lat = [];
  let running = true;
  const pinger = (async () => {
    while (running) {
      const t = process.hrtime.bigint();
      const r = await host.request('GET', '/api/ping');
      if (r.status !== 204) throw new Error(`ping answered ${r.status}`);
      lat.push(Number(process.hrtime.bigint() - t) / 1e6);
      await new Promise((ok) => setTimeout(ok, 5));
    }
  })();
  const result = await work();
  running = false;
  await pinger;
  return { lat, result };
}

const s = (x) => x.toFixed(3).padStart(7) + ' s';
// CPU times come in clock ticks of 10 ms: a reference below one tick gives no ratio.
const row = (label, ours, ref, refLabel) =>
  console.log(`  ${label.padEnd(34)}${s(ours)}   ${refLabel.padEnd(26)}${s(ref)}   `
    + (ref > 0 ? `ratio ${(ours / ref).toFixed(2)}x` : 'ratio n/a'));

const work = mkdtempSync(join(tmpdir(), 'quendra-bench-'));
const key = await newWriteKey();
try {
  for (const size of [10 * MiB, 200 * MiB]) {
    const doc = envelopeFile(work, size, key.pub);
    const host = await startHost();
    try {
      const folder = (id) => join(host.dataDir, 'mandanten', id);
      const copy = join(host.dataDir, 'copy.json');
      const copy2 = join(host.dataDir, 'copy2.json');
      const before = peakKiB(host.proc.pid);
      const first = [], firstRef = [], day = [], dayRef = [], repeat = [], repeatRef = [], sha = [], floor = [];
      for (let i = 0; i < ROUNDS; i++) {
        sync();
        first.push(await put(host, key, `c${i}`, doc));
        sync();
        rmSync(copy, { force: true });
        firstRef.push(dd(doc.file, copy));
        // The company's second write is its first with an old document: the daily copy is made.
        sync();
        day.push(await put(host, key, `c${i}`, doc));
        sync();
        const a = dd(doc.file, copy);
        const b = dd(doc.file, copy2);
        dayRef.push({ wall: a.wall + b.wall, cpu: a.cpu + b.cpu });
        sync();
        repeat.push(await put(host, key, `c${i}`, doc));
        sync();
        const ref = dd(doc.file, copy);
        const hash = timed('openssl', ['dgst', '-sha256', doc.file]);
        repeatRef.push(ref);
        sha.push(hash);
        floor.push({ wall: ref.wall + hash.wall, cpu: ref.cpu + hash.cpu });
        rmSync(folder(`c${i}`), { recursive: true, force: true });
      }
      const peak = peakKiB(host.proc.pid);
      sync();
      const { lat, result: during } = await pingsDuring(host, () => put(host, key, 'p', doc));
      const idle = (await pingsDuring(host, () => new Promise((ok) => setTimeout(ok, 300)))).lat;
      const transfer = [];
      for (let i = 0; i < ROUNDS; i++) transfer.push(await put(host, key, 'p', doc, '/api/ping'));
      const get = [];
      for (let i = 0; i < ROUNDS; i++) {
        get.push(timed('curl', ['-s', '-o', '/dev/null', '-H', `Host: ${host.addr}`,
          '-H', `X-QD-Token: ${host.token}`, `http://${host.addr}/api/data?m=p`]).wall);
      }
      const peakGet = peakKiB(host.proc.pid);

      const w = (xs) => median(xs.map((x) => x.wall));
      const c = (xs) => median(xs.map((x) => x.cpu));
      console.log(`${size / MiB} MiB envelope, signed PUT to a pinned company, median of ${ROUNDS} alternating pairs:`);
      row('first write of a company', w(first), w(firstRef), 'dd conv=fsync');
      row('first write of a day (daily copy)', w(day), w(dayRef), '2 x dd conv=fsync');
      row('repeat save', w(repeat), w(repeatRef), 'dd conv=fsync');
      row('', w(repeat), w(floor), 'floor: SHA-256 + dd');
      row('host CPU per repeat save', c(repeat), c(repeatRef), 'dd CPU');
      row('', c(repeat), c(floor), 'floor: SHA-256 + dd CPU');
      console.log(`  SHA-256 of the same bytes (openssl dgst): ${s(w(sha))} wall, ${s(c(sha))} CPU;`
        + ` transfer alone (PUT to /api/ping) ${s(w(transfer))}; GET ${s(median(get))}`);
      console.log(`  /api/ping during a ${s(during.wall)} PUT: median ${median(lat).toFixed(1)} ms, `
        + `max ${Math.max(...lat).toFixed(1)} ms over ${lat.length} pings; idle median ${median(idle).toFixed(1)} ms`);
      console.log(`  host peak memory: ${(before / 1024).toFixed(0)} MiB at start, ${(peak / 1024).toFixed(0)} MiB after PUTs `
        + `(${((peak * 1024) / size).toFixed(2)}x body), ${(peakGet / 1024).toFixed(0)} MiB after GETs`);
    } finally {
      await host.stop();
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
