// The audit chain: records chained by SHA-256, fingerprints of entries, the check number.
'use strict';

/** Predecessor hash of the first chained audit record; the integrity check uses the same text. */
const CHAIN_SEED = 'QUENDRA-PROTOKOLL-V1';

/**
 * Prepends one audit record to S.log, chained to the newest one. Does not save.
 * @param {string} action
 * @param {*} [detail]
 * @param {{eid?: string, fp?: string}} [extra]
 * @returns {Protokoll}
 */
function log(action, detail, extra) {
  const signedIn = typeof Auth !== 'undefined' && Auth && Auth.user ? Auth.user.name : '';
  /** @type {Protokoll} */
  const rec = {
    t: new Date().toISOString(),
    u: signedIn || S.settings.user,
    a: String(action),
    d: detail == null ? '' : String(detail),
    ...extra,
  };
  const prev = (S.log.length && S.log[0].h) || CHAIN_SEED;
  rec.h = chainHash(prev, rec);
  S.log.unshift(rec);
  return rec;
}

/** Hash of an audit record given its predecessor's hash. */
function chainHash(prev, r) {
  return sha256([prev, r.t, r.u, r.a, r.d, r.eid, r.fp].map((x) => (x == null ? '' : x)).join('|'));
}

/**
 * Fingerprint of an entry's booked content. The serialisation is compact JSON (shortest number
 * form, \uXXXX lowercase for other control characters); stored fingerprints depend on it byte
 * for byte.
 * @param {Buchung} e
 */
function fpEntry(e) {
  return sha256(fpText(e));
}

function fpText(e) {
  const lines = (e.lines || []).map((l) => [l.s, l.h, l.a, l.v ?? '', l.tx ?? '', l.kst ?? '']);
  return JSON.stringify([e.no, e.date, e.text, e.ref ?? null, lines]);
}

/**
 * The audit-chain head the host seals: the count of hashed records and the newest hash; empty
 * without. Of the open document, or of another one about to be stored in its place.
 * @param {Firma|null} [doc]
 */
function auditHead(doc = S) {
  const hashed = ((doc && doc.log) || []).filter((r) => r && r.h);
  return hashed.length ? hashed.length + ' ' + hashed[0].h : '';
}

/** The check number users note at year-end: "1a2b 3c4d 5e6f 7a8b" from the newest chain hash. */
function pruefnr() {
  const h = S.log.length ? S.log[0].h : '';
  return h ? h.slice(0, 16).match(/.{1,4}/g).join(' ') : '';
}
