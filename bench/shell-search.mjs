// Benchmark of the shell on a big company in real Chromium against a real host: global search
// per keystroke (searchAll and the drawn hit list) and a full render() of page and navigation,
// with a journal of N entries (100,000 by default) and 2,000 contacts. Best of several runs.
// Usage: node bench/shell-search.mjs [entries]
import { startHost } from '../tests/support/host.mjs';
import { firstStart, launch, openPage } from '../tests/e2e/browser.mjs';
import { inPage } from './best.mjs';

const N = Number(process.argv[2]) || 100000;
const host = await startHost();
const browser = await launch();
try {
  const { page } = await openPage(browser.ctx, `http://127.0.0.1:${host.port}/?t=${host.token}`);
  await firstStart(page, { firm: 'Bench AG', name: 'Bench', login: 'bench', pw: 'Bench-Passwort-1' });
  await page.check('#gKept');
  await page.click('#gNext');
  await page.waitForSelector('#main .phead');
  const made = await page.evaluate((n) => {
    const t0 = performance.now();
    for (let i = 0; i < 2000; i++) S.contacts.push({ id: 'c' + i, name: 'Kunde ' + i + ' Müller', city: 'Zürich', email: 'k' + i + '@example.ch', t: 'K' });
    const pats = [[['1100', '3400', 'U81']], [['6500', '1020', 'V81']], [['6000', '1020', '']]];
    for (let i = 0; i < n; i++) {
      const y = 2016 + Math.floor((i * 10) / n);
      const lines = pats[i % 3].map(([s, h, v]) => ({ s, h, a: 10 + (i % 997), v }));
      post(y + '-0' + (1 + (i % 9)) + '-1' + (i % 9), 'Beleg ' + i + ' Lieferung Müller & Co.', lines, { ref: 'B-' + i });
    }
    return performance.now() - t0;
  }, N);
  await inPage(page);
  const figures = await page.evaluate(() => {
    const q = document.getElementById('q');
    const type = (text) => { q.value = text; q.dispatchEvent(new Event('input')); };
    return {
      'searchAll "mü" (many hits)': best(5, () => searchAll('mü')),
      'searchAll "lieferung 9999"': best(5, () => searchAll('lieferung 9999')),
      'searchAll "zz" (no hit)': best(5, () => searchAll('zz')),
      'keystroke to drawn hits "müller"': best(5, () => type('müller')),
      'render() overview': best(5, () => render()),
    };
  });
  console.log(`entries ${N}, contacts 2000 (generated in ${(made / 1000).toFixed(1)} s)`);
  for (const [k, ms] of Object.entries(figures)) console.log(`${k.padEnd(36)} ${ms.toFixed(1)} ms`);
} finally {
  await browser.close();
  await host.stop();
}
