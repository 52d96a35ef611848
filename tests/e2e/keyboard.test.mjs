// Keyboard only: first start, sign-in, every menu, panel, overlay and dialog opened and closed
// again with Escape (focus back where it was), the search driven by the arrow keys, and the main
// content reached through the skip link.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { NARROW, VIEWS, setView } from './a11y.mjs';
import { startApp } from './browser.mjs';

const PW = 'Tastatur-Heldin-7';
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

/** Whether the focused element matches the selector. */
const at = (page, sel) => page.evaluate((s) => document.activeElement.matches(s), sel);

/** Presses Tab (Shift+Tab with back) until the selector has the focus. */
async function tabTo(page, sel, back = false) {
  for (let i = 0; i < 80; i++) {
    if (await at(page, sel)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  assert.fail(`Tab never reached ${sel}`);
}

/** Types into the focused field, then Tab. */
async function typeTab(page, text) {
  await page.keyboard.type(text);
  await page.keyboard.press('Tab');
}

/** Signs in from the login screen, whose first field has the focus. */
async function signInByKeys(page) {
  await page.waitForSelector('#gLogin');
  assert.equal(await at(page, '#gLogin'), true);
  await typeTab(page, 'kim');
  await page.keyboard.type(PW);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#main h1', { timeout: 20000 });
  assert.equal(await at(page, '#main h1'), true, 'the new screen starts at its heading');
}

test('first start and sign-in by keyboard; each new screen takes the focus', async () => {
  const { page } = tab;
  await page.waitForSelector('#gFirma');
  assert.equal(await at(page, '#gFirma'), true);
  for (const text of ['Tasten & Co', 'Kim Keller', 'kim', PW]) await typeTab(page, text);
  await page.keyboard.type(PW);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#gCode', { timeout: 20000 });
  assert.equal(await at(page, '#gate h1'), true, 'the recovery screen starts at its heading');
  await tabTo(page, '#gKept');
  await page.keyboard.press('Space');
  await page.keyboard.press('Tab');
  assert.equal(await at(page, '#gNext'), true);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#main h1');
  assert.equal(await at(page, '#main h1'), true);

  await tabTo(page, '[data-act=logout]');
  await Promise.all([page.waitForEvent('load'), page.keyboard.press('Enter')]);
  await signInByKeys(page);
});

test('the skip link leads past navigation and search to the page', async () => {
  const { page } = tab;
  assert.equal(await page.evaluate(() => document.querySelector('#app').querySelector('a[href], button, input, select') === document.querySelector('a.skip')),
    true, 'the skip link is the first stop');
  await tabTo(page, 'a.skip', true);
  const box = await page.locator('a.skip').boundingBox();
  assert.ok(box && box.y >= 0 && box.height > 0, 'and it shows when focused');
  await page.keyboard.press('Enter');
  assert.equal(await at(page, '#main h1'), true);
  assert.equal(await page.evaluate(() => location.hash), '', 'the address stays');
});

test('"Neu" menu, its dialog and the task panel open and close by keyboard', async () => {
  const { page } = tab;
  // A menu entry that opens a dialog, whatever pages are registered (test-only action).
  await page.evaluate(() => {
    NEW_MENU.push(['kbProbe', 'plus', 'Probe']);
    defAct('kbProbe', 'write', () => modal('Probe', fld('kbText', 'Text', ''), () => {}));
    render();
  });
  const neu = '#topbar [aria-haspopup=menu]';
  await tabTo(page, neu);
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute(neu, 'aria-expanded'), 'true');
  assert.equal(await at(page, '#popNew [role=menuitem]'), true, 'focus moves into the menu');
  await page.keyboard.press('Escape');
  assert.equal(await page.getAttribute(neu, 'aria-expanded'), 'false');
  assert.equal(await page.isVisible('#popNew'), false);
  assert.equal(await at(page, neu), true, 'Escape gives the focus back to the button');

  await page.keyboard.press('Enter');
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Probe');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Probe', 'the arrows wrap around');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#modal .dlg');
  assert.equal(await at(page, '#kbText'), true, 'the dialog takes the focus');
  assert.equal(await page.evaluate(() => document.getElementById('app').inert), true, 'the page behind takes none');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal .dlg', { state: 'detached' });
  assert.equal(await at(page, neu), true, 'closing the dialog returns to the menu button');

  const bell = '#topbar [aria-controls=popTasks]';
  await tabTo(page, bell, true);
  assert.equal(await page.getAttribute(bell, 'aria-haspopup'), 'dialog');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute(bell, 'aria-expanded'), 'true');
  assert.equal(await at(page, '#popTasks a'), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#popTasks'), false);
  assert.equal(await at(page, bell), true);
  // Tabbing out of an open panel closes it.
  await page.keyboard.press('Enter');
  const links = await page.locator('#popTasks a').count();
  for (let i = 0; i < links; i++) await page.keyboard.press('Tab');
  assert.equal(await page.isVisible('#popTasks'), false);
});

test('a control whose action draws the page again keeps the focus', async () => {
  const { page } = tab;
  // Two tabs of a probe page (test-only); choosing one draws the page again.
  await page.evaluate(() => {
    defPage({ key: 'kbTabs', title: 'Reiter', owner: false, render: () => head('Reiter') +
      ['a', 'b'].map((k) => '<button type="button" data-act="kbTab" data-key="' + k + '">Reiter ' + k + '</button>').join('') });
    defAct('kbTab', 'read', () => render());
    location.hash = 'kbTabs';
  });
  await page.waitForFunction(() => document.querySelector('#main h1')?.textContent === 'Reiter');
  await tabTo(page, '[data-key=b]');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.isConnected && document.activeElement.dataset.key), 'b');
});

test('search with the arrow keys: the marked hit is announced and Enter opens it', async () => {
  const { page } = tab;
  await page.keyboard.press('Control+k');
  assert.equal(await at(page, '#q'), true);
  await page.keyboard.type('konto');
  await page.waitForSelector('#qHits .hit');
  const marked = () => page.evaluate(() => {
    const q = document.getElementById('q');
    const id = q.getAttribute('aria-activedescendant');
    const el = document.getElementById(id);
    return [q.getAttribute('aria-expanded'), id, el.getAttribute('aria-selected'), el.querySelector('b').textContent];
  });
  // Accounts, pages and "Mein Konto" match: the mark moves down, up, and round from the first to the last.
  const titles = await page.$$eval('#qHits .hit b', (els) => els.map((el) => el.textContent));
  const n = titles.length;
  assert.ok(n > 2 && titles.includes('Mein Konto'), titles.join(', '));
  assert.deepEqual(await marked(), ['true', 'qHit0', 'true', titles[0]]);
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await marked(), ['true', 'qHit1', 'true', titles[1]]);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await marked(), ['true', 'qHit' + (n - 1), 'true', titles[n - 1]]);
  for (let i = 0; i < titles.indexOf('Mein Konto') + 1; i++) await page.keyboard.press('ArrowDown');
  assert.deepEqual(await marked(), ['true', 'qHit' + titles.indexOf('Mein Konto'), 'true', 'Mein Konto']);
  assert.equal(await page.$$eval('#qHits [aria-selected=true]', (els) => els.length), 1, 'one hit marked');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => location.hash === '#konto');
  assert.equal(await at(page, '#main h1'), true);
  assert.equal(await page.textContent('#main h1'), 'Mein Konto');
  assert.equal(await page.getAttribute('#q', 'aria-expanded'), 'false');
  assert.equal(await page.getAttribute('#q', 'aria-activedescendant'), null);
});

test('narrow window: the navigation overlay takes the focus, Escape returns it to the menu button', async () => {
  const { page } = tab;
  await setView(page, NARROW[0]);
  await page.evaluate(() => document.activeElement.blur());
  await tabTo(page, '[data-act=burger]');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('[data-act=burger]', 'aria-expanded'), 'true');
  assert.equal(await at(page, '#nav nav a'), true);
  assert.equal(await page.evaluate(() => document.querySelector('#app .col').inert), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.body.classList.contains('navopen')), false);
  assert.equal(await at(page, '[data-act=burger]'), true);

  // An item opens its page, closes the overlay and the page takes the focus.
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => location.hash === '#dash' && !document.body.classList.contains('navopen'));
  assert.equal(await at(page, '#main h1'), true);
  assert.equal(await page.evaluate(() => document.querySelector('#app .col').inert), false);
  await setView(page, VIEWS[0]);

  // What a keyboard user did is stored like any other: a reload and sign-in by keyboard again.
  await page.reload();
  await signInByKeys(page);
  assert.equal(await page.textContent('#topbar .firm'), 'Tasten & Co');
  assert.deepEqual(tab.problems, []);
});
