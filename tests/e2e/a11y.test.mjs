// Every screen the application reaches passes axe-core (no "serious" or "critical" violation) at
// 1400 and 390 wide, light and dark: the sign-in screens, the shell with its search, menus, panel
// and navigation overlay, every registered page and every dialog its controls open. Along the way:
// German messages at the field instead of the browser's bubbles, the idle lock saying why, and the
// sign-in wait counting down.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { NARROW, checkA11y, checkNewMenu, checkScreen, setView, showPage, VIEWS, walkPages } from './a11y.mjs';
import { enterShell, firstStart, gateMessage, logout, signIn, startApp } from './browser.mjs';

const PW = 'Zugang-fuer-alle-1';
let host;
let browser;
let tab;

before(async () => {
  ({ host, browser, tab } = await startApp());
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

/** The field's message below it and whether the field points to it, for each id. */
const fieldErrors = (page, ids) => page.evaluate((ids) => ids.map((id) => {
  const el = document.getElementById(id);
  const err = document.getElementById(id + '-err');
  return [id, err ? err.textContent : null, el.getAttribute('aria-invalid'), (el.getAttribute('aria-describedby') || '').includes(id + '-err')];
}), ids);

const focused = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);

/**
 * Records for the pages to list, made with the application's own functions, so the walk sees
 * rows with their controls and not only empty tables. Names carry markup, which must show as text.
 */
async function addRecords(page) {
  await page.evaluate(() => {
    const day = (m) => Y() + '-' + String(m).padStart(2, '0') + '-05';
    const k = { id: uid(), no: nextContactNo(), name: '<b>Müller & Co</b> "AG"', t: 'K', street: 'Weg 1', zip: '8000', city: 'Zürich', country: 'CH' };
    S.contacts.push(k);
    // A booked invoice, a draft and an open quote: each state shows its own row buttons.
    for (const [kind, status, book] of [['RE', 'entwurf', true], ['RE', 'entwurf', false], ['OF', 'offen', false]]) {
      const d = { id: uid(), kind, no: nextNo(kind), cid: k.id, date: day(1), due: day(2), cur: 'CHF', rate: 1, title: 'Beratung',
        text: '', kst: '', status, paid: 0, items: [{ d: 'Beratung', q: 2, p: 150, v: 'U81', acc: '3400' }] };
      S.docs.push(d);
      if (book) bookDoc(d);
    }
    for (let m = 1; m <= 3; m++) post(day(m), 'Miete <i>' + m + '</i>', [{ s: '6000', h: '1020', a: 1200 }], { ref: 'M' + m });
    Store.save();
  });
}

/** A menu entry and its dialog for the check, whatever pages are registered (test-only action). */
async function addProbeDialog(page) {
  await page.evaluate(() => {
    NEW_MENU.push(['a11yProbe', 'plus', 'Probe-Dialog']);
    defAct('a11yProbe', 'write', () => modal('Probe-Dialog',
      fld('pText', 'Buchungstext', '', 'text', 'required') + fld('pA', 'Betrag CHF', '', 'number', 'step="0.01" min="0.01" required') +
      fld('pDate', 'Datum', '', 'date', 'required min="2020-01-01"') + sel('pAcc', 'Konto', opt('', '– wählen –') + accOpts(), 'required'),
      () => {}));
    render();
  });
}

test('first start, its German field messages, the empty trash and the recovery code pass the check', async () => {
  const { page } = tab;
  await page.waitForSelector('#gFirma');
  assert.equal(await focused(page), 'gFirma');
  await checkScreen(page, 'Ersteinrichtung');

  // Empty required fields: no browser bubble, a German message at each field, focus on the first.
  await page.click('#gate button[type=submit]');
  await page.waitForSelector('#gFirma-err');
  assert.deepEqual(await fieldErrors(page, ['gFirma', 'gLogin']), [
    ['gFirma', 'Firmenname fehlt.', 'true', true],
    ['gLogin', 'Benutzername fehlt.', 'true', true],
  ]);
  assert.equal(await focused(page), 'gFirma');
  await checkScreen(page, 'Ersteinrichtung mit Fehlern');
  await page.fill('#gFirma', 'A');
  assert.deepEqual(await fieldErrors(page, ['gFirma']), [['gFirma', null, null, false]], 'typing clears the message');

  await page.click('#gTrash');
  await page.waitForSelector('text=Der Papierkorb ist leer.');
  assert.equal(await focused(page), 'H1');
  await checkScreen(page, 'Papierkorb leer');
  await page.click('#gBack');

  await firstStart(page, { firm: 'Zugang AG', name: 'Lea Laub', login: 'lea', pw: PW });
  assert.equal(await focused(page), 'H1', 'the recovery screen starts at its heading');
  await checkScreen(page, 'Wiederherstellungsschlüssel');
  await enterShell(page);
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#main h1')), true);
});

test('the shell: search, "Neu" menu, task panel, narrow navigation, a dialog with field messages, every page', async () => {
  const { page } = tab;
  await addProbeDialog(page);
  await checkScreen(page, 'Übersicht');

  await page.fill('#q', 'kon');
  await page.waitForSelector('#qHits .hit');
  assert.equal(await page.getAttribute('#q', 'aria-activedescendant'), 'qHit0');
  await checkScreen(page, 'Suche mit Treffern');
  await page.fill('#q', 'xyzxyz');
  await checkA11y(page, 'Suche ohne Treffer');
  await page.keyboard.press('Escape');

  for (const [name, button] of [['Neu-Menü', '[aria-haspopup=menu]'], ['Aufgaben', '[aria-controls=popTasks]']]) {
    await page.click('#topbar ' + button);
    assert.equal(await page.getAttribute('#topbar ' + button, 'aria-expanded'), 'true');
    await checkScreen(page, name);
    await page.keyboard.press('Escape');
    assert.equal(await page.getAttribute('#topbar ' + button, 'aria-expanded'), 'false');
  }

  await setView(page, NARROW[0]);
  await page.click('[data-act=burger]');
  await page.waitForFunction(() => document.activeElement === document.querySelector('#nav nav a'));
  await checkScreen(page, 'Navigation schmal', NARROW);
  await page.keyboard.press('Escape');
  await setView(page, VIEWS[0]);

  // A dialog with required, number, date and select fields: German messages in the dialog.
  await page.click('#topbar [aria-haspopup=menu]');
  await page.click('text=Probe-Dialog');
  await page.waitForSelector('#modal .dlg');
  assert.equal(await focused(page), 'pText');
  await checkScreen(page, 'Dialog');
  await page.fill('#pA', '1.005');
  await page.click('#modal button[type=submit]');
  await page.waitForSelector('#pText-err');
  assert.deepEqual(await fieldErrors(page, ['pText', 'pA', 'pDate', 'pAcc']), [
    ['pText', 'Buchungstext fehlt.', 'true', true],
    ['pA', 'Höchstens 2 Nachkommastellen.', 'true', true],
    ['pDate', 'Datum fehlt.', 'true', true],
    ['pAcc', 'Konto: bitte auswählen.', 'true', true],
  ]);
  await checkScreen(page, 'Dialog mit Fehlern');
  await page.keyboard.press('Escape');
  await page.evaluate(() => ask('Wirklich löschen?', () => {}));
  await checkScreen(page, 'Bestätigung');
  await page.keyboard.press('Escape');

  assert.ok((await checkNewMenu(page)).includes('Probe-Dialog'));
  await addRecords(page);
  await showPage(page, 'dash');
  const walked = await walkPages(page);
  assert.ok(walked.includes('dash') && walked.includes('konto'), walked.join(', '));
  assert.deepEqual(tab.problems, []);
});

test('sign-in, its wait, forgotten password, trash with a company, password change and the idle lock pass the check', async () => {
  const { page } = tab;
  // A deleted company for the trash screen.
  await page.evaluate(async () => Store.deleteMand(await Store.createMand('Alte Firma GmbH')));
  await logout(page);
  await checkScreen(page, 'Anmeldung');

  // Empty fields are named at the field and count no failure.
  await page.click('#gate button[type=submit]');
  await page.waitForSelector('#gLogin-err');
  assert.deepEqual(await fieldErrors(page, ['gLogin', 'gPw']), [
    ['gLogin', 'Benutzername fehlt.', 'true', true],
    ['gPw', 'Passwort fehlt.', 'true', true],
  ]);
  assert.equal(await page.evaluate(() => Auth.fails), 0);

  // After three failures the next attempt counts down its seconds.
  for (let i = 0; i < 3; i++) {
    await page.fill('#gLogin', 'lea');
    await page.fill('#gPw', 'falsch-falsch-' + i);
    await page.evaluate(() => { document.getElementById('gMsg').textContent = ''; });
    await page.click('#gate button[type=submit]');
    await gateMessage(page, /falsch/);
  }
  await page.fill('#gPw', 'falsch-nochmals');
  await page.click('#gate button[type=submit]');
  assert.equal(await gateMessage(page, /Sekunde/), 'Zu viele Fehlversuche – nächster Versuch in 2 Sekunden …');
  await checkA11y(page, 'Anmeldung wartet');
  assert.equal(await gateMessage(page, /1 Sekunde /), 'Zu viele Fehlversuche – nächster Versuch in 1 Sekunde …');
  await gateMessage(page, /falsch/);

  await page.click('#gForgot');
  await checkScreen(page, 'Passwort vergessen');
  await page.click('#gBack');
  await page.click('#gTrash');
  await page.waitForSelector('.trash li');
  await checkScreen(page, 'Papierkorb mit Firma');
  await page.click('#gBack');

  await signIn(page, 'lea', PW);
  await page.evaluate(() => changePwScreen(true));
  await checkScreen(page, 'Neues Passwort festlegen');

  // The idle lock: the sign-in screen says why, with the setting's minutes, and knows the user.
  await page.evaluate(() => { S.settings.lockMin = 20; armIdle(); });
  await Promise.all([page.waitForEvent('load'), page.evaluate(() => lockNow())]);
  await page.waitForSelector('#gLogin');
  assert.equal(await page.textContent('#gMsg'), 'Aus Sicherheitsgründen nach 20 Minuten ohne Aktivität gesperrt.');
  assert.equal(await page.inputValue('#gLogin'), 'lea');
  assert.equal(await focused(page), 'gPw');
  await checkScreen(page, 'Anmeldung nach Sperre');
  await page.reload();
  await page.waitForSelector('#gLogin');
  assert.deepEqual([await page.textContent('#gMsg'), await page.inputValue('#gLogin')], ['', ''], 'said once');
  assert.deepEqual(tab.problems, []);
});
