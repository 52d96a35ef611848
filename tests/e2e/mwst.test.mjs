// VAT story in Chromium against a real host: a quarter of sales and purchases at 8.1 % and 2.6 %,
// the statement on screen, printed as a PDF by the host, and settled: 2200 and 1170/1171 cleared
// to 2201. After a reload and a new sign-in the settlement is stored and the period shows it.
// QUENDRA_SHOTS=/some/dir keeps the screenshots, the PDF and its rastered pages there.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { checkScreen } from './a11y.mjs';
import { enterShell, firstStart, signIn, startApp } from './browser.mjs';

const BROWSER = new URL('../support/quiet-chromium.sh', import.meta.url).pathname;
const SHOTS = process.env.QUENDRA_SHOTS || '';

let host;
let browser;
let tab;
const OWNER = { firm: 'Bergblick Beratung GmbH', name: 'Bea Berger', login: 'bea', pw: 'Bergblick-Passwort' };

before(async () => {
  ({ host, browser, tab } = await startApp({ env: { QUENDRA_BROWSER: BROWSER } }));
  await firstStart(tab.page, OWNER);
  await enterShell(tab.page);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

/** The rows of the table on screen as "cell | cell | …". */
const screenRows = (page) => page.$$eval('#main .tw tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim()).join(' | ')));

/** Balances of the VAT accounts over the second quarter, liabilities with their natural sign. */
const vatBalances = (page) => page.evaluate(() => {
  const b = balances('2025-04-01', '2025-06-30');
  return Object.fromEntries(['2200', '1170', '1171', '2201'].map((no) => [no, shown(no, b[no] || 0)]));
});

test('a quarter at 8.1 % and 2.6 %: shown, printed, settled to 2201, still settled after a new sign-in', async () => {
  const { page, problems } = tab;
  await page.evaluate(async () => {
    S.settings.vatNo = 'CHE-109.322.551 MWST';
    S.settings.street = 'Bahnhofstrasse 5';
    S.settings.zip = '3600';
    S.settings.city = 'Thun';
    S.contacts.push({ id: 'k1', no: '1001', name: 'Kunde <Muster> AG', t: 'K' }, { id: 'l1', no: '1002', name: 'Druckerei Aare', t: 'L' });
    const invoice = (no, date, items) => {
      const d = { id: uid(), kind: 'RE', no, cid: 'k1', date, due: '', cur: 'CHF', rate: 1, title: '', text: '', kst: '', status: 'entwurf',
        paid: 0, items: items.map(([p, v, acc]) => ({ d: 'Beratung', q: 1, p, v, acc })) };
      S.docs.push(d);
      bookDoc(d);
    };
    const bill = (no, date, a, acc, v) => recordBill({ cid: 'l1', no, date, due: date, a, acc, v, kst: '', iban: '', ref: '', text: 'Einkauf' });
    invoice('RE-2025-001', '2025-03-30', [[100, 'U81', '3400']]); // the quarter before
    invoice('RE-2025-002', '2025-04-10', [[2000, 'U81', '3400'], [500, 'U26', '3200']]);
    bill('KR-2025-001', '2025-04-15', 540.5, '4400', 'V81');
    bill('KR-2025-002', '2025-05-03', 205.2, '4200', 'V26');
    invoice('RE-2025-003', '2025-05-20', [[1200, 'U81', '3400']]);
    post('2025-06-10', 'Notebook', [{ s: '1520', h: '1020', a: 1081, v: 'I81' }]);
    await Store.flush();
  });

  await page.click('#nav a[href="#mwst"]');
  await page.waitForFunction(() => document.querySelector('#main h1')?.textContent === 'MWST-Abrechnung');
  assert.equal(await page.textContent('#main .phead .sub'), 'Effektive Methode · vereinbartes Entgelt');
  await page.selectOption('#yearSel', '2025');
  await page.selectOption('#vpSel', 'Q2');
  await page.waitForFunction(() => document.querySelector('#main .vper')?.textContent === 'Periode 01.04.2025 – 30.06.2025 · CHE-109.322.551 MWST');
  const rows = [
    '200 | Total vereinbarte Entgelte (netto) | 3’700.00 | ',
    '302 | Umsatz 8.1 % | 3’200.00 | 259.20',
    '312 | Umsatz 2.6 % | 500.00 | 13.00',
    '399 | Total geschuldete Steuer |  | 272.20',
    '400 | Vorsteuer auf Material- und Dienstleistungsaufwand |  | 45.70',
    '405 | Vorsteuer auf Investitionen und übrigem Betriebsaufwand |  | 81.00',
    '500 | Zu bezahlender Betrag |  | 145.50',
  ];
  assert.deepEqual(await screenRows(page), rows);
  await checkScreen(page, 'MWST-Abrechnung Q2 2025');

  // On paper: the table on screen on a letter page with the company's VAT number and signature lines.
  await page.click('[data-act=printVat]');
  await page.waitForSelector('#pv.on .page.letter');
  assert.equal(await page.textContent('#pv .pvtitle'), 'MWST-Abrechnung Q2 2025');
  assert.match(await page.textContent('#pv .lmeta'),
    /^MWST-Nr\.CHE-109\.322\.551 MWSTMethodeEffektiv, vereinbartes EntgeltPeriode01\.04\.2025 – 30\.06\.2025Erstellt am\d\d\.\d\d\.\d{4}$/);
  assert.equal(await page.locator('#pv .lsign').count(), 1);
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#pv [data-act=savePdf]')]);
  assert.equal(download.suggestedFilename(), 'MWST-Abrechnung Q2 2025.pdf');
  const pdf = await download.path();
  assert.match(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }), /^Pages:\s+1$/m);
  const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
  assert.match(text, /Bergblick Beratung GmbH/);
  assert.match(text, /MWST-Abrechnung\s+Periode 01\.04\.2025 – 30\.06\.2025/);
  assert.match(text, /302\s+Umsatz 8\.1 %\s+3’200\.00\s+259\.20/);
  assert.match(text, /312\s+Umsatz 2\.6 %\s+500\.00\s+13\.00/);
  assert.match(text, /500\s+Zu bezahlender Betrag\s+145\.50/);
  assert.match(text, /Unterschrift/);
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    copyFileSync(pdf, join(SHOTS, 'mwst.pdf'));
    execFileSync('pdftoppm', ['-png', '-r', '80', pdf, join(SHOTS, 'mwst-pdf')]);
  }
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('pv').classList.contains('on'));

  // The settlement: one question, then 2200 and 1170/1171 of the quarter stand at 0 and 2201 holds the amount due.
  assert.deepEqual(await vatBalances(page), { 2200: 272.2, 1170: 45.7, 1171: 81, 2201: 0 });
  await page.click('[data-act=bookVat]');
  assert.equal(await page.textContent('#modal .dlg-body'), 'MWST Q2 2025 verbuchen (Zahllast CHF 145.50)?');
  await page.click('#modal button[type=submit]');
  await page.waitForSelector('#main .phead .pill');
  assert.equal(await page.textContent('#main .phead .pill'), 'verbucht 30.06.2025');
  assert.equal(await page.locator('[data-act=bookVat]').count(), 0);
  assert.deepEqual(await vatBalances(page), { 2200: 0, 1170: 0, 1171: 0, 2201: 145.5 });
  assert.deepEqual(await screenRows(page), rows, 'the settlement does not change the statement');
  assert.equal(await page.evaluate(() => Store.flush()), true);

  // A new session: the run, its entry and its audit record are stored; the period shows it booked.
  await page.reload();
  await signIn(page, OWNER.login, OWNER.pw);
  const stored = await page.evaluate(() => {
    const e = S.entries.at(-1);
    return { runs: S.vatRuns, entry: [e.date, e.text, e.src, e.lines.map((l) => [l.s, l.h, l.a])], log: S.log.filter((r) => r.a === 'MWST verbucht').map((r) => r.d) };
  });
  assert.deepEqual(stored, {
    runs: [{ label: 'Q2 2025', date: '2025-06-30', due: 145.5 }],
    entry: ['2025-06-30', 'MWST-Abrechnung Q2 2025', 'MW', [['2200', '2201', 272.2], ['2201', '1170', 45.7], ['2201', '1171', 81]]],
    log: ['Q2 2025'],
  });
  await page.click('#nav a[href="#mwst"]');
  await page.selectOption('#yearSel', '2025');
  await page.selectOption('#vpSel', 'Q2');
  await page.waitForSelector('#main .phead .pill');
  assert.equal(await page.textContent('#main .phead .pill'), 'verbucht 30.06.2025');
  assert.deepEqual(problems, []);
});

test('the net tax rate by half-years: rates, exports, the banners, and the settlement to 3809', async () => {
  const { page, problems } = tab;
  await page.evaluate(async () => {
    S.settings.vatMethod = 'saldo';
    S.settings.sss1 = '';
    post('2025-08-01', 'Material', [{ s: '4400', h: '1020', a: 108.1, v: 'V81' }]);
    post('2025-09-01', 'Export', [{ s: '1100', h: '3200', a: 800, v: 'U0' }]);
    post('2025-09-15', 'Beratung', [{ s: '1100', h: '3400', a: 10000, v: 'U81' }]);
    await Store.flush();
    render();
  });
  await page.selectOption('#vpSel', 'S2');
  await page.waitForFunction(() => document.querySelector('#main .vper')?.textContent.startsWith('Periode 01.07.2025 – 31.12.2025'));
  assert.equal(await page.textContent('#main .phead .sub'), 'Saldosteuersatz-Methode · vereinbartes Entgelt · Abrechnung halbjährlich');
  assert.deepEqual(await page.$$eval('#main .note.red', (ns) => ns.map((n) => n.textContent)), [
    'Bitte in den Einstellungen den bewilligten Saldosteuersatz erfassen.',
    'In dieser Periode gibt es Buchungen mit Vorsteuer-Code. Bei der Saldosteuersatz-Methode bitte ohne Vorsteuer buchen.']);
  await page.click('[data-act=bookVat]');
  await page.click('#modal button[type=submit]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Bitte in den Einstellungen den bewilligten Saldosteuersatz erfassen.');
  await page.click('#modal [data-act=close]');

  await page.evaluate(() => { S.settings.sss1 = '6.2'; render(); });
  assert.deepEqual(await screenRows(page), [
    'Total vereinbarte Entgelte (inkl. MWST) | 10’800.00 |  | ',
    'Abzüglich steuerbefreite Leistungen (Export) | 800.00 |  | ',
    'Leistungen zum Saldosteuersatz 1 | 10’000.00 | 6.2 % | 620.00',
    'Zu bezahlender Betrag |  |  | 620.00',
  ]);
  await checkScreen(page, 'MWST-Abrechnung Saldosteuersatz S2 2025');
  await page.click('[data-act=bookVat]');
  assert.equal(await page.textContent('#modal .dlg-body'), 'MWST S2 2025 nach Saldosteuersatz verbuchen (Steuer CHF 620.00)?');
  await page.click('#modal button[type=submit]');
  await page.waitForSelector('#main .phead .pill');
  assert.deepEqual(await page.evaluate(() => [S.vatRuns.at(-1), S.entries.at(-1).lines.map((l) => [l.s, l.h, l.a]), -balances('2025-07-01', '2025-12-31')['2201']]),
    [{ label: 'S2 2025', date: '2025-12-31', due: 620 }, [['2200', '2201', 749.31], ['2201', '3809', 129.31]], 620]);
  const refusal = 'Bitte in den Einstellungen den bewilligten Saldosteuersatz erfassen.';
  assert.deepEqual(problems.filter((p) => !p.startsWith('console: Error: ' + refusal)), []);
});
