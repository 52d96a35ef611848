// Keeping books by hand against the real host: post with VAT, edit, reverse, keep the chart, read
// and print an account sheet (the PDF rendered by the host), book depreciation and an accrual;
// after a reload and a new sign-in everything is there.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { enterShell, firstStart, showHeading, signIn, startApp } from './browser.mjs';

const BROWSER = new URL('../support/quiet-chromium.sh', import.meta.url).pathname;
const PW = 'Buchhaltung-2026!';
const Y = new Date().getFullYear();

let host;
let browser;
let tab;

before(async () => {
  ({ host, browser, tab } = await startApp({ env: { QUENDRA_BROWSER: BROWSER } }));
  await firstStart(tab.page, { firm: 'Beispiel Treuhand GmbH', name: 'Bea Buchhalterin', login: 'bea', pw: PW });
  await enterShell(tab.page);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

/** Cell texts of the rows of the main table. */
const rows = (page) => page.$$eval('#main tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim())));

/** Submits the open dialog and waits until it is gone. */
async function save(page, text = 'Speichern') {
  await page.click(`#modal button[type=submit]:has-text("${text}")`);
  await page.waitForSelector('#modal form', { state: 'detached' });
}

/** Waits until the host holds what the page has saved. */
const settled = (page) => page.evaluate(() => Store.flush());

test('a user keeps books by hand and finds everything again after signing in anew', async () => {
  const { page, problems } = tab;

  // Post an entry with VAT: two rows, the second the tax.
  await showHeading(page, 'journal', 'Journal');
  await page.click('#main [data-act=newEntry]');
  await page.fill('#eDate', `${Y}-03-05`);
  await page.fill('#eRef', 'RG-17');
  await page.fill('#eText', 'Beratung Muster AG');
  await page.selectOption('#eS', '1100');
  await page.selectOption('#eH', '3400');
  await page.fill('#eA', '1081');
  await page.selectOption('#eV', 'U81');
  await save(page);
  assert.deepEqual(await rows(page), [
    ['1', `05.03.${Y}`, 'RG-17', 'Beratung Muster AG', '1100', '3400', 'U81', '1’081.00', 'Beleg +ÄndernStorno'],
    ['', '', '', 'MWST', '3400', '2200', 'U81', '81.00', ''],
  ]);

  // A refused entry keeps the dialog and what was typed.
  await page.click('#main [data-act=newEntry]');
  await page.fill('#eText', '');
  await page.fill('#eA', '50');
  await page.click('#modal button[type=submit]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Buchungstext fehlt');
  assert.equal(await page.inputValue('#eA'), '50');
  await page.fill('#eDate', `${Y}-03-31`);
  await page.fill('#eText', 'Miete März');
  await page.selectOption('#eS', '6000');
  await page.selectOption('#eH', '1020');
  await page.fill('#eA', '1800');
  await page.selectOption('#eV', '');
  await save(page);

  // Edit the first entry's amount: same number, new VAT split.
  await page.click('tr:has-text("Beratung Muster AG") [data-act=editEntry]');
  assert.equal(await page.textContent('#dlgT'), 'Buchung #1 ändern');
  assert.equal(await page.inputValue('#eA'), '1081.00');
  await page.fill('#eA', '2162');
  await save(page);
  const afterEdit = await rows(page);
  assert.deepEqual(afterEdit.slice(1), [
    ['1', `05.03.${Y}`, 'RG-17', 'Beratung Muster AG', '1100', '3400', 'U81', '2’162.00', 'Beleg +ÄndernStorno'],
    ['', '', '', 'MWST', '3400', '2200', 'U81', '162.00', ''],
  ]);

  // Reverse the rent: the reversal and the dimmed original, neither to change nor reverse, both
  // taking receipts.
  await page.click('tr:has-text("Miete März") [data-act=stornoEntry]');
  assert.equal(await page.textContent('#modal p'), 'Buchung #2 «Miete März» stornieren?');
  await save(page, 'Stornieren');
  assert.deepEqual((await rows(page)).slice(0, 2), [
    ['3', `31.03.${Y}`, '', 'Storno #2: Miete März', '1020', '6000', '', '1’800.00', 'Beleg +'],
    ['2', `31.03.${Y}`, '', 'Miete März', '6000', '1020', '', '1’800.00', 'Beleg +'],
  ]);
  assert.equal(await page.$eval('tr:has-text("Miete März") >> nth=1', (tr) => getComputedStyle(tr.cells[0]).opacity), '0.55');

  // The journal search redraws after typing and keeps the caret in the field.
  await page.fill('#jq', '');
  await page.type('#jq', 'muster');
  await page.waitForFunction(() => document.querySelectorAll('#main tbody tr').length === 2);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'jq');
  assert.equal(await page.evaluate(() => document.activeElement.selectionStart), 6);
  await page.fill('#jq', '');
  await page.waitForFunction(() => document.querySelectorAll('#main tbody tr').length === 4);

  // Add an account and delete it again; an account with postings offers no delete.
  await showHeading(page, 'konten', 'Kontenplan');
  await page.click('[data-act=editAcc]:has-text("Neues Konto")');
  await page.fill('#kNo', '12');
  await page.fill('#kName', 'Zu kurz');
  await page.click('#modal button[type=submit]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Kontonummer: 3–6 Ziffern');
  await page.fill('#kNo', '6590');
  await page.fill('#kName', 'Gebühren <i>Karten</i>');
  await save(page);
  assert.deepEqual((await rows(page)).find((r) => r[0] === '6590'), ['6590', 'Gebühren <i>Karten</i>', 'Aufwand', '0.00', 'Bearbeiten']);
  await page.click('tr:has-text("6590") [data-act=editAcc]');
  assert.equal(await page.getAttribute('#kNo', 'readonly'), '');
  await page.click('#modal [data-act=delAcc]');
  await page.waitForSelector('#modal form', { state: 'detached' });
  assert.equal((await rows(page)).find((r) => r[0] === '6590'), undefined);
  await page.click('tr:has-text("3400") [data-act=editAcc]');
  assert.equal(await page.locator('#modal [data-act=delAcc]').count(), 0);
  await page.click('#modal [data-act=close]');
  assert.deepEqual((await rows(page)).find((r) => r[0] === '3400').slice(3, 4), ['2’000.00']);

  // Open the bank's sheet from the chart and print it.
  await page.click('a[data-act=openKb]:has-text("Forderungen aus L+L")');
  await page.waitForFunction(() => document.querySelector('#main h1')?.textContent === 'Kontoblatt');
  assert.equal(await page.textContent('#main .phead .sub'), `1100 Forderungen aus L+L (Debitoren) · ${Y}`);
  assert.deepEqual(await rows(page), [
    ['', `01.01.${Y}`, 'Eröffnungssaldo', '', '', '', '0.00'],
    ['1', `05.03.${Y}`, 'Beratung Muster AG', '3400', '2’162.00', '', '2’162.00'],
  ]);
  await page.selectOption('#kbAcc', '1020');
  await page.waitForFunction(() => document.querySelector('#main .phead .sub')?.textContent.startsWith('1020 Bank'));
  assert.equal((await rows(page)).length, 3);
  await page.click('[data-act=printKb]');
  await page.waitForSelector('#pv.on .page.letter');
  assert.equal(await page.textContent('#pv .pvtitle'), 'Kontoblatt');
  assert.match(await page.textContent('#pv .page'), /Geschäftsjahr.*Erstellt am/s);
  assert.equal(await page.locator('#pv .page table button, #pv .page select').count(), 0);
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#pv [data-act=savePdf]')]);
  assert.equal(download.suggestedFilename(), 'Kontoblatt.pdf');
  const pdf = readFileSync(await download.path());
  assert.equal(pdf.subarray(0, 5).toString(), '%PDF-');
  const text = execFileSync('pdftotext', ['-layout', await download.path(), '-'], { encoding: 'utf8' });
  assert.match(text, /Kontoblatt/);
  assert.match(text, /1020 Bank/);
  assert.match(text, /Storno #2: Miete März/);
  assert.match(text, /Beispiel Treuhand GmbH/);
  assert.match(execFileSync('pdffonts', [await download.path()], { encoding: 'utf8' }), /Inter-Regular/, 'the type faces travel with the page');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('pv').classList.contains('on'));
  assert.equal(await page.evaluate(() => document.getElementById('print').innerHTML), '');

  // A laptop bought against the bank with input tax, then its depreciation.
  await showHeading(page, 'anlagen', 'Anlagenbuchhaltung');
  await page.click('[data-act=newAsset]');
  await page.fill('#anName', 'Laptop');
  await page.fill('#anDate', `${Y}-01-15`);
  await page.fill('#anCost', '3000');
  await page.fill('#anYears', '3');
  await page.selectOption('#anGegen', '1020');
  assert.equal(await page.inputValue('#anVat'), 'I81');
  await save(page);
  assert.deepEqual(await rows(page), [['Laptop', '1520 Büromaschinen, IT', `15.01.${Y}`, 'linear 3 J.', '3’000.00', '1’000.00', '3’000.00']]);
  await page.click(`[data-act=bookDepr]:has-text("Abschreibungen ${Y} buchen (1’000.00)")`);
  assert.equal(await page.textContent('#modal p'), `Abschreibungen ${Y} per 31.12.${Y} buchen?`);
  await save(page, 'Buchen');
  assert.deepEqual(await rows(page), [['Laptop', '1520 Büromaschinen, IT', `15.01.${Y}`, 'linear 3 J.', '3’000.00', '1’000.00 ✓', '2’000.00']]);
  assert.equal(await page.locator('[data-act=bookDepr]').count(), 0);

  // An accrual at the year end, reversed on the next day.
  await showHeading(page, 'abgrenzungen', 'Abgrenzungen');
  await page.click('[data-act=newAccr]');
  assert.equal(await page.inputValue('#abDate'), `${Y}-12-31`);
  await page.fill('#abA', '1200');
  await page.fill('#abText', 'Jahresabo Software');
  await save(page);
  assert.deepEqual(await rows(page), [[`31.12.${Y}`, 'Aktive (1300)', '6500 Verwaltungsaufwand', 'Jahresabo Software', '1’200.00', `01.01.${Y + 1}`]]);
  await settled(page);

  // Reload and sign in again: every change is stored on the host.
  await page.reload();
  await signIn(page, 'bea', PW);
  await showHeading(page, 'journal', 'Journal');
  const journal = await rows(page);
  assert.deepEqual(journal.map((r) => r[0]).filter(Boolean), ['6', '5', '3', '2', '1', '4']);
  assert.deepEqual(journal.find((r) => r[0] === '1').slice(3, 8), ['Beratung Muster AG', '1100', '3400', 'U81', '2’162.00']);
  assert.deepEqual(journal.find((r) => r[0] === '5').slice(3, 8), ['Abschreibung Laptop', '6800', '1520', '', '1’000.00']);
  assert.deepEqual(journal.find((r) => r[0] === '4').slice(3, 8), ['Kauf Laptop', '1520', '1020', 'I81', '3’243.00']);
  const log = await page.evaluate(() => QUENDRA.S.log.map((r) => r.a));
  for (const a of ['Buchung geändert', 'Storno', 'Konto erstellt', 'Konto gelöscht', 'Anlage erfasst', 'Abschreibungen gebucht', 'Abgrenzung']) {
    assert.ok(log.includes(a), a);
  }
  await showHeading(page, 'konten', 'Kontenplan');
  assert.equal((await rows(page)).find((r) => r[0] === '6590'), undefined);
  assert.deepEqual((await rows(page)).find((r) => r[0] === '1300').slice(3, 4), ['1’200.00']);
  await showHeading(page, 'anlagen', 'Anlagenbuchhaltung');
  assert.equal((await rows(page))[0][5], '1’000.00 ✓');
  await showHeading(page, 'abgrenzungen', 'Abgrenzungen');
  assert.equal((await rows(page)).length, 1);
  assert.deepEqual(problems, []);
});
