// Printing an invoice: printDoc's HTML beside the QR code alone (its largest part), the whole path
// invoice → PDF through the host, and Chromium run with the host's arguments under shorter virtual
// time budgets and with none (printing at the load event), each PDF rastered and compared with the
// one of the host's budget of 4 s. Best of several runs; the scripts run as page scripts do
// (vm.runInThisContext).
// Usage: node bench/druck.mjs
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vm from 'node:vm';
import { ownFetch } from '../tests/support/druck-firma.mjs';
import { startHost } from '../tests/support/host.mjs';
import { best } from './best.mjs';

const WEB = new URL('../web/', import.meta.url).pathname;
const BROWSER = new URL('../tests/support/quiet-chromium.sh', import.meta.url).pathname;
for (const f of ['core.js', 'money.js', 'dates.js', 'dom.js', 'bytes.js', 'belege.js', 'qr.js', 'belegdruck.js']) {
  vm.runInThisContext(readFileSync(WEB + 'js/' + f, 'utf8'));
}
const page = (code) => vm.runInThisContext(code);
globalThis.fetch = ownFetch;

page(`S = blank();
Object.assign(S.settings, { name: 'Schreinerei Müller & Söhne AG', street: 'Zürcherstrasse 123a', zip: '8400', city: 'Winterthur',
  iban: 'CH4431999123000889012', vatNo: 'CHE-123.456.789 MWST', phone: '052 123 45 67', email: 'info@mueller.example' });
S.contacts.push({ id: 'c1', no: '1001', name: 'Gérard Dépraz-Bürki', street: 'Rue de la Gare 17', zip: '1003', city: 'Lausanne', country: 'CH' });
S.docs.push({ id: 'd1', kind: 'RE', no: 'RE-2025-014', cid: 'c1', date: '2025-11-03', due: '2025-12-03', cur: 'CHF', rate: 1, status: 'offen',
  paid: 0, title: 'Küche Eiche', text: '', kst: '', items: [{ d: 'Küchenfront Eiche geölt', q: 3, p: 3810.5, v: 'U81', acc: '3400' },
  { d: 'Montage', q: 12, p: 95, v: 'U81', acc: '3400' }] })`);
const d = page('S.docs[0]');
const payload = page(`qrPayload(docTotals(S.docs[0]).gross, contact('c1'), qrRef(S.docs[0]), 'Rechnung RE-2025-014')`);
const html = await page('fullHtml')(page('printDoc')(d, false, true));

console.log(`printDoc HTML of one invoice (${(html.length / 1024).toFixed(0)} KiB with the style sheet and fonts)`);
console.log(`  reference: qrSvg of its payload   ${best(200, () => page('qrSvg')(payload, true)).toFixed(3)} ms`);
console.log(`  printDoc(d, false, true)          ${best(200, () => page('printDoc')(d, false, true)).toFixed(3)} ms`);

const dir = mkdtempSync(join(tmpdir(), 'quendra-bench-druck-'));
const host = await startHost({ env: { QUENDRA_BROWSER: BROWSER } });
try {
  const times = [];
  for (let i = 0; i < 3; i++) {
    const t0 = performance.now();
    const r = await host.request('POST', '/api/pdf', { headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ html }) });
    if (r.status !== 200) throw new Error(r.text);
    times.push(performance.now() - t0);
  }
  console.log(`invoice → PDF through the host (budget 4 s): best ${Math.min(...times).toFixed(0)} ms of ${times.map((t) => t.toFixed(0)).join(', ')}`);

  // The host's arguments, the budget varied; "none" prints once the page has loaded.
  const file = join(dir, 'dokument.html');
  writeFileSync(file, html);
  const render = (budget, out) => {
    const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--no-default-browser-check', '--disable-extensions',
      '--user-data-dir=' + join(dir, 'profil-' + budget), '--no-pdf-header-footer', '--print-to-pdf-no-header', '--print-to-pdf=' + out,
      ...(budget === 'none' ? [] : ['--virtual-time-budget=' + budget]), '--no-sandbox', 'file://' + file];
    const t0 = performance.now();
    const run = spawnSync(BROWSER, args, { stdio: 'ignore', timeout: 90000 });
    if (run.status !== 0 && run.status !== null) throw new Error('chromium ' + run.status);
    return performance.now() - t0;
  };
  const raster = (pdf) => {
    execFileSync('pdftoppm', ['-r', '150', '-gray', '-png', pdf, pdf + '-p']);
    return readFileSync(pdf + '-p-1.png');
  };
  const results = {};
  for (const budget of ['4000', '1000', '250', 'none']) {
    const out = join(dir, `b-${budget}.pdf`);
    const ms = Math.min(render(budget, out), render(budget, out));
    results[budget] = { ms, png: raster(out), text: execFileSync('pdftotext', ['-layout', out, '-'], { encoding: 'utf8' }) };
  }
  const ref = results['4000'];
  for (const [budget, r] of Object.entries(results)) {
    const same = r.png.equals(ref.png) && r.text === ref.text;
    console.log(`  chromium, budget ${budget.padEnd(5)} ${r.ms.toFixed(0).padStart(6)} ms   ${same ? 'same raster and text as 4000' : 'DIFFERS from 4000'}`);
  }
} finally {
  await host.stop();
  rmSync(dir, { recursive: true, force: true });
}
