// Benchmark of the sales documents in real Chromium against a real host: docTotals and docOpen over
// N invoices (20,000 by default; one to six items, mixed VAT codes, discounts, foreign currencies)
// beside a bare loop over the same items as reference, and a full render() of the invoice list
// with all of them in one business year, beside the overview page. Best of several runs.
// Usage: node bench/verkauf.mjs [invoices]
import { startHost } from '../tests/support/host.mjs';
import { enterShell, firstStart, launch, openPage } from '../tests/e2e/browser.mjs';
import { inPage } from './best.mjs';

const N = Number(process.argv[2]) || 20000;
const host = await startHost();
const browser = await launch();
try {
  const { page } = await openPage(browser.ctx, `http://127.0.0.1:${host.port}/?t=${host.token}`);
  await firstStart(page, { firm: 'Bench AG', name: 'Bench', login: 'bench', pw: 'Bench-Passwort-1' });
  await enterShell(page);
  const made = await page.evaluate((n) => {
    const t0 = performance.now();
    const y = Y();
    for (let i = 0; i < 500; i++) S.contacts.push({ id: 'c' + i, no: nextContactNo(), name: 'Kunde ' + i + ' Müller', t: 'K', city: 'Zürich' });
    const codes = ['U81', 'U26', '', 'U0', 'U81', 'U38'];
    const accs = ['3400', '3200', '3600'];
    const status = ['entwurf', 'offen', 'offen', 'bezahlt', 'bezahlt', 'storniert'];
    for (let i = 0; i < n; i++) {
      const items = [];
      for (let k = 0; k <= i % 6; k++) {
        items.push({ d: 'Position ' + k, q: 1 + ((i + k) % 7) * 0.5, p: ((i * 37 + k * 101) % 50000) / 100 - (k === 3 ? 80 : 0), v: codes[(i + k) % 6], acc: accs[(i + k) % 3] });
      }
      const fx = i % 10 === 0;
      S.docs.push({ id: 'd' + i, kind: 'RE', no: 'RE-' + y + '-' + String(i + 1).padStart(5, '0'), cid: 'c' + (i % 500),
        date: y + '-' + String(1 + (i % 12)).padStart(2, '0') + '-15', due: y + '-12-31', cur: fx ? 'EUR' : 'CHF', rate: fx ? 0.94 : 1,
        items, title: '', text: '', kst: '', rec: '', next: '', status: status[i % 6], paid: i % 6 === 2 ? 100 : 0, fees: i % 9 === 0 ? 20 : 0 });
    }
    return performance.now() - t0;
  }, N);
  await inPage(page);
  const figures = await page.evaluate(() => {
    let sink = 0;
    const out = {
      'reference: bare loop q × p over every item': best(7, () => { for (const d of S.docs) for (const it of d.items) sink += it.q * it.p; }),
      'docTotals of every invoice': best(7, () => { for (const d of S.docs) sink += docTotals(d).gross; }),
      'docOpen of every invoice': best(7, () => { for (const d of S.docs) sink += docOpen(d); }),
    };
    // The page key as go() sets it on a change of the address.
    page = 'rechnungen';
    out['render() of the invoice list (all in one year)'] = best(5, () => render());
    out['  rows drawn'] = document.querySelectorAll('#main .tw')[0].querySelectorAll('tbody tr').length;
    sub.filtRE = 'offen';
    out['render() with the filter "Offen"'] = best(5, () => render());
    sub.filtRE = 'alle';
    page = 'kontakte';
    out['render() of the contacts with turnover'] = best(5, () => render());
    page = 'dash';
    out['reference: render() of the overview'] = best(5, () => render());
    out.sink = sink > 0;
    return out;
  });
  console.log(`invoices ${N} with ${N * 3.5} items, 500 contacts (generated in ${(made / 1000).toFixed(1)} s)`);
  for (const [k, v] of Object.entries(figures)) {
    if (k !== 'sink') console.log(`${k.padEnd(48)} ${typeof v === 'number' && !k.startsWith(' ') ? v.toFixed(1) + ' ms' : v}`);
  }
} finally {
  await browser.close();
  await host.stop();
}
