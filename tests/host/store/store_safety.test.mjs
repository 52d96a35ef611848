// The company document under parallel clients and under a host killed in the middle of saving.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { startHost } from '../../support/host.mjs';

const sha = (b) => createHash('sha256').update(b).digest('hex');
const HASH = 'cd'.repeat(32);

/** A distinct envelope of about size bytes. */
function document(tag, size) {
  const filler = createHash('sha256').update(tag).digest('base64').repeat(Math.ceil(size / 44)).slice(0, size);
  return Buffer.from(JSON.stringify({ quendra: 3, tag, ct: filler }));
}

test('parallel saves and reads of the same and different companies never mix documents', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const companies = ['a', 'b'];
  const sent = { a: new Set(['']), b: new Set(['']) };
  const docs = [];
  for (let i = 0; i < 24; i++) {
    const m = companies[i % 2];
    const doc = document(`${m}-${i}`, 20_000 + (i * 97_331) % 900_000);
    sent[m].add(sha(doc));
    docs.push({ m, doc, n: 1000 - i });
  }
  let writing = true;
  const writer = async (w) => {
    for (let i = w; i < docs.length; i += 4) {
      const { m, doc, n } = docs[i];
      const res = await host.request('PUT', `/api/data?m=${m}`, { body: doc, headers: { 'X-QD-Head': `${n} ${HASH}` } });
      assert.equal(res.status, 204);
    }
  };
  let reads = 0;
  const reader = async (r) => {
    while (writing) {
      const m = companies[(r + reads) % 2];
      const res = await host.request('GET', `/api/data?m=${m}`);
      assert.equal(res.status, 200);
      assert.ok(sent[m].has(res.body.length ? sha(res.body) : ''), `GET ${m} returned a document that was never sent`);
      reads++;
    }
  };
  const readers = [0, 1, 2].map(reader);
  await Promise.all([0, 1, 2, 3].map(writer));
  writing = false;
  await Promise.all(readers);
  assert.ok(reads > 0);

  for (const m of companies) {
    const last = await host.request('GET', `/api/data?m=${m}`);
    assert.ok(sent[m].has(sha(last.body)));
    const log = readFileSync(join(host.dataDir, 'mandanten', m, 'protokoll-siegel.log'), 'utf8');
    assert.match(log, /^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \d+ [0-9a-f]{64}\n)+$/, 'no torn or interleaved seal line');
  }
});

test('a host killed during a stream of saves restarts with one complete sent document', async () => {
  const home = mkdtempSync(join(tmpdir(), 'quendra-crash-'));
  try {
    const sent = new Set();
    let n = 0;
    for (let round = 0; round < 6; round++) {
      const host = await startHost({ home });
      const file = join(host.dataDir, 'mandanten', 'standard', 'daten.json');
      if (round > 0) {
        const onDisk = readFileSync(file);
        JSON.parse(onDisk.toString('utf8'));
        assert.ok(sent.has(sha(onDisk)), `round ${round}: daten.json is not a document that was sent`);
        const served = await host.request('GET', '/api/data');
        assert.equal(sha(served.body), sha(onDisk), 'GET serves daten.json, never the temporary file');
      }
      let alive = true;
      let saved = 0;
      const stream = (async () => {
        while (alive) {
          const doc = document(`crash-${n++}`, 200_000 + (n * 524_287) % 3_000_000);
          sent.add(sha(doc));
          let res;
          try {
            res = await host.request('PUT', '/api/data', { body: doc });
          } catch {
            return; // the host died under this request
          }
          assert.equal(res.status, 204);
          saved++;
        }
      })();
      // The first round saves once before the kill, so every restart has a document to check.
      while (round === 0 && saved === 0) await new Promise((r) => setTimeout(r, 10));
      await new Promise((r) => setTimeout(r, 150 + Math.random() * 600));
      alive = false;
      await host.stop();
      await stream;
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
