// The company list, creating, renaming and deleting companies, and the trash, against a real host.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileSizeLimit, startHost } from '../../support/host.mjs';
import { envelope, newWriteKey, signedHeaders } from '../../support/sign.mjs';
import { tree } from '../../support/tree.mjs';

const PINNED_PURGE = 'Diese Firma ist mit einem Schreibschlüssel geschützt. Zum endgültigen Löschen: wiederherstellen, als Inhaber/in anmelden und unter System → Firma «Endgültig löschen» wählen.';

async function setup(t, opts = {}) {
  const host = await startHost({ env: { TZ: 'UTC' }, ...opts });
  t.after(() => host.stop());
  const mand = (...p) => join(host.dataDir, 'mandanten', ...p);
  const trash = (...p) => join(host.dataDir, 'papierkorb', ...p);
  const json = async (method, path, body) => {
    const res = await host.request(method, path, body === undefined ? {} : { body: typeof body === 'string' ? body : JSON.stringify(body) });
    return { status: res.status, body: res.text ? JSON.parse(res.text) : undefined, raw: res };
  };
  const company = (id, name) => {
    mkdirSync(mand(id, 'belege'), { recursive: true });
    if (name !== undefined) writeFileSync(mand(id, 'info.json'), JSON.stringify({ name }));
  };
  return { host, mand, trash, json, company };
}

test('creating a company trims its name, makes its folder and answers the new id', async (t) => {
  const { json, mand } = await setup(t);
  const res = await json('POST', '/api/mandanten', { name: '  Neue Firma AG  ' });
  assert.equal(res.status, 200);
  assert.match(res.body.id, /^m[0-9a-f]{12}$/);
  assert.equal(existsSync(mand(res.body.id, 'belege')), true);
  assert.equal(readFileSync(mand(res.body.id, 'info.json'), 'utf8'), '{"name":"Neue Firma AG"}');
  const named = await json('POST', '/api/mandanten', { id: 'eigene-id', name: 'Eigene <AG> & Co' });
  assert.deepEqual(named.body, { id: 'eigene-id' });
  assert.equal(readFileSync(mand('eigene-id', 'info.json'), 'utf8'), '{"name":"Eigene \\u003cAG\\u003e \\u0026 Co"}');
  assert.equal((await json('POST', '/api/mandanten', { name: 'x'.repeat(120) })).status, 200, 'a name of 120 bytes');
});

test('a rename whose name cannot be stored answers 500 instead of success', async (t) => {
  const { json, mand, company } = await setup(t, { wrap: fileSizeLimit(100) });  // info.json of a long name does not fit
  company('r', 'Alt AG');
  const res = await json('POST', '/api/mandanten', { id: 'r', name: `Neu AG ${'x'.repeat(110)}` });
  assert.deepEqual({ status: res.status, body: res.body }, { status: 500, body: { error: 'File too large' } });
  assert.equal(readFileSync(mand('r', 'info.json'), 'utf8'), '{"name":"Alt AG"}');
  assert.deepEqual(readdirSync(mand('r')).sort(), ['belege', 'info.json'], 'no temporary file left');
});

test('create and rename refuse bad names and ids without touching the disk', async (t) => {
  const { host, json } = await setup(t);
  const before = tree(host.dataDir);
  const rejects = [
    [{ name: '' }, 'Name fehlt.'],
    [{ name: '   ' }, 'Name fehlt.'],
    [{ name: 'ä'.repeat(60) + 'x' }, 'Name fehlt.'],
    [{}, 'Name fehlt.'],
    ['not json', 'Name fehlt.'],
    [[1, 2], 'Name fehlt.'],
    [{ name: 7 }, 'Name fehlt.'],
    [{ id: 'Standard', name: 'A' }, 'Ungültige Kennung.'],
    [{ id: 'a/b', name: 'A' }, 'Ungültige Kennung.'],
    [{ id: '../x', name: 'A' }, 'Ungültige Kennung.'],
    [{ id: 'a.b', name: 'A' }, 'Ungültige Kennung.'],
    [{ id: 'a'.repeat(41), name: 'A' }, 'Ungültige Kennung.'],
  ];
  for (const [body, message] of rejects) {
    const res = await json('POST', '/api/mandanten', body);
    assert.equal(res.status, 400, JSON.stringify(body));
    assert.deepEqual(res.body, { error: message }, JSON.stringify(body));
  }
  assert.deepEqual(tree(host.dataDir), before);
});

test('the list is sorted by name without regard to case and ignores foreign folders', async (t) => {
  const { json, company, mand } = await setup(t);
  company('c1', 'zeta');
  company('c2', 'Gamma');
  company('c3', 'beta');
  company('c4', '');
  mkdirSync(mand('Tmp'));
  mkdirSync(mand('a_b'));
  writeFileSync(mand('c5'), 'a file, not a folder');
  const res = await json('GET', '/api/mandanten');
  assert.equal(res.status, 200);
  assert.deepEqual(res.body.map((m) => m.name), ['beta', 'c4', 'Gamma', 'zeta']);
  assert.equal(res.body[0].saved, '0001-01-01T00:00:00Z');
  writeFileSync(mand('c3', 'daten.json'), '{}');
  const saved = (await json('GET', '/api/mandanten')).body[0].saved;
  assert.match(saved, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$/);
  assert.ok(Math.abs(Date.parse(saved) - Date.now()) < 60_000);
});

test('lists that cannot be read answer 500, never an empty list; missing folders list nothing', async (t) => {
  const { host, json, mand, trash } = await setup(t);
  assert.deepEqual((await json('GET', '/api/mandanten/papierkorb')).body, [], 'no trash yet');
  rmSync(mand(), { recursive: true });
  assert.deepEqual((await json('GET', '/api/mandanten')).body, []);
  for (const [dir, path] of [[mand(), '/api/mandanten'], [trash(), '/api/mandanten/papierkorb']]) {
    writeFileSync(dir, 'a file where the folder belongs');
    const res = await json('GET', path);
    assert.deepEqual({ status: res.status, body: res.body }, { status: 500, body: { error: 'Not a directory' } }, path);
  }
  assert.match(readFileSync(join(host.dataDir, 'quendra.log'), 'utf8'), new RegExp(`lesen ${mand()}: Not a directory\n`));
});

test('deleting moves the company into the trash, refuses later saves and can be restored', async (t) => {
  const { host, json, company, mand, trash } = await setup(t);
  company('standard', 'Meine Firma');
  assert.equal((await host.request('PUT', '/api/data', { body: envelope() })).status, 204);
  const del = await host.request('DELETE', '/api/mandanten?m=standard');
  assert.equal(del.status, 204);
  assert.equal(del.text, '');
  assert.equal(existsSync(mand('standard')), false);
  const [folder] = readdirSync(trash());
  assert.match(folder, /^standard_\d{8}-\d{6}$/);
  assert.equal(existsSync(trash(folder, 'daten.json')), true);

  const put = await json('PUT', '/api/data?m=standard', envelope());
  assert.equal(put.status, 410);
  assert.deepEqual(put.body, { error: 'Diese Firma wurde gelöscht.' });
  assert.equal(existsSync(mand('standard')), false, 'a refused save does not re-create the folder');

  const list = await json('GET', '/api/mandanten/papierkorb');
  assert.equal(list.body.length, 1);
  assert.equal(list.body[0].folder, folder);
  assert.equal(list.body[0].name, 'Meine Firma');
  const stamp = folder.slice(-15);
  assert.equal(list.body[0].deleted, `${stamp.slice(0, 4)}-${stamp.slice(4, 6)}-${stamp.slice(6, 8)}T${stamp.slice(9, 11)}:${stamp.slice(11, 13)}:${stamp.slice(13)}Z`);

  const restored = await json('POST', '/api/mandanten/papierkorb', { folder, action: 'restore' });
  assert.deepEqual(restored.body, { id: 'standard' });
  assert.equal(existsSync(mand('standard', 'daten.json')), true);
  assert.equal((await host.request('PUT', '/api/data', { body: envelope() })).status, 204, 'saves work again');
  assert.match(readFileSync(join(host.dataDir, 'quendra.log'), 'utf8'), /Firma standard in den Papierkorb verschoben\n.*Firma standard_\d{8}-\d{6} aus dem Papierkorb wiederhergestellt \(standard\)\n/);
});

test('deleting for good removes the folder and refuses later saves', async (t) => {
  const { host, json, company, mand, trash } = await setup(t);
  company('weg', 'Weg AG');
  assert.equal((await host.request('DELETE', '/api/mandanten?m=weg&endgueltig=1')).status, 204);
  assert.equal(existsSync(mand('weg')), false);
  assert.equal(existsSync(trash()), false);
  assert.equal((await json('PUT', '/api/data?m=weg', envelope())).status, 410);
  assert.match(readFileSync(join(host.dataDir, 'quendra.log'), 'utf8'), /\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d Firma weg endgültig gelöscht\n/);
});

test('delete answers every failure with its message and leaves the company in place', async (t) => {
  const { host, json, company, mand, trash } = await setup(t);
  company('da', 'Da AG');
  const key = await newWriteKey();
  company('fest', 'Fest AG');
  assert.equal((await host.request('PUT', '/api/data?m=fest', { body: envelope(key.pub), headers: await signedHeaders(key, 'PUT', '/api/data?m=fest', envelope(key.pub)) })).status, 204);
  const before = tree(host.dataDir);
  const rows = [
    ['/api/mandanten', 400, 'Ungültige Kennung.'],
    ['/api/mandanten?m=', 400, 'Ungültige Kennung.'],
    ['/api/mandanten?m=Da', 400, 'Ungültige Kennung.'],
    ['/api/mandanten?m=..', 400, 'Ungültige Kennung.'],
    ['/api/mandanten?m=nirgends', 404, 'Firma nicht gefunden.'],
    ['/api/mandanten?m=fest', 403, null],
    ['/api/mandanten?m=fest&endgueltig=1', 403, null],
  ];
  for (const [path, status, message] of rows) {
    const res = await json('DELETE', path);
    assert.equal(res.status, status, path);
    if (message) assert.deepEqual(res.body, { error: message }, path);
  }
  assert.deepEqual(tree(host.dataDir), before);

  // papierkorb/ cannot be created: a file stands in its place.
  writeFileSync(trash(), '');
  const blocked = await json('DELETE', '/api/mandanten?m=da');
  assert.equal(blocked.status, 500);
  assert.ok(blocked.body.error.length > 0);
  assert.equal(existsSync(mand('da', 'info.json')), true);
  assert.equal((await json('PUT', '/api/data?m=da', envelope())).status, 204, 'a failed delete leaves the company writable');
});

test('a failed move into the trash names the cause and keeps the company', async (t) => {
  const { host, json, company, mand, trash } = await setup(t);
  company('offen', 'Offen AG');
  // Occupy the trash names of the coming seconds so the rename cannot take them.
  const now = Date.now();
  for (let s = -1; s < 10; s++) {
    const d = new Date(now + s * 1000).toISOString();
    const stamp = `${d.slice(0, 4)}${d.slice(5, 7)}${d.slice(8, 10)}-${d.slice(11, 13)}${d.slice(14, 16)}${d.slice(17, 19)}`;
    mkdirSync(trash(`offen_${stamp}`, 'belegt'), { recursive: true });
  }
  const res = await json('DELETE', '/api/mandanten?m=offen');
  assert.equal(res.status, 500);
  assert.match(res.body.error, /^Die Firma konnte nicht gelöscht werden\. Ist eine Datei daraus noch geöffnet\? \(.+\)$/);
  assert.equal(existsSync(mand('offen', 'info.json')), true);
  assert.equal((await host.request('PUT', '/api/data?m=offen', { body: envelope() })).status, 204);
});

test('the trash lists newest first, restores under a new id when taken, and purges unpinned entries', async (t) => {
  const { host, json, company, mand, trash } = await setup(t);
  const entry = (name, info, pin) => {
    mkdirSync(trash(name, 'belege'), { recursive: true });
    if (info) writeFileSync(trash(name, 'info.json'), JSON.stringify({ name: info }));
    if (pin) writeFileSync(trash(name, 'writer.json'), JSON.stringify(pin));
  };
  entry('standard_20250101-120000', 'Alt AG');
  entry('b_20250301-080000');
  entry('c_99999999-999999', 'Kaputt');
  entry('d_20250201-000000', 'Geschützt', { x: 'eA', y: 'eQ' });
  mkdirSync(trash('kein-eintrag'));
  writeFileSync(trash('e_20250101-000000'), 'a file');
  company('standard', 'Jetzt AG');

  const list = await json('GET', '/api/mandanten/papierkorb');
  assert.deepEqual(list.body, [
    { folder: 'b_20250301-080000', name: 'b', deleted: '2025-03-01T08:00:00Z' },
    { folder: 'd_20250201-000000', name: 'Geschützt', deleted: '2025-02-01T00:00:00Z' },
    { folder: 'standard_20250101-120000', name: 'Alt AG', deleted: '2025-01-01T12:00:00Z' },
    { folder: 'c_99999999-999999', name: 'Kaputt', deleted: '0001-01-01T00:00:00Z' },
  ]);

  const restored = await json('POST', '/api/mandanten/papierkorb', { folder: 'standard_20250101-120000', action: 'restore' });
  assert.equal(restored.status, 200);
  assert.match(restored.body.id, /^m[0-9a-f]{12}$/);
  assert.equal(readFileSync(mand(restored.body.id, 'info.json'), 'utf8'), '{"name":"Alt AG"}');
  assert.equal(readFileSync(mand('standard', 'info.json'), 'utf8'), '{"name":"Jetzt AG"}');

  const pinned = await json('POST', '/api/mandanten/papierkorb', { folder: 'd_20250201-000000', action: 'purge' });
  assert.equal(pinned.status, 403);
  assert.deepEqual(pinned.body, { error: PINNED_PURGE });
  assert.equal(existsSync(trash('d_20250201-000000', 'writer.json')), true);

  const purged = await host.request('POST', '/api/mandanten/papierkorb', { body: JSON.stringify({ folder: 'b_20250301-080000', action: 'purge' }) });
  assert.equal(purged.status, 204);
  assert.equal(purged.text, '');
  assert.equal(existsSync(trash('b_20250301-080000')), false);
  assert.match(readFileSync(join(host.dataDir, 'quendra.log'), 'utf8'), /Firma b_20250301-080000 endgültig gelöscht\n/);
});

test('trash requests with bad entries or actions get their messages and change nothing', async (t) => {
  const { host, json, trash } = await setup(t);
  mkdirSync(trash('x_20250101-000000'), { recursive: true });
  mkdirSync(join(host.dataDir, 'mandanten', 'x'), { recursive: true });
  const before = tree(host.dataDir);
  const rows = [
    [{ folder: '../mandanten/x', action: 'purge' }, 400, 'Ungültiger Eintrag.'],
    [{ folder: '../../x_20250101-000000', action: 'purge' }, 400, 'Ungültiger Eintrag.'],
    [{ folder: 'x_20250101-000000/..', action: 'purge' }, 400, 'Ungültiger Eintrag.'],
    [{ folder: 'X_20250101-000000', action: 'restore' }, 400, 'Ungültiger Eintrag.'],
    [{ folder: 'x_2025010-000000', action: 'restore' }, 400, 'Ungültiger Eintrag.'],
    [{ action: 'restore' }, 400, 'Ungültiger Eintrag.'],
    ['kaputt', 400, 'Ungültiger Eintrag.'],
    [{ folder: 'y_20250101-000000', action: 'restore' }, 404, 'Eintrag nicht gefunden.'],
    [{ folder: 'x_20250101-000000', action: 'leeren' }, 400, 'Unbekannte Aktion.'],
    [{ folder: 'x_20250101-000000' }, 400, 'Unbekannte Aktion.'],
  ];
  for (const [body, status, message] of rows) {
    const res = await json('POST', '/api/mandanten/papierkorb', body);
    assert.equal(res.status, status, JSON.stringify(body));
    assert.deepEqual(res.body, { error: message }, JSON.stringify(body));
  }
  assert.deepEqual(tree(host.dataDir), before);
  for (const [method, path] of [['PUT', '/api/mandanten'], ['PATCH', '/api/mandanten'], ['DELETE', '/api/mandanten/papierkorb'], ['PUT', '/api/mandanten/papierkorb']]) {
    const res = await host.request(method, path, { body: '' });
    assert.equal(res.status, 405, `${method} ${path}`);
    assert.equal(res.text, '');
  }
});

test('a removal for good that fails answers the system error and keeps the company writable', async (t) => {
  const { host, json, company, mand, trash } = await setup(t);
  company('zaeh', 'Zäh AG');
  mkdirSync(trash('zaeh_20250101-000000', 'belege'), { recursive: true });
  // An immutable file cannot be removed, not even by root.
  const stuck = [mand('zaeh', 'belege', 'beleg1'), trash('zaeh_20250101-000000', 'belege', 'beleg1')];
  for (const f of stuck) writeFileSync(f, 'x');
  try {
    execFileSync('chattr', ['+i', ...stuck]);
  } catch {
    t.skip('chattr is not available on this file system');
    return;
  }
  try {
    const del = await json('DELETE', '/api/mandanten?m=zaeh&endgueltig=1');
    assert.equal(del.status, 500);
    assert.match(del.body.error, /not permitted/i);
    assert.equal(existsSync(mand('zaeh')), true);
    assert.equal((await host.request('PUT', '/api/data?m=zaeh', { body: envelope() })).status, 204, 'not counted as deleted');
    const purge = await json('POST', '/api/mandanten/papierkorb', { folder: 'zaeh_20250101-000000', action: 'purge' });
    assert.equal(purge.status, 500);
    assert.match(purge.body.error, /not permitted/i);
    assert.equal(existsSync(trash('zaeh_20250101-000000', 'belege', 'beleg1')), true);
  } finally {
    execFileSync('chattr', ['-i', ...stuck]);
  }
});
