// Year-end story in Chromium against a real host: a year of bookings, the statements checked on
// screen, the notes saved, the year closed, a posting into it refused; after a reload and a new
// sign-in everything is still there.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { enterShell, firstStart, signIn, startApp } from './browser.mjs';
import { POSTINGS } from '../web/fixtures/statements-company.mjs';

let host;
let browser;
let tab;
const OWNER = { firm: 'Alpenblick Handels GmbH', name: 'Anna Alder', login: 'anna', pw: 'Alpenblick-Passwort' };

before(async () => {
  ({ host, browser, tab } = await startApp());
  await firstStart(tab.page, OWNER);
  await enterShell(tab.page);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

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

  const refused = await page.evaluate(() => {
    try {
      post('2025-12-31', 'Nachtrag', [{ s: '6000', h: '1020', a: 100 }]);
      return 'gebucht';
    } catch (e) {
      return e.message;
    }
  });
  assert.equal(refused, 'Periode bis 31.12.2025 ist festgeschrieben');
  // The refused save leaves its cause in the console, as every refusal does; nothing else may.
  assert.deepEqual(problems.filter((p) => !p.startsWith('console: Error: Die angewandten Grundsätze müssen angegeben werden')), []);
});
