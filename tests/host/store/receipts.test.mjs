// The receipt file store against a real host: stored once and never overwritten, read back byte
// for byte, signed where the company is pinned, refused paths and sizes leaving the disk as it was.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileSizeLimit, startHost } from '../../support/host.mjs';
import { envelope, newWriteKey, signedHeaders } from '../../support/sign.mjs';
import { tree } from '../../support/tree.mjs';

const LIMIT = 52_428_800;
const BAD_PATH = { error: 'Ungültiger Pfad.' };
const TOO_LARGE = { error: 'Datei zu gross (max. 50 MB).' };
const EXISTS = { error: 'Beleg existiert bereits und wird nicht überschrieben.' };

async function setup(t, opts) {
  const host = await startHost(opts);
  t.after(() => host.stop());
  const stored = (m, f) => join(host.dataDir, 'mandanten', m, 'belege', f);
  const put = (path, body, headers = {}) => host.request('PUT', path, { body, headers });
  return { host, stored, put };
}

const bytes = (n, seed = 7) => {
  const b = Buffer.allocUnsafe(n);
  for (let i = 0; i < n; i++) b[i] = (i * 31 + seed) & 0xff;
  return b;
};

test('a receipt is stored as sent, read back whole or in ranges, and deleted', async (t) => {
  const { host, stored, put } = await setup(t);
  const body = bytes(5000);
  const res = await put('/api/files/standard/Beleg0001', body);
  assert.equal(res.status, 204);
  assert.equal(res.body.length, 0);
  assert.deepEqual(readFileSync(stored('standard', 'Beleg0001')), body);
  assert.equal(statSync(stored('standard', 'Beleg0001')).mode & 0o777, 0o600);
  assert.equal(statSync(join(host.dataDir, 'mandanten', 'standard', 'belege')).mode & 0o777, 0o700);
  assert.deepEqual(readdirSync(join(host.dataDir, 'mandanten', 'standard', 'belege')), ['Beleg0001'], 'no temporary file left');

  const back = await host.request('GET', '/api/files/standard/Beleg0001');
  assert.equal(back.status, 200);
  assert.equal(back.headers['content-type'], 'application/octet-stream');
  assert.deepEqual(back.body, body);
  const part = await host.request('GET', '/api/files/standard/Beleg0001', { headers: { Range: 'bytes=100-199' } });
  assert.equal(part.status, 206);
  assert.equal(part.headers['content-range'], 'bytes 100-199/5000');
  assert.deepEqual(part.body, body.subarray(100, 200));
  const again = await host.request('GET', '/api/files/standard/Beleg0001', { headers: { 'If-None-Match': back.headers.etag } });
  assert.equal(again.status, 304);
  assert.equal(again.body.length, 0);

  for (const method of ['POST', 'PATCH']) {
    const wrong = await host.request(method, '/api/files/standard/Beleg0001', { body: 'x' });
    assert.deepEqual([wrong.status, wrong.text], [405, ''], method);
  }
  assert.equal((await host.request('DELETE', '/api/files/standard/Beleg0001')).status, 204);
  assert.equal(existsSync(stored('standard', 'Beleg0001')), false);
  assert.equal((await host.request('DELETE', '/api/files/standard/Beleg0001')).status, 204, 'a missing receipt is no failure');
  const gone = await host.request('GET', '/api/files/standard/Beleg0001');
  assert.equal(gone.status, 404);
  assert.match(gone.headers['content-type'], /^text\/plain/);
});

test('paths that are not company id / receipt file id are refused for every method, the disk unchanged', async (t) => {
  const { host, put } = await setup(t);
  assert.equal((await put('/api/files/standard/Vorhanden1', 'alt')).status, 204);
  mkdirSync(join(host.dataDir, 'mandanten', 'standard', 'belege', 'Ordner123'));
  const before = tree(host.dataDir);
  const paths = [
    '/api/files/standard/abc', '/api/files/standard/abc12345/x', '/api/files/Standard/abc12345', '/api/files/standard/',
    '/api/files/standard', '/api/files/', '/api/files//abc12345', '/api/files/standard/abc-12345', '/api/files/standard/abc_12345',
    `/api/files/standard/${'a'.repeat(41)}`, `/api/files/${'a'.repeat(41)}/abc12345`, '/api/files/standard/..%2F..%2Fdaten.json',
    '/api/files/../standard/abc12345', '/api/files/standard/../../x1234567', '/api/files/standard/%2e%2e', '/api/files/st%C3%A4ndard/abc12345',
    '/api/files/standard/abc12345%00', '/api/files/standard/abc12345.pdf', '/api/files/standard/Vorhanden1/', '/api/files/standard/Ordner123/x',
    '/api/files/standard/Vorhanden1%2F..', '/api/files/a%20b/abc12345', '/api/files/standard/abc%2012345',
  ];
  for (const path of paths) {
    for (const method of ['GET', 'PUT', 'DELETE', 'POST']) {
      const res = await host.request(method, path, { body: method === 'PUT' || method === 'POST' ? 'neu' : undefined });
      assert.equal(res.status, 400, `${method} ${path}`);
      assert.deepEqual(JSON.parse(res.text), BAD_PATH, `${method} ${path}`);
    }
  }
  assert.deepEqual(tree(host.dataDir), before);
});

test('a stored receipt is never overwritten; of two uploads of one id at once exactly one is stored', async (t) => {
  const { stored, put } = await setup(t);
  const first = bytes(300, 1);
  assert.equal((await put('/api/files/standard/Einmalig1', first)).status, 204);
  const second = await put('/api/files/standard/Einmalig1', bytes(300, 2));
  assert.equal(second.status, 409);
  assert.deepEqual(JSON.parse(second.text), EXISTS);
  assert.deepEqual(readFileSync(stored('standard', 'Einmalig1')), first);

  for (let round = 0; round < 5; round++) {
    const id = `Gleichzeitig${round}`;
    const bodies = [bytes(2 * 1024 * 1024, 3), bytes(2 * 1024 * 1024, 4)];
    const answers = await Promise.all(bodies.map((b) => put(`/api/files/standard/${id}`, b)));
    assert.deepEqual(answers.map((a) => a.status).sort(), [204, 409], id);
    const winner = bodies[answers.findIndex((a) => a.status === 204)];
    assert.ok(readFileSync(stored('standard', id)).equals(winner), `${id} holds the accepted upload whole`);
  }
  assert.deepEqual(readdirSync(join(stored('standard', ''))).filter((n) => n.endsWith('.tmp')), []);
});

test('an upload of exactly 50 MiB is stored, one byte more is refused and leaves nothing', async (t) => {
  const { host, stored, put } = await setup(t);
  const full = bytes(LIMIT);
  assert.equal((await put('/api/files/gross/GenauGross', full)).status, 204);
  assert.ok(readFileSync(stored('gross', 'GenauGross')).equals(full));
  const before = tree(host.dataDir);
  const over = await put('/api/files/gross/ZuGross01', Buffer.concat([full, Buffer.from([1])]));
  assert.equal(over.status, 400);
  assert.deepEqual(JSON.parse(over.text), TOO_LARGE);
  const fresh = await put('/api/files/neu/ZuGross01', Buffer.alloc(LIMIT + 1));
  assert.equal(fresh.status, 400);
  assert.deepEqual(tree(host.dataDir), before, 'no file and no folder from a refused upload');
});

test('a pinned company takes only signed uploads and deletions, each signature once', async (t) => {
  const { host, stored, put } = await setup(t);
  const key = await newWriteKey();
  const doc = envelope(key.pub);
  assert.equal((await put('/api/data?m=p', doc, await signedHeaders(key, 'PUT', '/api/data?m=p', doc))).status, 204);
  const refusal = JSON.parse((await put('/api/files/p/Signiert1', 'x')).text);
  assert.match(refusal.error, /^Keine Schreibberechtigung: /);
  const path = '/api/files/p/Signiert1';
  const body = bytes(1000);
  const other = await newWriteKey();
  const refused = [
    ['unsigned', {}],
    ['another key', await signedHeaders(other, 'PUT', path, body)],
    ['another body', await signedHeaders(key, 'PUT', path, 'anders')],
    ['another path', await signedHeaders(key, 'PUT', '/api/files/p/Signiert2', body)],
    ['too old', await signedHeaders(key, 'PUT', path, body, { offsetMs: -301_000 })],
  ];
  for (const [why, headers] of refused) {
    const res = await put(path, body, headers);
    assert.equal(res.status, 403, why);
    assert.deepEqual(JSON.parse(res.text), refusal, why);
  }
  assert.equal(existsSync(stored('p', 'Signiert1')), false);
  const signed = await signedHeaders(key, 'PUT', path, body);
  assert.equal((await put(path, body, signed)).status, 204);
  assert.equal((await put('/api/files/p/Signiert3', body, signed)).status, 403, 'a signature covers one request');

  assert.equal((await host.request('DELETE', path)).status, 403);
  const replayed = await signedHeaders(key, 'DELETE', path, '');
  assert.equal((await host.request('DELETE', path, { headers: replayed })).status, 204);
  assert.equal(existsSync(stored('p', 'Signiert1')), false);
  assert.equal((await host.request('DELETE', path, { headers: replayed })).status, 403, 'a replayed deletion');
  const missing = '/api/files/p/Fehlt12345';
  assert.equal((await host.request('DELETE', missing, { headers: await signedHeaders(key, 'DELETE', missing, '') })).status, 204);
});

test('a company deleted in this run takes no upload; a failed write answers 500 and leaves nothing', async (t) => {
  const { host, stored, put } = await setup(t, { wrap: fileSizeLimit(64 * 1024) });
  assert.equal((await put('/api/data?m=weg', envelope())).status, 204);
  assert.equal((await host.request('DELETE', '/api/mandanten?m=weg')).status, 204);
  const res = await put('/api/files/weg/Spaeter01', 'x');
  assert.equal(res.status, 410);
  assert.deepEqual(JSON.parse(res.text), { error: 'Diese Firma wurde gelöscht.' });
  assert.equal(existsSync(join(host.dataDir, 'mandanten', 'weg')), false);

  const failed = await put('/api/files/standard/Platzmangel', bytes(100_000));
  assert.equal(failed.status, 500);
  assert.deepEqual(JSON.parse(failed.text), { error: 'File too large' });
  assert.deepEqual(readdirSync(join(stored('standard', ''))), [], 'neither the receipt nor a temporary file');
  assert.equal((await put('/api/files/standard/Platzmangel', bytes(1000))).status, 204, 'the id is still free');
});
