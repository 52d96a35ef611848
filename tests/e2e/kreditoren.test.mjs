// Two supplier invoices, one of them from the pasted text of a QR-bill, approved, paid through a
// downloaded pain.001 file (checked by xmllint against the Swiss schema, its character set and the
// ISO schema) and one marked paid, in real Chromium against a real host; the journal holds expense,
// input tax and payment, and a reload with sign-in shows everything stored.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { enterShell, firstStart, showHeading, signIn, startApp } from './browser.mjs';
import { loadScripts, scriptsUpTo } from '../web/harness.mjs';
import { painErrors, painFigures, schemas } from '../support/pain.mjs';

const PW = 'Kreditoren-2026';
const QR_IBAN = 'CH4431999123000889012';
const IBAN = 'CH9300762011623852957';
const QRR = '210000000003139471430009017';
const PAPETERIE = 'Papeterie Müller & <b id=pwn>Söhne</b>';

let host;
let browser;
let tab;
const xsd = schemas();

before(async () => {
  ({ host, browser, tab } = await startApp());
  await firstStart(tab.page, { firm: 'Schreinerei Holzwurm GmbH', name: 'Kurt Kreditor', login: 'kurt', pw: PW });
  await enterShell(tab.page);
  // The company's own account and address, as the settings page stores them.
  await tab.page.evaluate(async (iban) => {
    Object.assign(S.settings, { street: 'Werkhof 2', zip: '8400', city: 'Winterthur', iban });
    log('Einstellungen geändert', '');
    await Store.flush();
  }, IBAN);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  xsd.remove();
});

const year = new Date().getFullYear();
const isoToday = () => { const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`; };

/** The QR-bill text of the electrician's invoice, as its QR code holds it. */
function electricianQr() {
  const ctx = loadScripts(scriptsUpTo('js/qr.js'));
  ctx.run('S = blank()');
  Object.assign(ctx.run('S.settings'), { name: 'Elektro Blitz AG', street: 'Werkstrasse 3', zip: '3000', city: 'Bern', iban: QR_IBAN });
  return ctx.run('qrPayload')(1081, { name: 'Schreinerei Holzwurm GmbH', zip: '8400', city: 'Winterthur' },
    { type: 'QRR', ref: QRR }, 'Installation Werkstatt');
}

async function submit(page) {
  await page.click('#modal button[type=submit]');
  await page.waitForFunction(() => !document.querySelector('#modal form'));
}

const row = (page, text) => page.locator('#main .bills tbody tr', { hasText: text });

async function supplier(page, name, iban, city) {
  await page.click('#main [data-act=editCon]');
  await page.fill('#cName', name);
  await page.selectOption('#cT', 'L');
  await page.fill('#cZip', '3000');
  await page.fill('#cCity', city);
  await page.fill('#cIban', iban);
  await submit(page);
}

test('two suppliers; an invoice from a pasted QR-bill text and one typed by hand, both booked at once', async () => {
  const { page } = tab;
  await showHeading(page, 'kontakte', 'Kontakte');
  await supplier(page, 'Elektro Blitz AG', QR_IBAN, 'Bern');
  await supplier(page, PAPETERIE, IBAN, 'Zürich');

  await showHeading(page, 'kreditoren', 'Kreditoren');
  assert.match(await page.textContent('#main .bills'), /Keine Lieferantenrechnungen mit diesem Status/);
  await page.click('#main [data-act=newBill]');
  assert.equal(await page.textContent('#dlgT'), 'Lieferantenrechnung erfassen');
  await page.fill('#kQr', electricianQr());
  await page.waitForFunction(() => document.querySelector('#toast').textContent === 'QR-Daten übernommen');
  assert.deepEqual(await page.evaluate(() => ['kCid', 'kIban', 'kA', 'kRef', 'kText', 'kV', 'kAcc'].map((id) => {
    const el = document.getElementById(id);
    return el.tagName === 'SELECT' ? el.selectedOptions[0].textContent : el.value;
  })), ['Elektro Blitz AG', 'CH44 3199 9123 0008 8901 2', '1081.00', '21 00000 00003 13947 14300 09017', 'Installation Werkstatt', 'Vorsteuer Material/DL 8.1 %', '6500 Verwaltungsaufwand']);
  await page.fill('#kNo', 'EB-2024-117');
  await page.selectOption('#kAcc', '6100');
  await submit(page);

  await page.click('#main [data-act=newBill]');
  await page.click('#modal button[type=submit]');
  assert.equal(await page.textContent('#toast'), 'Lieferant wählen');
  await page.selectOption('#kCid', { label: PAPETERIE });
  await page.fill('#kA', '540.00');
  await page.fill('#kRef', 'RF18 5390 0754 7034');
  await page.fill('#kText', 'Büromaterial');
  await submit(page);

  assert.equal(await row(page, 'EB-2024-117').locator('td').nth(5).innerText(), 'erfasst');
  assert.match(await row(page, `KR-${year}-001`).innerText(), /Papeterie Müller & <b id=pwn>Söhne<\/b>\tKR-\d{4}-001\t.*\t6500\s+Verwaltungsaufwand\s+erfasst\t540\.00/);
  assert.equal(await page.locator('#pwn').count(), 0);
  assert.equal(await page.textContent('#nav a[href="#kreditoren"] .badge'), '2');
});

test('both approved, the payment file downloaded: valid for a Swiss bank, sums to the cent', async () => {
  const { page } = tab;
  for (const [no, name] of [['EB-2024-117', 'Kurt Kreditor'], [`KR-${year}-001`, 'Vera Budget']]) {
    await row(page, no).locator('[data-act=approve]').click();
    assert.equal(await page.inputValue('#apName'), 'Kurt Kreditor');
    await page.fill('#apName', name);
    await submit(page);
  }
  assert.match(await row(page, `KR-${year}-001`).locator('td').nth(5).innerText(), /^freigegeben\nVera Budget, \d\d\.\d\d\.\d{4}$/);
  assert.equal(await page.locator('#nav a[href="#kreditoren"] .badge').count(), 0);

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#main [data-act=pain]')]);
  assert.equal(download.suggestedFilename(), `zahlungen_${isoToday()}.xml`);
  const xml = readFileSync(await download.path(), 'utf8');
  assert.deepEqual(painErrors(xml, xsd), []);
  const f = painFigures(xml);
  assert.deepEqual([f.grpSum, f.pmtSum, f.instdSum, f.grpN], ['1621.00', '1621.00', '1621.00', '2']);
  assert.deepEqual(f.txs.map((t) => [t.e2e, t.amt, t.nm, t.iban, t.prtry ?? t.cd, t.ref]), [
    ['EB-2024-117', '1081.00', 'Elektro Blitz AG', QR_IBAN, 'QRR', QRR],
    [`KR-${year}-001`, '540.00', 'Papeterie Müller & <b id=pwn>Söhne</b>', IBAN, 'SCOR', 'RF18539007547034'],
  ]);
  assert.equal(await page.textContent('#toast'), 'pain.001 heruntergeladen – im E-Banking hochladen');
  assert.match(await row(page, 'EB-2024-117').innerText(), /in Zahlungsdatei \d\d\.\d\d\.\d{4}/);
});

test('one marked paid; a second payment file asks first; the journal holds expense, input tax and payment', async () => {
  const { page } = tab;
  await row(page, 'EB-2024-117').locator('[data-act=payBill]').click();
  assert.equal(await page.textContent('#dlgT'), 'Zahlung verbuchen');
  assert.equal(await page.inputValue('#pbDate'), isoToday());
  await submit(page);
  assert.equal(await row(page, 'EB-2024-117').count(), 0, 'a paid invoice leaves the tab "Offen"');
  await page.click('#main .tabs [data-f=bezahlt]');
  assert.match(await row(page, 'EB-2024-117').innerText(), /bezahlt/);

  await page.click('#main [data-act=pain]');
  assert.match(await page.textContent('#modal'), /Diese Rechnung war schon in einer Zahlungsdatei\. Wurde jene Datei im E-Banking hochgeladen, wird sie doppelt bezahlt\./);
  await page.click('#modal button[type=submit]');
  assert.equal(await page.textContent('#toast'), 'Keine neuen freigegebenen Rechnungen');
  await page.click('#modal [data-act=close]');

  const books = await page.evaluate(() => ({
    entries: QUENDRA.S.entries.map((e) => [e.text, e.src, e.lines.map((l) => [l.s, l.h, l.a])]),
    bal: ((b) => ['6100', '6500', '1170', '2000', '1020'].map((k) => b[k] || 0))(balances('', '')),
  }));
  assert.deepEqual(books, {
    entries: [
      ['Kreditor EB-2024-117 Elektro Blitz AG', 'KR', [['6100', '2000', 1081], ['1170', '6100', 81]]],
      [`Kreditor KR-${year}-001 ${PAPETERIE}`, 'KR', [['6500', '2000', 540], ['1170', '6500', 40.46]]],
      ['Zahlung Kreditor EB-2024-117 Elektro Blitz AG', 'ZA', [['2000', '1020', 1081]]],
    ],
    bal: [1000, 499.54, 121.46, -540, -1081],
  });
  // As the journal page shows them, newest first: payment, then each invoice with its input-tax line.
  await showHeading(page, 'journal', 'Journal');
  const journal = await page.$$eval('#main tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(3, 8).map((c) => c.textContent.trim())));
  assert.deepEqual(journal, [
    ['Zahlung Kreditor EB-2024-117 Elektro Blitz AG', '2000', '1020', '', '1’081.00'],
    [`Kreditor KR-${year}-001 ${PAPETERIE}`, '6500', '2000', 'V81', '540.00'],
    ['MWST', '1170', '6500', 'V81', '40.46'],
    ['Kreditor EB-2024-117 Elektro Blitz AG', '6100', '2000', 'V81', '1’081.00'],
    ['MWST', '1170', '6100', 'V81', '81.00'],
  ]);
  assert.equal(await page.locator('#pwn').count(), 0);
});

test('after a reload and sign-in every invoice, stamp and booking is there', async () => {
  const { page } = tab;
  const state = () => page.evaluate(() => ({
    bills: QUENDRA.S.bills.map((b) => [b.no, b.status, b.appr, !!b.painAt, !!b.paidAt, b.iban]),
    entries: QUENDRA.S.entries.length,
    log: QUENDRA.S.log.map((r) => r.a).filter((a) => a.startsWith('Kreditor') || a === 'Zahlungsdatei erstellt'),
  }));
  const want = await state();
  assert.deepEqual(want.bills, [
    ['EB-2024-117', 'bezahlt', 'Kurt Kreditor', true, true, 'CH44 3199 9123 0008 8901 2'],
    [`KR-${year}-001`, 'freigegeben', 'Vera Budget', true, false, IBAN],
  ]);
  assert.deepEqual(want.log, ['Zahlungsdatei erstellt', 'Kreditor freigegeben', 'Kreditor freigegeben', 'Kreditor erfasst', 'Kreditor erfasst']);
  await page.evaluate(() => Store.flush());
  await page.reload();
  await signIn(page, 'kurt', PW);
  assert.deepEqual(await state(), want);
  await showHeading(page, 'kreditoren', 'Kreditoren');
  await page.click('#main .tabs [data-f=alle]');
  const rows = await page.locator('#main .bills tbody tr').allInnerTexts();
  assert.deepEqual(rows.map((r) => r.split('\t').filter((c, i) => [1, 6].includes(i))), [['EB-2024-117', '1’081.00'], [`KR-${year}-001`, '540.00']]);
  assert.deepEqual(tab.problems, []);
});
