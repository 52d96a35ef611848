// The company document endpoint and the seal log against a real host.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileSizeLimit, readLog, startHost } from '../../support/host.mjs';
import { envelope } from '../../support/sign.mjs';
import { tree } from '../../support/tree.mjs';

const MiB = 1024 * 1024;
const HASH = 'ab'.repeat(32);

async function setup(t, opts) {
  const host = await startHost(opts);
  t.after(() => host.stop());
  const file = (id, ...p) => join(host.dataDir, 'mandanten', id, ...p);
  const put = (path, body, headers = {}) => host.request('PUT', path, { body, headers });
  return { host, file, put };
}

test('a stored document comes back byte for byte; a company without one answers an empty body', async (t) => {
  const { host, file, put } = await setup(t);
  const empty = await host.request('GET', '/api/data');
  assert.equal(empty.status, 200);
  assert.equal(empty.headers['content-type'], 'application/json');
  assert.equal(empty.body.length, 0);

  const doc = envelope(null, { text: 'Grüezi \u2028 «»', n: [1, 2.5, -3e2, true, null, {}] });
  const saved = await put('/api/data', doc);
  assert.equal(saved.status, 204);
  assert.equal(saved.text, '');
  assert.equal(readFileSync(file('standard', 'daten.json'), 'utf8'), doc);
  assert.deepEqual(readdirSync(file('standard')).filter((n) => n.endsWith('.tmp')), []);
  assert.equal(existsSync(file('standard', 'belege')), true);
  const back = await host.request('GET', '/api/data?m=standard');
  assert.equal(back.headers['content-type'], 'application/json');
  assert.equal(back.text, doc);
  for (const quendra of [2, 3, 18446744073709551615n]) {
    const body = `{"ct":"x","quendra":${quendra}}`;
    assert.equal((await put('/api/data?m=v', body)).status, 204, body);
  }
});

test('bad documents and bad company ids get their answers and change nothing on disk', async (t) => {
  const { host, put } = await setup(t);
  assert.equal((await put('/api/data?m=keep', envelope())).status, 204);
  const before = tree(host.dataDir);
  const invalid = { error: 'Ungültige Daten.' };
  const plain = { error: 'Nur verschlüsselte Daten werden gespeichert.' };
  const rows = [
    ['', invalid],
    ['{"quendra":3,"ct":"abgeschnitt', invalid],
    ['{"quendra":3} x', invalid],
    ['{"quendra":3,}', invalid],
    ["{'quendra':3}", invalid],
    ['{"quendra":03}', invalid],
    ['{"quendra":3,"ct":"\x01"}', invalid],
    [Buffer.from([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d]), invalid],
    ['{"quendra":3,"ct":"\\ud800"}', invalid],
    ['[]', plain],
    ['[{"quendra":3}]', plain],
    ['"quendra"', plain],
    ['{}', plain],
    ['{"ct":"x"}', plain],
    ['{"quendra":"3"}', plain],
    ['{"quendra":3.5}', plain],
    ['{"quendra":3.0}', plain],
    ['{"quendra":3e0}', plain],
    ['{"quendra":1}', plain],
    ['{"quendra":-3}', plain],
    ['{"quendra":null}', plain],
    ['{"quendra":3,"quendra":1}', plain],
    ['{"inner":{"quendra":3}}', plain],
  ];
  for (const [body, answer] of rows) {
    const res = await put('/api/data?m=keep', body);
    assert.equal(res.status, 400, String(body));
    assert.deepEqual(JSON.parse(res.text), answer, String(body));
  }
  for (const m of ['Standard', 'a/b', 'a.b', '..', 'a_b', 'a'.repeat(41), '%2e%2e%2fx']) {
    for (const method of ['GET', 'PUT']) {
      const res = await host.request(method, `/api/data?m=${m}`, { body: method === 'PUT' ? envelope() : undefined });
      assert.equal(res.status, 400, `${method} m=${m}`);
      assert.deepEqual(JSON.parse(res.text), { error: 'Ungültiger Mandant.' });
    }
  }
  const wrongMethod = await host.request('DELETE', '/api/data?m=keep');
  assert.equal(wrongMethod.status, 405);
  assert.equal(wrongMethod.text, '');
  assert.deepEqual(tree(host.dataDir), before);
});

// Sends a body made of parts without joining them, and hashes the answer as it streams, so the
// test holds a 200 MiB document in memory only once.
function sendParts(host, method, path, parts) {
  const length = parts.reduce((n, p) => n + p.length, 0);
  return new Promise((resolve, reject) => {
    const req = httpRequest({
      host: '127.0.0.1', port: host.port, method, path, setHost: false,
      headers: { Host: host.addr, 'X-QD-Token': host.token, 'Content-Length': length },
    }, (res) => {
      const hash = createHash('sha256');
      let size = 0;
      let head = '';
      res.on('data', (c) => { hash.update(c); size += c.length; if (head.length < 200) head += c.toString(); });
      res.on('end', () => resolve({ status: res.statusCode, size, sha: hash.digest('hex'), head }));
    });
    req.on('error', reject);
    for (const p of parts) req.write(p);
    req.end();
  });
}

test('a document of exactly 200 MiB is stored and returned; one byte more is refused', async (t) => {
  const { host, file } = await setup(t);
  const doc = Buffer.alloc(200 * MiB, 'A');
  doc.write('{"quendra":3,"ct":"', 0);
  doc.write('"}', doc.length - 2);
  const sha = createHash('sha256').update(doc).digest('hex');
  assert.equal((await sendParts(host, 'PUT', '/api/data?m=gross', [doc])).status, 204);
  const over = await sendParts(host, 'PUT', '/api/data?m=gross', [doc.subarray(0, doc.length - 2), Buffer.from('A"}')]);
  assert.equal(over.status, 400);
  assert.deepEqual(JSON.parse(over.head), { error: 'Ungültige Daten.' });
  const back = await sendParts(host, 'GET', '/api/data?m=gross', []);
  assert.deepEqual({ size: back.size, sha: back.sha }, { size: doc.length, sha });
  assert.equal(statSync(file('gross', 'daten.json')).size, doc.length);
});

test('the first save of a day keeps the document it replaces in backups/', async (t) => {
  const { file, put } = await setup(t);
  assert.equal((await put('/api/data?m=b', envelope(null, { v: 1 }))).status, 204);
  assert.equal(existsSync(file('b', 'backups')), false, 'the first save has nothing to back up');
  assert.equal((await put('/api/data?m=b', envelope(null, { v: 2 }))).status, 204);
  assert.equal((await put('/api/data?m=b', envelope(null, { v: 3 }))).status, 204);
  const today = new Date().toLocaleDateString('sv-SE', { timeZone: 'Europe/Zurich' });
  assert.deepEqual(readdirSync(file('b', 'backups')), [`daten_${today}.json`]);
  assert.equal(readFileSync(file('b', 'backups', `daten_${today}.json`), 'utf8'), envelope(null, { v: 1 }));
});

// A local program that can write into the company folder plants links under the names the host
// once used for its temporary files; the host must never write through one.
test('links planted under temporary names are never written through', async (t) => {
  const { host, file, put } = await setup(t);
  const victim = join(host.home, 'fremde-datei');
  writeFileSync(victim, 'unberührt');
  assert.equal((await put('/api/data?m=s', envelope(null, { v: 1 }))).status, 204);
  const today = new Date().toLocaleDateString('sv-SE', { timeZone: 'Europe/Zurich' });
  mkdirSync(file('s', 'backups'));
  for (const name of ['daten.json.tmp', join('backups', `daten_${today}.json.tmp`)]) symlinkSync(victim, file('s', name));
  assert.equal((await put('/api/data?m=s', envelope(null, { v: 2 }))).status, 204);
  assert.equal(readFileSync(victim, 'utf8'), 'unberührt');
  assert.equal(lstatSync(file('s', 'daten.json')).isSymbolicLink(), false);
  assert.equal(readFileSync(file('s', 'daten.json'), 'utf8'), envelope(null, { v: 2 }));
  assert.equal(readFileSync(file('s', 'backups', `daten_${today}.json`), 'utf8'), envelope(null, { v: 1 }));
});

test('a failed write answers 500 and keeps the old document', async (t) => {
  const { host, file, put } = await setup(t, { wrap: fileSizeLimit(64 * 1024) });
  const old = envelope(null, { v: 'alt' });
  assert.equal((await put('/api/data?m=f', old)).status, 204);
  const tooLarge = await put('/api/data?m=f', envelope(null, { v: 'x'.repeat(100_000) }));
  assert.equal(tooLarge.status, 500);
  assert.equal(JSON.parse(tooLarge.text).error, 'File too large');
  assert.equal((await host.request('GET', '/api/data?m=f')).text, old);
  assert.deepEqual(readdirSync(file('f')).filter((n) => n.endsWith('.tmp')), [], 'no temporary file left');

  mkdirSync(file('g', 'daten.json', 'inhalt'), { recursive: true });
  const renameBlocked = await put('/api/data?m=g', envelope());
  assert.equal(renameBlocked.status, 500);
  const unreadable = await host.request('GET', '/api/data?m=g');
  assert.equal(unreadable.status, 500);
  assert.ok(JSON.parse(unreadable.text).error.length > 0);
  // The user reads the system's text; the log also what was done to which file.
  const log = readLog(host.home);
  assert.match(log, new RegExp(`\\d\\d:\\d\\d:\\d\\d schreiben ${file('f', 'daten.json')}\\.[0-9a-f]{16}\\.tmp: File too large\n`));
  assert.match(log, new RegExp(`lesen ${file('g', 'daten.json')}: Is a directory\n`));
});

test('a daily copy or a seal that cannot be written is logged, and the save still succeeds', async (t) => {
  const { host, file, put } = await setup(t);
  assert.equal((await put('/api/data?m=l', envelope(null, { v: 1 }))).status, 204);
  writeFileSync(file('l', 'backups'), 'a file where the folder belongs');
  mkdirSync(file('l', 'protokoll-siegel.log'));
  const doc = envelope(null, { v: 2 });
  assert.equal((await put('/api/data?m=l', doc, { 'X-QD-Head': `4 ${HASH}` })).status, 204);
  assert.equal(readFileSync(file('l', 'daten.json'), 'utf8'), doc);
  const log = readLog(host.home);
  assert.match(log, new RegExp(`Tagesbackup l: anlegen ${file('l', 'backups')}: Not a directory\n`));
  assert.match(log, new RegExp(`Siegel l nicht geschrieben: öffnen ${file('l', 'protokoll-siegel.log')}: Is a directory\n`));
});

test('seals follow the chain head: moved heads are sealed, repeats and bad heads are not', async (t) => {
  const { host, file, put } = await setup(t);
  const seals = async () => JSON.parse((await host.request('GET', '/api/seal?m=s')).text);
  assert.deepEqual(await seals(), []);
  const save = (head) => put('/api/data?m=s', envelope(), head === undefined ? {} : { 'X-QD-Head': head });

  assert.equal((await save(`  5 ${HASH}\t`)).status, 204);
  let list = await seals();
  assert.equal(list.length, 1);
  assert.deepEqual({ n: list[0].n, h: list[0].h }, { n: 5, h: HASH });
  assert.match(list[0].t, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);

  for (const head of [undefined, '', `5 ${HASH}`, `6 ${HASH.slice(1)}`, `6 ${HASH.toUpperCase()}`, `1234567890 ${HASH}`, `6  ${HASH}`, `-6 ${HASH}`, `7 ${'cd'.repeat(32)}`]) {
    assert.equal((await save(head)).status, 204, `head ${head}`);
  }
  assert.equal((await seals()).length, 1, 'no seal for a repeat, a bad head, or growth within 10 s');

  assert.equal((await save(`3 ${'ef'.repeat(32)}`)).status, 204);
  list = await seals();
  assert.equal(list.length, 2, 'a shorter chain is sealed at once');
  assert.deepEqual({ n: list[1].n, h: list[1].h }, { n: 3, h: 'ef'.repeat(32) });
  const lines = readFileSync(file('s', 'protokoll-siegel.log'), 'utf8');
  assert.match(lines, /^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \d+ [0-9a-f]{64}\n){2}$/);
});

test('damaged seal lines are skipped and the good ones around them are read', async (t) => {
  const { host, file } = await setup(t);
  mkdirSync(file('d'), { recursive: true });
  writeFileSync(file('d', 'protokoll-siegel.log'), [
    `2026-03-31T17:04:05Z 12 ${HASH}`,
    'garbled line without fields',
    `2026-13-31T17:04:05Z 13 ${HASH}`,
    `2026-03-31T17:04:06Z x ${HASH}`,
    `2026-03-31T17:04:07Z 14 ${HASH} extra`,
    `2026-03-31T17:04:08Z   15   ${HASH}\r`,
    '',
  ].join('\n'));
  const res = await host.request('POST', '/api/seal?m=d');
  assert.equal(res.status, 200);
  assert.equal(res.headers['content-type'], 'application/json; charset=utf-8');
  assert.deepEqual(JSON.parse(res.text), [
    { t: '2026-03-31T17:04:05Z', n: 12, h: HASH },
    { t: '2026-03-31T17:04:08Z', n: 15, h: HASH },
  ]);
  assert.deepEqual(JSON.parse((await host.request('GET', '/api/seal?m=Gross')).text), { error: 'Ungültiger Mandant.' });
});
