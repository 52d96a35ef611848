// The QR-bill as a bank's app sees it: invoices and a reminder printed by the real scripts, turned
// into one PDF by the host with Chromium, rastered at 300 dpi with pdftoppm. ZXingReader must read
// exactly the payload from every page; on the raster the QR code measures 46 mm and the strip
// 105 mm at the page's foot with the receipt 62 mm wide; pdftotext finds the headings in each part.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { startHost } from '../support/host.mjs';
import { decodePng } from '../support/png.mjs';
import { zxingRead } from '../support/decoders.mjs';
import { IBAN, QR_IBAN, company } from '../support/druck-firma.mjs';

const BROWSER = new URL('../support/quiet-chromium.sh', import.meta.url).pathname;
const DPI = 300;
const PX = DPI / 25.4; // pixels per millimetre
const PT = 72 / 25.4; // points per millimetre

/** The pages to print, each with the payload its QR code must carry and the reference heading it shows. */
function bills() {
  const out = [];
  // QR reference, Swiss customer.
  let ctx = company({ iban: QR_IBAN });
  let d = ctx.doc();
  out.push({ ctx, name: 'QR reference', html: ctx.print(d), payload: payload(ctx, d, 1081, 'Rechnung ' + d.no), ref: true });
  // Creditor reference, German customer: 1'237.50 + 8.1 % VAT 100.24 + 99.95 without VAT.
  ctx = company({ iban: IBAN });
  d = ctx.doc({ cid: 'c2' }, [[3, 412.5, 'U81'], [1, 99.95, 'U0']]);
  out.push({ ctx, name: 'creditor reference', html: ctx.print(d), payload: payload(ctx, d, 1437.69, 'Rechnung ' + d.no), ref: true });
  // Neither reference nor debtor nor amount: the strip alone with the boxes to fill in.
  ctx = company({ iban: IBAN });
  const none = { type: 'NON', ref: '' };
  const p = ctx.run('qrPayload')(0, null, none, 'Spende');
  out.push({ ctx, name: 'no reference, no debtor', html: '<div class="page letter doc qr">' + ctx.run('qrBill')(p, 0, { name: '' }, none, 'Spende') + '</div>', payload: p, ref: false });
  // The second reminder of a EUR invoice: in CHF, open amount with the fee.
  ctx = company({ iban: QR_IBAN });
  d = ctx.doc({ cur: 'EUR', rate: 0.95 });
  ctx.run('doRemind')(d);
  ctx.run('doRemind')(d);
  out.push({ ctx, name: 'reminder', html: ctx.print(d, true), payload: payload(ctx, d, 1046.95, 'Mahnung ' + d.no), ref: true });
  return out;
}

function payload(ctx, d, amount, message) {
  return ctx.run('qrPayload')(amount, ctx.run('contact')(d.cid), ctx.run('qrRef')(d), message);
}

/** Bounding box in pixels of the dark pixels inside a rectangle given in millimetres. */
function darkBox(img, x0, y0, x1, y1) {
  const box = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  for (let y = Math.round(y0 * PX); y < Math.round(y1 * PX); y++) {
    for (let x = Math.round(x0 * PX); x < Math.round(x1 * PX); x++) {
      if (img.pixels[y * img.width + x] >= 128) continue;
      box.minX = Math.min(box.minX, x);
      box.maxX = Math.max(box.maxX, x);
      box.minY = Math.min(box.minY, y);
      box.maxY = Math.max(box.maxY, y);
    }
  }
  return box;
}

/** First row (or column) in a range whose share of dark pixels is above `share`: a printed line. */
function lineAt(img, axis, from, to, share) {
  const along = axis === 'row' ? img.width : img.height;
  for (let i = Math.round(from * PX); i < Math.round(to * PX); i++) {
    let dark = 0;
    for (let j = 0; j < along; j++) if (img.pixels[axis === 'row' ? i * img.width + j : j * img.width + i] < 128) dark++;
    if (dark / along > share) return i;
  }
  return -1;
}

/** The text pdftotext finds on one page inside a rectangle given in millimetres. */
function textIn(pdf, page, x, y, w, h) {
  return execFileSync('pdftotext', ['-f', String(page), '-l', String(page), '-r', '72', '-x', String(Math.round(x * PT)),
    '-y', String(Math.round(y * PT)), '-W', String(Math.round(w * PT)), '-H', String(Math.round(h * PT)), '-layout', pdf, '-'], { encoding: 'utf8' });
}

test('the host prints QR-bills that read back byte for byte, in the standard\'s dimensions', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'quendra-qrbill-pdf-'));
  const host = await startHost({ env: { QUENDRA_BROWSER: BROWSER } });
  t.after(async () => {
    await host.stop();
    rmSync(dir, { recursive: true, force: true });
  });
  const cases = bills();
  const { ctx } = cases[0];
  const html = await ctx.run('fullHtml')(cases.map((c) => c.html).join(''));
  const res = await host.request('POST', '/api/pdf', { headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ html }) });
  assert.equal(res.status, 200, res.text);
  const pdf = join(dir, 'bills.pdf');
  writeFileSync(pdf, res.body);
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.match(info, new RegExp(`Pages:\\s+${cases.length}\\n`), 'one sheet per bill');
  assert.match(info, /Page size:.*\(A4\)/);
  execFileSync('pdftoppm', ['-r', String(DPI), '-gray', '-png', pdf, join(dir, 'p')]);
  const files = cases.map((c, i) => join(dir, `p-${i + 1}.png`));
  const read = await zxingRead(files);

  cases.forEach((c, i) => {
    assert.equal(read.get(files[i])?.toString('utf8'), c.payload, `${c.name}: the decoded text is the payload`);
    const img = decodePng(readFileSync(files[i]));
    const pageH = img.height / PX;
    assert.ok(Math.abs(pageH - 297) < 0.2, `${c.name}: A4 page, ${pageH} mm`);
    // The dashed line at the strip's top, and the one between receipt and payment part.
    const top = lineAt(img, 'row', pageH - 115, pageH - 95, 0.3);
    assert.ok(top > 0, `${c.name}: the strip's dashed line`);
    const strip = (img.height - top) / PX;
    assert.ok(Math.abs(strip - 105) <= 0.5, `${c.name}: strip ${strip.toFixed(2)} mm high`);
    const stripTop = top / PX;
    const cut = lineAt(cropRows(img, top + 20, img.height), 'col', 50, 75, 0.3);
    assert.ok(Math.abs(cut / PX - 62) <= 0.5, `${c.name}: receipt ${(cut / PX).toFixed(2)} mm wide`);
    // The QR code in the payment part's left column.
    const qr = darkBox(img, 64, stripTop + 13, 120, stripTop + 66);
    const w = (qr.maxX - qr.minX + 1) / PX;
    const h = (qr.maxY - qr.minY + 1) / PX;
    assert.ok(Math.abs(w - 46) <= 0.5 && Math.abs(h - 46) <= 0.5, `${c.name}: QR code ${w.toFixed(2)} × ${h.toFixed(2)} mm`);
    assert.ok(Math.abs(qr.minX / PX - 67) <= 0.5 && Math.abs(qr.minY / PX - stripTop - 17) <= 0.5,
      `${c.name}: QR code at ${(qr.minX / PX).toFixed(2)} mm, ${(qr.minY / PX - stripTop).toFixed(2)} mm into the strip`);
    t.diagnostic(`${c.name}: QR code ${w.toFixed(2)} × ${h.toFixed(2)} mm, strip ${strip.toFixed(2)} mm, receipt ${(cut / PX).toFixed(2)} mm`);
    // The headings, each in its part.
    const receipt = textIn(pdf, i + 1, 0, 192, 62, 105);
    const part = textIn(pdf, i + 1, 62, 192, 148, 105);
    const heads = ['Konto / Zahlbar an', 'Zahlbar durch', 'Währung', 'Betrag', ...(c.ref ? ['Referenz'] : [])];
    for (const hd of ['Empfangsschein', 'Annahmestelle', ...heads]) assert.ok(receipt.includes(hd), `${c.name}: receipt "${hd}" in ${receipt}`);
    for (const hd of ['Zahlteil', 'Zusätzliche Informationen', ...heads]) assert.ok(part.includes(hd), `${c.name}: payment part "${hd}" in ${part}`);
    if (!c.ref) assert.ok(!receipt.includes('Referenz') && !part.includes('Referenz'), `${c.name}: no reference heading`);
    assert.ok(!receipt.includes('Zahlteil') && !part.includes('Empfangsschein'), `${c.name}: each title in its part`);
  });
});

/** The rows from y0 to y1 of an image (pixels). */
function cropRows(img, y0, y1) {
  return { width: img.width, height: y1 - y0, pixels: img.pixels.subarray(y0 * img.width, y1 * img.width) };
}
