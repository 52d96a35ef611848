// Year-end story in Chromium against a real host: a year of bookings, the statements checked on
// screen, the notes saved, the complete annual accounts as a PDF from the host, the year closed;
// after a reload and a new sign-in everything is still there and the journal refuses a posting
// into the closed year.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { enterShell, firstStart, signIn, startApp } from './browser.mjs';
import { POSTINGS } from '../web/fixtures/statements-company.mjs';

const BROWSER = new URL('../support/quiet-chromium.sh', import.meta.url).pathname;

let host;
let browser;
let tab;
const OWNER = { firm: 'Alpenblick Handels GmbH', name: 'Anna Alder', login: 'anna', pw: 'Alpenblick-Passwort' };

before(async () => {
  ({ host, browser, tab } = await startApp({ env: { QUENDRA_BROWSER: BROWSER } }));
  await firstStart(tab.page, OWNER);
  await enterShell(tab.page);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

/** Text of a PDF with its layout, pages separated by form feeds. */
const pdfText = (file) => execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });

/** The rows of the table on screen as "label | amount | amount". */
const screenRows = (page) => page.$$eval('#main .tw tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim()).join(' | ')));

test('a year is booked, reported, annotated and closed; the closed year refuses postings after a new sign-in', async () => {
  const { page, problems } = tab;
  await page.evaluate(async (postings) => {
    S.settings.city = 'Zürich';
    S.settings.legalForm = 'GmbH';
    S.accounts.push({ no: '9800', name: 'Ausserordentlicher Aufwand Vorjahre', t: 'X' });
    for (const [date, text, lines, reverse] of postings) {
      post(date, text, lines);
      if (reverse) storno(S.entries[S.entries.length - 1]);
    }
    await Store.flush();
  }, POSTINGS);

  await page.click('#nav a[href="#berichte"]');
  await page.selectOption('#yearSel', '2025');
  await page.waitForFunction(() => document.querySelector('#main h1 + .sub')?.textContent === 'Jahresabschluss 2025 mit Vorjahresvergleich');
  const bil = await screenRows(page);
  assert.ok(bil.includes('1060 Wertschriften | 0.00 | 5’000.00'), bil.join('\n'));
  assert.ok(bil.includes('Jahresergebnis 2025 | -3’526.55 | 1’678.45'));
  assert.ok(bil.includes('Total Aktiven | 28’810.85 | '));
  assert.ok(bil.includes('Total Passiven | 28’810.85 | '));
  assert.equal(await page.textContent('.rep > p'), 'Bilanz ist ausgeglichen.');

  await page.click('[data-act=repTab][data-v=er]');
  const er = await screenRows(page);
  assert.deepEqual(er.slice(-3), ['Übriger Ertrag/Aufwand | -250.00 | 0.00', '9800 Ausserordentlicher Aufwand Vorjahre | -250.00 | 0.00',
    'Jahresergebnis (+ Gewinn / – Verlust) | -3’526.55 | 1’678.45']);

  await page.click('[data-act=repTab][data-v=anh]');
  assert.equal(await page.inputValue('#anxRf'), 'GmbH');
  assert.equal(await page.inputValue('#anxSitz'), 'Zürich');
  await page.fill('#anxGrund', '');
  await page.click('#anxForm button[type=submit]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Die angewandten Grundsätze müssen angegeben werden');
  await page.fill('#anxGrund', 'Die Jahresrechnung folgt dem Obligationenrecht (Art. 957–962 OR). Vorräte zu Anschaffungskosten.');
  await page.selectOption('#anxFteVJ', 'n10');
  await page.selectOption('#anxFte', 'n50');
  await page.fill('#anx_leas', "12500.5");
  await page.fill('#anx_nach', 'Keine wesentlichen Ereignisse <nach> dem Bilanzstichtag.');
  await page.click('#anxForm button[type=submit]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Anhang gespeichert');

  // The balance sheet on paper as it stands on screen, with the signature lines.
  await page.click('[data-act=repTab][data-v=bil]');
  await page.click('[data-act=printRep]');
  await page.waitForSelector('#pv.on .page.letter');
  assert.equal(await page.textContent('#pv .pvtitle'), 'Bilanz 2025');
  assert.match(await page.textContent('#pv .lmeta'), /^Geschäftsjahr2025Erstellt am\d\d\.\d\d\.\d{4}StatusprovisorischPrüfnummer[0-9a-f ]{19}$/);
  assert.equal(await page.locator('#pv .page.letter').count(), 1);
  assert.equal(await page.locator('#pv .lsign').count(), 1);
  assert.ok((await page.textContent('#pv table')).includes('Total Passiven28’810.85'));
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('pv').classList.contains('on'));

  // The complete annual accounts: three pages, saved as a PDF the host renders.
  await page.click('[data-act=printJR]');
  await page.waitForSelector('#pv.on .page.letter');
  assert.equal(await page.textContent('#pv .pvtitle'), 'Jahresrechnung 2025');
  assert.deepEqual(await page.$$eval('#pv .ltitle', (hs) => hs.map((h) => h.textContent)), ['Bilanz', 'Erfolgsrechnung', 'Anhang zur Jahresrechnung']);
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#pv [data-act=savePdf]')]);
  assert.equal(download.suggestedFilename(), 'Jahresrechnung 2025.pdf');
  const pdf = await download.path();
  assert.match(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }), /^Pages:\s+3$/m);
  const [bilanz, erfolg, notes] = pdfText(pdf).split('\f');
  const anhang = notes.replace(/\s+/g, ' ');
  assert.match(bilanz, /Alpenblick Handels GmbH/);
  assert.match(bilanz, /Bilanz per 31\.12\.2025\s+2025\s+2024/i);
  assert.match(bilanz, /1060 Wertschriften\s+0\.00\s+5’000\.00/);
  assert.match(bilanz, /Jahresergebnis 2025\s+-3’526\.55\s+1’678\.45/);
  assert.match(bilanz, /Total Passiven\s+28’810\.85/);
  assert.match(bilanz, /Prüfnummer/);
  assert.match(erfolg, /Erfolgsrechnung 2025 \(Ertrag \+, Aufwand –\)/i);
  assert.match(erfolg, /9800 Ausserordentlicher Aufwand Vorjahre\s+-250\.00\s+0\.00/);
  assert.match(erfolg, /Jahresergebnis \(\+ Gewinn \/ – Verlust\)\s+-3’526\.55\s+1’678\.45/);
  assert.match(anhang, /Anhang zur Jahresrechnung/);
  assert.match(anhang, /1\. Angaben zum Unternehmen Alpenblick Handels GmbH, mit Sitz in Zürich/);
  assert.match(anhang, /über 10, aber nicht über 50 \(Vorjahr: nicht über 10\)\./);
  assert.match(anhang, /CHF 12’500\.50/);
  assert.match(anhang, /Keine wesentlichen Ereignisse <nach> dem Bilanzstichtag\./);
  assert.match(anhang, /Unterschrift/);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('pv').classList.contains('on'));

  await page.click('[data-act=closeYear]');
  assert.match(await page.textContent('#modal'), /Geschäftsjahr 2025 abschliessen\? Alle Buchungen bis 31\.12\.2025 werden festgeschrieben/);
  await page.click('#modal button[type=submit]');
  await page.waitForSelector('#main .phead .pill');
  assert.equal(await page.textContent('#main .phead .pill'), 'abgeschlossen');
  assert.equal(await page.locator('[data-act=closeYear]').count(), 0);
  await page.evaluate(() => Store.flush());

  // A new session: reload, sign in, and the closed year with its notes is still there.
  await page.reload();
  await signIn(page, OWNER.login, OWNER.pw);
  const stored = await page.evaluate(() => ({
    lock: S.settings.lockDate,
    annex: S.annex[2025],
    log: S.log.slice(0, 4).map((r) => r.a + ' ' + r.d),
  }));
  assert.equal(stored.lock, '2025-12-31');
  assert.deepEqual(stored.annex, { rf: 'GmbH', sitz: 'Zürich', fte: 'n50', fteVJ: 'n10',
    grund: 'Die Jahresrechnung folgt dem Obligationenrecht (Art. 957–962 OR). Vorräte zu Anschaffungskosten.',
    leas: 12500.5, nach: 'Keine wesentlichen Ereignisse <nach> dem Bilanzstichtag.' });
  assert.ok(stored.log.includes('Jahresabschluss 2025'), stored.log.join());
  assert.ok(stored.log.includes('Anhang gespeichert 2025'), stored.log.join());
  await page.evaluate(() => { S.ui.year = 2025; location.hash = 'berichte'; });
  await page.waitForSelector('#main .phead .pill');
  assert.equal(await page.textContent('#main .phead .pill'), 'abgeschlossen');

  // In the journal a posting on the closed year's last day is refused, one on the next day taken.
  await page.click('#nav a[href="#journal"]');
  await page.waitForFunction(() => document.querySelector('#main h1')?.textContent === 'Journal');
  const entries = await page.evaluate(() => S.entries.length);
  await page.click('#main [data-act=newEntry]');
  await page.fill('#eDate', '2025-12-31');
  await page.fill('#eText', 'Nachtrag Miete');
  await page.selectOption('#eS', '6000');
  await page.selectOption('#eH', '1020');
  await page.fill('#eA', '100');
  await page.click('#modal button[type=submit]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Periode bis 31.12.2025 ist festgeschrieben');
  assert.equal(await page.inputValue('#eText'), 'Nachtrag Miete');
  await page.fill('#eDate', '2026-01-01');
  await page.click('#modal button[type=submit]');
  await page.waitForSelector('#modal form', { state: 'detached' });
  assert.deepEqual(await page.evaluate(() => [S.entries.length, S.entries.at(-1).date, S.entries.at(-1).text]), [entries + 1, '2026-01-01', 'Nachtrag Miete']);
  // Each refused save leaves its cause in the console, as every refusal does; nothing else may.
  const refusals = ['Die angewandten Grundsätze müssen angegeben werden', 'Periode bis 31.12.2025 ist festgeschrieben'];
  assert.deepEqual(problems.filter((p) => !refusals.some((r) => p.startsWith('console: Error: ' + r))), []);
});
