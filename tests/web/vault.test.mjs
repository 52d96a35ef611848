// The vault: envelopes written by earlier versions still open, and every way of opening with the
// wrong secret or damaged data fails with the sign-in message and hands out nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { webcrypto } from 'node:crypto';
import { loadScripts, scriptsUpTo } from './harness.mjs';

const FIX = new URL('./fixtures/', import.meta.url);
const fixtureText = readFileSync(new URL('vault-v3.envelope.json', FIX), 'utf8');
const secrets = JSON.parse(readFileSync(new URL('vault-v3.secrets.json', FIX), 'utf8'));
const WRONG_LOGIN = 'Benutzername oder Passwort falsch.';
const WRONG_CODE = 'Wiederherstellungsschlüssel ist falsch.';

function app() {
  const ctx = loadScripts(scriptsUpTo('js/auth.js'));
  ctx.setDoc = ctx.run('(d) => { S = JSON.parse(JSON.stringify(d)); }');
  return ctx;
}

const fixture = () => JSON.parse(fixtureText);
const json = (x) => JSON.parse(JSON.stringify(x));

// Builds a company the way setup does: owner entry, recovery entry, write key held by both.
async function company(ctx, doc, { login = 'anna', password = 'Ein-langes-Passwort', code } = {}) {
  ctx.setDoc(doc);
  return ctx.run(`(async (login, password, code) => {
    const dk = await Vault.newKey();
    Auth.key = dk;
    Auth.keys = [Object.assign({ uid: 'u1', login }, await Vault.entry(password, dk))];
    Auth.rec = await Vault.entry(code || recCode(), dk);
    const w = await Vault.newWriter();
    Auth.ws = w.ws;
    await Vault.grantW(Auth.keys[0], w.wk);
    await Vault.grantW(Auth.rec, w.wk);
    return JSON.parse(await Vault.seal());
  })`)(login, password, code);
}

// The envelope reduced to what must not change: field names and order, constants, and the
// length and encoding of every binary field.
function shape(v) {
  if (Array.isArray(v)) return v.map(shape);
  if (v && typeof v === 'object') return Object.entries(v).map(([k, x]) => [k, shape(x)]);
  if (typeof v !== 'string') return v;
  if (/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(v)) return 'iso-time';
  if (/^[A-Za-z0-9_-]{43}$/.test(v)) return 'b64url-32';
  if (v.length % 4 === 0 && /^[A-Za-z0-9+/]+={0,2}$/.test(v) && v.length >= 16) return `b64-${atob(v).length}`;
  return v;
}

test('the committed format-3 envelope opens with its password and its recovery code', async () => {
  const ctx = app();
  const env = fixture();
  const byPw = await ctx.run('Vault.unlock')(env, ' ANNA ', secrets.password);
  assert.deepEqual(json(byPw.doc), secrets.doc);

  const wk = await ctx.run('Vault.openW')(byPw.entry);
  const sign = await ctx.run('Vault.openSigner')(env.ws, wk);
  assert.ok(sign, 'owner holds the write key');
  const msg = new TextEncoder().encode('PUT\n/api/data?m=standard\n1\nx');
  const sig = await webcrypto.subtle.sign({ name: 'ECDSA', hash: 'SHA-256' }, sign, msg);
  const pub = await webcrypto.subtle.importKey('jwk', env.ws.pub, { name: 'ECDSA', namedCurve: 'P-256' }, false, ['verify']);
  assert.ok(await webcrypto.subtle.verify({ name: 'ECDSA', hash: 'SHA-256' }, pub, sig, msg), 'signer matches ws.pub');

  const typed = secrets.code.toLowerCase().replaceAll('-', ' ');
  const byCode = await ctx.run('Vault.recover')(env, typed);
  assert.deepEqual(json(byCode.doc), secrets.doc);
  assert.ok(await ctx.run('Vault.openW')(byCode.entry), 'recovery entry holds the write-wrap key');
});

test('sealing today writes exactly the format of the committed envelope', async () => {
  const ctx = app();
  const fresh = await company(ctx, secrets.doc, { login: secrets.login, password: secrets.password, code: secrets.code });
  assert.deepEqual(shape(json(fresh)), shape(fixture()));
  assert.deepEqual(json(Object.keys(fresh.ws.pub)), ['kty', 'crv', 'x', 'y']);
  assert.equal(fresh.keys[0].priv.iter, 600000);
});

test('wrong secrets, damaged data and foreign entries fail with the sign-in message and yield nothing', async () => {
  const ctx = app();
  const foreign = await company(app(), { settings: { name: 'Andere AG' } }, { password: secrets.password });
  const flip = (b64text, at) => {
    const u = Uint8Array.from(atob(b64text), (c) => c.charCodeAt(0));
    u[at] ^= 1;
    return btoa(String.fromCharCode(...u));
  };
  const cases = [
    ['wrong password', (e) => e, 'anna', 'Falsches-Passwort-1', WRONG_LOGIN],
    ['unknown login', (e) => e, 'berta', secrets.password, WRONG_LOGIN],
    ['flipped ciphertext bit', (e) => { e.ct = flip(e.ct, 20); return e; }, 'anna', secrets.password, WRONG_LOGIN],
    ['flipped tag bit', (e) => { e.ct = flip(e.ct, atob(e.ct).length - 1); return e; }, 'anna', secrets.password, WRONG_LOGIN],
    ['flipped wrapped data key', (e) => { e.keys[0].dk.w = flip(e.keys[0].dk.w, 3); return e; }, 'anna', secrets.password, WRONG_LOGIN],
    ['flipped private key', (e) => { e.keys[0].priv.w = flip(e.keys[0].priv.w, 7); return e; }, 'anna', secrets.password, WRONG_LOGIN],
    ['entry of another company', (e) => { e.keys = foreign.keys; return e; }, 'anna', secrets.password, WRONG_LOGIN],
    ['wrong recovery code', (e) => e, null, 'ABCD-EFGH-JKLM-NPQR-STUV-WXYZ', WRONG_CODE],
    ['recovery code with O for 0', (e) => e, null, secrets.code.replace(/[2-9]/, 'O'), WRONG_CODE],
    ['recovery entry of another company', (e) => { e.rec = foreign.rec; return e; }, null, secrets.code, WRONG_CODE],
    ['no recovery entry', (e) => { e.rec = null; return e; }, null, secrets.code, WRONG_CODE],
    ['format 1 envelope', (e) => { e.quendra = 1; return e; }, 'anna', secrets.password, 'Für diese Firma sind keine Daten vorhanden.'],
  ];
  for (const [name, damage, login, secret, message] of cases) {
    const env = damage(fixture());
    const opening = login ? ctx.run('Vault.unlock')(env, login, secret) : ctx.run('Vault.recover')(env, secret);
    await assert.rejects(opening, (e) => e.message === message, name);
    assert.equal(ctx.run('Vault.priv'), null, `${name}: no private key kept`);
  }
});

test('a sealed document decrypts to an equal document, and every seal uses a fresh nonce', async () => {
  const ctx = app();
  const doc = { v: 1, settings: { name: 'Café Zürich GmbH' }, entries: [{ text: 'Über 1’000 Fr. 😀', a: 1000.05 }], log: [] };
  const env1 = await company(ctx, doc);
  const env2 = JSON.parse(await ctx.run('Vault.seal()'));
  assert.notEqual(env1.iv, env2.iv);
  assert.notEqual(env1.ct, env2.ct);
  assert.equal(atob(env1.iv).length, 12);
  const key = ctx.run('Auth.key');
  assert.deepEqual(json(await ctx.run('Vault.decrypt')(env2, key)), doc);

  ctx.run('Auth.ws = null');
  const bare = JSON.parse(await ctx.run('Vault.seal()'));
  assert.equal('ws' in bare, false, 'no write key, no ws');
  assert.deepEqual(json(Object.keys(bare)), ['quendra', 'app', 'saved', 'keys', 'rec', 'iv', 'ct']);
});

test('a format-2 entry of an older version opens with its password', async () => {
  const ctx = app();
  const s = webcrypto.subtle;
  const dk = await s.generateKey({ name: 'AES-GCM', length: 256 }, true, ['encrypt', 'decrypt']);
  const salt = webcrypto.getRandomValues(new Uint8Array(16));
  const iv = webcrypto.getRandomValues(new Uint8Array(12));
  const base = await s.importKey('raw', new TextEncoder().encode('Altes-Passwort-2019'), 'PBKDF2', false, ['deriveKey']);
  const kek = await s.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations: 100000 }, base,
    { name: 'AES-GCM', length: 256 }, false, ['wrapKey']);
  const w = new Uint8Array(await s.wrapKey('raw', dk, kek, { name: 'AES-GCM', iv }));
  const b = (u) => Buffer.from(u).toString('base64');
  const docIv = webcrypto.getRandomValues(new Uint8Array(12));
  const ct = await s.encrypt({ name: 'AES-GCM', iv: docIv }, dk, new TextEncoder().encode('{"settings":{"name":"Alt AG"}}'));
  const env = {
    quendra: 2, app: 'QUENDRA', saved: '2019-05-01T10:00:00.000Z',
    keys: [{ uid: 'u1', login: 'alt', salt: b(salt), iter: 100000, iv: b(iv), w: b(w) }],
    rec: null, iv: b(docIv), ct: b(new Uint8Array(ct)),
  };
  const { doc, key } = await ctx.run('Vault.unlock')(env, 'alt', 'Altes-Passwort-2019');
  assert.deepEqual(json(doc), { settings: { name: 'Alt AG' } });
  assert.ok(key);
  await assert.rejects(ctx.run('Vault.unlock')(env, 'alt', 'Altes-Passwort-2018'), { message: WRONG_LOGIN });
});

test('a renewed data key granted to an entry opens with the old password', async () => {
  const ctx = app();
  const env = fixture();
  const fresh = await ctx.run(`(async (entry) => {
    const dk = await Vault.newKey();
    await Vault.grant(entry, dk);
    Auth.key = dk;
    S = { renewed: true };
    return { entry, sealed: await Vault.seal() };
  })`)(env.keys[0]);
  const sealed = JSON.parse(fresh.sealed);
  sealed.keys = [fresh.entry];
  const { doc } = await ctx.run('Vault.unlock')(sealed, 'anna', secrets.password);
  assert.deepEqual(json(doc), { renewed: true });
});

test('the write-wrap key and signer give nothing when they cannot be opened', async () => {
  const ctx = app();
  const env = fixture();
  const openW = ctx.run('Vault.openW');
  const openSigner = ctx.run('Vault.openSigner');
  assert.equal(await openW(env.keys[0]), undefined, 'no private key held yet');
  const { entry } = await ctx.run('Vault.unlock')(env, 'anna', secrets.password);
  const wk = await openW(entry);
  assert.ok(wk);
  assert.equal(await openW({ ...entry, wk: undefined }), undefined, 'entry without wk');
  assert.equal(await openW({ ...entry, wk: { ...entry.wk, w: entry.dk.w.replace(/^./, (c) => (c === 'A' ? 'B' : 'A')) } }), undefined, 'damaged wk');
  assert.equal(await openW({ ...entry, weph: env.rec.weph }), undefined, 'foreign ephemeral key');
  assert.equal(await openSigner(env.ws, undefined), undefined);
  assert.equal(await openSigner(null, wk), undefined);
  assert.equal(await openSigner({ ...env.ws, iv: env.keys[0].dk.iv }, wk), undefined, 'wrong nonce');
  const other = await ctx.run('Vault.newKey()');
  assert.equal(await openSigner(env.ws, other), undefined, 'wrong write-wrap key');
  assert.ok(await openSigner(env.ws, wk));
});

test('recovery codes: 29 characters of the alphabet, typed forms normalised', () => {
  const ctx = app();
  const codes = Array.from({ length: 200 }, () => ctx.run('recCode()'));
  for (const c of codes) assert.match(c, /^([A-HJ-NP-Z2-9]{4}-){5}[A-HJ-NP-Z2-9]{4}$/);
  assert.equal(new Set(codes).size, codes.length);
  const normRc = ctx.run('normRc');
  const table = [
    ['abcd efgh-ijkl', 'ABCD-EFGH-IJKL'],
    ['ABCDEFGHJKLMNPQRSTUVWXYZ', 'ABCD-EFGH-JKLM-NPQR-STUV-WXYZ'],
    [' abcd-efgh-jklm-npqr-stuv-wxyz\n', 'ABCD-EFGH-JKLM-NPQR-STUV-WXYZ'],
    ['O0I1-2345', 'O0I1-2345'],
    ['abc', 'ABC'],
    ['', ''],
  ];
  for (const [typed, want] of table) assert.equal(normRc(typed), want, typed);
});

test('Auth.role is owner until a user is signed in', () => {
  const ctx = app();
  assert.equal(ctx.run('Auth.role()'), 'owner');
  ctx.run("Auth.user = { role: 'ro' }");
  assert.equal(ctx.run('Auth.role()'), 'ro');
  assert.equal(ctx.run("Auth.can('ro')"), true);
  assert.equal(ctx.run("Auth.can('owner')"), false);
});

test('base64 matches the standard encoding for every tail length and refuses other text', () => {
  const ctx = app();
  const b64 = ctx.run('b64');
  const unb64 = ctx.run('unb64');
  for (let n = 0; n < 40; n++) {
    const bytes = webcrypto.getRandomValues(new Uint8Array(n));
    const text = b64(bytes);
    assert.equal(text, Buffer.from(bytes).toString('base64'), `length ${n}`);
    assert.deepEqual([...unb64(text)], [...bytes], `length ${n} back`);
  }
  assert.equal(b64(new Uint8Array([251, 255, 191]).buffer), '+/+/');
  for (const bad of ['A', 'AB=', 'A===', 'AB-_', 'AB=C', 'ÄBCD', 'AB C', 'QUJD\n']) {
    assert.throws(() => unb64(bad), /Ungültiges Base64/, JSON.stringify(bad));
  }
});
