// The integrity check against a real host: the seals real saves leave verify, and a document put
// back on disk as an older, valid envelope is reported as a shortened log. The host seals every
// moved head here (no 10-second gap), so each save leaves one seal.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startHost } from '../support/host.mjs';
import { loadScripts, plain, shellScripts, shellElements } from './harness.mjs';

process.env.TZ = 'Europe/Zurich';
const PASSWORD = 'Bergsee-Passwort-7';
const local = (t) => new Date(t).toLocaleString('de-CH');

let host;
before(async () => { host = await startHost({ env: { QUENDRA_TEST_TIMING: 'sealGap=0' } }); });
after(async () => { await host?.stop(); });

/** The page's scripts on the host, every request going to it; the page draws into nothing. */
async function page() {
  const base = `http://${host.addr}/`;
  const ctx = loadScripts(shellScripts(), {
    fetch: (url, init) => globalThis.fetch(new URL(url, base), init),
    location: { href: `${base}?t=${host.token}`, protocol: 'http:', search: `?t=${host.token}`, hash: '', pathname: '/' },
    addEventListener() {}, scrollTo() {}, MessageChannel,
  });
  shellElements(ctx);
  for (const id of ['prProg', 'prBar']) ctx.el(id);
  ctx.run('render = () => {}; Store.init()');
  await ctx.run('Store.probe()');
  return ctx;
}

/** A company on the host with its owner signed in and the write key pinned by the first save. */
async function company(ctx) {
  const id = await ctx.run('Store.createMand')('Bergsee Treuhand AG');
  ctx.run(`Store.m = '${id}'`);
  await ctx.run(`(async (pw) => {
    S = blank();
    S.settings.name = 'Bergsee Treuhand AG';
    S.users = [{ id: 'u1', name: 'Reto Caduff', login: 'reto', role: 'owner', active: true }];
    Auth.key = await Vault.newKey();
    Auth.user = S.users[0];
    Auth.keys = [Object.assign({ uid: 'u1', login: 'reto' }, await Vault.entry(pw, Auth.key))];
    Store.attach(storeSession);
    log('Ersteinrichtung', 'Konto reto erstellt, Daten verschlüsselt');
    await ensureWriter();
  })`)(PASSWORD);
  return id;
}

const heads = (ctx) => ctx.run('auditHead()');

test('the seals of real saves verify; a document put back to an older state is a shortened log', async () => {
  const ctx = await page();
  const id = await company(ctx);
  const file = join(host.dataDir, 'mandanten', id, 'daten.json');
  const sealed = [heads(ctx)];
  let older = '';
  // A few working sessions, each ending in a save: bookings, a reversal, other records.
  const rounds = [
    "post('2025-01-31', 'Miete Januar', [{ s: '6000', h: '1020', a: 1800 }]); log('Kontakt erfasst', 'Gerber AG')",
    "post('2025-02-10', 'Honorar Gerber AG', [{ s: '1100', h: '3400', a: 5405, v: 'U81' }])",
    "storno(S.entries[0]); post('2025-02-28', 'Miete Februar', [{ s: '6000', h: '1020', a: 1800 }])",
    "log('Einstellungen gespeichert', '')",
  ];
  for (const [i, code] of rounds.entries()) {
    ctx.run(code);
    assert.equal(await ctx.run('Store.flush()'), true);
    sealed.push(heads(ctx));
    if (i === 1) older = readFileSync(file, 'utf8');
  }
  const seals = plain(await ctx.run('Store.seals()'));
  assert.deepEqual(seals.map((s) => s.n + ' ' + s.h), sealed, 'one seal per save, each the head that save carried');

  await ctx.run("runAct('verify', {}, null, null)");
  const dlg = ctx.document.getElementById('modal').innerHTML;
  assert.match(dlg, /<b>Alles in Ordnung\.<\/b>/);
  assert.match(dlg, new RegExp(`· ${sealed.length} Siegel der Desktop-App geprüft`));
  assert.equal(ctx.run('Auth.sealBad'), null);
  // The check's own record is saved and sealed too.
  await ctx.run('Store.flush()');
  const last = plain(await ctx.run('Store.seals()'));
  assert.deepEqual(last.map((s) => s.n + ' ' + s.h), [...sealed, heads(ctx)]);

  // The older envelope is valid: it opens with the password and its own chain is intact.
  writeFileSync(file, older);
  const back = await page();
  back.run(`Store.m = '${id}'`);
  await back.run(`(async (pw) => {
    const env = await Store.load();
    const { key, doc } = await Vault.unlock(env, 'reto', pw);
    Auth.key = key;
    S = doc;
  })`)(PASSWORD);
  assert.deepEqual(plain(back.run('verifyIntegrity().bad')), []);
  const n = back.run("S.log.filter((r) => r.h).length");
  const { bad } = plain(await back.run('compareSeals()'));
  assert.deepEqual(bad, last.filter((s) => s.n > n).map((s) => `Protokoll gekürzt: Am ${local(s.t)} waren es ${s.n} Einträge, jetzt ${n}`));
  assert.equal(bad.length, 3, 'the two later saves and the check');
  assert.deepEqual(plain(back.run('Auth.sealBad')), bad);
});
