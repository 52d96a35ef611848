// Browser mode in real Chromium: the page is served by a plain static server on loopback, so the
// host's "api/info" does not answer and everything lives in localStorage and IndexedDB.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, normalize } from 'node:path';
import { scriptsUpTo, WEB } from '../web/harness.mjs';
import { launch } from './browser.mjs';

const PAGE = '<!doctype html><meta charset="utf-8"><div id="toast"></div>'
  + scriptsUpTo('js/auth.js').map((f) => `<script src="${f}"></script>`).join('');
const SECRETS = { company: 'Bäckerei Sonnenschein GmbH', booking: 'Mehllieferung Grossmühle Juli', person: 'Verena Zimmerli' };

let server;
let base;
let chromium;
let browser;
const requests = [];

before(async () => {
  server = createServer(async (req, res) => {
    requests.push({ method: req.method, url: req.url });
    const path = new URL(req.url, 'http://x').pathname;
    if (path === '/test.html') return res.writeHead(200, { 'Content-Type': 'text/html' }).end(PAGE);
    const file = normalize(join(WEB, path));
    if (!file.startsWith(WEB) || !/\.js$/.test(file)) return res.writeHead(404).end();
    try {
      res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(await readFile(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}/`;
  chromium = await launch();
  browser = chromium.ctx;
});

after(async () => {
  await chromium?.close();
  server?.close();
});

test('browser mode keeps companies, trash and receipts in the browser, all encrypted', async () => {
  const page = await browser.newPage();
  const bodies = [];
  page.on('request', (r) => { if (r.postData()) bodies.push(r.postData()); });
  await page.goto(base + 'test.html');

  const first = await page.evaluate(async (sec) => {
    Store.init();
    await Store.probe();
    const id = await Store.createMand(sec.company);
    Store.m = id;
    const dk = await Vault.newKey();
    Auth.key = dk;
    Auth.user = { id: 'u1', name: sec.person, login: 'vz', role: 'owner', active: true };
    Auth.keys = [Object.assign({ uid: 'u1', login: 'vz' }, await Vault.entry('Sonnenschein-2025!', dk))];
    const w = await Vault.newWriter();
    Object.assign(Auth, { ws: w.ws, wk: w.wk, sign: w.sign });
    await Vault.grantW(Auth.keys[0], w.wk);
    Store.attach(storeSession);
    S = { settings: { name: sec.company, user: sec.person }, users: [Auth.user],
      entries: [{ id: 'e1', text: sec.booking, lines: [{ s: '4200', h: '1020', a: 812.4 }] }], log: [] };
    await Store.flush();
    await Store.putFile('beleg0001', new Uint8Array([9, 8, 7, 0, 255]));
    return { id, server: Store.server, keys: Object.keys(localStorage).sort() };
  }, SECRETS);
  assert.equal(first.server, false);
  assert.equal(first.id, 'standard');
  assert.deepEqual(first.keys, ['qd_mandanten', 'quendra_v1']);

  // A second company, then the first one into the trash and a new "standard" in its place.
  const moved = await page.evaluate(async () => {
    const second = await Store.createMand('Filiale Bern');
    Store.m = second;
    await Store.flush();
    await Store.deleteMand('standard');
    const trashFolder = (await Store.trash())[0].folder;
    const filesInTrash = await new Promise((resolve) => {
      indexedDB.open('quendra_belege', 1).onsuccess = (ev) => {
        const req = ev.target.result.transaction('f').objectStore('f').getAllKeys();
        req.onsuccess = () => resolve(req.result);
      };
    });
    await Store.deleteMand(second);
    const fresh = await Store.createMand('Neue Firma');
    Store.m = fresh;
    await Store.flush();
    const trash = await Store.trash();
    const restored = await Store.trashAct(trash.find((t) => t.folder.startsWith('standard_')).folder, 'restore');
    return { second, fresh, restored, trashFolder, filesInTrash, list: await Store.mandanten(), keys: Object.keys(localStorage).sort(), trash: await Store.trash() };
  });
  assert.match(moved.second, /^m[a-z0-9]+$/);
  assert.equal(moved.fresh, 'standard');
  assert.match(moved.restored, /^m[a-z0-9]+$/);
  assert.deepEqual(moved.list.map((c) => c.name), ['Neue Firma', SECRETS.company]);
  assert.deepEqual(moved.keys, ['qd_mandanten', 'qd_trash', 'quendra_v1', `quendra_v1_${moved.restored}`].sort());
  assert.equal(moved.trash.length, 1);
  assert.deepEqual(Object.keys(moved.trash[0]), ['folder', 'name', 'deleted']);

  // The receipt bytes lie in IndexedDB, exactly as given, and moved with their company: into
  // the trash under the folder name and back under the restored id.
  assert.deepEqual(moved.filesInTrash, [moved.trashFolder + '/beleg0001']);
  const stored = await page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('quendra_belege', 1);
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const f = open.result.transaction('f').objectStore('f');
      const keys = f.getAllKeys();
      const all = f.getAll();
      all.onsuccess = () => resolve({ keys: keys.result, values: all.result.map((v) => Array.from(v)) });
    };
  }));
  assert.deepEqual(stored, { keys: [`${moved.restored}/beleg0001`], values: [[9, 8, 7, 0, 255]] });

  // A reload forgets every key; the restored company opens again with the password.
  await page.reload();
  const reopened = await page.evaluate(async (restored) => {
    Store.init();
    await Store.probe();
    Store.m = restored;
    const env = await Store.load();
    const { doc } = await Vault.unlock(env, 'VZ', 'Sonnenschein-2025!');
    const bytes = Array.from(await Store.getFile('beleg0001'));
    Store.m = 'standard';
    const notHere = await Store.getFile('beleg0001').catch((e) => e.message);
    Store.m = restored;
    const again = await Store.putFile('beleg0001', new Uint8Array([1])).then(() => 'stored', (e) => e.message);
    const kept = Array.from(await Store.getFile('beleg0001'));
    await Store.delFile('beleg0001');
    const gone = await Store.getFile('beleg0001').catch((e) => e.message);
    return { doc, bytes, notHere, again, kept, gone, dump: JSON.stringify({ ...localStorage }) };
  }, moved.restored);
  assert.equal(reopened.doc.entries[0].text, SECRETS.booking);
  assert.deepEqual(reopened.bytes, [9, 8, 7, 0, 255]);
  assert.equal(reopened.notHere, 'Beleg nicht gefunden', 'the new "standard" does not see the old receipts');
  assert.deepEqual([reopened.again, reopened.kept], ['Beleg existiert bereits und wird nicht überschrieben.', [9, 8, 7, 0, 255]],
    'a stored receipt is never overwritten');
  assert.equal(reopened.gone, 'Beleg nicht gefunden');

  for (const [what, text] of Object.entries(SECRETS)) {
    if (what === 'company') continue; // the company list shows names by design
    assert.equal(reopened.dump.includes(text), false, `${what} readable in localStorage`);
  }
  const envelopes = JSON.parse(reopened.dump);
  for (const key of Object.keys(envelopes).filter((k) => k.startsWith('quendra_v1'))) {
    for (const text of Object.values(SECRETS)) assert.equal(envelopes[key].includes(text), false, `${text} in ${key}`);
  }

  // Purging a trashed company takes its receipts with it; a final delete does as well.
  const left = await page.evaluate(async (restored) => {
    Store.m = restored;
    await Store.putFile('beleg0002', new Uint8Array([1]));
    await Store.deleteMand(restored);
    await Store.trashAct((await Store.trash())[0].folder, 'purge');
    Store.m = 'standard';
    await Store.putFile('beleg0003', new Uint8Array([2]));
    await Store.deleteMand('standard', true);
    return new Promise((resolve) => {
      indexedDB.open('quendra_belege', 1).onsuccess = (ev) => {
        const req = ev.target.result.transaction('f').objectStore('f').count();
        req.onsuccess = () => resolve({ files: req.result, companies: localStorage.getItem('qd_mandanten') });
      };
    });
  }, moved.restored);
  assert.deepEqual(left, { files: 0, companies: '[]' });
  assert.deepEqual(bodies, [], 'browser mode sends no data anywhere');
  assert.deepEqual([...new Set(requests.map((r) => r.method))], ['GET']);
  await page.close();
});
