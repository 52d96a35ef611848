// Texts for the QR encoder tests and bench: seeded random UTF-8 sized to fill given versions,
// and a Swiss QR-bill payload. Seeded so a failing case can be rerun as is.

/** The standard's byte-mode capacities at level M, versions 1..40. */
export const CAPACITY_M = [14, 26, 42, 62, 84, 106, 122, 152, 180, 213, 251, 287, 331, 362, 412, 450, 504,
  560, 624, 666, 711, 779, 857, 911, 997, 1059, 1125, 1190, 1264, 1370, 1452, 1538, 1628, 1722, 1809,
  1911, 1989, 2099, 2213, 2331];

/** Small deterministic generator (mulberry32). */
export function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// One to four UTF-8 bytes each, control characters and the NUL byte included.
const POOL = [...'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-/+()\'"<>&#%',
  '\n', '\r\n', '\t', '\0', ...'äöüÄÖÜßéèàçñ', ...'€‰—…', ...'日本語中文', '😀', '🇨🇭', '𝄞'];

const utf8Length = (s) => Buffer.byteLength(s, 'utf8');

/** Random text of exactly `bytes` UTF-8 bytes. */
export function randomText(rand, bytes) {
  let s = '';
  let len = 0;
  while (len < bytes) {
    let c = POOL[Math.floor(rand() * POOL.length)];
    if (len + utf8Length(c) > bytes) c = 'x';
    s += c;
    len += utf8Length(c);
  }
  return s;
}

/**
 * Every version 1..40 at least once: its largest text, and for every fifth version also its
 * smallest (one byte more than the version before holds).
 * @returns {{name: string, text: string, version: number}[]}
 */
export function versionCases(seed = 1804) {
  const rand = seeded(seed);
  const cases = [];
  CAPACITY_M.forEach((cap, i) => {
    const v = i + 1;
    cases.push({ name: `v${v} full`, text: randomText(rand, cap), version: v });
    if (v % 5 === 0) cases.push({ name: `v${v} smallest`, text: randomText(rand, CAPACITY_M[i - 1] + 1), version: v });
  });
  return cases;
}

/** A complete QR-bill payload (structured addresses, QR reference, message, bill information). */
export const QR_BILL = [
  'SPC', '0200', '1',
  'CH4431999123000889012',
  'S', 'Schreinerei Müller & Söhne AG', 'Zürcherstrasse', '123a', '8400', 'Winterthur', 'CH',
  '', '', '', '', '', '', '',
  '12345.65', 'CHF',
  'S', 'Gérard Dépraz-Bürki', 'Rue de la Gare', '17', '1003', 'Lausanne', 'CH',
  'QRR', '210000000003139471430009017',
  'Rechnung RE-2025-014 vom 03.11.2025, Küchenfront Eiche geölt',
  'EPD',
  '//S1/10/RE-2025-014/11/251103/30/106017086/31/251103/32/8.1/40/0:30',
  'eBill/B/gerard.depraz@example.ch',
].join('\n');
