// The persistence client without a host: signing, the audit head, the save loop and its
// messages against a stand-in fetch, and browser mode on an in-memory localStorage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, webcrypto } from 'node:crypto';
import { loadScripts, scriptsUpTo } from './harness.mjs';

const json = (x) => JSON.parse(JSON.stringify(x));
const sha = (b) => createHash('sha256').update(b).digest('hex');

/** The app's scripts with a fetch that records every call and answers through reply. */
function app(reply = () => new Response(null, { status: 204 }), extra = {}) {
  const calls = [];
  const fetch = async (url, init = {}) => {
    const call = { url, method: init.method, headers: { ...init.headers }, body: init.body, cache: init.cache };
    calls.push(call);
    return reply(call, calls.length);
  };
  const ctx = loadScripts(scriptsUpTo('js/auth.js'), { fetch, ...extra });
  ctx.calls = calls;
  ctx.el('toast');
  ctx.setDoc = ctx.run('(d) => { S = d; }');
  return ctx;
}

// A signed-in writer: data key, write key and its signer; no password derivation needed.
async function writer(ctx, doc = { settings: { name: 'Test AG' }, log: [] }) {
  ctx.setDoc(doc);
  await ctx.run(`(async () => {
    Auth.key = await Vault.newKey();
    const w = await Vault.newWriter();
    Auth.ws = w.ws; Auth.wk = w.wk; Auth.sign = w.sign;
    Store.attach(storeSession);
  })()`);
  return ctx.run('Auth.ws.pub');
}

/** Switches the store to the host's backend as the page does: probe() on a host that answers. */
async function serverMode(ctx) {
  const { fetch } = ctx;
  ctx.fetch = async () => Response.json({});
  await ctx.run('Store.probe()');
  ctx.fetch = fetch;
}

async function verify(pub, call) {
  const bh = sha(call.body == null ? Buffer.alloc(0) : Buffer.from(call.body));
  const text = `${call.method}\n/${call.url}\n${call.headers['X-QD-Ts']}\n${bh}`;
  const key = await webcrypto.subtle.importKey('jwk', json(pub), { name: 'ECDSA', namedCurve: 'P-256' }, false, ['verify']);
  return webcrypto.subtle.verify({ name: 'ECDSA', hash: 'SHA-256' }, key, Buffer.from(call.headers['X-QD-Sig'], 'base64'), Buffer.from(text));
}

test('init takes the token out of the address and remembers it for the tab', () => {
  const replaced = [];
  const ctx = app(undefined, {
    location: { href: 'http://127.0.0.1:47811/?t=ab12#journal', protocol: 'http:', search: '?t=ab12', hash: '#journal', pathname: '/' },
    history: { replaceState: (s, t, url) => replaced.push(url) },
  });
  ctx.localStorage.setItem('qd_last_m', 'm1a2b3c4d5e6f');
  ctx.run('Store.init()');
  assert.equal(ctx.run('Store.token'), 'ab12');
  assert.equal(ctx.sessionStorage.getItem('qd_t'), 'ab12');
  assert.equal(ctx.run('Store.m'), 'm1a2b3c4d5e6f');
  assert.deepEqual(replaced, ['/#journal']);

  const reload = app(undefined, { sessionStorage: ctx.sessionStorage });
  reload.run('Store.init()');
  assert.equal(reload.run('Store.token'), 'ab12', 'a reload without t keeps the token');
  assert.equal(reload.run('Store.m'), 'standard');
});

test('probe: host answers give server mode, 401 an invalid session, anything else browser mode', async () => {
  const cases = [
    [() => Response.json({ dir: '/d', version: '1.2.3' }), { server: true, tokenError: false, dir: '/d', version: '1.2.3', backupDir: '' }],
    [() => new Response('no', { status: 401 }), { server: false, tokenError: true, dir: '', version: '', backupDir: '' }],
    [() => new Response('', { status: 404 }), { server: false, tokenError: false, dir: '', version: '', backupDir: '' }],
    [() => { throw new TypeError('fetch failed'); }, { server: false, tokenError: false, dir: '', version: '', backupDir: '' }],
  ];
  for (const [reply, want] of cases) {
    const ctx = app(reply);
    ctx.run("Store.token = 'tok'");
    await ctx.run('Store.probe()');
    assert.deepEqual(json(ctx.run('({server: Store.server, tokenError: Store.tokenError, dir: Store.dir, version: Store.version, backupDir: Store.backupDir})')), want);
    assert.equal(ctx.calls[0].url, 'api/info');
    assert.equal(ctx.calls[0].headers['X-QD-Token'], 'tok');
    assert.equal(ctx.calls[0].cache, 'no-store');
  }
  const file = app();
  file.run("location.protocol = 'file:'");
  await file.run('Store.probe()');
  assert.equal(file.calls.length, 0, 'a page from a file never asks');
});

test('signed requests carry a raw r||s signature over method, URI, time and body hash', async () => {
  const ctx = app();
  const pub = await writer(ctx);
  ctx.run("Store.token = 'tok'");
  await ctx.run(`Store.signed('files/standard/abcd1234', { method: 'DELETE' })`);
  await ctx.run(`Store.signed('mandanten', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"id":"standard","name":"Müller AG"}' })`);
  await ctx.run(`Store.signed('files/standard/abcd1234', { method: 'PUT', body: new Uint8Array([0, 255, 7]) })`);
  const [del, post, put] = ctx.calls;
  assert.equal(del.body, undefined);
  for (const c of ctx.calls) {
    assert.match(c.headers['X-QD-Ts'], /^\d{13}$/);
    assert.match(c.headers['X-QD-Sig'], /^[A-Za-z0-9+/]{86}==$/);
    assert.equal(c.headers['X-QD-Token'], 'tok');
    assert.ok(await verify(pub, c), `${c.method} verifies`);
  }
  assert.equal(post.headers['Content-Type'], 'application/json');
  assert.equal(put.method, 'PUT');

  // While a write key is replaced the old signer signs.
  const old = json(pub);
  await ctx.run('(async () => { Auth.signOld = Auth.sign; const w = await Vault.newWriter(); Auth.ws = w.ws; Auth.sign = w.sign; })()');
  await ctx.run(`Store.signed('mandanten?m=standard', { method: 'DELETE' })`);
  assert.ok(await verify(old, ctx.calls[3]));

  const plain = app();
  await plain.run(`Store.signed('mandanten?m=standard', { method: 'DELETE' })`);
  assert.equal('X-QD-Sig' in plain.calls[0].headers, false, 'no signer: a plain call');
});

test('a write carries the audit head: empty without hashed records, else count and newest hash', async () => {
  const h = (c) => c.repeat(64);
  const cases = [
    [[], ''],
    [[{ a: 'alt' }], ''],
    [[{ h: h('c') }, { h: h('b') }, { a: 'alt ohne Hash' }, { h: h('a') }], '3 ' + h('c')],
  ];
  for (const [log, want] of cases) {
    const ctx = app();
    await writer(ctx, { log });
    await serverMode(ctx);
    ctx.run("Store.m = 'm0a1b2c3d4e5f'");
    await ctx.run('Store.flush()');
    const put = ctx.calls[0];
    assert.equal(put.url, 'api/data?m=m0a1b2c3d4e5f');
    assert.equal(put.headers['X-QD-Head'], want);
    assert.equal(put.headers['Content-Type'], 'application/json');
  }

  // Records written by the booking core's log carry the chain hash the host seals.
  const ctx = app();
  await writer(ctx, { settings: { user: 'Anna' }, log: [] });
  ctx.run("log('Buchung erfasst', 'Nr. 1'); log('Buchung erfasst', 'Nr. 2')");
  await serverMode(ctx);
  await ctx.run('Store.flush()');
  assert.equal(ctx.calls[0].headers['X-QD-Head'], '2 ' + ctx.run('S.log[0].h'));
  assert.match(ctx.calls[0].headers['X-QD-Head'], /^2 [0-9a-f]{64}$/);
});

test('ten changes during a running write lead to exactly one more write with all of them', async () => {
  let release;
  const held = new Promise((r) => { release = r; });
  const ctx = app(async (c, n) => { if (n === 1) await held; return new Response(null, { status: 204 }); });
  await writer(ctx, { n: 0, log: [] });
  await serverMode(ctx);
  const first = ctx.run('Store.flush()');
  while (ctx.calls.length < 1) await new Promise((r) => setTimeout(r, 1));
  for (let i = 1; i <= 10; i++) ctx.run(`S.n = ${i}; Store.save()`);
  assert.equal(ctx.run('Store.flush()'), first, 'callers wait on the running save');
  release();
  assert.equal(await first, true, 'stored');
  assert.equal(ctx.calls.length, 2);
  // A signed write sends the bytes it signed.
  const doc = await ctx.run('Vault.decrypt')(JSON.parse(new TextDecoder().decode(ctx.calls[1].body)), ctx.run('Auth.key'));
  assert.equal(doc.n, 10);
  assert.equal(ctx.run('Store.busy'), false);
});

test('nothing is written without a data key, or by a session without the signer of the write key', async () => {
  const ctx = app();
  assert.equal(await ctx.run('Store.flush()'), true, 'nothing to store is no failure');
  await writer(ctx);
  await serverMode(ctx);
  ctx.run('Auth.sign = null');
  ctx.run('S.x = 1; Store.save()');
  assert.equal(await ctx.run('Store.flush()'), true);
  ctx.run('dropKeys()');
  assert.equal(await ctx.run('Store.flush()'), true);
  assert.equal(ctx.calls.length, 0);
  assert.equal(ctx.document.getElementById('toast').textContent, '', 'and no error shows');
});

test('failed saves tell the caller and show the refusal or the connection message; the document stays', async () => {
  const refusal = 'Keine Schreibberechtigung: Diese Änderung ist nicht mit dem Schreibschlüssel der Firma signiert. Benutzer mit der Rolle «Nur lesen» können nichts ändern.';
  const cases = [
    [() => Response.json({ error: refusal }, { status: 403 }), refusal],
    [() => Response.json({ error: 'Diese Firma wurde gelöscht.' }, { status: 410 }), 'Speichern fehlgeschlagen – läuft Quendra noch?'],
    [() => new Response('', { status: 500 }), 'Speichern fehlgeschlagen – läuft Quendra noch?'],
    [() => { throw new TypeError('fetch failed'); }, 'Speichern fehlgeschlagen – läuft Quendra noch?'],
  ];
  for (const [reply, want] of cases) {
    const ctx = app(reply);
    await writer(ctx, { keep: 'me', log: [] });
    await serverMode(ctx);
    ctx.run('console.error = () => {}');
    assert.equal(await ctx.run('Store.flush()'), false);
    assert.equal(ctx.run('Store.unsaved'), true);
    const t = ctx.document.getElementById('toast');
    assert.equal(t.textContent, want);
    assert.ok(t.classList.contains('err'));
    assert.equal(ctx.run('S.keep'), 'me');
    assert.equal(ctx.run('Store.busy'), false);
  }

  const full = app();
  full.localStorage.setItem = () => { throw new Error('QuotaExceededError'); };
  await writer(full);
  full.run('console.error = () => {}');
  assert.equal(await full.run('Store.flush()'), false);
  assert.equal(full.document.getElementById('toast').textContent, 'Speichern im Browser nicht möglich – bitte Backup herunterladen.');
});

test('server calls use the host paths and turn failures into the messages callers show', async () => {
  const routes = {
    'GET api/mandanten': () => Response.json([{ id: 'standard', name: 'A', saved: '0001-01-01T00:00:00Z' }]),
    'POST api/mandanten': (c) => (JSON.parse(c.body).name ? Response.json({ id: 'm0123456789ab' }) : Response.json({ error: 'Name fehlt.' }, { status: 400 })),
    'DELETE api/mandanten?m=a%20b&endgueltig=1': () => Response.json({ error: 'Firma nicht gefunden.' }, { status: 404 }),
    'POST api/mandanten/papierkorb': (c) => (JSON.parse(c.body).action === 'restore' ? Response.json({ id: 'm0123456789ab' }) : new Response(null, { status: 204 })),
    'GET api/data?m=standard': () => new Response('  \n'),
    'GET api/seal?m=standard': () => Response.json([{ t: '2026-01-01T00:00:00Z', n: 1, h: 'a'.repeat(64) }]),
    'GET api/files/standard/abcd1234': () => new Response(new Uint8Array([1, 2, 3])),
    'PUT api/files/standard/abcd1234': () => Response.json({ error: 'Beleg existiert bereits und wird nicht überschrieben.' }, { status: 409 }),
  };
  const ctx = app((c) => (routes[`${c.method} ${c.url}`] || (() => new Response('', { status: 500 })))(c));
  await serverMode(ctx);
  const run = (code) => ctx.run(code);
  assert.deepEqual(json(await run('Store.mandanten()')).map((c) => c.id), ['standard']);
  assert.equal(await run("Store.createMand('Neu AG')"), 'm0123456789ab');
  await assert.rejects(run("Store.createMand('')"), { message: 'Name fehlt.' });
  await assert.rejects(run("Store.deleteMand('a b', true)"), { message: 'Firma nicht gefunden.' });
  await assert.rejects(run("Store.deleteMand('x')"), { message: 'Löschen fehlgeschlagen' });
  assert.equal(await run("Store.trashAct('standard_20250101-120000', 'restore')"), 'm0123456789ab');
  assert.equal(await run("Store.trashAct('standard_20250101-120000', 'purge')"), undefined);
  assert.equal(await run('Store.load()'), null, 'an empty answer is no data');
  assert.equal(json(await run('Store.seals()')).length, 1);
  assert.deepEqual([...await run("Store.getFile('abcd1234')")], [1, 2, 3]);
  await assert.rejects(run("Store.getFile('zzzz9999')"), { message: 'Beleg nicht gefunden' });
  await assert.rejects(run("Store.putFile('abcd1234', new Uint8Array(4))"), { message: 'Beleg existiert bereits und wird nicht überschrieben.' });
  await assert.rejects(run("Store.delFile('abcd1234')"), { message: 'Löschen fehlgeschlagen' });
  run("Store.m = 'broken'");
  assert.deepEqual(json(await run('Store.seals()')), [], 'a failing list read is empty');
  assert.deepEqual(json(await run('Store.trash()')), []);
  await assert.rejects(run('Store.load()'), { message: 'Laden fehlgeschlagen' });
});

test('a company list the host cannot give is an error, never an empty list', async () => {
  const unread = 'Die Firmenliste konnte nicht gelesen werden – läuft Quendra noch?';
  const replies = [
    () => Response.json({ error: 'Datenordner nicht lesbar: Permission denied' }, { status: 500 }),
    () => new Response('', { status: 500 }),
    () => new Response('kein JSON'),
    () => Response.json({ list: [] }),
    () => { throw new TypeError('fetch failed'); },
  ];
  const want = ['Datenordner nicht lesbar: Permission denied', unread, unread, unread, unread];
  for (const [i, reply] of replies.entries()) {
    const ctx = app(reply);
    await serverMode(ctx);
    ctx.run('console.warn = () => {}');
    await assert.rejects(ctx.run('Store.mandanten()'), { message: want[i] });
  }
  const blocked = app();
  blocked.localStorage.getItem = () => { throw new Error('SecurityError'); };
  blocked.run('console.error = () => {}');
  await assert.rejects(blocked.run('Store.mandanten()'), { message: 'Die Firmenliste konnte im Browser nicht gelesen werden.' });
});

test('a damaged document from the host is refused, never read as no data', async () => {
  const ctx = app(() => new Response('{"quendra":3,"ct":"abc'));
  await serverMode(ctx);
  ctx.run('console.error = () => {}');
  await assert.rejects(ctx.run('Store.load()'), { message: 'Laden fehlgeschlagen' });
});

test('browser mode: companies under their keys, trash with restore, id collisions and purge', async () => {
  const ctx = app(() => { throw new Error('browser mode sends nothing'); });
  const ls = ctx.localStorage;
  const run = (code) => ctx.run(code);
  await writer(ctx, { settings: { name: 'Erste' }, log: [] });

  assert.equal(await run("Store.createMand('Erste AG')"), 'standard');
  assert.deepEqual(json(await run('Store.mandanten()')), [], 'listed once its document is saved');
  await run('Store.flush()');
  assert.ok(JSON.parse(ls.getItem('quendra_v1')).ct);
  const second = await run("Store.createMand('Zweite GmbH')");
  assert.match(second, /^m[a-z0-9]{1,12}$/);
  run(`Store.m = '${second}'`);
  await run('Store.flush()');
  assert.ok(ls.getItem('quendra_v1_' + second));
  assert.deepEqual(json(await run('Store.mandanten()')), [{ id: 'standard', name: 'Erste AG' }, { id: second, name: 'Zweite GmbH' }]);
  await run("Store.rename('Zweite AG')");
  assert.equal(JSON.parse(ls.getItem('qd_mandanten'))[1].name, 'Zweite AG');

  const envelope = ls.getItem('quendra_v1');
  await run("Store.deleteMand('standard')");
  assert.equal(ls.getItem('quendra_v1'), null);
  const [item] = json(await run('Store.trash()'));
  assert.deepEqual(Object.keys(item), ['folder', 'name', 'deleted']);
  assert.match(item.folder, /^standard_\d{14}$/);
  assert.equal(item.name, 'Erste AG');
  assert.equal(JSON.parse(ls.getItem('qd_trash'))[0].data, envelope);

  // With every company in the trash a new first company is "standard" again; the restored
  // "standard" then gets a new id, while the other one keeps its free id.
  await run(`Store.deleteMand('${second}')`);
  const secondFolder = json(await run('Store.trash()'))[0].folder;
  assert.equal(await run("Store.createMand('Neue Erste')"), 'standard');
  run("Store.m = 'standard'");
  await run('Store.flush()');
  const restored = await run(`Store.trashAct('${item.folder}', 'restore')`);
  assert.match(restored, /^m[a-z0-9]+$/);
  assert.notEqual(restored, second);
  assert.equal(ls.getItem('quendra_v1_' + restored), envelope);
  assert.notEqual(ls.getItem('quendra_v1'), envelope);
  assert.equal(await run(`Store.trashAct('${secondFolder}', 'restore')`), second);
  assert.deepEqual(json(await run('Store.trash()')), []);
  await assert.rejects(run(`Store.trashAct('${item.folder}', 'restore')`), { message: 'Eintrag nicht gefunden' });

  await run(`Store.deleteMand('${second}')`);
  await run(`Store.deleteMand('${restored}', true)`);
  assert.equal(ls.getItem('quendra_v1_' + restored), null);
  const left = json(await run('Store.trash()'));
  assert.equal(left.length, 1, 'a final delete skips the trash');
  await run(`Store.trashAct('${left[0].folder}', 'purge')`);
  assert.equal(ls.getItem('quendra_v1_' + second), null);
  assert.deepEqual(json(await run('Store.trash()')), []);
  assert.deepEqual(json(await run('Store.mandanten()')).map((c) => c.name), ['Neue Erste']);
  assert.deepEqual(json(await run('Store.seals()')), []);
});

test('browser mode: an old single document is listed as Meine Firma; a restore keeps its free id', async () => {
  const ctx = app();
  ctx.localStorage.setItem('quendra_v1', '{"quendra":3}');
  assert.deepEqual(json(await ctx.run('Store.mandanten()')), [{ id: 'standard', name: 'Meine Firma' }]);
  assert.equal(JSON.parse(ctx.localStorage.getItem('qd_mandanten'))[0].id, 'standard');
  assert.equal(await ctx.run("Store.createMand('Zweite')"), ctx.run('JSON.parse(localStorage.getItem("qd_mandanten"))[1].id'));

  await ctx.run("Store.deleteMand('standard')");
  const folder = JSON.parse(ctx.localStorage.getItem('qd_trash'))[0].folder;
  assert.equal(await ctx.run(`Store.trashAct('${folder}', 'restore')`), 'standard');
  assert.equal(ctx.localStorage.getItem('quendra_v1'), '{"quendra":3}');
  assert.equal(await ctx.run('Store.load()').then((e) => e.quendra), 3);
  ctx.localStorage.setItem('quendra_v1', '{broken');
  assert.equal(await ctx.run('Store.load()'), null);

  // Regression: an empty list beside a stored document must not hand out "standard" again,
  // or the first save of the new company would overwrite that document.
  const lone = app();
  lone.localStorage.setItem('quendra_v1', 'alt');
  const id = await lone.run("Store.createMand('Neu')");
  assert.match(id, /^m[a-z0-9]+$/);
  assert.equal(lone.localStorage.getItem('quendra_v1'), 'alt');
});
