// Accessibility checks for the end-to-end tests: axe-core on the screen as it stands, in every
// width and colour scheme, failing on any "serious" or "critical" violation; and the walk over
// every registered page with the dialogs its controls open.
//   checkA11y(page, label)            one check of the screen as it is now
//   checkScreen(page, label, [views]) the same in each view (1400 and 390 wide, light and dark)
//   walkPages(page)                   every page the user may open, and each page's dialogs
// QUENDRA_SHOTS=/some/dir writes a screenshot per screen and view there (never into the repository).
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const SHOTS = process.env.QUENDRA_SHOTS || '';

/** The views every screen is checked in. */
export const VIEWS = [
  { width: 1400, height: 900, scheme: 'light' },
  { width: 1400, height: 900, scheme: 'dark' },
  { width: 390, height: 844, scheme: 'light' },
  { width: 390, height: 844, scheme: 'dark' },
];
export const NARROW = VIEWS.filter((v) => v.width < 900);

/** One line per failing element: rule, impact, element and axe's reason. */
function describe(v) {
  return v.nodes.map((n) => `${v.id} (${v.impact}) ${n.target.join(' ')}: ${(n.any[0] || n.all[0] || n.none[0] || {}).message || v.help}`);
}

/** Waits until no transition or animation runs, so colours are measured as they end. */
async function settled(page) {
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));
}

/**
 * Runs axe-core on the page as it stands; fails on "serious" and "critical" violations.
 * @param {import('playwright-core').Page} page
 * @param {string} label names the screen in the failure
 */
export async function checkA11y(page, label) {
  await settled(page);
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE);
  const { violations } = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const bad = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').flatMap(describe);
  assert.deepEqual(bad, [], `accessibility of ${label}`);
}

/** Sets the window width and the colour scheme. */
export async function setView(page, { width, height, scheme }) {
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ colorScheme: scheme });
}

/**
 * Checks the screen in each view (and takes its screenshots); leaves the page in the first view.
 * @param {import('playwright-core').Page} page
 * @param {string} label
 * @param {typeof VIEWS} [views]
 */
export async function checkScreen(page, label, views = VIEWS) {
  for (const view of views) {
    await setView(page, view);
    const name = `${label} (${view.width}, ${view.scheme})`;
    await checkA11y(page, name);
    if (SHOTS) {
      mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: join(SHOTS, name.replace(/[^\p{L}\p{N}-]+/gu, '-').replace(/-+$/, '') + '.png') });
    }
  }
  await setView(page, VIEWS[0]);
}

/** Key and title of every page the signed-in user may open, navigation order first. */
export function openablePages(page) {
  return page.evaluate(() => Object.keys(P).filter(mayOpen).sort((a, b) => navPos(a) - navPos(b)).map((k) => [k, PAGE_NAMES[k]]));
}

/** Opens a page by its address and waits until it is drawn. */
export async function showPage(page, key) {
  await page.evaluate((k) => { location.hash = k; }, key);
  await page.waitForFunction((k) => page === k && document.querySelector('#main h1'), key);
}

/**
 * Opens every dialog the current page offers: each control marked aria-haspopup="dialog", one per
 * action (and kind); checks it in every view, closes it with Escape and expects the focus back on
 * the control. Returns the labels of the dialogs checked.
 * @param {import('playwright-core').Page} page
 * @param {string} where the page's title
 */
export async function checkDialogs(page, where) {
  const seen = [];
  const controls = await page.$$eval('#main [aria-haspopup=dialog][data-act]', (els) => {
    const keys = new Set();
    return els.map((el, i) => {
      // Not a data attribute: those name the control's twin when the page is drawn again.
      el.setAttribute('a11y-probe', String(i));
      return { i, key: el.dataset.act + ' ' + (el.dataset.kind || ''), same: [el.dataset.act, el.dataset.id, el.dataset.kind].join(' '), text: el.textContent.trim() || el.getAttribute('aria-label') || '' };
    }).filter((c) => !keys.has(c.key) && keys.add(c.key));
  });
  for (const c of controls) {
    const label = `${where}: Dialog «${c.text}»`;
    const sel = `[a11y-probe="${c.i}"]`;
    await page.focus(sel);
    await page.click(sel);
    await page.waitForSelector('#modal .dlg', { timeout: 5000 }).catch(() => assert.fail(`${label} says it opens a dialog; none opened`));
    await checkScreen(page, label);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#modal .dlg', { state: 'detached' });
    // The page may have been drawn again meanwhile (a finished check shows its result): the focus then
    // belongs to the new control with the same action and data.
    const back = await page.evaluate(({ i, same }) => {
      const el = /** @type {HTMLElement | null} */ (document.activeElement);
      const probe = document.querySelector(`[a11y-probe="${i}"]`);
      return el === probe || (!!el && !probe && [el.dataset.act, el.dataset.id, el.dataset.kind].join(' ') === same);
    }, c);
    assert.equal(back, true, `${label}: focus back on its control`);
    seen.push(label);
  }
  return seen;
}

/**
 * Each entry of the "Neu" menu: opens it, checks the dialog it brings (or the screen, when it
 * opens a page) in every view, closes it with Escape and expects the focus on the menu button.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<string[]>} the entries checked
 */
export async function checkNewMenu(page) {
  const neu = '#topbar [aria-haspopup=menu]';
  const items = await page.$$eval('#popNew [role=menuitem]', (els) => els.map((el) => el.textContent.trim()));
  for (const [i, text] of items.entries()) {
    await page.click(neu);
    await page.click(`#popNew [role=menuitem] >> nth=${i}`);
    const dialog = await page.waitForSelector('#modal .dlg', { timeout: 3000 }).catch(() => null);
    await checkScreen(page, `Neu: ${text}`);
    if (!dialog) continue;
    await page.keyboard.press('Escape');
    await page.waitForSelector('#modal .dlg', { state: 'detached' });
    assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), neu), true, `Neu: ${text}: focus back on the menu button`);
  }
  return items;
}

/**
 * Every page the user may open, in every view, with the dialogs its controls open. Pages register
 * themselves, so a new page is walked as soon as its file is in the page.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<string[]>} what was checked
 */
export async function walkPages(page) {
  const checked = [];
  for (const [key, title] of await openablePages(page)) {
    await showPage(page, key);
    await checkScreen(page, `Seite ${title}`);
    checked.push(key, ...(await checkDialogs(page, title)));
  }
  return checked;
}
