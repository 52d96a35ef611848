// The company's write key: made when missing, granted to every writer and the recovery entry,
// renewed when a holder lost the right to write. Real WebCrypto, saving replaced by a counter.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadScripts, plain, scriptsUpTo } from './harness.mjs';

const SCRIPTS = scriptsUpTo('js/ui.js');

async function company() {
  const ctx = loadScripts(SCRIPTS, { addEventListener() {}, scrollTo() {} });
  await ctx.run(`(async () => {
    S = blank();
    S.users = [
      { id: 'o', name: 'Olivia', login: 'olivia', role: 'owner', active: true },
      { id: 'a', name: 'Andi', login: 'andi', role: 'acc', active: true },
    ];
    Auth.user = S.users[0];
    Auth.key = await Vault.newKey();
    Auth.keys = [];
    for (const u of S.users) await setPassword(u, 'Passwort-von-' + u.login);
    Auth.rec = await Vault.entry(recCode(), Auth.key);
    globalThis.saves = 0;
    Store.flush = async () => { saves++; };
  })()`);
  return ctx;
}

const holders = (ctx) => plain(ctx.run(`[...Auth.keys.filter((k) => k.wk).map((k) => k.login), Auth.rec.wk ? 'rec' : ''].filter(Boolean)`));

test('a company without a write key gets one, granted to every writer and the recovery entry', async () => {
  const ctx = await company();
  await ctx.run('ensureWriter()');
  assert.deepEqual(holders(ctx), ['olivia', 'andi', 'rec']);
  assert.deepEqual(plain(ctx.run('[S.log[0].a, S.log[0].d, saves, Auth.signOld]')),
    ['Schreibschlüssel erstellt', 'Schutz der Schreibrechte aktiviert', 1, null]);
  assert.equal(ctx.run('Auth.sign.type'), 'private');
  // Nothing to do a second time: no record, no save.
  await ctx.run('ensureWriter()');
  assert.equal(ctx.run('[S.log.length, saves].join()'), '1,1');
});

test('a holder demoted to read-only makes a new key that no longer reaches that holder', async () => {
  const ctx = await company();
  await ctx.run('ensureWriter()');
  const pub = ctx.run('Auth.ws.pub.x');
  ctx.run(`S.users[1].role = 'ro'; globalThis.oldSign = Auth.sign`);
  await ctx.run('ensureWriter()');
  assert.notEqual(ctx.run('Auth.ws.pub.x'), pub);
  assert.deepEqual(holders(ctx), ['olivia', 'rec']);
  assert.equal(ctx.run('Auth.signOld === oldSign && Auth.sign !== oldSign'), true, 'the next save is signed with the old key');
  assert.deepEqual(plain(ctx.run('[S.log[0].a, S.log[0].d, saves]')), ['Schreibschlüssel erneuert', 'Schreibrechte geändert', 2]);
  // The new write-wrap key opens the new key for a writer: the owner's entry signs again.
  await ctx.run(`(async () => { await Vault.open('Passwort-von-olivia', Auth.keys[0]); await openWriter(Auth.keys[0], { ws: Auth.ws }); })()`);
  assert.equal(ctx.run('Auth.sign && Auth.sign.type'), 'private');
});

test('a read-only session never makes a key, and a writer without the key is told so', async () => {
  const ctx = await company();
  ctx.run(`Auth.user = S.users[1]; S.users[1].role = 'ro'`);
  await ctx.run('ensureWriter()');
  assert.equal(ctx.run('[Auth.ws, saves].join()'), ',0');
  const toast = ctx.el('toast');
  ctx.run(`S.users[1].role = 'acc'; Auth.ws = { v: 1 }; Auth.wk = null`);
  await ctx.run('ensureWriter()');
  assert.equal(toast.textContent, 'Ihr Benutzer hat noch keinen Schreibschlüssel. Bitte die Inhaberin/den Inhaber, sich einmal anzumelden.');
  assert.equal(ctx.run('saves'), 0);
});
