// Benchmark of the integrity check on the big company of bench/journal-doc.mjs (100,000 entries,
// 100,000 audit records by default) in real Chromium against a real host:
// - the check as the user runs it: click on "Integrität prüfen" until the result is in the
//   dialog, with the page's longest task and the frames drawn meanwhile (it works in slices);
// - the chain check alone in one go (verifyIntegrity), best of three;
// - the page drawn with the newest 500 records.
// Beside it, in the same run and on the same document: the same hashes in Node, once with the
// app's SHA-256 and once with Node's native one (OpenSSL). Figures are best of several runs, with
// processor time beside wall time where the machine is shared.
// Usage: node bench/audit-check.mjs [entries]
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import vm from 'node:vm';
import { firstStart, launch, openPage } from '../tests/e2e/browser.mjs';
import { startHost } from '../tests/support/host.mjs';
import { scriptsUpTo, WEB } from '../tests/web/harness.mjs';
import { best, inPage } from './best.mjs';
import { FIRST_YEAR, YEARS, fillJournal } from './journal-doc.mjs';

const N = Number(process.argv[2]) || 100000;

for (const f of scriptsUpTo('js/booking.js')) vm.runInThisContext(readFileSync(WEB + f, 'utf8'), { filename: WEB + f });
const made = performance.now();
vm.runInThisContext('S = blank(); S.settings.name = "Bench AG"');
fillJournal([N, FIRST_YEAR, YEARS]);
const S = vm.runInThisContext('S');
console.log(`company: ${S.entries.length} entries, ${S.log.length} audit records (built in ${((performance.now() - made) / 1000).toFixed(1)} s)`);

/** Best wall time in ms of fn over runs, and the mean processor time of a run beside it. */
function timed(runs, fn) {
  const c0 = process.cpuUsage();
  const wall = best(runs, fn);
  const c = process.cpuUsage(c0);
  return { wall, cpu: (c.user + c.system) / 1000 / runs };
}

/** Every hash of the check with the given SHA-256: the chain from the oldest record, then the fingerprints. */
function hashAll(hash) {
  let prev = CHAIN_SEED;
  let bad = 0;
  for (let i = S.log.length - 1; i >= 0; i--) {
    const r = S.log[i];
    if (hash([prev, r.t, r.u, r.a, r.d, r.eid, r.fp].map((x) => (x == null ? '' : x)).join('|')) !== r.h) bad++;
    prev = r.h;
  }
  for (const e of S.entries) if (hash(fpText(e)) === '') bad++;
  if (bad) throw new Error(`${bad} hashes differ`);
}
const nodeApp = timed(3, () => hashAll(sha256));
const nodeNative = timed(3, () => hashAll((t) => createHash('sha256').update(t, 'utf8').digest('hex')));

const dir = mkdtempSync(join(tmpdir(), 'qd-audit-bench-'));
const docFile = join(dir, 'company.json');
writeFileSync(docFile, JSON.stringify(S));
const host = await startHost();
const browser = await launch();
try {
  const origin = `http://127.0.0.1:${host.port}`;
  const { page } = await openPage(browser.ctx, `${origin}/?t=${host.token}`);
  // The big company reaches the page as a file beside the app, then is saved to the host as the
  // signed-in owner's document, so the host seals it.
  await browser.ctx.route(`${origin}/bench-company.json`, (route) => route.fulfill({ path: docFile, contentType: 'application/json' }));
  await firstStart(page, { firm: 'Bench AG', name: 'Bench', login: 'bench', pw: 'Bench-Passwort-1' });
  await page.check('#gKept');
  await page.click('#gNext');
  await page.waitForSelector('#main .phead');
  // The first start's seals belong to its own short chain, which the big company replaces.
  const id = await page.evaluate(() => Store.m);
  rmSync(join(host.dataDir, 'mandanten', id, 'protokoll-siegel.log'), { force: true });
  const saved = await page.evaluate(async () => {
    const doc = await (await fetch('bench-company.json')).json();
    doc.users = S.users;
    S = doc;
    return Store.flush();
  });
  if (!saved) throw new Error('the company was not saved');
  await page.evaluate(() => { location.hash = 'protokoll'; });
  await page.waitForSelector('#main [data-act=verify]');

  await inPage(page);
  const once = await page.evaluate(() => ({ check: best(3, () => verifyIntegrity()), render: best(3, () => render()) }));
  // The page's processor time for the same check, from the browser's thread clock: on a shared
  // machine the wall time also counts the waits for a core.
  const cdp = await browser.ctx.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const threadTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value;
  once.checkCpu = Infinity;
  for (let i = 0; i < 3; i++) {
    const t0 = await threadTime();
    await page.evaluate(() => { verifyIntegrity(); });
    once.checkCpu = Math.min(once.checkCpu, (await threadTime() - t0) * 1000);
  }

  // The check as the user runs it. The result is in when the dialog gets it; it is painted once
  // the task that also starts the save (serialising the whole document) has ended.
  const runs = [];
  for (let i = 0; i < 3; i++) {
    await page.evaluate(() => {
      window.benchRun = { tasks: [], frames: 0, start: 0, result: 0, painted: 0 };
      const run = window.benchRun;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) run.tasks.push([e.startTime, e.duration]);
      }).observe({ type: 'longtask' });
      const frame = () => { run.frames++; if (!run.result) requestAnimationFrame(frame); };
      requestAnimationFrame(frame);
      const shown = modal;
      modal = (title, body, ...rest) => {
        shown(title, body, ...rest);
        if (!/Prüfnummer/.test(body)) return;
        run.result = performance.now();
        requestAnimationFrame(() => setTimeout(() => { run.painted = performance.now(); }));
        modal = shown;
      };
      document.querySelector('#main [data-act=verify]').addEventListener('click', () => { run.start = performance.now(); }, { capture: true });
    });
    await page.click('#main [data-act=verify]');
    await page.waitForFunction(() => window.benchRun.painted > 0, null, { timeout: 900000 });
    await page.evaluate(() => Store.flush());
    runs.push(await page.evaluate(() => {
      const r = window.benchRun;
      // The check's own tasks: those over before the result. The task that brings the result
      // also logs it and starts the save, which is timed as the painting below.
      const during = r.tasks.filter(([t, d]) => t >= r.start && t + d <= r.result).map(([, d]) => d);
      return {
        result: r.result - r.start,
        painted: r.painted - r.start,
        longest: Math.max(0, ...during),
        frames: r.frames,
        text: document.querySelector('.dlg-body .note').textContent,
      };
    }));
    await page.click('.dlg [data-act=close]');
  }
  const first = runs[0];
  if (!/^Alles in Ordnung/.test(first.text)) throw new Error('the check found deviations: ' + first.text);
  const top = runs.reduce((a, b) => (b.result < a.result ? b : a));
  const ms = (x) => x.toFixed(0).padStart(6) + ' ms';
  console.log(`Chromium: integrity check, click to result (sliced):  ${ms(top.result)}  (runs: ${runs.map((r) => r.result.toFixed(0)).join(', ')} ms)`);
  console.log(`Chromium: longest task meanwhile, frames drawn:       ${ms(top.longest)}  ${top.frames} frames`);
  console.log(`Chromium: result painted (after the save's serialisation of the document): ${ms(top.painted)}`);
  console.log(`Chromium: chain check in one go (verifyIntegrity):    ${ms(once.check)}  (processor ${ms(once.checkCpu)})`);
  console.log(`Chromium: page with the newest 500 records (render):  ${ms(once.render)}`);
  console.log(`Node: the same hashes, app's SHA-256:                 ${ms(nodeApp.wall)}  (processor ${ms(nodeApp.cpu)})`);
  console.log(`Node: the same hashes, native SHA-256 (OpenSSL):      ${ms(nodeNative.wall)}  (processor ${ms(nodeNative.cpu)})`);
} finally {
  await browser.close();
  await host.stop();
  rmSync(dir, { recursive: true, force: true });
}
