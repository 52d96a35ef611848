// Receipts in real Chromium against a real host: a PDF attached to a journal entry, viewed and
// saved back byte for byte; a creditor invoice recorded from a dropped PDF with its fields filled;
// the year's archive exported and read back by unzip and Python; nothing readable on the host's
// disk; after a reload and sign-in every receipt is there.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { checkScreen } from './a11y.mjs';
import { enterShell, firstStart, showHeading, signIn, startApp } from './browser.mjs';

const PW = 'Belege-Archiv-2026';
const Y = new Date().getFullYear();
const SECRET = 'Quittung-Zebrafink-4711';

let host;
let browser;
let tab;
let quittung;
let rechnung;

/** A one-page PDF Chromium prints from the HTML. */
async function printPdf(html) {
  const p = await browser.ctx.newPage();
  await p.setContent(`<!doctype html><meta charset="utf-8"><body style="font:11pt Arial;margin:2cm">${html}</body>`);
  const pdf = await p.pdf({ format: 'A4' });
  await p.close();
  return pdf;
}

before(async () => {
  ({ host, browser, tab } = await startApp());
  await firstStart(tab.page, { firm: 'Velo Sprint GmbH', name: 'Vera Velo', login: 'vera', pw: PW });
  await enterShell(tab.page);
  quittung = await printPdf(`<h1>Quittung</h1><p>${SECRET}</p><p>Veloschlauch 2 Stück, bar bezahlt CHF 24.80</p>`);
  rechnung = await printPdf(`<h1>Rechnung</h1><p>Rechnungsnr. ${Y}-0815<br>Datum: 5.3.${Y}</p>
    <p>Konto / Zahlbar an<br>CH44 3199 9123 0008 8901 2<br>Elektro Blitz AG<br>3000 Bern</p>
    <p>Referenz<br>21 00000 00003 13947 14300 09017</p><p>Betrag<br>1’081.00</p>`);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

/** Every file under the data directory, recursively. */
function filesUnder(dir) {
  return readdirSync(dir).flatMap((n) => (statSync(join(dir, n)).isDirectory() ? filesUnder(join(dir, n)) : [join(dir, n)]));
}

test('a PDF attached to an entry is viewed and saved back byte for byte, and stored only encrypted', async () => {
  const { page, problems } = tab;
  await page.evaluate(async (y) => {
    post(y + '-03-02', 'Veloschlauch Werkstatt', [{ s: '6500', h: '1000', a: 24.8 }]);
    await Store.flush();
  }, Y);
  await showHeading(page, 'journal', 'Journal');
  const row = page.locator('#main tbody tr', { hasText: 'Veloschlauch Werkstatt' });
  await row.locator('[data-act=belege]').click();
  await page.waitForSelector('#modal h2:has-text("Belege")');
  assert.match(await page.textContent('#modal'), /Buchung #1 – Veloschlauch Werkstatt.*Noch keine Belege/s);
  await page.setInputFiles('#modal input[type=file]', { name: 'Quittung Schläuche.pdf', mimeType: 'application/pdf', buffer: quittung });
  await page.waitForSelector('#modal td:has-text("Quittung Schläuche.pdf")');
  assert.equal((await row.locator('[data-act=belege]').textContent()).trim(), 'Beleg (1)');
  await checkScreen(page, 'Belege einer Buchung');

  await page.click('#modal [data-act=viewFile]');
  await page.waitForSelector('#pv.on iframe.pvpdf');
  await checkScreen(page, 'Beleg angesehen');
  assert.match(await page.getAttribute('#pv iframe', 'src'), /^blob:/);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#pv [data-act=dlFile]')]);
  assert.equal(download.suggestedFilename(), 'Quittung Schläuche.pdf');
  assert.ok(readFileSync(await download.path()).equals(quittung), 'the saved file is the attached one');
  await page.click('#pv button:has-text("Schliessen")');
  await page.waitForSelector('#pv.on', { state: 'detached' });
  await page.click('#modal [data-act=close]');
  await page.waitForSelector('#modal form', { state: 'detached' });
  assert.deepEqual(await page.evaluate(() => S.log.slice(0, 2).map((r) => r.a)), ['Beleg angesehen', 'Beleg abgelegt']);

  await page.evaluate(() => Store.flush());
  const needle = Buffer.from(SECRET);
  for (const f of filesUnder(host.dataDir)) assert.equal(readFileSync(f).includes(needle), false, `${SECRET} readable in ${f}`);
  const folder = join(host.dataDir, 'mandanten', await page.evaluate(() => Store.m), 'belege');
  const stored = readdirSync(folder);
  assert.equal(stored.length, 1);
  assert.equal(statSync(join(folder, stored[0])).size, quittung.length + 16, 'the ciphertext and its tag, nothing else');
  assert.deepEqual(problems, []);
});

test('a creditor invoice is recorded from a dropped PDF with its fields filled, and files the PDF', async () => {
  const { page, problems } = tab;
  await page.evaluate(async () => {
    S.contacts.push({ id: uid(), no: nextContactNo(), name: 'Elektro Blitz AG', t: 'L', zip: '3000', city: 'Bern', iban: 'CH4431999123000889012', terms: 10 });
    log('Kontakt erfasst', 'Elektro Blitz AG');
    await Store.flush();
  });
  await showHeading(page, 'kreditoren', 'Kreditoren');
  await page.click('#main [data-act=newBill]');
  await page.waitForSelector('#kZone');
  const drop = await page.evaluateHandle((b64) => {
    const dt = new DataTransfer();
    dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'rechnung-blitz.pdf', { type: 'application/pdf' }));
    return dt;
  }, rechnung.toString('base64'));
  await page.dispatchEvent('#kZone', 'drop', { dataTransfer: drop });
  await page.waitForFunction(() => /Angaben erkannt/.test(document.getElementById('kZoneText').textContent));
  assert.match(await page.textContent('#kZoneText'), /rechnung-blitz\.pdf – 3 Angaben erkannt, Lieferant zugeordnet\. Das PDF wird als Beleg abgelegt\./);
  const fields = await page.evaluate(() => ['kIban', 'kA', 'kRef', 'kNo', 'kDate'].map((id) => $(id).value).concat(contact(val('kCid')).name));
  assert.deepEqual(fields, ['CH44 3199 9123 0008 8901 2', '1081.00', '21 00000 00003 13947 14300 09017', `${Y}-0815`, `${Y}-03-05`, 'Elektro Blitz AG']);
  await page.click('#modal button[type=submit]');
  const bill = page.locator('#main .bills tbody tr', { hasText: `${Y}-0815` });
  await bill.locator('[data-act=belege]:has-text("Beleg (1)")').waitFor();
  assert.deepEqual(await page.evaluate(() => Object.values(S.files).map((f) => [f.name, f.ref.kind])),
    [['Quittung Schläuche.pdf', 'entry'], ['rechnung-blitz.pdf', 'bill']]);
  assert.deepEqual(await page.evaluate(() => [S.bills[0].iban, S.bills[0].a, S.bills[0].ref]), ['CH44 3199 9123 0008 8901 2', 1081, '21 00000 00003 13947 14300 09017']);
  assert.deepEqual(problems, []);
});

test('the year\'s archive holds both receipts, the journal and the read-me; unzip and Python read it', async () => {
  const { page, problems } = tab;
  await page.evaluate(() => Store.flush());
  await showHeading(page, 'daten', 'Daten & Treuhänder');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(`#main [data-act=zipBelege]:has-text("Belegarchiv ${Y} (ZIP)")`)]);
  assert.equal(download.suggestedFilename(), `quendra_belege_${Y}.zip`);
  const file = await download.path();
  assert.match(execFileSync('unzip', ['-t', file], { encoding: 'utf8' }), /No errors detected/);
  const py = `import sys, zipfile, json, hashlib
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps([[i.filename, i.flag_bits & 0x800, hashlib.sha256(z.read(i)).hexdigest()] for i in z.infolist()]))`;
  const members = JSON.parse(execFileSync('python3', ['-c', py, file], { encoding: 'utf8' }));
  const sha = (b) => createHash('sha256').update(b).digest('hex');
  assert.deepEqual(members.map((m) => m[0]), [`belege/${Y}-03-02_B1_Quittung Schläuche.pdf`,
    `belege/${Y}-03-05_${Y}-0815_rechnung-blitz.pdf`, `journal_${Y}.csv`, 'LIESMICH.txt']);
  assert.ok(members.every((m) => m[1] === 0x800), 'names flagged UTF-8');
  assert.equal(members[0][2], sha(quittung));
  assert.equal(members[1][2], sha(rechnung));
  assert.deepEqual(await page.evaluate(() => [S.log[0].a, S.log[0].d]), ['Belegarchiv erstellt', `${Y}: 2 Belege`]);
  assert.deepEqual(problems, []);
});

test('after a reload and sign-in the receipts are there and open', async () => {
  const { page } = tab;
  await page.evaluate(() => Store.flush());
  await page.reload();
  await signIn(page, 'vera', PW);
  await showHeading(page, 'journal', 'Journal');
  const row = page.locator('#main tbody tr', { hasText: 'Veloschlauch Werkstatt' });
  assert.equal((await row.locator('[data-act=belege]').textContent()).trim(), 'Beleg (1)');
  await row.locator('[data-act=belege]').click();
  await page.waitForSelector('#modal td:has-text("Quittung Schläuche.pdf")');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#modal [data-act=dlFile]')]);
  assert.ok(readFileSync(await download.path()).equals(quittung));
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal form', { state: 'detached' });
  await showHeading(page, 'kreditoren', 'Kreditoren');
  await page.locator('#main [data-act=belege]:has-text("Beleg (1)")').waitFor();
});
