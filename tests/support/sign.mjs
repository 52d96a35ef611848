// Signs host requests the way the browser application does: ECDSA P-256 with SHA-256 through
// WebCrypto, the raw 64-byte r||s signature in standard base64, over the four-line canonical text.
import { createHash, webcrypto } from 'node:crypto';

const { subtle } = webcrypto;

export async function newWriteKey() {
  const pair = await subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify']);
  const jwk = await subtle.exportKey('jwk', pair.publicKey);
  return { privateKey: pair.privateKey, pub: { x: jwk.x, y: jwk.y } };
}

export function canonical(method, uri, ts, body) {
  const hash = createHash('sha256').update(body ?? '').digest('hex');
  return `${method}\n${uri}\n${ts}\n${hash}`;
}

/** The raw signature bytes over the canonical text. */
export async function rawSignature(key, method, uri, ts, body) {
  const text = new TextEncoder().encode(canonical(method, uri, ts, body));
  return Buffer.from(await subtle.sign({ name: 'ECDSA', hash: 'SHA-256' }, key.privateKey, text));
}

/**
 * Headers for a signed request. opts.offsetMs shifts the time stamp, opts.uri signs another URI,
 * opts.mangle(rawSig) -> X-QD-Sig text replaces the standard encoding.
 */
export async function signedHeaders(key, method, uri, body, opts = {}) {
  const ts = String(Date.now() + (opts.offsetMs || 0));
  const raw = await rawSignature(key, method, opts.uri || uri, ts, body);
  const sig = opts.mangle ? opts.mangle(raw) : raw.toString('base64');
  return { 'X-QD-Ts': ts, 'X-QD-Sig': sig };
}

/** A minimal envelope as the browser application writes it, optionally carrying a write key. */
export function envelope(pub, extra = {}) {
  const doc = { quendra: 3, ...extra, ct: 'Y2lwaGVy' };
  if (pub) doc.ws = { pub: { x: pub.x, y: pub.y }, w: 'AAAA' };
  return JSON.stringify(doc);
}
