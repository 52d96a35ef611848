// The data page in Chromium against a real host, as an owner uses it: an external backup folder,
// a backup downloaded, the books changed, the backup loaded back (the stored document is the file
// byte for byte; its chain checks, and the seals say the log was set back), the journal exported,
// a wrong confirmation refused, the company deleted into the trash, restored and signed into.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startHost } from '../support/host.mjs';
import { addUser, enterShell, firstStart, gateMessage, launch, logout, openPage, signIn } from './browser.mjs';

const PW = 'Veloladen-Passwort-7';
const FIRM = 'Velo <Huber> & Co';
const SHOTS = process.env.QUENDRA_SHOTS || '';
let host;
let browser;
let page;
let problems;
let id = '';
let stick = '';
let backup = '';

before(async () => {
  host = await startHost({ env: { QUENDRA_TEST_TIMING: 'sealGap=0' } });
  browser = await launch();
  ({ page, problems } = await openPage(browser.ctx, `http://127.0.0.1:${host.port}/?t=${host.token}`));
  await firstStart(page, { firm: FIRM, name: 'Rita Huber', login: 'rita', pw: PW });
  await enterShell(page);
  id = readdirSync(join(host.dataDir, 'mandanten'))[0];
  stick = mkdtempSync(join(tmpdir(), 'quendra-stick-'));
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (stick) rmSync(stick, { recursive: true, force: true });
});

const stored = () => readFileSync(join(host.dataDir, 'mandanten', id, 'daten.json'), 'utf8');
const toast = async (re) => {
  await page.waitForFunction((src) => new RegExp(src).test(document.getElementById('toast').textContent), re.source);
  return page.textContent('#toast');
};

async function openDaten() {
  await page.click('#nav a[href="#daten"]');
  await page.waitForSelector('#main h1:text("Daten & Treuhänder")');
}

/** The page in the four views, when screenshots are asked for. */
async function shots(name) {
  if (!SHOTS) return;
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const width of [1400, 390]) {
      await page.setViewportSize({ width, height: 900 });
      await page.screenshot({ path: join(SHOTS, `${name}-${scheme}-${width}.png`), fullPage: true });
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.setViewportSize({ width: 1400, height: 900 });
}

test('bookings, an external backup folder, and a downloaded backup', async () => {
  await page.evaluate(async () => {
    post('2025-02-03', 'Verkauf Rennvelo; «Aero»', [{ s: '1100', h: '3200', a: 4324, v: 'U81' }], { ref: 'RE-2025-001' });
    post('2025-02-28', 'Miete Februar', [{ s: '6000', h: '1020', a: 1850 }]);
    S.contacts.push({ id: uid(), no: 'K-001', name: 'Huber "Sport" AG', t: 'K', city: 'Luzern', country: 'CH' });
    S.ui.year = 2025;
    log('Kontakt erfasst', 'Huber');
    await Store.flush();
  });
  await openDaten();
  assert.match(await page.innerText('#main'), new RegExp(`Ihre Daten werden automatisch gespeichert in:\\s*${host.dataDir.replace(/[.]/g, '\\.')}`));
  const cards = await page.$$eval('#main .card h2', (hs) => hs.map((h) => h.textContent));
  assert.deepEqual(cards, ['Datensicherung', 'Externes Backup', 'Für Treuhänder', 'Neu beginnen', 'Firma löschen']);

  // A folder that does not exist: the host's message, the setting unchanged.
  await page.fill('#bDir', join(stick, 'fehlt'));
  await page.click('#main [data-act=saveBackupDir] button[type=submit]');
  assert.equal(await toast(/Ordner/), 'Ordner nicht gefunden. Bitte den vollständigen Pfad angeben, z. B. E:\\ oder C:\\Users\\Name\\OneDrive.');
  await page.fill('#bDir', stick);
  await page.click('#main [data-act=saveBackupDir] button[type=submit]');
  assert.equal(await toast(/erste Kopie/), 'Backup-Ordner gespeichert – erste Kopie erstellt');
  await page.waitForSelector('#main [data-act=clearBackupDir]');
  const copies = join(stick, 'QUENDRA-Backup', id);
  assert.equal(readdirSync(copies).filter((n) => n.startsWith('daten_')).length, 1);
  await shots('daten');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#main [data-act=backup]')]);
  assert.match(download.suggestedFilename(), /^quendra_backup_\d{4}-\d\d-\d\d\.json$/);
  backup = readFileSync(await download.path(), 'utf8');
  assert.equal(JSON.parse(backup).quendra, 3);
  assert.equal(await toast(/heruntergeladen/), 'Verschlüsseltes Backup heruntergeladen');
  // Each save copies the document to the folder again.
  const last = await page.evaluate(async () => { await Store.flush(); return S.log[0].a; });
  assert.equal(last, 'Backup erstellt');
  for (let i = 0; i < 100 && readFileSync(join(copies, readdirSync(copies).find((n) => n.startsWith('daten_'))), 'utf8') !== stored(); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(readFileSync(join(copies, readdirSync(copies).find((n) => n.startsWith('daten_'))), 'utf8'), stored());
});

test('the books change, then the backup is loaded back: stored byte for byte, chain intact, seals tell', async () => {
  await page.evaluate(async () => {
    post('2025-03-05', 'Nach dem Backup', [{ s: '6000', h: '1020', a: 99 }]);
    await Store.flush();
  });
  await openDaten();
  await page.setInputFiles('#main input[data-change=loadBackup]', { name: 'quendra_backup.json', mimeType: 'application/json', buffer: Buffer.from(backup) });
  await page.waitForSelector('.dlg');
  const question = (await page.innerText('.dlg .dlg-body')).replace(/\s+/g, ' ');
  assert.match(question, /^Verschlüsseltes Backup laden\? Alle aktuellen Daten und Benutzer werden ersetzt\. Danach melden Sie sich mit den Zugangsdaten aus dem Backup an\. Velo <Huber> & Co · 2 Buchungen/);
  await Promise.all([page.waitForEvent('load'), page.click('.dlg button[type=submit]')]);
  assert.ok(stored() === backup, 'the stored document is the backup byte for byte');
  // The load sealed the backup's own chain head, after the seals of the saves since the backup.
  const seals = readFileSync(join(host.dataDir, 'mandanten', id, 'protokoll-siegel.log'), 'utf8').trim().split('\n').map((l) => l.split(' '));
  const loaded = Number(seals.at(-1)[1]);
  const later = seals.filter(([, n]) => Number(n) > loaded).length;
  assert.ok(later > 0);

  await signIn(page, 'rita', PW);
  // The seals up to the load (sign-in may have saved since).
  const after = await page.evaluate(async (k) => {
    const seals = (await Store.seals()).slice(0, k);
    return { texts: S.entries.map((e) => e.text), bad: verifyIntegrity().bad, seals: sealCheck(seals), n: seals.length };
  }, seals.length);
  assert.deepEqual(after.texts, ['Verkauf Rennvelo; «Aero»', 'Miete Februar']);
  assert.deepEqual(after.bad, []);
  // The chain up to the backup matches its seals; each seal of a save since then tells that the
  // log was set back: shorter than sealed, or another record at the sealed place.
  assert.equal(after.n, seals.length);
  assert.equal(after.seals.length, later);
  for (const t of after.seals) assert.match(t, /^(Protokoll gekürzt: Am .* waren es \d+ Einträge, jetzt \d+|Protokoll nachträglich verändert \(Siegel vom .* stimmt nicht\))$/);
  await page.waitForSelector('#main .notes');
  assert.match(await page.textContent('#main .notes'), /^Achtung: Das Protokoll stimmt nicht mit dem Siegel überein\. Protokoll (gekürzt|nachträglich verändert)/);
});

test('the journal exports as CSV for the fiduciary', async () => {
  await openDaten();
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#main [data-act=csvJ]')]);
  assert.equal(download.suggestedFilename(), 'journal_2025.csv');
  const file = await download.path();
  const rows = JSON.parse(execFileSync('python3', ['-c',
    'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline=""), delimiter=";"))))', file], { encoding: 'utf8' }));
  assert.deepEqual(rows, [
    ['Nr', 'Datum', 'Beleg', 'Text', 'Soll', 'Haben', 'Betrag', 'MWST', 'Kostenstelle'],
    ['1', '03.02.2025', 'RE-2025-001', 'Verkauf Rennvelo; «Aero»', '1100', '3200', '4324.00', 'U81', ''],
    ['1', '03.02.2025', 'RE-2025-001', 'Verkauf Rennvelo; «Aero» (MWST)', '3200', '2200', '324.00', 'U81', ''],
    ['2', '28.02.2025', '', 'Miete Februar', '6000', '1020', '1850.00', '', ''],
  ]);
});

test('bookkeeping sees no owner card; read-only users still take the backup and the CSV files', async () => {
  await addUser(page, 'beat', 'acc', 'Buchhaltung-Beat-1');
  await addUser(page, 'revi', 'ro', 'Revision-Revi-12');
  const cards = () => page.$$eval('#main .card h2', (hs) => hs.map((h) => h.textContent));
  for (const [login, pw] of [['beat', 'Buchhaltung-Beat-1'], ['revi', 'Revision-Revi-12']]) {
    await logout(page);
    await signIn(page, login, pw);
    await openDaten();
    assert.deepEqual(await cards(), ['Datensicherung', 'Für Treuhänder'], login);
    assert.equal(await page.$('#main input[data-change=loadBackup]'), null, login);
  }
  const [backupFile] = await Promise.all([page.waitForEvent('download'), page.click('#main [data-act=backup]')]);
  assert.equal(JSON.parse(readFileSync(await backupFile.path(), 'utf8')).quendra, 3);
  const [contacts] = await Promise.all([page.waitForEvent('download'), page.click('#main [data-act=csvK]')]);
  assert.equal(readFileSync(await contacts.path(), 'utf8'),
    '\uFEFFNr;Name;Typ;Strasse;PLZ;Ort;Land;E-Mail;Telefon;IBAN;UID\r\nK-001;"Huber ""Sport"" AG";K;;;Luzern;CH;;;;');
  await logout(page);
  await signIn(page, 'rita', PW);
});

test('the company is deleted into the trash after its name and the password, restored and signed into', async () => {
  await openDaten();
  await page.click('#main [data-act=delMand]');
  await page.waitForSelector('#dmName');
  await shots('daten-loeschen');
  await page.fill('#dmName', 'velo <huber> & co');
  await page.fill('#dmPw', PW);
  await page.click('.dlg button[type=submit]');
  assert.equal(await toast(/stimmt nicht/), 'Der Firmenname stimmt nicht überein');
  await page.fill('#dmName', ` ${FIRM} `);
  await page.fill('#dmPw', 'falsch-falsch');
  await page.click('.dlg button[type=submit]');
  assert.equal(await toast(/Passwort/), 'Passwort ist falsch');
  await page.fill('#dmPw', PW);
  await Promise.all([page.waitForEvent('load', { timeout: 20000 }), page.click('.dlg button[type=submit]')]);
  assert.equal(existsSync(join(host.dataDir, 'mandanten', id)), false);
  assert.equal(readdirSync(join(host.dataDir, 'papierkorb')).filter((n) => n.startsWith(id + '_')).length, 1);

  await page.click('#gTrash');
  await page.waitForSelector('#gate .trash li');
  assert.match(await page.textContent('#gate .trash li'), /^Velo <Huber> & Cogelöscht am \d/);
  await page.click('#gate .trash [data-tr=restore]');
  assert.equal(await gateMessage(page, /./), 'Firma wiederhergestellt – bitte anmelden.');
  await page.reload();
  await signIn(page, 'rita', PW);
  const books = await page.evaluate(() => ({ texts: S.entries.map((e) => e.text), deleted: S.log.filter((r) => r.a === 'Firma gelöscht').map((r) => r.d), contacts: S.contacts.map((c) => c.name) }));
  assert.deepEqual(books, { texts: ['Verkauf Rennvelo; «Aero»', 'Miete Februar'], deleted: [FIRM], contacts: ['Huber "Sport" AG'] });
  // Only the refused folder of the first step was told on the console.
  assert.deepEqual(problems.map((p) => p.split('\n')[0]), ['console: Failed to load resource: the server responded with a status of 400 (Bad Request)',
    'console: Error: Ordner nicht gefunden. Bitte den vollständigen Pfad angeben, z. B. E:\\ oder C:\\Users\\Name\\OneDrive.']);
});
