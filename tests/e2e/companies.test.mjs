// Several companies: a second one is added from the sign-in screen, each has its own users, a
// deleted one comes back from the trash.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { enterShell, firstStart, gateMessage, logout, signIn, startApp } from './browser.mjs';

let host;
let browser;
let tab;

before(async () => {
  ({ host, browser, tab } = await startApp());
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

test('a second company is created from the sign-in screen with its own owner', async () => {
  const { page } = tab;
  await firstStart(page, { firm: 'Erste AG', name: 'Eva', login: 'eva', pw: 'Erste-Firma-123' });
  await enterShell(page);
  await logout(page);
  assert.equal((await page.textContent('#gate .gfirm')).trim(), 'Erste AG');
  await page.click('#gNew');
  assert.equal(await page.textContent('#gate h1'), 'Neue Firma anlegen');
  assert.match(await page.textContent('#gate .gsub'), /eigene Verschlüsselung/);
  await firstStart(page, { firm: 'Zweite <GmbH>', name: 'Zoe', login: 'zoe', pw: 'Zweite-Firma-123' });
  await enterShell(page);
  assert.equal((await page.textContent('#topbar .firm')).trim(), 'Zweite <GmbH>');
});

test('a deleted company is restored from the trash and signed into again', async () => {
  const { page } = tab;
  await page.evaluate(() => Store.deleteMand(Store.m));
  await page.reload();
  await page.waitForSelector('#gate .gfirm');
  assert.equal((await page.textContent('#gate .gfirm')).trim(), 'Erste AG');
  await page.click('#gTrash');
  await page.waitForSelector('#gate .trash li');
  assert.match(await page.textContent('#gate .trash li'), /^Zweite <GmbH>gelöscht am \d/);
  await page.click('#gate .trash [data-tr=restore]');
  assert.equal(await gateMessage(page, /./), 'Firma wiederhergestellt – bitte anmelden.');
  const options = await page.$$eval('#gMand option', (os) => os.map((o) => o.textContent + (o.selected ? ' *' : '')));
  assert.deepEqual(options.sort(), ['Erste AG', 'Zweite <GmbH> *']);

  // Users belong to their company.
  await page.fill('#gLogin', 'eva');
  await page.fill('#gPw', 'Erste-Firma-123');
  await page.click('#gate button[type=submit]');
  assert.equal(await gateMessage(page, /falsch/), 'Benutzername oder Passwort falsch.');
  await page.selectOption('#gMand', { label: 'Erste AG' });
  await signIn(page, 'eva', 'Erste-Firma-123');
  assert.equal((await page.textContent('#topbar .firm')).trim(), 'Erste AG');
  assert.deepEqual(tab.problems, []);
});

test('a company is purged from the trash only after LÖSCHEN is typed', async () => {
  const { page } = tab;
  await logout(page);
  await page.selectOption('#gMand', { label: 'Zweite <GmbH>' });
  await signIn(page, 'zoe', 'Zweite-Firma-123');
  await page.evaluate(() => Store.deleteMand(Store.m));
  // A company that never stored data has no write key; the host lets it go without signature.
  const made = await host.request('POST', '/api/mandanten', {
    headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name: 'Leer GmbH' }),
  });
  const { id } = JSON.parse(made.text);
  assert.equal((await host.request('DELETE', '/api/mandanten?m=' + id)).status, 204);
  await page.reload();
  await page.waitForSelector('#gTrash');
  await page.click('#gTrash');
  await page.waitForSelector('#gate .trash li');
  const rows = async () => (await page.$$eval('#gate .trash li b', (bs) => bs.map((b) => b.textContent))).sort();
  assert.deepEqual(await rows(), ['Leer GmbH', 'Zweite <GmbH>']);
  const asked = [];
  page.removeAllListeners('dialog');
  const purge = async (name, answer) => {
    page.once('dialog', (d) => { asked.push(d.message()); d.accept(answer); });
    await page.evaluate(() => { document.getElementById('gMsg').textContent = ''; });
    await page.locator('#gate .trash li', { hasText: name }).locator('[data-tr=purge]').click();
  };
  await purge('Leer', 'löschen');
  await page.waitForTimeout(300);
  assert.deepEqual(await rows(), ['Leer GmbH', 'Zweite <GmbH>'], 'a wrong word keeps the company');
  await purge('Leer', 'LÖSCHEN');
  assert.equal(await gateMessage(page, /./), 'Endgültig gelöscht.');
  assert.deepEqual(await rows(), ['Zweite <GmbH>']);
  assert.equal(asked[0], '«Leer GmbH» endgültig löschen? Das kann nicht rückgängig gemacht werden.\n\nZur Bestätigung LÖSCHEN eingeben:');
  assert.deepEqual(tab.problems, []);
});
