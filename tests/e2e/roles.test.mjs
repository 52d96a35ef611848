// Roles: the permission tables hold for controls triggered by hand, owner pages stay closed to
// others, and a read-only user changes nothing on the host's disk.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { addUser, enterShell, firstStart, gateMessage, logout, signIn, startApp } from './browser.mjs';

let host;
let browser;
let tab;

before(async () => {
  ({ host, browser, tab } = await startApp());
  const { page } = tab;
  await firstStart(page, { firm: 'Treuhand Test AG', name: 'Olivia Owner', login: 'olivia', pw: 'Inhaberin-Passwort' });
  await enterShell(page);
  // Both still have their start password; only the one who can write is made to change it.
  await addUser(page, 'rita', 'ro', 'Revision-Passwort', { mustChange: true });
  await addUser(page, 'andi', 'acc', 'Start-Passwort-1', { mustChange: true });
  await logout(page);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

/**
 * Registers a probe action under that name and rule (none: put into A by hand, as a page that
 * forgot to register would), adds a control for it and clicks it. An action its page registers
 * already keeps its rule; the probe only takes the place of its function.
 */
async function clickByHand(page, act, rule) {
  await page.evaluate(([act, rule]) => {
    window.ran = [];
    if (rule && A[act]) A[act] = () => window.ran.push(act);
    else if (rule) defAct(act, rule, () => window.ran.push(act));
    else A[act] = () => window.ran.push(act);
    const b = document.createElement('button');
    b.dataset.act = act;
    b.id = 'byHand';
    b.textContent = act;
    document.getElementById('main').prepend(b);
    document.getElementById('toast').textContent = '';
  }, [act, rule]);
  await page.click('#byHand');
  return page.evaluate(() => [window.ran.join(), document.getElementById('toast').textContent]);
}

const DENIED = 'Dafür fehlt Ihnen die Berechtigung';

test('an accounting user with a start password must change it, then sees no owner pages and cannot run owner actions', async () => {
  const { page } = tab;
  await page.fill('#gLogin', 'andi');
  await page.fill('#gPw', 'Start-Passwort-1');
  await page.click('#gate button[type=submit]');
  await page.waitForSelector('#gPw2', { timeout: 20000 });
  assert.equal(await page.textContent('#gate h1'), 'Neues Passwort festlegen');
  assert.match(await page.textContent('#gate'), /Ihr Passwort wurde zurückgesetzt\. Bitte wählen Sie ein eigenes Passwort\./);
  await page.fill('#gPw', 'Buchhaltung-Passwort');
  await page.fill('#gPw2', 'Buchhaltung-anders');
  await page.click('#gate button[type=submit]');
  assert.equal(await gateMessage(page, /./), 'Die Passwörter stimmen nicht überein.');
  await page.fill('#gPw2', 'Buchhaltung-Passwort');
  await page.click('#gate button[type=submit]');
  await page.waitForSelector('#main .phead', { timeout: 20000 });
  assert.equal(await page.evaluate(() => QUENDRA.S.users.find((u) => u.login === 'andi').mustChange), undefined);
  // An owner page and another one (registered here until their pages exist): the navigation
  // leaves the owner page out, its address leads to the overview.
  await page.evaluate(() => {
    if (!P.benutzer) defPage({ key: 'benutzer', title: 'Benutzer', group: 'System', icon: 'users', owner: true, render: () => head('Benutzer') });
    if (!P.daten) defPage({ key: 'daten', title: 'Daten & Treuhänder', group: 'System', icon: 'database', owner: false, render: () => head('Daten') });
    render();
  });
  const links = await page.$$eval('#nav nav a', (as) => as.map((a) => a.getAttribute('href')));
  for (const owner of ['#einstellungen', '#benutzer', '#automatik']) assert.ok(!links.includes(owner), owner);
  assert.ok(links.includes('#dash') && links.includes('#daten'));
  await page.evaluate(() => { location.hash = 'benutzer'; });
  await page.waitForFunction(() => document.querySelector('#main h1')?.textContent === 'Übersicht');
  assert.equal(await page.evaluate(() => page), 'dash');
  assert.deepEqual(await clickByHand(page, 'rotateKey', 'owner'), ['', DENIED]);
  assert.deepEqual(await clickByHand(page, 'newEntry', 'write'), ['newEntry', '']);
  assert.deepEqual(await clickByHand(page, 'unregistered'), ['', DENIED], 'an action without a rule never runs');
  await page.evaluate(() => render());
  assert.equal(await page.locator('#topbar [data-act=newEntry]').count(), 1, 'the "Neu" menu offers it once registered');
  await logout(page);
});

/** Every file below the company folder with its size and modification time. */
function snapshot(dir) {
  const out = {};
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      const st = statSync(p);
      if (st.isDirectory()) walk(p);
      else out[p] = [st.size, st.mtimeMs, readFileSync(p, 'utf8').length];
    }
  };
  walk(dir);
  return out;
}

test('a read-only user changes nothing on disk and may run only the read-only actions', async () => {
  const { page } = tab;
  const dir = join(host.dataDir, 'mandanten');
  const before = snapshot(dir);
  await signIn(page, 'rita', 'Revision-Passwort');
  assert.match(await page.textContent('#main .notes'), /Sie sind mit Leserechten angemeldet\./);
  assert.match(await page.textContent('#main .notes'), /Sie arbeiten mit der Rolle «Nur lesen»: Änderungen werden nicht gespeichert\./);
  assert.deepEqual(await clickByHand(page, 'newEntry', 'write'), ['', DENIED]);
  assert.deepEqual(await clickByHand(page, 'csvJ', 'read'), ['csvJ', ''], 'csvJ is in the read-only list');
  assert.deepEqual(await clickByHand(page, 'rotateKey', 'owner'), ['', DENIED]);
  await page.evaluate(() => render());
  assert.equal(await page.locator('#topbar .pop .btn.pri').count(), 0, 'no "Neu" menu');

  // A change is made in memory, as any page would, but not written: no signer.
  await page.evaluate(() => {
    S.settings.name = 'Geändert';
    log('Einstellungen geändert', 'Name');
    Store.save();
    return Store.flush();
  });
  await page.click('#nav a[href="#konto"]');
  await page.fill('#kOld', 'Revision-Passwort');
  await page.fill('#kNew', 'Anderes-Passwort-1');
  await page.fill('#kNew2', 'Anderes-Passwort-1');
  await page.click('#pwForm button[type=submit]');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Mit der Rolle «Nur lesen» kann Quendra nichts speichern'));
  // A refused action reports to the console too, as every action does.
  tab.problems.splice(tab.problems.findIndex((p) => p.includes('Mit der Rolle «Nur lesen»')), 1);
  await logout(page);
  assert.deepEqual(snapshot(dir), before);
  // Signing in again with the old password still works: nothing was replaced.
  await signIn(page, 'rita', 'Revision-Passwort');
  await logout(page);
  assert.deepEqual(snapshot(dir), before);
  assert.deepEqual(tab.problems, []);
});
