// Server mode against a real host: the page's scripts run in Node with Node's fetch and WebCrypto,
// their relative "api/" calls resolved against the host's address as in the application window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost } from '../support/host.mjs';
import { loadScripts, scriptsUpTo } from './harness.mjs';

const json = (x) => JSON.parse(JSON.stringify(x));
/** A request body as the text it carries; signed requests send the bytes they signed. */
const bodyText = (body) => (body == null || typeof body === 'string' ? String(body) : new TextDecoder().decode(body));
const SECRETS = { company: 'Treuhand Alpenblick AG', booking: 'Honorar Jahresabschluss Gerber', person: 'Ursina Caflisch' };
const PASSWORD = 'Alpenblick-Passwort-7';
const REFUSAL = 'Keine Schreibberechtigung: Diese Änderung ist nicht mit dem Schreibschlüssel der Firma signiert. Benutzer mit der Rolle «Nur lesen» können nichts ändern.';

let host;
before(async () => { host = await startHost(); });
after(async () => { await host?.stop(); });

/** A fresh page on the host: its scripts, with every request recorded. */
async function page() {
  const base = `http://${host.addr}/`;
  const requests = [];
  const fetch = (url, init = {}) => {
    requests.push({ url: String(url), method: init.method, headers: { ...init.headers }, body: init.body });
    return globalThis.fetch(new URL(url, base), init);
  };
  const ctx = loadScripts(scriptsUpTo('js/auth.js'), {
    fetch,
    location: { href: `${base}?t=${host.token}`, protocol: 'http:', search: `?t=${host.token}`, hash: '', pathname: '/' },
  });
  ctx.requests = requests;
  ctx.el('toast');
  ctx.run('Store.init()');
  await ctx.run('Store.probe()');
  ctx.puts = () => requests.filter((r) => r.method === 'PUT' && r.url.startsWith('api/data'));
  return ctx;
}

const folder = (id) => join(host.dataDir, 'mandanten', id);
const pin = (id) => JSON.parse(readFileSync(join(folder(id), 'writer.json'), 'utf8'));
const sealLines = (id) => readFileSync(join(folder(id), 'protokoll-siegel.log'), 'utf8').trim().split('\n');
const hashOf = (c) => c.repeat(64);

// Setup as the sign-in screens do it: owner entry, read-only entry without the write key, writer.
async function setup(ctx) {
  const id = await ctx.run('Store.createMand')(SECRETS.company);
  ctx.run(`Store.m = '${id}'`);
  ctx.run('(d) => { S = d; }')({
    settings: { name: SECRETS.company, user: SECRETS.person },
    users: [{ id: 'u1', name: SECRETS.person, login: 'ursina', role: 'owner', active: true },
      { id: 'u2', name: 'Revisor Keller', login: 'keller', role: 'ro', active: true }],
    entries: [{ id: 'e1', no: 1, text: SECRETS.booking, lines: [{ s: '1100', h: '3400', a: 5400 }] }],
    log: [{ a: 'Buchung erfasst', h: hashOf('c') }, { a: 'Anmeldung', h: hashOf('b') }, { a: 'Ersteinrichtung', h: hashOf('a') }],
    n: 0,
  });
  await ctx.run(`(async (pw) => {
    Auth.key = await Vault.newKey();
    Auth.user = S.users[0];
    Auth.keys = [Object.assign({ uid: 'u1', login: 'ursina' }, await Vault.entry(pw, Auth.key)),
      Object.assign({ uid: 'u2', login: 'keller' }, await Vault.entry(pw, Auth.key))];
    const w = await Vault.newWriter();
    Object.assign(Auth, { ws: w.ws, wk: w.wk, sign: w.sign });
    await Vault.grantW(Auth.keys[0], w.wk);
    Store.attach(storeSession);
  })`)(PASSWORD);
  return id;
}

test('the first signed save pins the key, the audit head is sealed, a key replacement re-pins', async () => {
  const ctx = await page();
  assert.equal(ctx.run('Store.server'), true);
  assert.equal(ctx.run('Store.dir'), host.dataDir);
  const id = await setup(ctx);
  assert.match(id, /^m[0-9a-f]{12}$/);

  await ctx.run('Store.flush()');
  assert.equal(ctx.document.getElementById('toast').textContent, '');
  const first = ctx.run('Auth.ws.pub');
  assert.deepEqual(pin(id), { x: first.x, y: first.y });
  assert.equal(ctx.puts()[0].headers['X-QD-Head'], '3 ' + hashOf('c'));
  assert.match(sealLines(id)[0], new RegExp(`^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ 3 ${hashOf('c')}$`));
  assert.deepEqual(json(await ctx.run('Store.seals()')).map((s) => [s.n, s.h]), [[3, hashOf('c')]]);

  // A new write key: the save is signed with the old one and carries the new public key.
  const oldSigner = ctx.run('Auth.sign');
  await ctx.run('(async () => { Auth.signOld = Auth.sign; const w = await Vault.newWriter(); Object.assign(Auth, { ws: w.ws, wk: w.wk, sign: w.sign }); })()');
  await ctx.run('Store.flush()');
  const second = ctx.run('Auth.ws.pub');
  assert.deepEqual(pin(id), { x: second.x, y: second.y });
  assert.equal(ctx.run('Auth.signOld'), null, 'the old signer is dropped after the first write');

  // The replaced key no longer writes; the host's refusal reaches the user unchanged.
  ctx.run('(k) => { Auth.sign = k; console.error = () => {}; }')(oldSigner);
  await ctx.run('Store.flush()');
  assert.equal(ctx.document.getElementById('toast').textContent, REFUSAL);
  assert.deepEqual(pin(id), { x: second.x, y: second.y });

  // The stored envelope opens with the password and holds what was saved.
  const stored = JSON.parse(readFileSync(join(folder(id), 'daten.json'), 'utf8'));
  const { doc } = await ctx.run('Vault.unlock')(stored, 'ursina', PASSWORD);
  assert.equal(doc.entries[0].text, SECRETS.booking);
});

test('ten changes during one running write cause exactly one further write carrying all ten', async () => {
  const ctx = await page();
  const id = await setup(ctx);
  await ctx.run('Store.flush()');
  ctx.requests.length = 0;
  const running = ctx.run('Store.flush()');
  for (let i = 1; i <= 10; i++) ctx.run(`S.n = ${i}; S.entries.push({ id: 'x${i}' }); Store.save()`);
  await running;
  assert.equal(ctx.puts().length, 2);
  const stored = JSON.parse(readFileSync(join(folder(id), 'daten.json'), 'utf8'));
  const doc = await ctx.run('Vault.decrypt')(stored, ctx.run('Auth.key'));
  assert.equal(doc.n, 10);
  assert.equal(doc.entries.length, 11);
});

test('a read-only session opens the books and writes nothing', async () => {
  const owner = await page();
  const id = await setup(owner);
  await owner.run('Store.flush()');
  const before = readFileSync(join(folder(id), 'daten.json'), 'utf8');

  const ro = await page();
  ro.run(`Store.m = '${id}'`);
  const env = await ro.run('Store.load()');
  await ro.run(`(async (env, pw) => {
    const { key, entry, doc } = await Vault.unlock(env, 'keller', pw);
    S = doc;
    Object.assign(Auth, { key, keys: env.keys, rec: env.rec, user: doc.users[1], vault: env, ws: env.ws || null });
    Auth.wk = await Vault.openW(entry);
    Auth.sign = await Vault.openSigner(Auth.ws, Auth.wk);
    Store.attach(storeSession);
  })`)(env, PASSWORD);
  assert.equal(ro.run('Auth.sign'), undefined, 'no signer for the role "ro"');
  ro.run("S.settings.name = 'Geändert'; Store.save()");
  await ro.run('Store.flush()');
  assert.equal(ro.puts().length, 0);
  assert.equal(ro.document.getElementById('toast').textContent, '');
  assert.equal(readFileSync(join(folder(id), 'daten.json'), 'utf8'), before);
});

test('rename, trash and restore go through the host, signed where the host asks for it', async () => {
  const ctx = await page();
  const id = await setup(ctx);
  await ctx.run('Store.flush()');
  await ctx.run("Store.rename('Treuhand Alpenblick Chur AG')");
  assert.equal(json(await ctx.run('Store.mandanten()')).find((c) => c.id === id).name, 'Treuhand Alpenblick Chur AG');
  await ctx.run(`Store.deleteMand('${id}')`);
  assert.equal(existsSync(folder(id)), false);
  const item = json(await ctx.run('Store.trash()')).find((t) => t.folder.startsWith(id + '_'));
  assert.equal(item.name, 'Treuhand Alpenblick Chur AG');
  assert.equal(await ctx.run('Store.trashAct')(item.folder, 'restore'), id);
  assert.ok(existsSync(join(folder(id), 'daten.json')));
  assert.deepEqual(pin(id), { x: ctx.run('Auth.ws.pub.x'), y: ctx.run('Auth.ws.pub.y') }, 'the pin came back with the folder');
  await assert.rejects(ctx.run('Store.trashAct')(item.folder, 'restore'), { message: 'Eintrag nicht gefunden.' });
  await assert.rejects(ctx.run(`Store.deleteMand('${id}x', true)`), { message: 'Firma nicht gefunden.' });
});

// The receipt file store may be missing from a host build; the path check tells.
async function hasReceiptStore() {
  const res = await host.request('PUT', '/api/files/Standard/x', { body: '' });
  return res.status === 400;
}

test('receipt files are stored signed, never overwritten, and deleted signed', async (t) => {
  if (!(await hasReceiptStore())) return t.skip('this host has no receipt file store');
  const ctx = await page();
  await setup(ctx);
  await ctx.run('Store.flush()');
  const bytes = new Uint8Array([0, 1, 2, 250, 251, 252]);
  await ctx.run('Store.putFile')('Beleg2025x01', bytes);
  assert.deepEqual([...await ctx.run("Store.getFile('Beleg2025x01')")], [...bytes]);
  await assert.rejects(ctx.run('Store.putFile')('Beleg2025x01', new Uint8Array([1])), { message: 'Beleg existiert bereits und wird nicht überschrieben.' });
  assert.deepEqual([...await ctx.run("Store.getFile('Beleg2025x01')")], [...bytes]);
  await ctx.run("Store.delFile('Beleg2025x01')");
  await assert.rejects(ctx.run("Store.getFile('Beleg2025x01')"), { message: 'Beleg nicht gefunden' });
  const signed = ctx.requests.filter((r) => r.url.startsWith('api/files/') && r.method !== 'GET');
  assert.ok(signed.every((r) => r.headers['X-QD-Sig']), 'uploads and deletions are signed');
});

test('nothing readable leaves the page: request bodies and the stored envelope hold no plain text', async () => {
  const ctx = await page();
  const id = await setup(ctx);
  await ctx.run('Store.flush()');
  ctx.run("S.entries.push({ id: 'e2', text: 'Zweite Buchung ' + S.entries[0].text }); Store.save()");
  await ctx.run('Store.flush()');
  const stored = readFileSync(join(folder(id), 'daten.json'), 'utf8');
  // The company list carries the company's name by design (creation body, info.json); every
  // write of data carries only the envelope.
  const writes = ctx.requests.filter((r) => r.method === 'PUT' || (r.method === 'POST' && !r.url.endsWith('mandanten')));
  assert.ok(writes.length >= 2);
  for (const text of Object.values(SECRETS)) {
    assert.equal(stored.includes(text), false, `${text} in daten.json`);
    for (const w of writes) assert.equal(bodyText(w.body).includes(text), false, `${text} in ${w.method} ${w.url}`);
  }
  assert.deepEqual(Object.keys(JSON.parse(stored)), ['quendra', 'app', 'saved', 'keys', 'rec', 'iv', 'ct', 'ws']);
});
