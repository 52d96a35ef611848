// Benchmark of the payment file in real Chromium against a real host: painXml of N approved
// creditor invoices (10,000 by default; 500 suppliers with accented and Cyrillic names, QR,
// creditor and free-text references), its size, beside JSON.stringify of the same invoices as
// reference; xmllint validating the file against the Swiss schema; and render() of the creditor
// page with all of them, beside the overview page. Best of several runs.
// Usage: node bench/kreditoren.mjs [invoices]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost } from '../tests/support/host.mjs';
import { enterShell, firstStart, launch, openPage } from '../tests/e2e/browser.mjs';
import { SPS_XSD } from '../tests/support/pain.mjs';
import { inPage } from './best.mjs';

const N = Number(process.argv[2]) || 10000;
const host = await startHost();
const browser = await launch();
const dir = mkdtempSync(join(tmpdir(), 'quendra-bench-pain-'));
try {
  const { page } = await openPage(browser.ctx, `http://127.0.0.1:${host.port}/?t=${host.token}`);
  await firstStart(page, { firm: 'Bench AG', name: 'Bench', login: 'bench', pw: 'Bench-Passwort-1' });
  await enterShell(page);
  await page.evaluate((n) => {
    Object.assign(S.settings, { iban: 'CH9300762011623852957', zip: '8000', city: 'Zürich' });
    const names = ['Müller & Söhne AG', 'Élan Électricité Sàrl', 'ООО Москва Трейдинг', 'Łukasz Wójcik GmbH', 'Papeterie Roth'];
    for (let i = 0; i < 500; i++) {
      S.contacts.push({ id: 'c' + i, no: nextContactNo(), name: names[i % 5] + ' ' + i, t: 'L', street: 'Bahnhofstrasse ' + i,
        zip: String(1000 + i), city: i % 2 ? 'Genève' : 'Zürich', country: 'CH', iban: i % 3 ? 'CH9300762011623852957' : 'CH4431999123000889012' });
    }
    const y = Y();
    for (let i = 0; i < n; i++) {
      const c = i % 500;
      S.bills.push({ id: 'b' + i, cid: 'c' + c, no: 'R-' + y + '/' + i, date: y + '-06-01', due: y + '-06-30', a: ((i * 7919) % 500000) / 100 + 0.05,
        acc: '6500', v: 'V81', kst: '', iban: '', ref: c % 3 === 0 ? '210000000003139471430009017' : i % 2 ? 'RF18539007547034' : '',
        text: 'Lieferung ' + i, status: 'freigegeben', appr: 'Bench', apprAt: y + '-06-02' });
    }
  }, N);
  await inPage(page);
  const figures = await page.evaluate(() => {
    let xml = '';
    const out = {
      'reference: JSON.stringify of the same invoices': best(5, () => { xml = JSON.stringify(S.bills); }),
      'painXml of every invoice': best(5, () => { xml = painXml(S.bills).xml; }),
    };
    out['  file size'] = (new TextEncoder().encode(xml).length / 1024 / 1024).toFixed(2) + ' MB';
    page = 'kreditoren';
    sub.filtKR = 'alle';
    out['render() of the creditor page (tab "Alle")'] = best(5, () => render());
    page = 'dash';
    out['reference: render() of the overview'] = best(5, () => render());
    return { out, xml };
  });
  const file = join(dir, 'zahlungen.xml');
  writeFileSync(file, figures.xml);
  const t0 = performance.now();
  const v = spawnSync('xmllint', ['--noout', '--schema', SPS_XSD, file], { encoding: 'utf8' });
  figures.out['reference: xmllint --schema (Swiss schema) of the file'] = performance.now() - t0;
  if (v.status !== 0) throw new Error('the file does not validate: ' + v.stderr.slice(0, 500));
  console.log(`creditor invoices ${N}, 500 suppliers`);
  for (const [k, val] of Object.entries(figures.out)) console.log(`${k.padEnd(56)} ${typeof val === 'number' ? val.toFixed(1) + ' ms' : val}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
  await browser.close();
  await host.stop();
}
