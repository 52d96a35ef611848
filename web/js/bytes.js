// Bytes as text and text as bytes: standard base64, hex and UTF-8, and random bytes from the platform.
'use strict';

const B64_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const B64_OUT = Uint8Array.from(B64_CHARS, (c) => c.charCodeAt(0));
const B64_IN = new Int16Array(256).fill(-1);
for (let i = 0; i < 64; i++) B64_IN[B64_OUT[i]] = i;

// The platform's base64 (Uint8Array.prototype.toBase64, Uint8Array.fromBase64) runs at memory
// speed. Engines without it take the loops below, which work on byte arrays in one pass, where
// btoa on built-up strings takes seconds.
const NATIVE_B64 = typeof Uint8Array.prototype.toBase64 === 'function' && typeof Uint8Array.fromBase64 === 'function';

/** A byte view of an ArrayBuffer or a typed array, without a copy. */
function bytesOf(data) {
  return ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : new Uint8Array(data);
}

/** Standard base64 with padding of bytes (ArrayBuffer or a typed array). */
function b64(data) {
  const u = bytesOf(data);
  return NATIVE_B64 ? u.toBase64() : b64Loop(u);
}

/** @param {Uint8Array} u */
function b64Loop(u) {
  const out = new Uint8Array(Math.ceil(u.length / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < u.length; i += 3) {
    const n = (u[i] << 16) | (u[i + 1] << 8) | u[i + 2];
    out[o++] = B64_OUT[n >> 18];
    out[o++] = B64_OUT[(n >> 12) & 63];
    out[o++] = B64_OUT[(n >> 6) & 63];
    out[o++] = B64_OUT[n & 63];
  }
  if (i < u.length) {
    const n = (u[i] << 16) | ((i + 1 < u.length ? u[i + 1] : 0) << 8);
    out[o++] = B64_OUT[n >> 18];
    out[o++] = B64_OUT[(n >> 12) & 63];
    out[o++] = i + 1 < u.length ? B64_OUT[(n >> 6) & 63] : 61;
    out[o++] = 61;
  }
  return new TextDecoder().decode(out);
}

/** Bytes of a standard base64 text with padding; throws on anything else. */
function unb64(text) {
  const s = String(text);
  if (s.length % 4) throw new Error('Ungültiges Base64');
  const pad = s.endsWith('==') ? 2 : s.endsWith('=') ? 1 : 0;
  const size = (s.length / 4) * 3 - pad;
  const out = NATIVE_B64 ? unb64Platform(s) : unb64Loop(s, size, pad);
  // The platform skips white space, which the decoded length then gives away.
  if (out.length !== size) throw new Error('Ungültiges Base64');
  return out;
}

/** @param {string} s */
function unb64Platform(s) {
  try {
    return Uint8Array.fromBase64(s);
  } catch {
    throw new Error('Ungültiges Base64');
  }
}

/**
 * @param {string} s
 * @param {number} size
 * @param {number} pad
 */
function unb64Loop(s, size, pad) {
  const out = new Uint8Array(size);
  // Characters beyond the table give undefined, which the sign test below does not catch.
  const v = (i) => { const c = s.charCodeAt(i); return c < 256 ? B64_IN[c] : -1; };
  const full = pad ? s.length - 4 : s.length;
  let o = 0;
  for (let i = 0; i < full; i += 4) {
    const n = (v(i) << 18) | (v(i + 1) << 12) | (v(i + 2) << 6) | v(i + 3);
    if (n < 0) throw new Error('Ungültiges Base64');
    out[o++] = n >> 16;
    out[o++] = (n >> 8) & 255;
    out[o++] = n & 255;
  }
  if (pad) {
    // "A" stands in for the padding characters.
    const n = (v(full) << 18) | (v(full + 1) << 12) | ((pad === 2 ? 0 : v(full + 2)) << 6);
    if (n < 0) throw new Error('Ungültiges Base64');
    out[o++] = n >> 16;
    if (pad === 1) out[o++] = (n >> 8) & 255;
  }
  return out;
}

/**
 * The UTF-8 bytes of text, encoded in one pass into one buffer: TextEncoder.encode would encode
 * into a buffer of its own and copy it once more. Three bytes per UTF-16 unit always suffice; the
 * memory beyond what is written is never touched.
 * @param {string} text
 */
function utf8(text) {
  const buf = new Uint8Array(text.length * 3);
  return buf.subarray(0, new TextEncoder().encodeInto(text, buf).written);
}

/** n bytes from the platform's cryptographic random source. */
function rnd(n) {
  return crypto.getRandomValues(new Uint8Array(n));
}

const HEX2 = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

/** Bytes (ArrayBuffer or a typed array) as lowercase hex digits. */
function hex(bytes) {
  const u = bytesOf(bytes);
  let out = '';
  for (let i = 0; i < u.length; i++) out += HEX2[u[i]];
  return out;
}

/**
 * SHA-256 as 64 lowercase hex digits.
 * @param {BufferSource} bytes
 * @returns {Promise<string>}
 */
async function shaBytes(bytes) {
  return hex(await crypto.subtle.digest('SHA-256', bytes));
}
