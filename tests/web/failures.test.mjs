// Failures reach the user: a save that did not go through is never reported as done, logout does
// not drop changes silently, an unreadable company list is not the first start.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadScripts, plain, shellScripts } from './harness.mjs';

/** The page's scripts, signed in as owner with a fresh document; reloads are counted. */
function shell() {
  const ctx = loadScripts(shellScripts(), { addEventListener() {}, scrollTo() {} });
  ctx.reloads = 0;
  ctx.location.reload = () => { ctx.reloads++; };
  for (const id of ['toast', 'modal', 'gate', 'app', 'gMsg', 'print']) ctx.el(id);
  ctx.run(`S = blank();
    S.users = [{ id: 'u1', name: 'Anna', login: 'anna', role: 'owner', active: true }];
    Auth.user = S.users[0];
    console.error = () => {};`);
  return ctx;
}

test('a password change whose save fails keeps the old password, says so and logs it', async () => {
  const ctx = shell();
  await ctx.run(`(async () => {
    Auth.key = await Vault.newKey();
    const w = await Vault.newWriter();
    Object.assign(Auth, { ws: w.ws, wk: w.wk, sign: w.sign });
    await setPassword(Auth.user, 'Altes-Passwort-1');
    Store.attach(storeSession);
  })()`);
  const before = ctx.run('Auth.keys[0]');
  Object.assign(ctx.el('kOld'), { value: 'Altes-Passwort-1' });
  Object.assign(ctx.el('kNew'), { value: 'Neues-Passwort-1' });
  Object.assign(ctx.el('kNew2'), { value: 'Neues-Passwort-1' });
  ctx.form = { reset() { ctx.cleared = true; } };

  ctx.run('Store.flush = async () => false');
  await assert.rejects(ctx.run('changeOwnPassword(form)'),
    { message: 'Das neue Passwort konnte nicht gespeichert werden – es gilt weiter das bisherige.' });
  assert.equal(ctx.run('Auth.keys.length'), 1);
  assert.equal(ctx.run('Auth.keys[0]'), before, 'the old key entry is back');
  assert.deepEqual(plain(ctx.run('S.log.slice(0, 2).map((r) => [r.a, r.d])')),
    [['Passwort nicht geändert', 'anna: Speichern fehlgeschlagen'], ['Passwort geändert', 'anna']]);
  assert.notEqual(ctx.document.getElementById('toast').textContent, 'Passwort geändert');
  assert.equal(ctx.cleared, undefined, 'the form keeps what was typed');

  ctx.run('Store.flush = async () => true');
  await ctx.run('changeOwnPassword(form)');
  assert.notEqual(ctx.run('Auth.keys[0]'), before);
  assert.equal(ctx.document.getElementById('toast').textContent, 'Passwort geändert');
  assert.equal(ctx.cleared, true);
});

test('logout waits for the save; when it failed the user chooses to stay or leave without it', async () => {
  const ctx = shell();
  ctx.run("Auth.key = 'k'; Store.flush = async () => false");
  await ctx.run('logout()');
  assert.equal(ctx.reloads, 0);
  assert.equal(ctx.run('Auth.key'), 'k', 'still signed in');
  const dialog = ctx.document.getElementById('modal').innerHTML;
  assert.match(dialog, /Die letzten Änderungen konnten nicht gespeichert werden\. Beim Abmelden gehen sie verloren\./);
  assert.match(dialog, />Ohne Speichern abmelden</);
  assert.equal(ctx.run('S.log[0].a'), 'Abmeldung');
  assert.equal(await ctx.run('saveDialog()'), undefined);
  assert.equal(ctx.reloads, 1, 'leaving without the changes');
  assert.equal(ctx.run('Auth.key'), null);

  const ok = shell();
  ok.run("Auth.key = 'k'; Store.flush = async () => true");
  await ok.run('logout()');
  assert.equal(ok.reloads, 1);
  assert.equal(ok.document.getElementById('modal').innerHTML, '');
});

test('a company list that cannot be read shows the error, not the first start', async () => {
  const ctx = shell();
  ctx.run("Store.mandanten = async () => { throw new Error('Die Firmenliste konnte nicht gelesen werden – läuft Quendra noch?'); }");
  await ctx.run('startScreen()');
  const html = ctx.document.getElementById('gate').innerHTML;
  assert.match(html, /Die Firmenliste konnte nicht gelesen werden – läuft Quendra noch\?/);
  assert.match(html, /data-act="gStart">Erneut versuchen<\/button>/);
  assert.doesNotMatch(html, /Konto erstellen/);

  ctx.run('Store.mandanten = async () => []; Store.load = async () => null');
  await ctx.run('startScreen()');
  assert.match(ctx.document.getElementById('gate').innerHTML, /Konto erstellen/, 'an empty list is the first start');
});

test('the forced password change stays on its screen when the save fails', async () => {
  const ctx = shell();
  await ctx.run(`(async () => {
    Auth.key = await Vault.newKey();
    const w = await Vault.newWriter();
    Object.assign(Auth, { ws: w.ws, wk: w.wk, sign: w.sign });
    Auth.keys = [];
    Auth.user.mustChange = true;
    Store.flush = async () => false;
  })()`);
  Object.assign(ctx.el('gPw'), { value: 'Eigenes-Passwort-1' });
  Object.assign(ctx.el('gPw2'), { value: 'Eigenes-Passwort-1' });
  ctx.run('enterApp = () => { throw new Error("not entered"); }');
  await ctx.run("A.gNewPw({}, null, null)");
  assert.equal(ctx.document.getElementById('gMsg').textContent, 'Fehler: Speichern fehlgeschlagen');
});
