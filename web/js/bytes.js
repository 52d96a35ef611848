// Bytes as text: standard base64 and hex, and random bytes from the platform.
'use strict';

const B64_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const B64_OUT = Uint8Array.from(B64_CHARS, (c) => c.charCodeAt(0));
const B64_IN = new Int16Array(256).fill(-1);
for (let i = 0; i < 64; i++) B64_IN[B64_OUT[i]] = i;

// Both directions work on byte arrays: a document of many megabytes is encoded in one pass,
// where btoa on built-up strings takes seconds.

/** Standard base64 with padding of bytes (ArrayBuffer or a typed array). */
function b64(data) {
  const u = ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : new Uint8Array(data);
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
  const out = new Uint8Array((s.length / 4) * 3 - pad);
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

/** n bytes from the platform's cryptographic random source. */
function rnd(n) {
  return crypto.getRandomValues(new Uint8Array(n));
}

const HEX2 = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

/** Bytes (ArrayBuffer or a typed array) as lowercase hex digits. */
function hex(bytes) {
  const u = ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : new Uint8Array(bytes);
  let out = '';
  for (let i = 0; i < u.length; i++) out += HEX2[u[i]];
  return out;
}
