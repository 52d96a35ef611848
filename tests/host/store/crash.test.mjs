// The host killed (SIGKILL) at random moments during signed saves that each move the write key:
// after every restart the document is whole and one that was sent, and the pin is the key it
// carries, so the writer who holds that key can go on. QUENDRA_CRASH_KILLS sets the number of
// kills (100 by default; README: a longer run).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { startHost } from '../../support/host.mjs';
import { envelope, newWriteKey, signedHeaders } from '../../support/sign.mjs';

const KILLS = Number(process.env.QUENDRA_CRASH_KILLS) || 100;
const URI = '/api/data';
const sha = (b) => createHash('sha256').update(b).digest('hex');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

test(`${KILLS} kills during signed saves with key changes: no torn document, no pin mismatch`, async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'quendra-crash-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const sent = new Set();
  const keys = new Map();  // x -> key
  let current = null;      // the key the stored document carries
  const seen = { kills: 0, saves: 0, restarts: 0, torn: 0, mismatches: 0, leftovers: 0 };
  const took = [];
  // A save that moves the key: a document carrying a new key, signed with the key in force.
  const prepare = async () => {
    const next = await newWriteKey();
    keys.set(next.pub.x, next);
    const body = envelope(next.pub, { n: seen.saves, pad: 'x'.repeat(Math.floor(Math.random() * 400_000)) });
    sent.add(sha(body));
    return { next, request: { body, headers: await signedHeaders(current || next, 'PUT', URI, body) } };
  };
  for (let round = 0; round < KILLS; round++) {
    const host = await startHost({ home });
    seen.restarts++;
    const folder = join(host.dataDir, 'mandanten', 'standard');
    if (existsSync(join(folder, 'daten.json'))) {
      const bytes = readFileSync(join(folder, 'daten.json'));
      if (!sent.has(sha(bytes))) seen.torn++;
      const carried = JSON.parse(bytes.toString('utf8')).ws.pub;
      const pinFile = join(folder, 'writer.json');
      const pin = existsSync(pinFile) ? JSON.parse(readFileSync(pinFile, 'utf8')) : {};
      if (pin.x !== carried.x || pin.y !== carried.y) seen.mismatches++;
      // The pin's key signs the next save (the first key signs itself while there is no pin);
      // after a mismatch that is not the key of the document a writer loaded, but the run goes
      // on to count the rest.
      current = pin.x ? keys.get(pin.x) : null;
      const left = readdirSync(folder).filter((n) => n.endsWith('.tmp') || n === 'writer.pending.json');
      seen.leftovers += left.length;
    }
    // One save to its end: the key moves, and its time sets the window for the kill.
    const first = await prepare();
    const t0 = performance.now();
    const done = await host.request('PUT', URI, first.request);
    assert.equal(done.status, 204, done.text);
    current = first.next;
    seen.saves++;
    took.push(performance.now() - t0);
    // The next save, killed at a random moment while the host handles it.
    const second = await prepare();
    const killed = host.request('PUT', URI, second.request).then((res) => {
      if (res.status === 204) current = second.next;
      return res.status;
    }, () => 'killed');
    await sleep(Math.random() * 1.2 * median(took));
    await host.stop();
    seen.kills++;
    if (await killed === 204) seen.saves++;
  }
  t.diagnostic(JSON.stringify(seen));
  assert.deepEqual({ torn: seen.torn, mismatches: seen.mismatches, leftovers: seen.leftovers },
    { torn: 0, mismatches: 0, leftovers: 0 });
  assert.ok(seen.saves > 0);
});
