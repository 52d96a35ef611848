// Encoding time of QR(text) beside the npm package qrcode (byte mode, level M) on the payloads a
// QR-bill prints, in the same process and on the same matrices; and qrPayload + QR for one invoice.
// qr.js runs as a page script does (vm.runInThisContext in this realm): a vm context of its own
// answers global look-ups through interceptors and is slower than any page.
// Usage: node bench/qr.mjs
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import vm from 'node:vm';
import QRCode from 'qrcode';
import { QR_BILL } from '../tests/support/qr-cases.mjs';

for (const f of ['core.js', 'belege.js', 'qr.js']) vm.runInThisContext(readFileSync(new URL('../web/js/' + f, import.meta.url), 'utf8'));
const page = (code) => vm.runInThisContext(code);

page(`S = blank();
Object.assign(S.settings, { name: 'Schreinerei Müller & Söhne AG', street: 'Zürcherstrasse 123a', zip: '8400', city: 'Winterthur', iban: 'CH4431999123000889012' });
S.contacts.push({ id: 'c1', name: 'Gérard Dépraz-Bürki', street: 'Rue de la Gare 17', zip: '1003', city: 'Lausanne', country: 'CH' });
S.docs.push({ id: 'd1', kind: 'RE', no: 'RE-2025-014', cid: 'c1', date: '2025-11-03', cur: 'CHF', rate: 1, status: 'offen', paid: 0,
  items: [{ d: 'Küchenfront Eiche geölt', q: 3, p: 3810.5, v: 'U81', acc: '3400' }, { d: 'Montage', q: 12, p: 95, v: 'U81', acc: '3400' }] })`);
const invoice = () => page(`(() => { const d = S.docs[0]; return qrPayload(docOpen(d), contact(d.cid), qrRef(d), 'Rechnung ' + d.no); })()`);
const { QR } = globalThis;

const largest = 'Ä'.repeat(400) + 'x'.repeat(197);
const payloads = [['invoice payload', invoice()], ['typical QR-bill', QR_BILL], ['largest QR-bill', largest]];

/**
 * Per call in ms over rounds of `batch` calls, after a warm-up: wall time of the best and the median
 * round, and processor time of the best round (the figure least disturbed by other load).
 */
function measure(fn, rounds = 40, batch = 20) {
  for (let i = 0; i < 50; i++) fn();
  const t = [];
  const cpu = [];
  for (let r = 0; r < rounds; r++) {
    const c = process.cpuUsage();
    const t0 = performance.now();
    for (let i = 0; i < batch; i++) fn();
    t.push((performance.now() - t0) / batch);
    const used = process.cpuUsage(c);
    cpu.push((used.user + used.system) / 1000 / batch);
  }
  t.sort((a, b) => a - b);
  return { best: t[0], median: t[rounds >> 1], cpu: Math.min(...cpu) };
}

const theirs = (text) => QRCode.create([{ data: text, mode: 'byte' }], { errorCorrectionLevel: 'M' });
const same = (text) => {
  const a = QR(text);
  const b = theirs(text).modules;
  return a.length === b.size && a.every((row, y) => row.every((dark, x) => dark === !!b.data[y * b.size + x]));
};

const ms = (x) => x.toFixed(3).padStart(7) + ' ms';
for (const [name, text] of payloads) {
  const bytes = Buffer.byteLength(text);
  const version = (QR(text).length - 17) / 4;
  const ours = measure(() => QR(text));
  const other = measure(() => theirs(text));
  console.log(`${name} (${bytes} bytes, version ${version}), same matrix: ${same(text) ? 'yes' : 'NO'}`);
  console.log(`  QR             best ${ms(ours.best)}, median ${ms(ours.median)}, cpu ${ms(ours.cpu)}`);
  console.log(`  qrcode         best ${ms(other.best)}, median ${ms(other.median)}, cpu ${ms(other.cpu)}` +
    `   (QR takes ${(ours.median / other.median).toFixed(2)}× the wall time, ${(ours.cpu / other.cpu).toFixed(2)}× the cpu time)`);
}
const whole = measure(() => QR(invoice()));
console.log(`qrPayload + QR for one invoice: best ${ms(whole.best)}, median ${ms(whole.median)}, cpu ${ms(whole.cpu)}`);
const svg = measure(() => globalThis.qrSvg(invoice(), true));
console.log(`qrPayload + qrSvg with cross:   best ${ms(svg.best)}, median ${ms(svg.median)}, cpu ${ms(svg.cpu)}`);
