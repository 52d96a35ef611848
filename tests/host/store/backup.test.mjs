// The external backup folder and the daily copies against a real host: what lands in the folder,
// what never leaves it, and what a folder that cannot take the copies answers.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { readLog, startHost } from '../../support/host.mjs';
import { envelope, newWriteKey, signedHeaders } from '../../support/sign.mjs';
import { tree } from '../../support/tree.mjs';

const NOT_FOUND = 'Ordner nicht gefunden. Bitte den vollständigen Pfad angeben, z. B. E:\\ oder C:\\Users\\Name\\OneDrive.';
const NOT_WRITABLE = 'In diesen Ordner kann nicht geschrieben werden.';
const REFUSAL = 'Keine Schreibberechtigung: Diese Änderung ist nicht mit dem Schreibschlüssel der Firma signiert. Benutzer mit der Rolle «Nur lesen» können nichts ändern.';
const RECEIPT = 'Abc123XYZ';

/** A folder of its own, removed after the test. */
function scratch(t, name) {
  const dir = mkdtempSync(join(tmpdir(), `quendra-${name}-`));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function setup(t, opts) {
  const host = await startHost(opts);
  t.after(() => host.stop());
  const company = (id, ...p) => join(host.dataDir, 'mandanten', id, ...p);
  const put = async (id, body, key) => {
    const uri = `/api/data?m=${id}`;
    return host.request('PUT', uri, { body, headers: key ? await signedHeaders(key, 'PUT', uri, body) : {} });
  };
  const setDir = async (path, { m, key, raw } = {}) => {
    const uri = '/api/backupdir' + (m ? `?m=${m}` : '');
    const body = raw ?? JSON.stringify({ path });
    const res = await host.request('POST', uri, { body, headers: key ? await signedHeaders(key, 'POST', uri, body) : {} });
    return { status: res.status, json: JSON.parse(res.text) };
  };
  const settings = async () => JSON.parse((await host.request('GET', '/api/backupdir')).text);
  return { host, company, put, setDir, settings };
}

/** A company with a stored document, its name file and a receipt placed in its belege folder. */
async function companyWithReceipt(s, id, doc) {
  assert.equal((await s.put(id, doc)).status, 204);
  writeFileSync(s.company(id, 'info.json'), JSON.stringify({ name: `Firma ${id}` }));
  writeFileSync(s.company(id, 'belege', RECEIPT), `beleg von ${id}`);
}

const copyOf = (dir, id, ...p) => join(dir, 'QUENDRA-Backup', id, ...p);
/** The one document copy of a company in the backup folder (named by the day). */
function docCopy(dir, id) {
  const names = readdirSync(copyOf(dir, id)).filter((n) => /^daten_\d{4}-\d\d-\d\d\.json$/.test(n));
  assert.equal(names.length, 1, names.join());
  return copyOf(dir, id, names[0]);
}

/** Waits for what a save's background copy leaves (it runs after the answer). */
async function until(what, ok) {
  for (let i = 0; i < 500; i++) {
    if (ok()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.fail(`never happened: ${what}`);
}

test('a folder receives every company byte for byte before the answer, and each save replaces the day\'s copy', async (t) => {
  const s = await setup(t);
  const out = scratch(t, 'stick');
  assert.deepEqual(await s.settings(), { backupDir: '', folders: null });
  await companyWithReceipt(s, 'a', envelope(null, { v: 'a1' }));
  await companyWithReceipt(s, 'b', envelope(null, { v: 'b1' }));
  // Only real receipt files go: not a link in the store, not a name no receipt has, not a folder.
  const outside = join(scratch(t, 'secret'), 'geheim.txt');
  writeFileSync(outside, 'geheim');
  symlinkSync(outside, s.company('a', 'belege', 'Link12345'));
  writeFileSync(s.company('a', 'belege', 'kurz'), 'x');
  mkdirSync(s.company('a', 'belege', 'Ordner123'));

  const set = await s.setDir(`  ${out}\t`);
  assert.equal(set.status, 200);
  assert.deepEqual(set.json, { backupDir: out, folders: null });
  assert.deepEqual(await s.settings(), set.json);
  for (const id of ['a', 'b']) {
    assert.deepEqual(readFileSync(docCopy(out, id)), readFileSync(s.company(id, 'daten.json')), id);
    assert.deepEqual(readFileSync(copyOf(out, id, 'info.json')), readFileSync(s.company(id, 'info.json')), id);
    assert.equal(readFileSync(copyOf(out, id, 'belege', RECEIPT), 'utf8'), `beleg von ${id}`);
  }
  assert.deepEqual(readdirSync(copyOf(out, 'a', 'belege')), [RECEIPT]);
  assert.equal(existsSync(join(out, '.quendra-test')), false, 'the test file is gone');
  assert.equal(lstatSync(copyOf(out, 'a')).mode & 0o777, 0o700);
  assert.equal(lstatSync(docCopy(out, 'a')).mode & 0o777, 0o600);

  // A save copies the saved company again; a new receipt is added, one deleted in the store stays,
  // one already in the backup is not copied again.
  writeFileSync(copyOf(out, 'a', 'belege', RECEIPT), 'schon gesichert');
  writeFileSync(s.company('a', 'belege', 'Neu456789'), 'neuer beleg');
  rmSync(s.company('b', 'belege', RECEIPT));
  const a2 = envelope(null, { v: 'a2' });
  assert.equal((await s.put('a', a2)).status, 204);
  await until('the new receipt copied', () => existsSync(copyOf(out, 'a', 'belege', 'Neu456789')));
  await until('the day\'s copy replaced', () => readFileSync(docCopy(out, 'a'), 'utf8') === a2);
  assert.equal(readFileSync(copyOf(out, 'a', 'belege', RECEIPT), 'utf8'), 'schon gesichert');
  assert.equal(readFileSync(copyOf(out, 'b', 'belege', RECEIPT), 'utf8'), 'beleg von b');
  assert.equal(readdirSync(copyOf(out, 'a')).filter((n) => n.endsWith('.tmp')).length, 0);

  // Switching off keeps what is there and stops the copies.
  const off = await s.setDir('');
  assert.deepEqual(off, { status: 200, json: { backupDir: '', folders: null } });
  const before = tree(out);
  assert.equal((await s.put('a', envelope(null, { v: 'a3' }))).status, 204);
  assert.equal((await s.put('a', envelope(null, { v: 'a4' }))).status, 204);
  assert.deepEqual(tree(out), before);
});

test('folders that do not exist, are no folder or are not named in full are refused and change nothing', async (t) => {
  const s = await setup(t);
  const out = scratch(t, 'stick');
  assert.equal((await s.setDir(out)).status, 200);
  const file = join(out, 'datei.txt');
  writeFileSync(file, 'x');
  mkdirSync(join(out, 'sub'));
  const rows = [
    ['missing', join(out, 'fehlt')],
    ['a file', file],
    ['relative', 'QUENDRA-Backup'],
    ['with ..', `${out}/sub/../sub`],
    ['with .', `${out}/./sub`],
    ['a Windows drive', 'E:\\'],
  ];
  for (const [what, path] of rows) {
    assert.deepEqual(await s.setDir(path), { status: 400, json: { error: NOT_FOUND } }, what);
  }
  assert.deepEqual(await s.settings(), { backupDir: out, folders: null });
  // A body that does not parse names no folder: the external backup is switched off.
  assert.deepEqual(await s.setDir(null, { raw: '{"path": nicht json' }), { status: 200, json: { backupDir: '', folders: null } });
});

test('links planted in the backup folder never send a copy outside it', async (t) => {
  const s = await setup(t);
  await companyWithReceipt(s, 'a', envelope(null, { v: 'a1' }));
  const elsewhere = scratch(t, 'elsewhere');
  writeFileSync(join(elsewhere, 'opfer.txt'), 'unverändert');

  // The company's folder in the backup is a link: refused, nothing written through it.
  const out = scratch(t, 'stick');
  mkdirSync(join(out, 'QUENDRA-Backup'));
  symlinkSync(elsewhere, copyOf(out, 'a'));
  const linked = await s.setDir(out);
  assert.equal(linked.status, 400);
  assert.match(linked.json.error, /^In diesen Ordner kann nicht geschrieben werden: /);
  assert.deepEqual(readdirSync(elsewhere), ['opfer.txt']);
  assert.deepEqual(await s.settings(), { backupDir: '', folders: null });
  assert.match(readLog(s.host.home), /Externes Backup: anlegen .*QUENDRA-Backup\/a: Not a directory\n/);

  // Files planted as links: the document copy replaces its link, a receipt link is left alone;
  // neither target changes.
  const out2 = scratch(t, 'stick2');
  mkdirSync(copyOf(out2, 'a', 'belege'), { recursive: true });
  const day = join(elsewhere, 'opfer.txt');
  symlinkSync(day, copyOf(out2, 'a', 'info.json'));
  symlinkSync(day, copyOf(out2, 'a', 'belege', RECEIPT));
  assert.equal((await s.setDir(out2)).status, 200);
  assert.equal(readFileSync(day, 'utf8'), 'unverändert');
  assert.equal(lstatSync(copyOf(out2, 'a', 'info.json')).isSymbolicLink(), false);
  assert.equal(readlinkSync(copyOf(out2, 'a', 'belege', RECEIPT)), day);
  assert.deepEqual(readdirSync(elsewhere), ['opfer.txt']);
});

test('a read-only folder is refused with the message; the company and the setting stay as they were', async (t) => {
  // Root writes anywhere; without the right to pass over file permissions it is refused as anyone.
  const asUser = process.getuid() === 0 ? { wrap: ['setpriv', '--bounding-set=-dac_override,-dac_read_search', '--'] } : {};
  const s = await setup(t, asUser);
  const doc = envelope(null, { v: 'bleibt' });
  await companyWithReceipt(s, 'a', doc);
  const ro = scratch(t, 'ro');
  chmodSync(ro, 0o555);
  const before = tree(s.host.dataDir);
  assert.deepEqual(await s.setDir(ro), { status: 400, json: { error: NOT_WRITABLE } });
  assert.deepEqual(readdirSync(ro), []);
  assert.deepEqual(tree(s.host.dataDir), before);
  assert.equal((await s.host.request('GET', '/api/data?m=a')).text, doc);
  assert.match(readLog(s.host.home), /Backup-Ordner .*: anlegen .*\.quendra-test\.[0-9a-f]{16}\.tmp: Permission denied\n/);
});

test('a full file system: refused when nothing fits, refused when the first copy does not fit, later saves go on', async (t) => {
  // A small file system of the host's own (a tmpfs in a user and mount namespace, no root needed),
  // seen from here through the host's /proc entry.
  const mnt = scratch(t, 'mnt');
  const probe = spawnSync('unshare', ['-rm', 'sh', '-c', `mount -t tmpfs -o size=64k tmpfs ${mnt}`]);
  if (probe.status !== 0) return t.skip('no user namespaces here: ' + probe.stderr);
  const wrap = ['unshare', '-rm', 'sh', '-c',
    `mount -t tmpfs -o size=64k tmpfs "$0" && mkdir "$0/voll" "$0/knapp" "$0/knapp2" && mount -t tmpfs -o size=4k tmpfs "$0/voll" && ` +
    `(head -c 8192 /dev/zero > "$0/voll/fill" || true) && exec "$@"`, mnt];
  const s = await setup(t, { wrap });
  const view = (...p) => join('/proc', String(s.host.proc.pid), 'root', mnt, ...p);
  const small = envelope(null, { v: 'klein' });
  await companyWithReceipt(s, 'a', small);
  const before = tree(join(s.host.dataDir, 'mandanten'));

  assert.deepEqual(await s.setDir(join(mnt, 'voll')), { status: 400, json: { error: NOT_WRITABLE } });
  assert.deepEqual(tree(join(s.host.dataDir, 'mandanten')), before, 'the company is as it was');
  assert.match(readLog(s.host.home), /: No space left on device\n/);
  assert.equal((await s.setDir(join(mnt, 'knapp'))).status, 200);
  assert.deepEqual(readFileSync(docCopy(view('knapp'), 'a')), Buffer.from(small));

  // The document outgrows the room: the save succeeds, the backup keeps the last whole copy.
  const big = envelope(null, { v: 'x'.repeat(100_000) });
  assert.equal((await s.put('a', big)).status, 204);
  await until('the failed copy logged', () => /Externes Backup: schreiben .*daten_.*: No space left on device\n/.test(readLog(s.host.home)));
  assert.equal((await s.host.request('GET', '/api/data?m=a')).text, big);
  assert.deepEqual(readFileSync(docCopy(view('knapp'), 'a')), Buffer.from(small));
  assert.deepEqual(readdirSync(copyOf(view('knapp'), 'a')).filter((n) => n.endsWith('.tmp')), []);

  // A folder with room for the test file but not for the first copy is not taken.
  const before2 = tree(join(s.host.dataDir, 'mandanten'));
  assert.deepEqual(await s.setDir(join(mnt, 'knapp2')),
    { status: 400, json: { error: 'In diesen Ordner kann nicht geschrieben werden: No space left on device' } });
  assert.deepEqual(await s.settings(), { backupDir: join(mnt, 'knapp'), folders: null });
  assert.deepEqual(tree(join(s.host.dataDir, 'mandanten')), before2, 'the company is as it was');
});

test('the folder is set only with the write key of the named company, or while no company is pinned', async (t) => {
  const s = await setup(t);
  const out = scratch(t, 'stick');
  assert.equal((await s.setDir(out)).status, 200, 'nothing pinned: unsigned is accepted');
  const key = await newWriteKey();
  assert.equal((await s.put('p', envelope(key.pub), key)).status, 204);
  const other = await newWriteKey();
  for (const [what, opts] of [['unsigned, no m', {}], ['unsigned', { m: 'p' }], ['foreign key', { m: 'p', key: other }],
    ['signed but no m', { key }]]) {
    assert.deepEqual(await s.setDir(''), { status: 403, json: { error: REFUSAL } }, what);
    assert.deepEqual(await s.setDir('', opts), { status: 403, json: { error: REFUSAL } }, what);
  }
  assert.deepEqual(await s.settings(), { backupDir: out, folders: null });
  assert.deepEqual(await s.setDir('', { m: 'p', key }), { status: 200, json: { backupDir: '', folders: null } });
});

test('the daily copies: the document before the day\'s first save, byte for byte, at most 60 of them', async (t) => {
  const s = await setup(t);
  const first = envelope(null, { v: 1, text: 'Grüezi «»' });
  assert.equal((await s.put('d', first)).status, 204);
  assert.equal(existsSync(s.company('d', 'backups')), false, 'the first save has nothing to copy');
  const dir = s.company('d', 'backups');
  // Sixty older days.
  mkdirSync(dir);
  const old = [];
  for (let i = 0; i < 60; i++) old.push(`daten_2020-${String(1 + Math.floor(i / 28)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}.json`);
  for (const n of old) writeFileSync(join(dir, n), 'alt');
  assert.equal((await s.put('d', envelope(null, { v: 2 }))).status, 204);
  assert.equal((await s.put('d', envelope(null, { v: 3 }))).status, 204);
  const left = readdirSync(dir).sort();
  assert.equal(left.length, 60);
  assert.equal(left[0], old[1], 'the oldest went');
  assert.deepEqual(readFileSync(join(dir, left[59])), Buffer.from(first), 'the day\'s copy is the document before its first save');
});
