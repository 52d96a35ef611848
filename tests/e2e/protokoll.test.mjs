// The audit log in Chromium against a real host: bookings, the check passes, the log exported and
// its chain recomputed from the file by Python; then the company file changed on disk outside
// Quendra, once an entry's amount and once put back to an older state, each found: the first by
// the check, the second at sign-in with the red notice and by the check. The host seals every
// save here (no 10-second gap), as it does for saves far enough apart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startHost } from '../support/host.mjs';
import { loadScripts, scriptsUpTo } from '../web/harness.mjs';
import { enterShell, firstStart, launch, logout, openPage, signIn } from './browser.mjs';

const PW = 'Alpenrose-Passwort-3';
const FIRM = 'Gartenbau <Moser> & Söhne';
let host;
let browser;
let page;
let problems;
let company = '';
const file = (name) => join(company, name);
const sealLines = () => readFileSync(file('protokoll-siegel.log'), 'utf8').trim().split('\n').map((l) => l.split(' '));
/** The company file as it stood after the first bookings. */
let older = '';
/** Numbers of the bookings made here, by their text. */
let no = {};

before(async () => {
  host = await startHost({ env: { QUENDRA_TEST_TIMING: 'sealGap=0' } });
  browser = await launch();
  ({ page, problems } = await openPage(browser.ctx, `http://127.0.0.1:${host.port}/?t=${host.token}`));
  await firstStart(page, { firm: FIRM, name: 'Anna Moser', login: 'anna', pw: PW });
  await enterShell(page);
  company = join(host.dataDir, 'mandanten', execFileSync('ls', [join(host.dataDir, 'mandanten')], { encoding: 'utf8' }).trim());
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

/** Swiss German local time as the page writes it. */
const local = (t) => page.evaluate((x) => new Date(x).toLocaleString('de-CH'), t);

/** Runs the check from the page's button and returns the dialog's text once the result is in. */
async function runCheck() {
  await page.click('#main [data-act=verify]');
  await page.waitForSelector('.dlg .dlg-body p.muted');
  return (await page.innerText('.dlg .dlg-body')).replace(/\s+/g, ' ').trim();
}

async function closeDialog() {
  await page.click('.dlg [data-act=close]');
  await page.waitForSelector('.dlg', { state: 'detached' });
}

/** Cells of the table's rows: time, user, action, details. */
const rows = () => page.$$eval('#main .tw tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

/**
 * What someone with the password can do outside Quendra: open the company file, change the
 * document, encrypt it again and write it back, unsigned, straight to the disk.
 */
async function editOnDisk(change) {
  const ctx = loadScripts(scriptsUpTo('js/auth.js'));
  const env = JSON.parse(readFileSync(file('daten.json'), 'utf8'));
  const { key, doc } = await ctx.run('Vault.unlock')(env, 'anna', PW);
  change(doc);
  ctx.run('(k, e, d) => { Auth.key = k; Auth.keys = e.keys; Auth.rec = e.rec; Auth.ws = e.ws; S = d; }')(key, env, doc);
  writeFileSync(file('daten.json'), await ctx.run('Vault.seal()'));
}

test('bookings, then the check passes against the host\'s seals and the log is exported whole', async () => {
  Object.assign(no, await page.evaluate(async () => {
    const jan = post('2025-01-31', 'Miete Januar <b>Lager</b>', [{ s: '6000', h: '1020', a: 2400 }], { ref: 'M-1' });
    const frei = post('2025-02-14', 'Rechnung Gärtnerei Frei', [{ s: '1100', h: '3400', a: 3243.24, v: 'U81' }], { ref: 'RE-2025-001' });
    const feb = post('2025-02-28', 'Miete Februar', [{ s: '6000', h: '1020', a: 2400 }], { ref: 'M-2' });
    const st = storno(feb);
    await Store.flush();
    return { jan: jan.no, frei: frei.no, feb: feb.no, storno: st.no };
  }));
  older = readFileSync(file('daten.json'), 'utf8');
  no.mar = await page.evaluate(async () => {
    post('2025-03-10', 'Zahlung Gärtnerei Frei', [{ s: '1020', h: '1100', a: 3243.24 }]);
    const mar = post('2025-03-31', 'Miete März', [{ s: '6000', h: '1020', a: 2400 }], { ref: 'M-3' });
    await Store.flush();
    return mar.no;
  });

  await page.click('#nav a[href="#protokoll"]');
  await page.waitForSelector('#main h1:text("Protokoll")');
  const log = await page.evaluate(() => S.log.map((r) => ({ ...r })));
  const table = await rows();
  assert.equal(table.length, log.length);
  assert.deepEqual(table[0], [await local(log[0].t), 'Anna Moser', 'Buchung erfasst', `#${no.mar} Miete März (2’400.00)`]);
  assert.ok(table.some((r) => r[3] === `#${no.feb} storniert durch #${no.storno}`));
  assert.ok(table.some((r) => r[3] === `#${no.jan} Miete Januar <b>Lager</b> (2’400.00)`), 'a booking text shows as text');
  const nr = log[0].h.slice(0, 16).match(/.{4}/g).join(' ');
  assert.equal(await page.textContent('#main .pnr .mono'), nr);

  const sealed = sealLines().length;
  const text = await runCheck();
  const checked = log.filter((r) => r.h).length;
  const [now, entries] = await page.evaluate(() => [pruefnr(), S.entries.length]);
  assert.equal(text, `Alles in Ordnung. Protokoll und Buchungen sind unverändert. ${checked} Protokolleinträge und ${entries} Buchungen geprüft. ` +
    `Prüfnummer: ${now} · ${sealed} Siegel der Desktop-App geprüft`);
  await closeDialog();
  assert.deepEqual((await rows())[0].slice(2), ['Integritätsprüfung', 'in Ordnung']);
  assert.equal(await page.textContent('#main .pnr .mono'), now);

  // The export: every record, the stored values beside the shown ones. Python reads it as CSV
  // and recomputes the chain and the check number from it.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#main [data-act=protCsv]')]);
  assert.match(download.suggestedFilename(), /^protokoll_\d{4}-\d\d-\d\d\.csv$/);
  const csvFile = await download.path();
  const bytes = readFileSync(csvFile);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const python = `
import csv, hashlib, json, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    rows = list(csv.reader(f, delimiter=';'))
head, body = rows[0], rows[1:]
prev, bad = 'QUENDRA-PROTOKOLL-V1', 0
for r in reversed(body):
    t, u, a, d, ts, eid, fp, h = r
    if hashlib.sha256('|'.join([prev, ts, u, a, d, eid, fp]).encode('utf-8')).hexdigest() != h:
        bad += 1
    prev = h
print(json.dumps({'head': head, 'rows': len(body), 'bad': bad, 'newest': body[0][:4], 'nr': ' '.join([body[0][7][i:i + 4] for i in range(0, 16, 4)])}))
`;
  const got = JSON.parse(execFileSync('python3', ['-c', python, csvFile], { encoding: 'utf8' }));
  assert.deepEqual(got.head, ['Zeit', 'Benutzer', 'Aktion', 'Details', 'Zeitstempel (UTC)', 'Buchungs-ID', 'Fingerabdruck', 'Hash']);
  assert.equal(got.rows, log.length + 1);
  assert.equal(got.bad, 0, 'every hash in the file follows from the record before it');
  assert.equal(got.nr, now);
  assert.deepEqual(got.newest.slice(1), ['Anna Moser', 'Integritätsprüfung', 'in Ordnung']);

  // The filter narrows the table and the export alike.
  await page.fill('#prQ', 'miete');
  await page.click('#main form.filt button[type=submit]');
  await page.waitForSelector('#main [data-act=protAll]');
  assert.deepEqual((await rows()).map((r) => r[3]).filter((d) => d.includes('Miete')),
    [`#${no.mar} Miete März (2’400.00)`, `#${no.feb} Miete Februar (2’400.00)`, `#${no.jan} Miete Januar <b>Lager</b> (2’400.00)`]);
  await page.click('#main [data-act=protAll]');
  await page.waitForSelector('#main [data-act=protAll]', { state: 'detached' });
  assert.deepEqual(problems, []);
});

test('an amount changed in the file outside Quendra is found by the check and its record marked', async () => {
  await logout(page);
  await editOnDisk((doc) => { doc.entries.find((e) => e.no === no.frei).lines[0].a = 324.32; });
  await signIn(page, 'anna', PW);
  assert.equal(await page.locator('#main .note.red').count(), 0, 'the seals still agree: the chain is unchanged');
  await page.click('#nav a[href="#protokoll"]');
  await page.waitForSelector('#main [data-act=verify]');
  const text = await runCheck();
  assert.ok(text.startsWith('1 Abweichung(en) gefunden. Die Daten wurden möglicherweise manipuliert. ' +
    `Buchung #${no.frei} vom 14.02.2025 wurde ausserhalb von Quendra verändert `), text);
  await closeDialog();
  const marked = await page.$$eval('#main tbody tr', (trs) => trs.filter((tr) => tr.querySelector('.pill.red')).map((tr) => tr.cells[3].textContent));
  assert.deepEqual(marked, [`#${no.frei} Rechnung Gärtnerei Frei (3’243.24)`]);
  assert.deepEqual((await rows())[0].slice(2), ['Integritätsprüfung', '1 Abweichung(en)']);
  assert.deepEqual(problems, []);
});

test('the file put back to an older state is reported at sign-in and by the check; reload and sign-in keep it', async () => {
  await logout(page);
  const before = sealLines();
  writeFileSync(file('daten.json'), older);
  await signIn(page, 'anna', PW);
  await page.waitForSelector('#main .note.red');
  // The older chain plus the sign-in's record; every seal beyond it no longer matches.
  const n = await page.evaluate(() => S.log.filter((r) => r.h).length);
  const longer = before.filter(([, c]) => Number(c) > n);
  assert.ok(longer.length >= 3);
  const cut = await Promise.all(longer.map(async ([t, c]) => `Protokoll gekürzt: Am ${await local(t)} waren es ${c} Einträge, jetzt ${n}`));
  assert.equal(await page.textContent('#main .note.red'),
    `Achtung: Das Protokoll stimmt nicht mit dem Siegel überein. ${cut[0]}. Möglicherweise wurden Daten nachträglich verändert. Protokoll prüfen`);

  await page.click('#main .note.red a');
  await page.waitForSelector('#main [data-act=verify]');
  assert.equal(await page.locator('#main .note.red').count(), 1, 'the notice stays on the audit page');
  const text = await runCheck();
  assert.ok(text.startsWith(`${cut.length} Abweichung(en) gefunden. Die Daten wurden möglicherweise manipuliert. ${cut.join(' ')} `), text);
  await closeDialog();
  const nr = await page.textContent('#main .pnr .mono');

  await page.reload();
  await signIn(page, 'anna', PW);
  await page.waitForSelector('#main .note.red');
  await page.click('#main .note.red a');
  await page.waitForSelector('#main [data-act=verify]');
  const stored = await rows();
  assert.deepEqual(stored[0].slice(2), ['Anmeldung', 'anna']);
  assert.deepEqual(stored[1].slice(2), ['Integritätsprüfung', `${cut.length} Abweichung(en)`]);
  assert.ok(!stored.some((r) => r[3] === `#${no.mar} Miete März (2’400.00)`), 'the later bookings are gone with the older state');
  assert.notEqual(await page.textContent('#main .pnr .mono'), nr, 'the sign-in added a record');
  assert.deepEqual(problems, []);
});
