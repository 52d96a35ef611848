// A customer, an invoice with two VAT rates booked and paid in two parts, a copy, a quote turned
// into an invoice and reversed, in real Chromium against a real host; the bookings and the debtor
// balance follow the documents, and a reload with sign-in shows everything stored.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { enterShell, firstStart, showHeading, signIn, startApp } from './browser.mjs';

const CUSTOMER = 'Müller & <b id=pwn>Söhne</b> AG';
const PW = 'Rechnungen-2026';

let host;
let browser;
let tab;

before(async () => {
  ({ host, browser, tab } = await startApp());
  await firstStart(tab.page, { firm: 'Schreinerei Holzwurm GmbH', name: 'Vera Verkauf', login: 'vera', pw: PW });
  await enterShell(tab.page);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

const year = new Date().getFullYear();
const no = (kind, n) => `${kind}-${year}-${String(n).padStart(3, '0')}`;

/** Clicks a row button of the document with that number. */
async function rowAct(page, docNo, act) {
  await page.locator('#main tr', { hasText: docNo }).locator(`[data-act=${act}]`).click();
}

/** Submits the open dialog and waits until it has closed. */
async function submit(page) {
  await page.click('#modal button[type=submit]');
  await page.waitForFunction(() => !document.querySelector('#modal form'));
}

/** Status pill texts of a document row. */
const statusOf = (page, docNo) => page.locator('#main tr', { hasText: docNo }).locator('td').nth(3).innerText();

/** Fills item row i of the document dialog. */
async function item(page, i, [d, q, p, v, acc]) {
  const row = page.locator('#dItems tr').nth(i);
  await row.locator('.iD').fill(d);
  await row.locator('.iQ').fill(String(q));
  await row.locator('.iP').fill(String(p));
  await row.locator('.iV').selectOption(v);
  await row.locator('.iA').selectOption(acc);
}

const doc = (page, docNo) => page.evaluate((n) => { const d = QUENDRA.S.docs.find((x) => x.no === n); return d && { ...d, open: docOpen(d) }; }, docNo);

test('a customer is created; the name shows as text', async () => {
  const { page } = tab;
  await showHeading(page, 'kontakte', 'Kontakte');
  await page.click('#main [data-act=editCon]');
  await page.click('#modal button[type=submit]');
  assert.equal(await page.textContent('#toast'), 'Name fehlt');
  await page.fill('#cName', CUSTOMER);
  await page.fill('#cStreet', 'Dorfstrasse 5');
  await page.fill('#cZip', '8400');
  await page.fill('#cCity', 'Winterthur');
  await page.fill('#cEmail', 'buchhaltung@mueller.example');
  await submit(page);
  const row = page.locator('#main tbody tr').first();
  assert.match(await row.innerText(), /^1001\tMüller & <b id=pwn>Söhne<\/b> AG\tKunde\t8400 Winterthur\tbuchhaltung@mueller\.example\t0\.00/);
  assert.equal(await page.locator('#pwn').count(), 0);
});

test('an invoice with two VAT rates: totals as typed, booked, paid in part and then in full', async () => {
  const { page } = tab;
  await showHeading(page, 'rechnungen', 'Rechnungen');
  await page.click('#main [data-act=newDoc][data-kind=RE]');
  await page.selectOption('#dCid', { label: CUSTOMER });
  await item(page, 0, ['Beratung Küchenplanung', 10, 150, 'U81', '3400']);
  await page.click('[data-act=addItem]');
  await item(page, 1, ['Fachbuch Holzbau', 2, 39.9, 'U26', '3200']);
  assert.equal(await page.textContent('#dSum'), 'Netto 1’579.80 · MWST 123.57 · Total 1’703.37');
  assert.equal(await page.locator('#dItems tr').nth(1).locator('.iAmt').textContent(), '79.80');
  await submit(page);
  const first = no('RE', 1);
  assert.equal(await statusOf(page, first), 'entwurf');

  await rowAct(page, first, 'bookDoc');
  assert.equal(await page.textContent('#modal p'), `Rechnung ${first} über CHF 1’703.37 verbuchen? Danach ist sie nur noch per Storno änderbar.`);
  await submit(page);
  assert.equal(await statusOf(page, first), 'offen');

  await rowAct(page, first, 'payDoc');
  assert.equal(await page.inputValue('#pAmt'), '1703.37');
  await page.fill('#pAmt', '1000');
  await page.uncheck('#pClose');
  await submit(page);
  assert.equal(await statusOf(page, first), 'offen');
  assert.match(await page.locator('#main tr', { hasText: first }).innerText(), /CHF 1’703\.37\t703\.37/);

  await rowAct(page, first, 'payDoc');
  assert.equal(await page.inputValue('#pAmt'), '703.37');
  await submit(page);
  assert.equal(await statusOf(page, first), 'bezahlt');
  assert.deepEqual([(await doc(page, first)).open, (await doc(page, first)).pays.length], [0, 2]);
});

test('a copy starts as a new draft; a quote becomes an invoice, which is booked and reversed', async () => {
  const { page } = tab;
  await rowAct(page, no('RE', 1), 'dupDoc');
  await page.waitForFunction((n) => document.querySelector('#toast').textContent === `Kopie ${n} erstellt`, no('RE', 2));
  const copy = await doc(page, no('RE', 2));
  assert.deepEqual([copy.status, copy.paid, copy.pays, copy.eid, copy.open], ['entwurf', 0, [], '', 1703.37]);
  await rowAct(page, no('RE', 2), 'bookDoc');
  await submit(page);

  await showHeading(page, 'offerten', 'Offerten');
  await page.click('#main [data-act=newDoc][data-kind=OF]');
  await page.selectOption('#dCid', { label: CUSTOMER });
  await item(page, 0, ['Einbauschrank Eiche', 1, 4200, 'U81', '3400']);
  await submit(page);
  await rowAct(page, no('OF', 1), 'toInvoice');
  await page.waitForFunction(() => document.querySelector('#main h1')?.textContent === 'Rechnungen');
  assert.equal(await page.textContent('#toast'), `Rechnung ${no('RE', 3)} als Entwurf erstellt`);
  assert.equal((await doc(page, no('OF', 1))).status, 'verrechnet');
  assert.equal((await doc(page, no('RE', 3))).from, no('OF', 1));

  await rowAct(page, no('RE', 3), 'bookDoc');
  await submit(page);
  await rowAct(page, no('RE', 3), 'stornoDoc');
  assert.equal(await page.textContent('#modal p'), `Rechnung ${no('RE', 3)} stornieren? Es wird eine Gegenbuchung erstellt.`);
  await submit(page);
  assert.equal(await statusOf(page, no('RE', 3)), 'storniert');
  // A paid invoice cannot be reversed; its button is not even offered.
  assert.equal(await page.locator('#main tr', { hasText: no('RE', 1) }).locator('[data-act=stornoDoc]').count(), 0);
});

/** The journal as texts with origin, and the debtor balance beside the open amounts. */
const books = (page) => page.evaluate(() => ({
  entries: QUENDRA.S.entries.map((e) => [e.text, e.src, e.lines[0].a]),
  debtors: balances('', '')['1100'] || 0,
  open: r2(QUENDRA.S.docs.filter((d) => d.status === 'offen').reduce((s, d) => s + docOpen(d), 0)),
}));

test('the journal holds every booking; the debtor account balances to the open amounts; all of it survives a reload', async () => {
  const { page } = tab;
  const name = CUSTOMER;
  const want = {
    entries: [
      [`Rechnung ${no('RE', 1)} ${name}`, 'RE', 1621.5],
      [`Zahlung ${no('RE', 1)} ${name}`, 'ZE', 1000],
      [`Zahlung ${no('RE', 1)} ${name}`, 'ZE', 703.37],
      [`Rechnung ${no('RE', 2)} ${name}`, 'RE', 1621.5],
      [`Rechnung ${no('RE', 3)} ${name}`, 'RE', 4540.2],
      [`Storno #5: Rechnung ${no('RE', 3)} ${name}`, 'ST', 4540.2],
    ],
    debtors: 1703.37,
    open: 1703.37,
  };
  const before = await books(page);
  assert.deepEqual(before, want);
  const audit = await page.evaluate(() => QUENDRA.S.log.map((r) => r.a));
  for (const a of ['Kontakt erfasst', 'Rechnung erstellt', 'Kopie erstellt', 'Offerte erstellt', 'Offerte in Rechnung umgewandelt', 'Rechnung storniert']) {
    assert.ok(audit.includes(a), a);
  }
  await page.evaluate(() => Store.flush());
  await page.reload();
  await signIn(page, 'vera', PW);
  assert.deepEqual(await books(page), want);
  await showHeading(page, 'rechnungen', 'Rechnungen');
  const rows = await page.locator('#main .tw').first().locator('tbody tr').allInnerTexts();
  assert.deepEqual(rows.map((r) => r.split('\t').filter((c, i) => [0, 3].includes(i))), [
    [no('RE', 3), 'storniert'], [no('RE', 2), 'offen'], [no('RE', 1), 'bezahlt'],
  ]);
  await showHeading(page, 'kontakte', 'Kontakte');
  assert.match(await page.locator('#main tbody tr').first().innerText(), /Müller & <b id=pwn>Söhne<\/b> AG.*\t3’159\.60/);
  assert.deepEqual(tab.problems, []);
});
