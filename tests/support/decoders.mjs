// Reads QR symbols back with decoders written elsewhere: Debian's zbarimg and ZXingReader, and the
// npm package jsQR. Every reader returns the symbol's raw bytes, or null when it found nothing.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import jsQR from 'jsqr';

const run = promisify(execFile);

/** zbarimg in binary mode, so it does not guess a character set. One image per call. */
export async function zbarRead(file) {
  try {
    const { stdout } = await run('zbarimg', ['-q', '--raw', '-Sbinary', file], { encoding: 'buffer' });
    return stdout;
  } catch (err) {
    if (err.code === 4) return null; // no symbol found
    throw err;
  }
}

/** ZXingReader over many images at once; a Map from file to bytes (or null). */
export async function zxingRead(files) {
  const { stdout } = await run('ZXingReader', ['-format', 'QRCode', ...files], { maxBuffer: 64 << 20 });
  const out = new Map(files.map((f) => [f, null]));
  const text = files.length === 1 ? `File:       ${files[0]}\n${stdout}` : stdout;
  for (const section of text.split(/^File: {7}/m).slice(1)) {
    const file = section.slice(0, section.indexOf('\n'));
    const bytes = section.match(/\nBytes: *([0-9A-F ]*)\nBytesECI:/);
    if (bytes) out.set(file, Buffer.from(bytes[1].replace(/ /g, ''), 'hex'));
  }
  return out;
}

/** jsQR on greyscale pixels (0 black .. 255 white). */
export function jsqrRead(pixels, width, height) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < pixels.length; i++) {
    rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = pixels[i];
    rgba[4 * i + 3] = 255;
  }
  const found = jsQR(rgba, width, height, { inversionAttempts: 'dontInvert' });
  return found ? Buffer.from(found.binaryData) : null;
}

/** Runs fn over items with at most `limit` at a time (the machine has few cores). */
export async function mapLimited(items, limit, fn) {
  const results = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      results[i] = await fn(items[i], i);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return results;
}
