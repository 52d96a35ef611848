// A minimal PNG writer and reader for tests: QR matrices as 8-bit greyscale images for real
// decoders, and screenshots cut into one image per symbol.
import { deflateSync, inflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

/**
 * Greyscale pixels (0 black .. 255 white), row by row, as a PNG file.
 * @param {Uint8Array} pixels width × height bytes
 */
export function encodePng(pixels, width, height) {
  const raw = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width + 1)] = 0; // filter: none
    raw.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 0; // colour type: greyscale
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/**
 * Renders a module matrix ([row][column], true = dark) with a quiet zone of `quiet` modules,
 * `scale` pixels per module. Returns the greyscale pixels and their size.
 */
export function rasterize(matrix, scale = 4, quiet = 4) {
  const n = matrix.length;
  const size = (n + 2 * quiet) * scale;
  const pixels = new Uint8Array(size * size).fill(255);
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      if (!matrix[y][x]) continue;
      for (let dy = 0; dy < scale; dy++) {
        const row = ((y + quiet) * scale + dy) * size + (x + quiet) * scale;
        pixels.fill(0, row, row + scale);
      }
    }
  }
  return { pixels, width: size, height: size };
}

/** The matrix as a PNG file with quiet zone. */
export function matrixPng(matrix, scale, quiet) {
  const { pixels, width, height } = rasterize(matrix, scale, quiet);
  return encodePng(pixels, width, height);
}

const paeth = (a, b, c) => {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
};

/**
 * Reads an 8-bit, non-interlaced PNG (as Chromium's screenshots are) into greyscale pixels.
 * @param {Buffer} png
 */
export function decodePng(png) {
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  for (let at = 8; at < png.length;) {
    const len = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[data[9]];
      if (data[8] !== 8 || !channels || data[12] !== 0) throw new Error('unsupported PNG');
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const bytes = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = y * (stride + 1) + 1;
    const row = y * stride;
    const up = row - stride;
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? bytes[row + i - channels] : 0;
      const b = y > 0 ? bytes[up + i] : 0;
      let pred = 0;
      if (filter === 1) pred = a;
      else if (filter === 2) pred = b;
      else if (filter === 3) pred = (a + b) >> 1;
      else if (filter === 4) pred = paeth(a, b, i >= channels && y > 0 ? bytes[up + i - channels] : 0);
      bytes[row + i] = raw[src + i] + pred;
    }
  }
  const pixels = new Uint8Array(width * height);
  for (let p = 0, o = 0; p < pixels.length; p++, o += channels) {
    pixels[p] = channels < 3 ? bytes[o] : Math.round((bytes[o] + bytes[o + 1] + bytes[o + 2]) / 3);
  }
  return { pixels, width, height };
}

/** A rectangle of greyscale pixels. */
export function crop(img, x, y, width, height) {
  const pixels = new Uint8Array(width * height);
  for (let r = 0; r < height; r++) {
    const from = (y + r) * img.width + x;
    pixels.set(img.pixels.subarray(from, from + width), r * width);
  }
  return { pixels, width, height };
}
