// Symbols from QR() rendered to PNG with a quiet zone and read back by decoders nobody here wrote:
// zbarimg, ZXingReader and jsQR. Every version 1..40, random UTF-8, a QR-bill payload.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { loadScripts } from './harness.mjs';
import { QR_BILL, versionCases } from '../support/qr-cases.mjs';
import { encodePng, rasterize } from '../support/png.mjs';
import { formatOf } from '../support/qr-read.mjs';
import { jsqrRead, mapLimited, zbarRead, zxingRead } from '../support/decoders.mjs';

const { QR } = loadScripts(['js/qr.js']);

const cases = [
  ...versionCases(),
  { name: 'QR-bill payload with line feeds', text: QR_BILL, version: 15 },
  { name: 'QR-bill payload with CR LF', text: QR_BILL.replaceAll('\n', '\r\n'), version: 16 },
  { name: 'empty text', text: '', version: 1 },
  { name: 'umlauts at the version 1 limit', text: 'äöüÄÖÜé', version: 1 },
];

test('zbarimg, ZXingReader and jsQR read back exactly the bytes of every symbol', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'quendra-qr-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const symbols = cases.map((c, i) => {
    const m = QR(c.text);
    assert.equal(m.length, 4 * c.version + 17, `${c.name}: version`);
    const img = rasterize(m, m.length > 100 ? 3 : 4, 4);
    const file = join(dir, `${i}.png`);
    writeFileSync(file, encodePng(img.pixels, img.width, img.height));
    return { ...c, file, img, mask: formatOf(m).mask, bytes: Buffer.from(c.text, 'utf8') };
  });
  // The table is only as strong as the masks it makes the encoder choose.
  assert.deepEqual([...new Set(symbols.map((s) => s.mask))].sort(), [0, 1, 2, 3, 4, 5, 6, 7]);

  const zxing = await zxingRead(symbols.map((s) => s.file));
  const zbar = await mapLimited(symbols, 2, (s) => zbarRead(s.file));
  const failures = [];
  symbols.forEach((s, i) => {
    const reads = {
      zbar: zbar[i],
      zxing: zxing.get(s.file),
      jsqr: jsqrRead(s.img.pixels, s.img.width, s.img.height),
    };
    for (const [decoder, got] of Object.entries(reads)) {
      if (!got) failures.push(`${s.name}: ${decoder} found nothing`);
      else if (!got.equals(s.bytes)) failures.push(`${s.name}: ${decoder} read ${JSON.stringify(got.toString())}`);
    }
  });
  assert.deepEqual(failures, []);
});
