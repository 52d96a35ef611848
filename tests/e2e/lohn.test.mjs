// Payroll as a small business does it: two employees, three monthly runs, payslips printed, the
// quarter's withholding tax statement with its commission booked, a salary certificate printed;
// then a reload and sign-in shows everything stored. Printouts go through the host's PDF service.
// With QUENDRA_SHOTS set to a folder, the pages and PDFs are also left there to be looked at.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { addUser, enterShell, firstStart, logout, signIn, startApp } from './browser.mjs';

const SHOTS = process.env.QUENDRA_SHOTS || '';
const PW = 'Lohnbuchhaltung-24';
const quietChromium = new URL('../support/quiet-chromium.sh', import.meta.url).pathname;
let host;
let browser;
let tab;

before(async () => {
  ({ host, browser, tab } = await startApp({ env: { QUENDRA_BROWSER: quietChromium } }));
  await firstStart(tab.page, { firm: 'Bäckerei Brunner AG', name: 'Barbara Brunner', login: 'barbara', pw: PW });
  await enterShell(tab.page);
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

/** Screenshots of the page as it is now: light and dark, wide and narrow. */
async function shoot(page, name) {
  if (!SHOTS) return;
  for (const width of [1400, 390]) {
    for (const scheme of ['light', 'dark']) {
      await page.setViewportSize({ width, height: 900 });
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForTimeout(400); // the side bar slides when the width crosses 900 px
      await page.screenshot({ path: join(SHOTS, `${name}-${width}-${scheme}.png`), fullPage: true });
    }
  }
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.emulateMedia({ colorScheme: 'light' });
}

async function toastText(page, re) {
  await page.waitForFunction((src) => new RegExp(src).test(document.getElementById('toast').textContent), re.source);
  return page.textContent('#toast');
}

/** Fills the employee dialog and saves it. */
async function addEmployee(page, e) {
  await page.click('#main [data-act=editEmp]:not([data-id])');
  await page.waitForSelector('#eName');
  for (const [id, v] of Object.entries(e.fields)) await page.fill('#' + id, v);
  if (e.ml13) await page.selectOption('#eMl13', e.ml13);
  if (e.hint) {
    await page.press('#eGross', 'Tab');
    assert.match(await page.textContent('#eBvgHint'), e.hint);
  }
  if (SHOTS && e.shoot) await shoot(page, 'lohn-mitarbeiter');
  await page.click('.dlg button[type=submit]');
  await page.waitForSelector('.dlg', { state: 'detached' });
}

/** Runs the payroll of a month through the dialog. */
async function payrun(page, month) {
  await page.click('#main [data-act=payrun]');
  await page.fill('#prMonth', month);
  await page.click('.dlg button[type=submit]');
}

/** Saves the open print preview as PDF through the host; returns the text laid out and the file. */
async function savePdf(page, name) {
  await page.waitForSelector('#pv.on [data-act=savePdf]');
  await shoot(page, name + '-vorschau');
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#pv [data-act=savePdf]')]);
  const file = join(SHOTS || host.home, name + '.pdf');
  await download.saveAs(file);
  if (SHOTS) execFileSync('pdftoppm', ['-r', '70', '-png', file, join(SHOTS, name)]);
  const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  await page.click('#pv [data-act=closePv]');
  return { text, pages: (text.match(/\f/g) || []).length, offered: download.suggestedFilename() };
}

test('two employees, three runs, payslips, a quarter\'s withholding tax booked, a certificate, all kept', async () => {
  const { page } = tab;
  // The company's address and the commission of its withholding-tax canton, as the settings page keeps them.
  await page.evaluate(() => {
    Object.assign(S.settings, { street: 'Marktgasse 12', zip: '3011', city: 'Bern', phone: '031 300 40 50', uid: 'CHE-109.322.551' });
    S.settings.pay.qprov = 2;
    log('Einstellungen gespeichert', '');
    return Store.flush();
  });
  await page.click('#nav a[href="#lohn"]');
  await page.waitForSelector('#main h1:text("Lohn")');
  assert.match(await page.textContent('#main'), /Noch keine Mitarbeitenden.*Noch keine Lohnläufe/s);
  await shoot(page, 'lohn-leer');

  await page.click('#main [data-act=payrun]');
  assert.equal(await toastText(page, /Zuerst/), 'Zuerst Mitarbeitende erfassen');

  await addEmployee(page, {
    shoot: true,
    hint: /^BVG-Minimum \d{4}: Altersgutschrift \d+ % auf koordiniertem Lohn [\d’.]+ = CHF [\d’.]+ pro Monat/,
    ml13: 'dez',
    fields: { eName: 'Anna Meier', eAhv: '756.1234.5678.97', eGeb: '1990-04-02', eFn: 'Bäckerin <Frühschicht>',
      eStreet: 'Seeweg 3, 3600 Thun', eIban: 'ch93 0076 2011 6238 5295 7', eEin: '2019-04-01', eGross: '6500',
      eBvgAN: '280', eBvgAG: '280', eSpesen: '200' },
  });
  await addEmployee(page, {
    ml13: 'mon',
    fields: { eName: 'Marco Rossi', eAhv: '756.9876.5432.10', eGeb: '1988-11-20', eFn: 'Verkauf', eStreet: 'Via Roma 1, 6900 Lugano',
      eGross: '5000', eTarif: 'a0n', eKanton: 'zh', eRate: '7.5' },
  });
  const list = await page.textContent('#main');
  assert.match(list, /Anna Meier.*Bäckerin <Frühschicht>.*6’500\.00.*Dezember.*280\.00/s);
  assert.match(list, /Marco Rossi.*5’000\.00.*monatlich.*A0N · ZH · 7\.5 %.*4’598\.76/s);

  for (const mo of ['2024-01', '2024-02', '2024-03']) {
    await payrun(page, mo);
    await page.waitForSelector('.dlg', { state: 'detached' });
  }
  // The same month again is refused in the open dialog.
  await payrun(page, '2024-02');
  assert.equal(await toastText(page, /existiert/), 'Für 2024-02 existiert bereits ein Lohnlauf');
  await shoot(page, 'lohn-lauf');
  await page.click('.dlg [data-act=close]');
  await page.selectOption('#yearSel', '2024');
  await page.waitForSelector('#main button:text("Lohnausweise 2024")');
  const runs = await page.locator('#main table').nth(1).textContent();
  assert.match(runs, /März 2024\s*2\s*11’916\.67\s*406\.25\s*10’524\.76\s*1’281\.00/);
  await shoot(page, 'lohn');

  // Payslips of March: one page per person.
  await page.click('#main tr:has-text("März 2024") [data-act=slips]');
  const slips = await savePdf(page, 'lohnabrechnungen-2024-03');
  assert.equal(slips.pages, 2);
  for (const want of ['Lohnabrechnung', 'März 2024', 'Anna Meier', 'CH93 0076 2011 6238 5295 7', 'AHV/IV/EO 5.3 %',
    'Pensionskasse BVG', 'Auszahlung CHF', '5’926.00', 'Quellensteuer ZH, Tarif A0N, 7.5 %', '4’598.76',
    'Arbeitgeberbeiträge (nicht vom Lohn abgezogen): CHF 826.00']) {
    assert.ok(slips.text.includes(want), want);
  }

  // The first quarter's withholding tax with the commission booked; April has none.
  await page.click('#main [data-act=qstReport]');
  await page.selectOption('#qPer', '2024-04');
  await page.click('.dlg button[type=submit]');
  assert.equal(await toastText(page, /Keine Quellensteuer/), 'Keine Quellensteuer in dieser Periode');
  await page.selectOption('#qPer', '2024-Q1');
  await page.check('#qBook');
  await shoot(page, 'lohn-quellensteuer');
  await page.click('.dlg button[type=submit]');
  const qst = await savePdf(page, 'quellensteuer-2024-Q1');
  for (const want of ['Quellensteuer-Abrechnung', 'Kanton ZH · 1. Quartal 2024', 'Bäckerei Brunner AG', 'CHE-109.322.551',
    'Marco Rossi', '20.11.1988', '01.2024', 'Total Quellensteuer', '1’218.75', 'Bezugsprovision 2 %', '24.38', 'Zu überweisen CHF', '1’194.37']) {
    assert.ok(qst.text.includes(want), want);
  }
  const booked = await page.evaluate(() => S.entries.filter((e) => e.text.startsWith('Bezugsprovision'))
    .map((e) => [e.date, e.text, e.lines[0].s, e.lines[0].h, e.lines[0].a]));
  assert.deepEqual(booked, [['2024-03-31', 'Bezugsprovision Quellensteuer 1. Quartal 2024', '2279', '3600', 24.38]]);

  // Anna's salary certificate: every field's amount at its number.
  await page.click('#main tr:has-text("Anna Meier") [data-act=lohnausweis]');
  await page.waitForSelector('#pv.on');
  assert.equal(await page.textContent('#pv .pvtitle'), 'Lohnausweis 2024 Anna Meier');
  const lw = await savePdf(page, 'lohnausweis-anna-2024');
  assert.equal(lw.pages, 1);
  assert.equal(lw.offered, 'Lohnausweis 2024 Anna Meier.pdf');
  const line = (no) => lw.text.split('\n').find((l) => l.trimStart().startsWith(no + ' ')) || '';
  const fields = { '1.': '19’500.00', '8.': '19’500.00', '9.': '1’482.00', '10.1': '840.00', '11.': '17’178.00', '13.2.3': '600.00' };
  for (const [no, amount] of Object.entries(fields)) assert.ok(line(no).includes(amount), `${no} ${amount}: ${line(no)}`);
  for (const no of ['2.', '3.', '10.2', '12.', '14.']) assert.doesNotMatch(line(no), /\d’?\d*\.\d\d/, `${no} stays blank`);
  assert.match(lw.text, /01\.01\.2024 – 31\.12\.2024/);
  assert.match(lw.text.replace(/\s+/g, ' '), /Bäckerei Brunner AG, Marktgasse 12, 3011 Bern, 031 300 40 50 UID CHE-109\.322\.551/);

  // All certificates of the year in one preview, named for all of them.
  await page.click('#main [data-act=lwAll]');
  await page.waitForSelector('#pv.on');
  assert.equal(await page.textContent('#pv .pvtitle'), 'Lohnausweise 2024');
  assert.equal(await page.locator('#pv .page.lw').count(), 2);
  await page.click('#pv [data-act=closePv]');

  // Reload and sign in: everything is still there.
  await page.reload();
  await signIn(page, 'barbara', PW);
  await page.click('#nav a[href="#lohn"]');
  await page.selectOption('#yearSel', '2024');
  await page.waitForSelector('#main button:text("Lohnausweise 2024")');
  const again = await page.textContent('#main');
  assert.match(again, /Anna Meier.*Marco Rossi/s);
  assert.match(again, /März 2024.*Februar 2024.*Januar 2024/s);
  assert.deepEqual(await page.evaluate(() => [S.payruns.length, S.qstRuns.map((q) => q.label + ' ' + q.prov).join(), S.entries.length]),
    [3, '2024-Q1 24.38', 7]);

  // A read-only user prints but changes nothing: no employee or run buttons, no booking box.
  await addUser(page, 'revision', 'ro', 'Revision-Passwort-1');
  await logout(page);
  await signIn(page, 'revision', 'Revision-Passwort-1');
  await page.click('#nav a[href="#lohn"]');
  await page.selectOption('#yearSel', '2024');
  await page.waitForSelector('#main button:text("Lohnausweise 2024")');
  assert.equal(await page.locator('#main [data-act=editEmp], #main [data-act=payrun]').count(), 0);
  await page.click('#main [data-act=qstReport]');
  assert.equal(await page.locator('#qBook').count(), 0);
  await page.selectOption('#qPer', '2024-03');
  await page.click('.dlg button[type=submit]');
  await page.waitForSelector('#pv.on');
  assert.match(await page.textContent('#pv'), /Kanton ZH · März 2024/);
  await page.click('#pv [data-act=closePv]');
  assert.equal(await page.evaluate(() => S.qstRuns.length), 1);
  assert.deepEqual(tab.problems, []);
});
