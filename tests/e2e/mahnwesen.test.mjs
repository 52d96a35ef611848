// Dunning in real Chromium against a real host: an overdue invoice shows on the dunning page,
// three reminders raise the level and charge the fee from the second on, a locked period refuses
// a further one, "Letzte ansehen" shows the current reminder and its PDF is saved through the
// host; after a reload and a new sign-in everything is there.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { enterShell, firstStart, showHeading, signIn, startApp } from './browser.mjs';

const BROWSER = new URL('../support/quiet-chromium.sh', import.meta.url).pathname;
const PW = 'Mahnungen-2026!';
const CUSTOMER = 'Säumig & <i id=pwn>Co</i> AG';

let host;
let browser;
let tab;

before(async () => {
  ({ host, browser, tab } = await startApp({ env: { QUENDRA_BROWSER: BROWSER } }));
  await firstStart(tab.page, { firm: 'Malerei Farbenfroh GmbH', name: 'Mia Mahnwesen', login: 'mia', pw: PW });
  await enterShell(tab.page);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

/** Cell texts of the rows of the main table. */
const rows = (page) => page.$$eval('#main tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.innerText.trim())));

/** Submits the open dialog and waits until it has closed. */
async function submit(page) {
  await page.click('#modal button[type=submit]');
  await page.waitForFunction(() => !document.querySelector('#modal form'));
}

/** Issues the next reminder from the dunning page; returns the dialog's text and the preview's title. */
async function remind(page) {
  await page.click('#main [data-act=remind]');
  const text = await page.textContent('#modal .dlg-body p');
  await submit(page);
  await page.waitForSelector('#pv.on .page.letter');
  const title = [await page.textContent('#pv .pvtitle'), await page.textContent('#pv .pvbar .muted')];
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('pv').classList.contains('on'));
  return { text, title };
}

test('an overdue invoice is reminded three times, the last reminder saved as PDF, all of it kept', async () => {
  const { page, problems } = tab;
  // The company's address, account and fee (the settings page comes with its own task).
  await page.evaluate(() => {
    Object.assign(QUENDRA.S.settings, { street: 'Pinselweg 3', zip: '3011', city: 'Bern', iban: 'CH4431999123000889012', fee: 25 });
    return Store.flush();
  });
  const [invDate, due] = await page.evaluate(() => [addDays(today(), -45), addDays(today(), -15)]);

  await showHeading(page, 'kontakte', 'Kontakte');
  await page.click('#main [data-act=editCon]');
  await page.fill('#cName', CUSTOMER);
  await page.fill('#cStreet', 'Zahlungsweg 1');
  await page.fill('#cZip', '8000');
  await page.fill('#cCity', 'Zürich');
  await submit(page);

  // Nothing overdue yet.
  await showHeading(page, 'mahnwesen', 'Mahnwesen');
  assert.deepEqual(await rows(page), [['Keine überfälligen Rechnungen']]);
  assert.equal(await page.textContent('#main p.below'),
    'Ab der 2. Mahnung wird die Mahngebühr gemäss Einstellungen (CHF 25.00) verrechnet und als Finanzertrag gebucht.');

  await showHeading(page, 'rechnungen', 'Rechnungen');
  await page.click('#main [data-act=newDoc][data-kind=RE]');
  await page.selectOption('#dCid', { label: CUSTOMER });
  await page.fill('#dDate', invDate);
  await page.fill('#dDue', due);
  const item = page.locator('#dItems tr').first();
  await item.locator('.iD').fill('Fassade streichen');
  await item.locator('.iQ').fill('1');
  await item.locator('.iP').fill('2000');
  await submit(page);
  const no = await page.evaluate(() => QUENDRA.S.docs[0].no);
  await page.locator('#main tr', { hasText: no }).locator('[data-act=bookDoc]').click();
  await submit(page);

  await showHeading(page, 'mahnwesen', 'Mahnwesen');
  assert.equal(await page.textContent('#nav a[href="#mahnwesen"] .badge'), '1');
  const fdue = due.split('-').reverse().join('.');
  assert.deepEqual(await rows(page), [[no, CUSTOMER, fdue, '15', 'keine', '2’162.00', '1. Mahnung']]);
  assert.equal(await page.locator('#pwn').count(), 0);

  const first = await remind(page);
  assert.deepEqual(first, { text: 'Offener Betrag CHF 2’162.00.', title: ['1. Mahnung zu Rechnung', no] });
  assert.deepEqual(await rows(page), [[no, CUSTOMER, fdue, '15', '1. Mahnung', '2’162.00', '2. Mahnung\nLetzte ansehen']]);
  const second = await remind(page);
  assert.deepEqual(second, { text: 'Offener Betrag CHF 2’162.00 zuzüglich Mahngebühr CHF 25.00.', title: ['2. Mahnung zu Rechnung', no] });
  const third = await remind(page);
  assert.equal(third.text, 'Offener Betrag CHF 2’187.00 zuzüglich Mahngebühr CHF 25.00.');
  assert.deepEqual(await rows(page), [[no, CUSTOMER, fdue, '15', '3. Mahnung', '2’212.00', '4. Mahnung\nLetzte ansehen']]);

  // A locked period refuses the fourth: the dialog stays, the level too.
  await page.evaluate(() => { QUENDRA.S.settings.lockDate = today(); });
  await page.click('#main [data-act=remind]');
  await page.click('#modal button[type=submit]');
  await page.waitForFunction(() => /ist festgeschrieben$/.test(document.getElementById('toast').textContent));
  assert.ok(await page.isVisible('#modal form'));
  await page.click('#modal [data-act=close]');
  await page.evaluate(() => { QUENDRA.S.settings.lockDate = ''; });
  assert.equal((await rows(page))[0][4], '3. Mahnung');

  // The current reminder again, saved as PDF by the host.
  await page.click('#main [data-act=printRem]');
  await page.waitForSelector('#pv.on .page.letter .qrb');
  assert.equal(await page.textContent('#pv .pvtitle'), '3. Mahnung zu Rechnung');
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 90000 }), page.click('#pv [data-act=savePdf]')]);
  assert.equal(download.suggestedFilename(), `3. Mahnung zu Rechnung ${no}.pdf`);
  const text = execFileSync('pdftotext', ['-layout', await download.path(), '-'], { encoding: 'utf8' });
  for (const s of [`3. Mahnung zu Rechnung ${no}`, 'Mahngebühren', 'Offener Betrag CHF', '2’212.00', 'Empfangsschein', 'Zahlteil',
    `Mahnung ${no}`, CUSTOMER]) {
    assert.ok(text.includes(s), `"${s}" in the PDF`);
  }
  await page.keyboard.press('Escape');

  const books = () => page.evaluate(() => ({
    fees: QUENDRA.S.entries.filter((e) => e.src === 'MA').map((e) => [e.text, e.lines[0].s, e.lines[0].h, e.lines[0].a]),
    doc: (({ remind, fees }) => ({ remind, fees }))(QUENDRA.S.docs[0]),
    audit: QUENDRA.S.log.filter((r) => /Mahnung$/.test(r.a)).map((r) => r.a),
  }));
  const want = {
    fees: [[`Mahngebühr ${no}`, '1100', '6950', 25], [`Mahngebühr ${no}`, '1100', '6950', 25]],
    doc: { remind: 3, fees: 50 },
    audit: ['3. Mahnung', '2. Mahnung', '1. Mahnung'],
  };
  assert.deepEqual(await books(), want);
  await page.evaluate(() => Store.flush());
  await page.reload();
  await signIn(page, 'mia', PW);
  assert.deepEqual(await books(), want);
  await showHeading(page, 'mahnwesen', 'Mahnwesen');
  assert.deepEqual((await rows(page))[0].slice(4, 6), ['3. Mahnung', '2’212.00']);
  assert.deepEqual(problems, []);
});
