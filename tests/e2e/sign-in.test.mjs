// Signing in: the generic failure message and its growing delay, the forgotten password reset
// with the recovery code, and the idle lock.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { enterShell, firstStart, gateMessage, logout, openPage, signIn, startApp } from './browser.mjs';

const PW = 'Bergwanderung-99';
let host;
let browser;
let tab;
let code;
let url;

before(async () => {
  ({ host, browser, tab, url } = await startApp({ clock: true }));
  code = await firstStart(tab.page, { firm: 'Bergbahn GmbH', name: 'Beat Berger', login: 'beat', pw: PW });
  await enterShell(tab.page);
  await logout(tab.page);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

/** Submits the login form and returns the message and the seconds it took. */
async function attempt(page, login, pw) {
  await page.fill('#gLogin', login);
  await page.fill('#gPw', pw);
  await page.evaluate(() => { document.getElementById('gMsg').textContent = ''; });
  const t0 = Date.now();
  await page.click('#gate button[type=submit]');
  const msg = await gateMessage(page, /falsch|deaktiviert|keine Daten/);
  return { msg, secs: (Date.now() - t0) / 1000 };
}

test('a wrong password or unknown login gives one message, and after three failures each attempt waits', async () => {
  const { page } = tab;
  // Only the lower bound is checked here: the waits per failure count are a table in the shell tests,
  // and an upper bound on time would fail on a loaded machine.
  const rows = [
    ['beat', 'falsches-Passwort', 0],
    ['niemand', PW, 0],
    ['beat', 'nochmals-falsch', 0],
    ['beat', 'wieder-falsch-1', 2],
  ];
  for (const [login, pw, wait] of rows) {
    const { msg, secs } = await attempt(page, login, pw);
    assert.equal(msg, 'Benutzername oder Passwort falsch.');
    assert.ok(secs >= wait, `${login}: waited ${secs} s, expected at least ${wait}`);
  }
  assert.equal(await page.evaluate(() => Auth.fails), 4);
  // A reload forgets the failures; login names are compared in lower case.
  await page.reload();
  await signIn(page, 'BEAT', PW);
  assert.equal(await page.evaluate(() => [Auth.fails, Auth.user.login].join()), '0,beat');
  await page.evaluate(() => { S.settings.lockMin = 1; return Store.flush(); });
  await logout(page);
});

test('a forgotten password is reset with the recovery code', async () => {
  const { page } = tab;
  await page.click('#gForgot');
  assert.equal(await page.textContent('#gate h1'), 'Passwort zurücksetzen');
  const fill = async (c, login, pw) => {
    await page.fill('#gCode', c);
    await page.fill('#gLogin', login);
    await page.fill('#gPw', pw);
    await page.evaluate(() => { document.getElementById('gMsg').textContent = ''; });
    await page.click('#gate button[type=submit]');
  };
  await fill(code, 'beat', 'kurz');
  assert.equal(await gateMessage(page, /./), 'Das Passwort muss mindestens 10 Zeichen lang sein.');
  await fill(code.replace(/^..../, 'AAAA'), 'beat', 'Neues-Passwort-1');
  assert.equal(await gateMessage(page, /falsch/), 'Wiederherstellungsschlüssel ist falsch.');
  await fill(code, 'jemand', 'Neues-Passwort-1');
  assert.equal(await gateMessage(page, /nicht gefunden/), 'Benutzer nicht gefunden oder deaktiviert.');
  // Typed in lower case and without dashes: normalised before use.
  await fill(code.toLowerCase().replaceAll('-', ' '), 'beat', 'Neues-Passwort-1');
  await page.waitForSelector('#main .phead', { timeout: 20000 });
  const log = await page.evaluate(() => QUENDRA.S.log.slice(0, 2).map((r) => r.a + ': ' + r.d));
  assert.equal(log[0], 'Passwort per Wiederherstellungsschlüssel zurückgesetzt: beat');
  await logout(page);
  const { msg } = await attempt(page, 'beat', PW);
  assert.equal(msg, 'Benutzername oder Passwort falsch.', 'the old password no longer opens');
  await signIn(page, 'beat', 'Neues-Passwort-1');
});

test('with lockMin 1 the page locks one minute after the last activity', async () => {
  const { page } = tab;
  await page.click('#nav a[href="#konto"]');
  assert.match(await page.textContent('#main'), /nach 1 Minuten ohne Aktivität/);
  await page.clock.fastForward(40000);
  await page.mouse.move(300, 300);
  await page.mouse.move(320, 310);
  await page.clock.fastForward(40000);
  assert.equal(await page.evaluate(() => Auth.key !== null), true, 'activity re-armed the lock');
  await Promise.all([page.waitForEvent('load'), page.clock.fastForward(25000)]);
  await page.waitForSelector('#gate h1');
  assert.equal(await page.textContent('#gate h1'), 'Willkommen zurück');
  assert.deepEqual(await page.evaluate(() => [QUENDRA.S, Auth.key]), [null, null]);
  assert.deepEqual(tab.problems, []);
});

test('a tab without the session token shows only the invalid-session message', async () => {
  const other = await openPage(browser.ctx, `http://127.0.0.1:${host.port}/`);
  await other.page.waitForSelector('#gate .gmsg');
  assert.equal(await other.page.textContent('#gate .gbox > .gmsg'),
    'Diese Sitzung ist ungültig. Bitte schliessen Sie das Fenster und starten Sie Quendra neu.');
  assert.equal(await other.page.locator('#gate form, #gate input').count(), 0);
  // The refused probe is the browser's only report.
  assert.deepEqual(other.problems, ['console: Failed to load resource: the server responded with a status of 401 (Unauthorized)']);
  await other.page.close();
});
