// A new installation: the owner is created, the recovery code shown once, and what reaches the
// host's disk is an encrypted envelope signed with the pinned write key. Hostile names stay text.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { enterShell, firstStart, logout, signIn, startApp } from './browser.mjs';

const FIRM = 'Muster <img src=x id=pwn1> & Co "AG" <script>window.pwned=1</script>';
const NAME = 'Anna <b id=pwn2 onmouseover="window.pwned=2">Muster</b>';
const PW = 'Sonnenblume-2024';

let host;
let browser;
let tab;
let dir;
const file = (name) => join(dir, name);
const sealLines = () => (existsSync(file('protokoll-siegel.log')) ? readFileSync(file('protokoll-siegel.log'), 'utf8').trim().split('\n').length : 0);

before(async () => {
  ({ host, browser, tab } = await startApp());
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

let setupAt = 0;

test('the fonts come from the host itself: every face loads and no style or font source lies outside', async () => {
  const csp = (await host.request('GET', '/')).headers['content-security-policy'];
  const directive = (name) => csp.split('; ').find((d) => d.startsWith(name + ' ')).split(' ').slice(1);
  assert.deepEqual(directive('style-src'), ["'self'", "'unsafe-inline'"]);
  assert.deepEqual(directive('font-src'), ["'self'", 'data:']);
  const html = readFileSync(new URL('../../web/index.html', import.meta.url), 'utf8');
  assert.deepEqual([...html.matchAll(/<link rel="stylesheet" href="([^"]+)"/g)].map((m) => m[1]), ['css/fonts.css', 'css/styles.css']);
  const { faces, files } = await tab.page.evaluate(async () => {
    const wanted = ['400 1em Inter', '500 1em Inter', '600 1em Inter', '500 1em "Space Grotesk"', '700 1em "Space Grotesk"'];
    // "Ä" and "ő" lie in the two subsets, so both files of each face load.
    const loaded = await Promise.all(wanted.map((f) => document.fonts.load(f, 'Äő')));
    return {
      faces: loaded.map((list) => list.map((f) => `${f.family} ${f.weight} ${f.status}`)),
      files: performance.getEntriesByType('resource').map((e) => e.name).filter((n) => n.endsWith('.woff2')),
    };
  });
  assert.deepEqual(faces.map((list) => list.length), [2, 2, 2, 2, 2]);
  assert.ok(faces.flat().every((f) => f.endsWith(' loaded')), faces.flat().join(', '));
  assert.equal(files.length, 10);
  for (const f of files) assert.match(f, new RegExp(`^http://${host.addr}/fonts/[a-z-]+-latin(-ext)?-\\d00-normal\\.woff2$`));
});

test('first start creates the owner and shows the recovery code once', async () => {
  const { page } = tab;
  assert.equal(await page.textContent('#gate h1'), 'Willkommen bei Quendra');
  assert.equal(new URL(page.url()).search, '', 'the token left the address bar');
  const code = await firstStart(page, { firm: FIRM, name: NAME, login: 'Anna', pw: PW });
  setupAt = Date.now();
  const ids = readdirSync(join(host.dataDir, 'mandanten'));
  assert.equal(ids.length, 1);
  dir = join(host.dataDir, 'mandanten', ids[0]);
  assert.match(code, /^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){5}$/);
  assert.match(await page.textContent('#gate'), /nicht wiederherstellbar/);
  assert.equal(await page.isDisabled('#gNext'), true);
  // The sheet goes straight to the print dialog: no preview whose PDF button would send the key away.
  await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed++; }; });
  await page.click('#gPrint');
  const sheet = await page.evaluate(() => ({
    printed: window.printed, preview: document.getElementById('pv').classList.contains('on'),
    title: document.querySelector('#print h1').textContent, head: document.querySelector('#print .lh-name').textContent,
    facts: [...document.querySelectorAll('#print .lmeta dt')].map((d) => d.textContent + ': ' + d.nextSibling.textContent),
    code: document.querySelector('#print .rcode').textContent, tags: document.querySelectorAll('#print img, #print script, #print b[id]').length,
  }));
  assert.deepEqual(sheet, {
    printed: 1, preview: false, title: 'Wiederherstellungsschlüssel', head: FIRM,
    facts: ['Firma: ' + FIRM, 'Erstellt am: ' + new Date().toLocaleDateString('de-CH')], code, tags: 0,
  });
  await enterShell(page);
  assert.equal(await page.locator('#print *').count(), 0, 'the sheet is gone with the screen');
  assert.equal(await page.textContent('#main h1'), 'Übersicht');
  assert.equal(await page.textContent('#gate'), '', 'the code is shown nowhere else');
});

test('names holding HTML and script show as text and run nothing', async () => {
  const { page } = tab;
  assert.equal((await page.textContent('#topbar .firm span')).trim(), FIRM);
  assert.equal((await page.textContent('#nav .who b')).trim(), NAME);
  await page.hover('#nav .who');
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.equal(await page.locator('#pwn1, #pwn2, #app script').count(), 0);
  await page.click('#nav a[href="#konto"]');
  await page.waitForSelector('#pwForm');
  assert.match(await page.textContent('#main .sub'), /^Anna <b id=pwn2/);
});

test('the shell: keyboard search, dialogs, pages that fail or do not exist', async () => {
  const { page } = tab;
  // Ctrl+K focuses the search; arrows move the mark cyclically; Enter opens the marked hit.
  // A page registered here, outside the navigation, gives the search a second title; the query
  // is narrow because accounts and other pages hold "Konto" too.
  await page.evaluate(() => defPage({ key: 'probe', title: 'Mein Konto-Probe', owner: false, render: () => head('Probe') }));
  await page.keyboard.press('Control+k');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
  await page.keyboard.type('mein konto');
  const hits = () => page.$$eval('#qHits .hit', (hs) => hs.map((h) => h.querySelector('b').textContent + (h.classList.contains('on') ? ' *' : '')));
  assert.deepEqual(await hits(), ['Mein Konto *', 'Mein Konto-Probe']);
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await hits(), ['Mein Konto', 'Mein Konto-Probe *']);
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await hits(), ['Mein Konto *', 'Mein Konto-Probe']);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#q'), '');
  assert.equal(await page.isHidden('#qHits'), true);
  await page.waitForFunction(() => location.hash === '#probe' && document.querySelector('#main h1')?.textContent === 'Probe');
  // A page that does not exist falls back to the overview.
  await page.evaluate(() => { location.hash = 'gibtsnicht'; });
  await page.waitForFunction(() => document.querySelector('#main h1')?.textContent === 'Übersicht');
  assert.deepEqual(await page.evaluate(() => [page, location.hash]), ['dash', '#dash'], 'the address names the page shown');
  await page.fill('#q', 'x');
  assert.equal(await page.textContent('#qHits'), 'Keine Treffer');
  await page.keyboard.press('Escape');
  assert.equal(await page.inputValue('#q'), '');

  // A dialog whose save throws keeps the typed values; Abbrechen and Escape close it.
  await page.evaluate(() => modal('Buchung', fld('bText', 'Buchungstext', ''), () => {
    if (!val('bText')) throw new Error('Buchungstext fehlt');
    S.settings.footer = val('bText');
  }));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'bText');
  await page.click('#modal button[type=submit]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Buchungstext fehlt');
  assert.equal(await page.isVisible('#modal form'), true);
  await page.fill('#bText', 'Danke <b>sehr</b>');
  await page.click('#modal .dlg h2');
  assert.equal(await page.isVisible('#modal form'), true, 'a click inside the dialog keeps it open');
  await page.click('#modal button[type=submit]');
  await page.waitForSelector('#modal form', { state: 'detached' });
  assert.equal(await page.evaluate(() => QUENDRA.S.settings.footer), 'Danke <b>sehr</b>');
  await page.evaluate(() => ask('Wirklich <löschen>?', () => { window.asked = 1; }));
  assert.equal(await page.textContent('#modal .dlg-body'), 'Wirklich <löschen>?');
  await page.keyboard.press('Escape');
  await page.evaluate(() => ask('Nochmals?', () => { window.asked = 2; }, 'Ja, löschen'));
  await page.click('text=Ja, löschen');
  assert.equal(await page.evaluate(() => window.asked), 2);
  await page.evaluate(() => modal('Leer', '<p>x</p>'));
  await page.mouse.click(5, 5);
  assert.equal(await page.locator('#modal form').count(), 0, 'a click on the overlay closes');

  // A page that throws shows "Fehler" with its message instead of breaking the shell.
  await page.evaluate(() => {
    defPage({ key: 'kaputt', title: 'Kaputt', owner: false, render: () => { throw new Error('Seite <kaputt>'); } });
    location.hash = 'kaputt';
  });
  await page.waitForFunction(() => document.querySelector('#main h1')?.textContent === 'Fehler');
  assert.equal(await page.textContent('#main .sub'), 'Seite <kaputt>');
  tab.problems.splice(tab.problems.findIndex((p) => p.includes('Seite <kaputt>')), 1);
  await page.click('#nav a[href="#konto"]');
  await page.waitForSelector('#pwForm');
});

test('the host holds an envelope whose write key it pinned, and the seal log grows with changes', async () => {
  const { page } = tab;
  const env = JSON.parse(readFileSync(file('daten.json'), 'utf8'));
  assert.equal(env.quendra, 3);
  assert.equal(env.app, 'QUENDRA');
  assert.deepEqual(env.keys.map((k) => k.login), ['anna']);
  assert.ok(env.keys[0].wk && env.rec.wk, 'owner and recovery entry hold the write-wrap key');
  const pin = JSON.parse(readFileSync(file('writer.json'), 'utf8'));
  assert.deepEqual(pin, { x: env.ws.pub.x, y: env.ws.pub.y });
  const raw = readFileSync(file('daten.json'), 'utf8');
  for (const clear of ['Muster', 'Anna', 'Ersteinrichtung', 'Kasse']) assert.ok(!raw.includes(clear), clear + ' is not in clear text');
  const seals = sealLines();
  assert.ok(seals >= 1);

  // Seals come at most every 10 s while the chain grows.
  await new Promise((r) => setTimeout(r, Math.max(0, setupAt + 10500 - Date.now())));
  await page.fill('#kOld', PW);
  await page.fill('#kNew', 'Neues-Passwort-77');
  await page.fill('#kNew2', 'Neues-Passwort-77');
  await page.click('#pwForm button[type=submit]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Passwort geändert');
  const env2 = JSON.parse(readFileSync(file('daten.json'), 'utf8'));
  assert.notEqual(env2.ct, env.ct);
  assert.notEqual(env2.keys[0].pub.x, env.keys[0].pub.x, 'a new key entry for the new password');
  assert.deepEqual(JSON.parse(readFileSync(file('writer.json'), 'utf8')), pin, 'the pin stays');
  assert.equal(sealLines(), seals + 1);
  const log = await page.evaluate(() => QUENDRA.S.log.map((r) => r.a));
  assert.deepEqual(log.slice(0, 1), ['Passwort geändert']);
  assert.ok(log.includes('Ersteinrichtung') && log.includes('Schreibschlüssel erstellt'));
});

test('logout drops the keys and the document', async () => {
  const { page } = tab;
  await logout(page);
  assert.equal(await page.textContent('#gate h1'), 'Willkommen zurück');
  assert.deepEqual(await page.evaluate(() => [QUENDRA.S, Auth.key, Auth.sign, Auth.wk, typeof S === 'undefined' ? 'none' : S]),
    [null, null, null, null, null]);
  assert.equal(await page.locator('#app').isHidden(), true);
  const env = JSON.parse(readFileSync(file('daten.json'), 'utf8'));
  assert.ok(env.keys[0].login === 'anna');
  assert.deepEqual(tab.problems, []);
});

test('a seal log that disagrees with the audit chain shows the red notice after sign-in', async () => {
  const { page } = tab;
  const lines = readFileSync(file('protokoll-siegel.log'), 'utf8').trim().split('\n');
  const [t, n] = lines[0].split(' ');
  writeFileSync(file('protokoll-siegel.log'), [`${t} ${n} ${'a'.repeat(64)}`, ...lines.slice(1)].join('\n') + '\n');
  await signIn(page, 'anna', 'Neues-Passwort-77');
  await page.waitForSelector('#main .note.red');
  const note = await page.textContent('#main .note.red');
  assert.match(note, /^Achtung: Das Protokoll stimmt nicht mit dem Siegel überein\. Protokoll nachträglich verändert \(Siegel vom \d+\.\d+\.\d{4}, [\d:]+ stimmt nicht\)\. Möglicherweise wurden Daten nachträglich verändert\. Protokoll prüfen$/);
  assert.equal(await page.getAttribute('#main .note.red a', 'href'), '#protokoll');
  assert.equal(await page.evaluate(() => Auth.sealBad.length), 1);
  assert.deepEqual(tab.problems, []);
});
