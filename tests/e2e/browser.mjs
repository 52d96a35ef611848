// Real Chromium against a real host: launch options, a browser that never leaves 127.0.0.1, and
// a record of every console error and content-security-policy violation the page produced.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach } from 'node:test';
import { chromium } from 'playwright-core';
import { startHost } from '../support/host.mjs';

const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  // Anything not routed by the test must not reach a resolver.
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'];

/** Network addresses of every request a browser made that was not for 127.0.0.1. */
const offMachine = [];
const onMachine = (url) => !/^(https?|wss?):$/.test(url.protocol) || url.hostname === '127.0.0.1';

/** Fails when a request was meant to leave the machine since the last check. */
export function assertStayedOnMachine() {
  assert.deepEqual(offMachine.splice(0), [], 'requests for anywhere but 127.0.0.1');
}

// In a test file every test ends with the check (benches import this file and have no tests).
const inTest = process.argv[1]?.endsWith('.test.mjs');
if (inTest) afterEach(assertStayedOnMachine);

/**
 * A browser with a fresh profile; close() removes the profile. In a test, a request for anywhere
 * but 127.0.0.1 is recorded and stopped before it leaves. A bench goes without that record: it
 * holds every request of the page for a round trip to this process, which would be measured as
 * the host's time. The resolver rule keeps it on the machine all the same.
 */
export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'quendra-chromium-'));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', args: ARGS, headless: true, viewport: { width: 1400, height: 900 },
  });
  if (inTest) {
    await ctx.route((url) => !onMachine(url), (route) => {
      offMachine.push(route.request().url());
      return route.abort('blockedbyclient');
    });
  }
  return {
    ctx,
    async close() {
      await ctx.close();
      rmSync(profile, { recursive: true, force: true });
      assertStayedOnMachine();
    },
  };
}

/**
 * A new page in the browser context with a log of problems: `problems` collects console errors,
 * uncaught exceptions, CSP violations and dialogs.
 */
export async function openPage(ctx, url, { clock } = {}) {
  const page = await ctx.newPage();
  const problems = [];
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error('CSP violation: ' + e.violatedDirective + ' ' + e.blockedURI);
    });
  });
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => problems.push('exception: ' + e.message));
  page.on('dialog', (d) => { problems.push('dialog: ' + d.message()); d.dismiss().catch(() => {}); });
  if (clock) await page.clock.install();
  if (url) await page.goto(url);
  return { page, problems };
}

/** A real host (with extra environment `env`), a browser and a tab on the host's window address. */
export async function startApp({ clock, env } = {}) {
  const host = await startHost({ env });
  const browser = await launch();
  const url = `http://127.0.0.1:${host.port}/?t=${host.token}`;
  const tab = await openPage(browser.ctx, url, { clock });
  return { host, browser, tab, url };
}

/** Opens a page of the shell by its address, as its navigation link does, and waits for its heading. */
export async function showHeading(page, key, heading) {
  await page.evaluate((k) => { location.hash = k; }, key);
  await page.waitForFunction((h) => document.querySelector('#main h1')?.textContent === h, heading);
}

/** Confirms on the recovery screen that the code was kept and waits for the shell. */
export async function enterShell(page) {
  await page.check('#gKept');
  await page.click('#gNext');
  await page.waitForSelector('#main .phead');
}

/** Text of the sign-in screen's message line once it matches. */
export async function gateMessage(page, re) {
  await page.waitForFunction((src) => new RegExp(src).test(document.getElementById('gMsg')?.textContent || ''), re.source);
  return page.textContent('#gMsg');
}

/** Fills the first-start form and waits for the recovery code; returns the code. */
export async function firstStart(page, { firm, name, login, pw }) {
  await page.waitForSelector('#gFirma');
  await page.fill('#gFirma', firm);
  await page.fill('#gName', name);
  await page.fill('#gLogin', login);
  await page.fill('#gPw', pw);
  await page.fill('#gPw2', pw);
  await page.click('#gate button[type=submit]');
  await page.waitForSelector('#gCode', { timeout: 20000 });
  return (await page.textContent('#gCode')).trim();
}

/** Signs in on the login screen and waits for the shell. */
export async function signIn(page, login, pw) {
  await page.waitForSelector('#gLogin');
  await page.fill('#gLogin', login);
  await page.fill('#gPw', pw);
  await page.click('#gate button[type=submit]');
  await page.waitForSelector('#main .phead', { timeout: 20000 });
}

/** Adds a user by the functions the user administration will call, then saves. */
export async function addUser(page, login, role, pw, extra = {}) {
  await page.evaluate(async ([login, role, pw, extra]) => {
    const u = { id: uid(), name: login, login, role, active: true, created: new Date().toISOString(), ...extra };
    S.users.push(u);
    await setPassword(u, pw);
    await ensureWriter();
    log('Benutzer erfasst', login);
    await Store.flush();
  }, [login, role, pw, extra]);
}

export async function logout(page) {
  await Promise.all([page.waitForEvent('load'), page.click('[data-act=logout]')]);
  await page.waitForSelector('#gate h1');
}
