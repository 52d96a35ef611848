// Signed writes against a real host, signed with WebCrypto exactly as the browser application signs.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmdirSync, rmSync, statfsSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { dataDirOf, fileSizeLimit, readLog, startHost } from '../../support/host.mjs';
import { envelope, newWriteKey, signedHeaders } from '../../support/sign.mjs';

const REFUSAL = 'Keine Schreibberechtigung: Diese Änderung ist nicht mit dem Schreibschlüssel der Firma signiert. Benutzer mit der Rolle «Nur lesen» können nichts ändern.';

async function setup(t, opts) {
  const host = await startHost(opts);
  t.after(() => host.stop());
  const folder = (id) => join(host.dataDir, 'mandanten', id);
  const pinOf = (id) => JSON.parse(readFileSync(join(folder(id), 'writer.json'), 'utf8'));
  const stored = (id) => readFileSync(join(folder(id), 'daten.json'), 'utf8');
  const put = async (id, body, key, opts) => {
    const uri = `/api/data?m=${id}`;
    const headers = key ? await signedHeaders(key, 'PUT', uri, body, opts) : {};
    return host.request('PUT', uri, { body, headers });
  };
  return { host, folder, pinOf, stored, put };
}

test('an unpinned company accepts unsigned documents without a key and pins the first signed key', async (t) => {
  const { put, pinOf, stored, folder } = await setup(t);
  const key = await newWriteKey();
  assert.equal((await put('a', envelope())).status, 204);
  assert.equal(existsSync(join(folder('a'), 'writer.json')), false);

  const unsigned = await put('a', envelope(key.pub));
  assert.equal(unsigned.status, 403);
  assert.deepEqual(JSON.parse(unsigned.text), { error: REFUSAL });
  assert.equal(existsSync(join(folder('a'), 'writer.json')), false);

  const doc = envelope(key.pub);
  assert.equal((await put('a', doc, key)).status, 204);
  assert.deepEqual(pinOf('a'), key.pub);
  assert.equal(readFileSync(join(folder('a'), 'writer.json'), 'utf8'), JSON.stringify(key.pub));
  assert.equal(stored('a'), doc);
});

test('a pinned company refuses every malformed, foreign, stale or replayed signature', async (t) => {
  const { host, put, stored } = await setup(t);
  const key = await newWriteKey();
  const other = await newWriteKey();
  const pinned = envelope(key.pub);
  assert.equal((await put('p', pinned, key)).status, 204);

  const doc = envelope(key.pub, { n: 1 });
  const refusals = [
    ['unsigned', null, {}],
    ['signed with another key', other, {}],
    ['time stamp 301 s in the past', key, { offsetMs: -301_000 }],
    ['time stamp 301 s in the future', key, { offsetMs: 301_000 }],
    ['63-byte signature', key, { mangle: (raw) => raw.subarray(0, 63).toString('base64') }],
    ['65-byte signature', key, { mangle: (raw) => Buffer.concat([raw, Buffer.from([0])]).toString('base64') }],
    ['base64url signature', key, { mangle: (raw) => raw.toString('base64url') }],
    ['signature without padding', key, { mangle: (raw) => raw.toString('base64').replace(/=+$/, '') }],
    ['URI signed for another company', key, { uri: '/api/data?m=q' }],
    ['time stamp not a number', key, { mangle: (raw) => raw.toString('base64'), offsetMs: 0.5 }],
  ];
  for (const [why, k, opts] of refusals) {
    const res = await put('p', doc, k, opts);
    assert.equal(res.status, 403, why);
    assert.deepEqual(JSON.parse(res.text), { error: REFUSAL }, why);
  }
  const noKey = await put('p', envelope(), key);
  assert.equal(noKey.status, 403, 'a document without a write key');
  assert.equal(stored('p'), pinned);

  for (const offsetMs of [-299_000, 299_000]) {
    assert.equal((await put('p', doc, key, { offsetMs })).status, 204, `time stamp ${offsetMs} ms away`);
  }

  const uri = '/api/data?m=p';
  const body = envelope(key.pub, { n: 2 });
  const headers = await signedHeaders(key, 'PUT', uri, body);
  assert.equal((await host.request('PUT', uri, { body, headers })).status, 204);
  const replay = await host.request('PUT', uri, { body, headers });
  assert.equal(replay.status, 403, 'the same signed request a second time');
  assert.equal(stored('p'), body);
});

// ECDSA accepts (r, s) and (r, n - s) for the same text, and base64 has spellings whose unused
// low bits differ: a captured save sent again in any of them must not restore an older document.
test('an accepted signature is refused in every other spelling', async (t) => {
  const { host, put, stored } = await setup(t);
  const key = await newWriteKey();
  assert.equal((await put('s', envelope(key.pub), key)).status, 204);
  const N = BigInt('0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551');
  const twin = (raw) => {
    const s = N - BigInt(`0x${raw.subarray(32).toString('hex')}`);
    return Buffer.concat([raw.subarray(0, 32), Buffer.from(s.toString(16).padStart(64, '0'), 'hex')]);
  };
  const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  // 64 bytes end in a group "XY==" whose Y carries 4 unused bits.
  const respelled = (text) => text.slice(0, 85) + ALPHABET[ALPHABET.indexOf(text[85]) ^ 1] + text.slice(86);
  const uri = '/api/data?m=s';
  for (let i = 0; i < 4; i++) {
    const older = envelope(key.pub, { n: i });
    const headers = await signedHeaders(key, 'PUT', uri, older);
    const raw = Buffer.from(headers['X-QD-Sig'], 'base64');
    assert.equal((await host.request('PUT', uri, { body: older, headers })).status, 204);
    assert.equal((await put('s', envelope(key.pub, { n: `${i} neuer` }), key)).status, 204);
    const spellings = [
      ['the same', headers['X-QD-Sig']],
      ['non-canonical base64', respelled(headers['X-QD-Sig'])],
      ['the (r, n - s) twin', twin(raw).toString('base64')],
      ['the twin, non-canonical', respelled(twin(raw).toString('base64'))],
    ];
    for (const [what, sig] of spellings) {
      const res = await host.request('PUT', uri, { body: older, headers: { ...headers, 'X-QD-Sig': sig } });
      assert.equal(res.status, 403, what);
    }
    assert.equal(stored('s'), envelope(key.pub, { n: `${i} neuer` }), 'the newer document stays');
  }
});

test('the signature covers every byte of a large body, however it arrives', async (t) => {
  // The host hashes the body piece by piece as it arrives; one changed byte anywhere must refuse.
  const { host, put, stored } = await setup(t);
  const key = await newWriteKey();
  const doc = envelope(key.pub, { pad: 'Zürich '.repeat(500_000) });
  assert.equal((await put('l', doc, key)).status, 204);
  const uri = '/api/data?m=l';
  const next = envelope(key.pub, { pad: 'Zürich '.repeat(500_000), n: 1 });
  for (const at of [20, next.length >> 1, next.indexOf('"n"') - 10]) {
    const headers = await signedHeaders(key, 'PUT', uri, next);
    const changed = next.slice(0, at) + 'X' + next.slice(at + 1);
    assert.equal((await host.request('PUT', uri, { body: changed, headers })).status, 403, `byte ${at} changed`);
  }
  const chunks = [next.slice(0, 1000), next.slice(1000, 3_000_000), next.slice(3_000_000)];
  const res = await new Promise((resolve, reject) => {
    signedHeaders(key, 'PUT', uri, next).then((signed) => {
      const req = httpRequest({ host: '127.0.0.1', port: host.port, method: 'PUT', path: uri, setHost: false,
        headers: { Host: host.addr, 'X-QD-Token': host.token, 'Transfer-Encoding': 'chunked', ...signed } }, resolve);
      req.on('error', reject);
      for (const c of chunks) req.write(c);
      req.end();
    }, reject);
  });
  assert.equal(res.statusCode, 204, 'sent in chunks');
  assert.equal(stored('l'), next);
});

test('a save signed with the pinned key moves the pin to the key the document carries', async (t) => {
  const { put, pinOf } = await setup(t);
  const oldKey = await newWriteKey();
  const newKey = await newWriteKey();
  assert.equal((await put('r', envelope(oldKey.pub), oldKey)).status, 204);
  assert.equal((await put('r', envelope(newKey.pub), newKey)).status, 403, 'new key cannot sign before the move');
  assert.equal((await put('r', envelope(newKey.pub), oldKey)).status, 204);
  assert.deepEqual(pinOf('r'), newKey.pub);
  assert.equal((await put('r', envelope(oldKey.pub), oldKey)).status, 403, 'old key after the move');
  assert.equal((await put('r', envelope(newKey.pub, { n: 1 }), newKey)).status, 204);
});

test('a save that fails to store its document leaves the pin where it was', async (t) => {
  const { put, pinOf, folder, stored } = await setup(t, { wrap: fileSizeLimit(64 * 1024) });
  const oldKey = await newWriteKey();
  const newKey = await newWriteKey();
  const first = envelope(oldKey.pub);
  const tooLarge = { pad: 'x'.repeat(100_000) };
  assert.equal((await put('f', first, oldKey)).status, 204);
  assert.equal((await put('f', envelope(newKey.pub, tooLarge), oldKey)).status, 500);
  assert.deepEqual(pinOf('f'), oldKey.pub, 'the stored document still carries the old key');
  assert.equal(stored('f'), first);
  assert.deepEqual(readdirSync(folder('f')).sort(), ['backups', 'belege', 'daten.json', 'writer.json'], 'nothing staged or temporary left');
  assert.equal((await put('f', envelope(newKey.pub), oldKey)).status, 204);
  assert.deepEqual(pinOf('f'), newKey.pub);
  const fresh = await newWriteKey();
  assert.equal((await put('g', envelope(fresh.pub, tooLarge), fresh)).status, 500);
  assert.equal(existsSync(join(folder('g'), 'writer.json')), false, 'no first pin without a stored document');
  assert.equal((await put('g', envelope())).status, 204, 'the company is still unpinned');
});

test('a document carrying an unusable key cannot replace a pin', async (t) => {
  const { put, pinOf } = await setup(t);
  const key = await newWriteKey();
  assert.equal((await put('u', envelope(key.pub), key)).status, 204);
  const emptyPub = JSON.stringify({ quendra: 3, ws: { pub: {} }, ct: 'x' });
  assert.equal((await put('u', emptyPub, key)).status, 403);
  assert.deepEqual(pinOf('u'), key.pub);
});

test('a pin that is not a point on P-256 refuses every request for its company', async (t) => {
  const { host, folder, put } = await setup(t);
  const key = await newWriteKey();
  const offCurve = { x: Buffer.alloc(32, 1).toString('base64url'), y: Buffer.alloc(32, 2).toString('base64url') };
  mkdirSync(folder('o'), { recursive: true });
  writeFileSync(join(folder('o'), 'writer.json'), JSON.stringify(offCurve));
  assert.equal((await put('o', envelope(offCurve), key)).status, 403);
  assert.equal((await put('o', envelope(key.pub), key)).status, 403);
  const del = await host.request('DELETE', '/api/mandanten?m=o', { headers: await signedHeaders(key, 'DELETE', '/api/mandanten?m=o', '') });
  assert.equal(del.status, 403);
  assert.equal(existsSync(folder('o')), true);
});

test('renaming and deleting a pinned company need a signature over the body and the URI', async (t) => {
  const { host, folder, put } = await setup(t);
  const key = await newWriteKey();
  assert.equal((await host.request('POST', '/api/mandanten', { body: JSON.stringify({ id: 'w', name: 'Alt AG' }) })).status, 200);
  assert.equal((await put('w', envelope(key.pub), key)).status, 204);
  const info = () => readFileSync(join(folder('w'), 'info.json'), 'utf8');

  const body = JSON.stringify({ id: 'w', name: 'Neu AG' });
  const unsigned = await host.request('POST', '/api/mandanten', { body });
  assert.equal(unsigned.status, 403);
  assert.deepEqual(JSON.parse(unsigned.text), { error: REFUSAL });
  assert.equal(info(), '{"name":"Alt AG"}');
  const signed = await host.request('POST', '/api/mandanten', { body, headers: await signedHeaders(key, 'POST', '/api/mandanten', body) });
  assert.equal(signed.status, 200);
  assert.equal(info(), '{"name":"Neu AG"}');

  const uri = '/api/mandanten?m=w';
  assert.equal((await host.request('DELETE', uri)).status, 403);
  const bodySigned = await signedHeaders(key, 'DELETE', uri, 'x');
  assert.equal((await host.request('DELETE', uri, { headers: bodySigned })).status, 403, 'DELETE signs an empty body');
  assert.equal(existsSync(folder('w')), true);
  assert.equal((await host.request('DELETE', uri, { headers: await signedHeaders(key, 'DELETE', uri, '') })).status, 204);
  assert.equal(existsSync(folder('w')), false);
});

test('on a full disk document and pin are stored together or not at all', async (t) => {
  if (spawnSync('unshare', ['-m', '--propagation', 'private', 'true']).status !== 0) return t.skip('no mount namespace for a small disk');
  const PAGE = 4096;
  const home = mkdtempSync(join(tmpdir(), 'quendra-disk-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const companies = join(dataDirOf(home), 'mandanten');
  mkdirSync(companies, { recursive: true });
  // The company folders on a 64-page file system that only the host sees (a tmpfs in a mount
  // namespace of its own); the test reaches it through the host's root.
  const host = await startHost({ home, keepHome: true, wrap: ['unshare', '-m', '--propagation', 'private',
    'sh', '-c', 'mount -t tmpfs -o size="$0" tmpfs "$1" && shift && exec "$@"', String(64 * PAGE), companies] });
  t.after(() => host.stop());
  const disk = `/proc/${host.proc.pid}/root${companies}`;
  const filler = join(disk, 'filler');
  const leaveFree = (pages) => {
    rmSync(filler, { force: true });
    writeFileSync(filler, Buffer.alloc((statfsSync(disk).bfree - pages) * PAGE));
  };
  const onDisk = (id, name) => (existsSync(join(disk, id, name)) ? readFileSync(join(disk, id, name), 'utf8') : null);
  const put = async (id, body, key) => {
    const uri = `/api/data?m=${id}`;
    return host.request('PUT', uri, { body, headers: key ? await signedHeaders(key, 'PUT', uri, body) : {} });
  };
  const DOC_PAGES = 8;
  const sized = (pub) => envelope(pub, { pad: 'x'.repeat(DOC_PAGES * PAGE - 300) });

  let n = 0;
  for (const change of ['first pin', 'key change']) {
    for (let free = DOC_PAGES - 1; free <= DOC_PAGES + 2; free++) {
      const id = `c${n++}`;
      const what = `${change}, ${free} pages free`;
      const oldKey = await newWriteKey();
      const newKey = await newWriteKey();
      if (change === 'key change') assert.equal((await put(id, envelope(oldKey.pub), oldKey)).status, 204);
      const doc = sized(newKey.pub);
      leaveFree(free);
      const res = await put(id, doc, change === 'key change' ? oldKey : newKey);
      rmSync(filler);
      assert.ok([204, 500].includes(res.status), `${what}: ${res.status} ${res.text}`);
      const stored = onDisk(id, 'daten.json');
      if (res.status === 204) {
        assert.equal(stored, doc, what);
        assert.deepEqual(JSON.parse(onDisk(id, 'writer.json')), newKey.pub, `${what}: 204 with the pin stored`);
      }
      // Whatever happened, the company is protected by the key its document carries, and that
      // key can write.
      const carried = stored && JSON.parse(stored).ws?.pub;
      assert.equal((await put(id, envelope())).status, carried ? 403 : 204, `${what}: an unsigned document without a key`);
      if (carried) {
        const holder = carried.x === newKey.pub.x ? newKey : oldKey;
        assert.equal((await put(id, envelope(carried), holder)).status, 204, `${what}: the document's key writes`);
      }
    }
  }
  assert.match(readLog(home), /No space left on device/);
});
