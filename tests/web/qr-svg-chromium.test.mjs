// qrSvg as Chromium draws it at 46 mm, with and without the Swiss cross, read back from screenshots:
// the modules sampled from the pixels equal the matrix, ZXingReader and jsQR read every symbol, and
// zbarimg the ones without the cross (zbar 0.23 finds nothing in correct symbols of about versions
// 8 to 13 when the cross is drawn).
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { loadScripts } from './harness.mjs';
import { QR_BILL, versionCases } from '../support/qr-cases.mjs';
import { crop, decodePng, encodePng } from '../support/png.mjs';
import { jsqrRead, mapLimited, zbarRead, zxingRead } from '../support/decoders.mjs';

const { QR, qrSvg } = loadScripts(['js/qr.js']);

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
// Each symbol sits at whole CSS pixels in a white cell with a quiet zone of at least 4 modules.
const CELL = 260;
const COLUMNS = 4;
const PER_SHOT = 16;

// Every version a QR-bill uses (up to 25 for its 997 characters at most) would be slow to screenshot;
// all small ones, then a spread. Device pixels per CSS pixel give each module at least 4 pixels.
const RENDERED = new Set([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 25, 32, 40]);
const scaleFor = (version) => (version <= 16 ? 2 : 4);
const texts = [
  ...versionCases().filter((c) => c.name.endsWith('full') && RENDERED.has(c.version)),
  { name: 'QR-bill payload', text: QR_BILL, version: 15 },
];

/** The cells of one screenshot: each symbol's SVG at a whole-pixel position. */
function gridHtml(batch) {
  const cells = batch.map((s, i) => {
    const left = (i % COLUMNS) * CELL;
    const top = Math.floor(i / COLUMNS) * CELL;
    return `<div style="position:absolute;left:${left}px;top:${top}px;width:${CELL}px;height:${CELL}px;` +
      `display:flex;align-items:center;justify-content:center">${s.svg}</div>`;
  });
  return `<!doctype html><body style="margin:0;background:#fff">${cells.join('')}</body>`;
}

/** Modules read off the pixels at their centres that differ from the matrix, outside `skip`. */
function moduleMismatches(img, m, skip) {
  let x0 = img.width;
  let y0 = img.height;
  let x1 = -1;
  for (let y = 0; y < img.height; y++) {
    for (let x = 0; x < img.width; x++) {
      if (img.pixels[y * img.width + x] >= 128) continue;
      x0 = Math.min(x0, x);
      y0 = Math.min(y0, y);
      x1 = Math.max(x1, x);
    }
  }
  const n = m.length;
  const size = (x1 + 1 - x0) / n;
  const wrong = [];
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      if (skip(x, y)) continue;
      const px = img.pixels[Math.floor(y0 + (y + 0.5) * size) * img.width + Math.floor(x0 + (x + 0.5) * size)];
      if ((px < 128) !== m[y][x]) wrong.push(`${y},${x}`);
    }
  }
  return wrong;
}

test('Chromium renders qrSvg so that decoders read the exact bytes, with and without the Swiss cross', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'quendra-qrsvg-'));
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  t.after(async () => {
    await browser.close();
    rmSync(dir, { recursive: true, force: true });
  });
  const symbols = texts.flatMap((c) => [false, true].map((swiss) => ({ ...c, swiss, svg: qrSvg(c.text, swiss) })));
  const failures = [];
  for (const scale of new Set(symbols.map((s) => scaleFor(s.version)))) {
    const page = await browser.newPage({
      deviceScaleFactor: scale,
      viewport: { width: COLUMNS * CELL, height: (PER_SHOT / COLUMNS) * CELL },
    });
    const group = symbols.filter((s) => scaleFor(s.version) === scale);
    for (let at = 0; at < group.length; at += PER_SHOT) {
      const batch = group.slice(at, at + PER_SHOT);
      await page.setContent(gridHtml(batch));
      const shot = decodePng(await page.screenshot());
      batch.forEach((s, i) => {
        const side = CELL * scale;
        const cell = crop(shot, (i % COLUMNS) * side, Math.floor(i / COLUMNS) * side, side, side);
        s.file = join(dir, `${scale}-${at + i}.png`);
        writeFileSync(s.file, encodePng(cell.pixels, cell.width, cell.height));
        s.jsqr = jsqrRead(cell.pixels, cell.width, cell.height);
        const m = QR(s.text);
        const n = m.length;
        // The cross with its white border covers 7.84 mm of the 46 mm around the centre.
        const half = ((7 * 1.12) / 46) * n / 2 + 0.5;
        const underCross = (x, y) => s.swiss && Math.abs(x + 0.5 - n / 2) < half && Math.abs(y + 0.5 - n / 2) < half;
        const wrong = moduleMismatches(cell, m, underCross);
        if (wrong.length) failures.push(`${s.name}${s.swiss ? ' with cross' : ''}: modules ${wrong.slice(0, 5)} drawn wrong`);
      });
    }
    await page.close();
  }

  const check = (s, decoder, got) => {
    const what = `${s.name}${s.swiss ? ' with cross' : ''}: ${decoder}`;
    if (!got) failures.push(`${what} found nothing`);
    else if (!got.equals(Buffer.from(s.text, 'utf8'))) failures.push(`${what} read ${JSON.stringify(got.toString())}`);
  };
  const zxing = await zxingRead(symbols.map((s) => s.file));
  for (const s of symbols) {
    check(s, 'zxing', zxing.get(s.file));
    check(s, 'jsqr', s.jsqr);
  }
  const plain = symbols.filter((s) => !s.swiss);
  const zbar = await mapLimited(plain, 2, (s) => zbarRead(s.file));
  plain.forEach((s, i) => check(s, 'zbar', zbar[i]));
  assert.deepEqual(failures, []);
});
