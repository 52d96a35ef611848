// QR code symbols (ISO/IEC 18004, Model 2) for the QR-bill: always byte mode and
// error-correction level M. QR(text) gives the module matrix, qrSvg(text, swiss) the image.
// Stateless: only the constant tables below live between calls.
'use strict';

/**
 * Level M per version 1..40 (index 0 unused): error-correction codewords per block and
 * number of blocks, from the standard's table of error-correction characteristics.
 */
const QR_EC_PER_BLOCK = [0,
  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
  26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28];
const QR_BLOCKS = [0,
  1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
  17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49];

/** GF(256) with x^8 + x^4 + x^3 + x^2 + 1: exponent and logarithm tables of alpha = 2. */
const QR_GF = (() => {
  const exp = new Uint8Array(512);
  const log = new Uint8Array(256);
  let x = 1;
  for (let i = 0; i < 255; i++) {
    exp[i] = x;
    log[x] = i;
    x <<= 1;
    if (x & 0x100) x ^= 0x11d;
  }
  // Doubled so a product needs no modulo on the summed logarithms.
  for (let i = 255; i < 512; i++) exp[i] = exp[i - 255];
  return { exp, log };
})();

/** Modules for data and error correction, remainder bits included. */
function qrRawModules(v) {
  let r = (16 * v + 128) * v + 64;
  if (v >= 2) {
    const a = Math.floor(v / 7) + 2;
    r -= (25 * a - 10) * a - 55;
    if (v >= 7) r -= 36;
  }
  return r;
}

function qrTotalCodewords(v) {
  return Math.floor(qrRawModules(v) / 8);
}

function qrDataCodewords(v) {
  return qrTotalCodewords(v) - QR_EC_PER_BLOCK[v] * QR_BLOCKS[v];
}

/** Smallest version whose level-M data capacity holds the bytes in byte mode, or 0. */
function qrVersionFor(byteCount) {
  for (let v = 1; v <= 40; v++) {
    const countBits = v < 10 ? 8 : 16;
    if (4 + countBits + 8 * byteCount <= 8 * qrDataCodewords(v)) return v;
  }
  return 0;
}

/** Data codewords: mode, count, bytes, terminator, byte alignment, then 0xEC/0x11 padding. */
function qrDataBytes(bytes, v) {
  const capacity = qrDataCodewords(v);
  const out = new Uint8Array(capacity);
  let bitLen = 0;
  const put = (value, len) => {
    for (let i = len - 1; i >= 0; i--, bitLen++) {
      if ((value >>> i) & 1) out[bitLen >>> 3] |= 0x80 >>> (bitLen & 7);
    }
  };
  put(0b0100, 4);
  put(bytes.length, v < 10 ? 8 : 16);
  for (const b of bytes) put(b, 8);
  // The terminator and the alignment bits are zeros already in place.
  bitLen = Math.min(bitLen + 4, capacity * 8);
  for (let i = Math.ceil(bitLen / 8), pad = 0xec; i < capacity; i++, pad ^= 0xec ^ 0x11) out[i] = pad;
  return out;
}

/** Generator polynomial with roots alpha^0 .. alpha^(e-1), highest coefficient (1) dropped. */
function qrGenerator(e) {
  const { exp, log } = QR_GF;
  const g = new Uint8Array(e);
  g[e - 1] = 1;
  let root = 1;
  for (let i = 0; i < e; i++) {
    // Multiply by (x - root): shift up and add root times the old coefficients.
    for (let j = 0; j < e; j++) {
      g[j] = (g[j] ? exp[log[g[j]] + log[root]] : 0) ^ (j + 1 < e ? g[j + 1] : 0);
    }
    root = exp[log[root] + 1];
  }
  return g;
}

/** Remainder of data(x) * x^e divided by the generator. */
function qrRemainder(data, gen) {
  const { exp, log } = QR_GF;
  const e = gen.length;
  const rem = new Uint8Array(e);
  for (const b of data) {
    const factor = b ^ rem[0];
    rem.copyWithin(0, 1);
    rem[e - 1] = 0;
    if (factor) {
      const lf = log[factor];
      for (let j = 0; j < e; j++) if (gen[j]) rem[j] ^= exp[log[gen[j]] + lf];
    }
  }
  return rem;
}

/** Splits the data codewords into blocks, adds error correction and interleaves both parts. */
function qrCodewords(data, v) {
  const b = QR_BLOCKS[v];
  const e = QR_EC_PER_BLOCK[v];
  const total = qrTotalCodewords(v);
  const shortBlocks = b - (total % b);
  const shortLen = Math.floor(total / b) - e;
  const gen = qrGenerator(e);
  const blocks = [];
  for (let i = 0, k = 0; i < b; i++) {
    const len = shortLen + (i < shortBlocks ? 0 : 1);
    const dat = data.subarray(k, k + len);
    k += len;
    blocks.push({ dat, ecc: qrRemainder(dat, gen) });
  }
  const out = [];
  for (let i = 0; i <= shortLen; i++) {
    for (const blk of blocks) if (i < blk.dat.length) out.push(blk.dat[i]);
  }
  for (let i = 0; i < e; i++) for (const blk of blocks) out.push(blk.ecc[i]);
  return out;
}

/** Centre positions of the alignment patterns along one axis, ascending. */
function qrAlignPositions(v) {
  if (v < 2) return [];
  const n = 4 * v + 17;
  const a = Math.floor(v / 7) + 2;
  const step = v === 32 ? 26 : 2 * Math.ceil((4 * v + 4) / (2 * a - 2));
  const pos = [6];
  for (let i = a - 2; i >= 0; i--) pos.push(n - 7 - i * step);
  return pos;
}

/** BCH(15,5) format word of level M (indicator 00) with the mask number, masked with 0x5412. */
function qrFormatBits(mask) {
  let rem = mask;
  for (let i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
  return ((mask << 10) | rem) ^ 0x5412;
}

/** BCH(18,6) version word. */
function qrVersionBits(v) {
  let rem = v;
  for (let i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
  return (v << 12) | rem;
}

/** A working symbol: modules (1 = dark) and the marks of function patterns, row by row in flat arrays. */
function qrGrid(n) {
  const g = { n, m: new Uint8Array(n * n), fn: new Uint8Array(n * n) };
  g.set = (y, x, dark) => {
    g.m[y * n + x] = dark ? 1 : 0;
    g.fn[y * n + x] = 1;
  };
  return g;
}

function qrDrawFunctionPatterns(g, v) {
  const n = g.n;
  for (let i = 0; i < n; i++) {
    g.set(6, i, i % 2 === 0);
    g.set(i, 6, i % 2 === 0);
  }
  for (const [cy, cx] of [[3, 3], [3, n - 4], [n - 4, 3]]) {
    for (let dy = -4; dy <= 4; dy++) {
      for (let dx = -4; dx <= 4; dx++) {
        const y = cy + dy;
        const x = cx + dx;
        if (y < 0 || y >= n || x < 0 || x >= n) continue;
        const d = Math.max(Math.abs(dx), Math.abs(dy));
        g.set(y, x, d !== 2 && d !== 4);
      }
    }
  }
  const pos = qrAlignPositions(v);
  const last = pos.length - 1;
  pos.forEach((cy, i) => pos.forEach((cx, j) => {
    if ((i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0)) return;
    for (let dy = -2; dy <= 2; dy++) {
      for (let dx = -2; dx <= 2; dx++) g.set(cy + dy, cx + dx, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
    }
  }));
  // Reserve the format areas now; their bits depend on the mask.
  qrDrawFormat(g, 0);
  if (v >= 7) {
    const bits = qrVersionBits(v);
    for (let i = 0; i < 18; i++) {
      const dark = ((bits >>> i) & 1) === 1;
      const a = n - 11 + (i % 3);
      const b = Math.floor(i / 3);
      g.set(b, a, dark);
      g.set(a, b, dark);
    }
  }
}

/** Both copies of the format information and the dark module. */
function qrDrawFormat(g, mask) {
  const n = g.n;
  const bits = qrFormatBits(mask);
  const bit = (i) => ((bits >>> i) & 1) === 1;
  for (let i = 0; i <= 5; i++) g.set(i, 8, bit(i));
  g.set(7, 8, bit(6));
  g.set(8, 8, bit(7));
  g.set(8, 7, bit(8));
  for (let i = 9; i < 15; i++) g.set(8, 14 - i, bit(i));
  for (let i = 0; i < 8; i++) g.set(8, n - 1 - i, bit(i));
  for (let i = 8; i < 15; i++) g.set(n - 15 + i, 8, bit(i));
  g.set(n - 8, 8, true);
}

/** Zigzag placement; modules left over (remainder bits) stay light. */
function qrPlaceData(g, codewords) {
  const n = g.n;
  const bitCount = codewords.length * 8;
  let i = 0;
  for (let right = n - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    const upward = ((right + 1) & 2) === 0;
    for (let k = 0; k < n; k++) {
      const y = upward ? n - 1 - k : k;
      for (let j = 0; j < 2; j++) {
        const x = right - j;
        if (g.fn[y * n + x]) continue;
        if (i < bitCount) g.m[y * n + x] = (codewords[i >>> 3] >>> (7 - (i & 7))) & 1;
        i++;
      }
    }
  }
}

/**
 * The eight mask conditions of the standard repeat every 12 modules in both directions (they use
 * x and y modulo 2 and 3, and ⌊x/3⌋ + ⌊y/2⌋ modulo 2). QR_MASK_TILES[k][(y % 12) * 12 + x % 12]
 * is 1 where mask k inverts a module.
 */
const QR_MASK_TILES = [
  (x, y) => (x + y) % 2 === 0,
  (x, y) => y % 2 === 0,
  (x) => x % 3 === 0,
  (x, y) => (x + y) % 3 === 0,
  (x, y) => (Math.floor(x / 3) + Math.floor(y / 2)) % 2 === 0,
  (x, y) => ((x * y) % 2) + ((x * y) % 3) === 0,
  (x, y) => (((x * y) % 2) + ((x * y) % 3)) % 2 === 0,
  (x, y) => (((x + y) % 2) + ((x * y) % 3)) % 2 === 0,
].map((cond) => Uint8Array.from({ length: 144 }, (_, i) => (cond(i % 12, Math.floor(i / 12)) ? 1 : 0)));

/** Applies mask k to the data modules of the symbol. */
function qrApplyMask(g, k) {
  const { n, m, fn } = g;
  const tile = QR_MASK_TILES[k];
  for (let y = 0, i = 0; y < n; y++) {
    const row = (y % 12) * 12;
    for (let x = 0, t = 0; x < n; x++, i++, t = t === 11 ? 0 : t + 1) {
      m[i] ^= tile[row + t] & (fn[i] ^ 1);
    }
  }
}

/**
 * The penalty N1 + N2 + N4 of the symbol as mask k would leave it, read through the mask without
 * writing it; finder-like patterns (N3) are not scored.
 * N1: a run of five or more modules of one colour in a row or column scores 3, plus 1 per module
 * beyond five. N2: 3 for every 2 × 2 block of one colour. N4: 10 per full 5 % of dark share away
 * from half. One pass row by row: each column keeps the colour of the module above and the length
 * of its run, so the 2 × 2 test needs no further reads. 2 stands for "no module".
 */
function qrPenalty(g, k) {
  const { n, m, fn } = g;
  const tile = QR_MASK_TILES[k];
  const colColour = new Uint8Array(n).fill(2);
  const colRun = new Int32Array(n);
  let score = 0;
  let dark = 0;
  for (let y = 0, i = 0; y < n; y++) {
    const tileRow = (y % 12) * 12;
    let left = 2;
    let aboveLeft = 2;
    let run = 0;
    for (let x = 0, t = 0; x < n; x++, i++, t = t === 11 ? 0 : t + 1) {
      const c = m[i] ^ (tile[tileRow + t] & (fn[i] ^ 1));
      const above = colColour[x];
      dark += c;
      if (c === left) {
        run++;
        if (c === above && c === aboveLeft) score += 3;
      } else {
        if (run >= 5) score += run - 2;
        run = 1;
      }
      if (c === above) {
        colRun[x]++;
      } else {
        if (colRun[x] >= 5) score += colRun[x] - 2;
        colColour[x] = c;
        colRun[x] = 1;
      }
      left = c;
      aboveLeft = above;
    }
    if (run >= 5) score += run - 2;
  }
  for (let x = 0; x < n; x++) if (colRun[x] >= 5) score += colRun[x] - 2;
  const total = n * n;
  const steps = Math.max(0, Math.ceil(Math.abs(20 * dark - 10 * total) / total) - 1);
  return score + 10 * steps;
}

/**
 * Encodes text (as UTF-8, byte mode, level M) in the smallest version that holds it.
 * @param {string} text
 * @returns {boolean[][]} n × n modules [row][column], true = dark
 */
function QR(text) {
  const bytes = new TextEncoder().encode(text);
  const v = qrVersionFor(bytes.length);
  if (!v) throw new Error('QR zu lang');
  const g = qrGrid(4 * v + 17);
  qrDrawFunctionPatterns(g, v);
  qrPlaceData(g, qrCodewords(qrDataBytes(bytes, v), v));
  // The format bits are function modules, which no mask touches: each mask is scored with its own.
  let best = 0;
  let bestScore = Infinity;
  for (let mask = 0; mask < 8; mask++) {
    qrDrawFormat(g, mask);
    const score = qrPenalty(g, mask);
    if (score < bestScore) {
      best = mask;
      bestScore = score;
    }
  }
  qrApplyMask(g, best);
  qrDrawFormat(g, best);
  return qrMatrix(g);
}

/** The working symbol as the caller's matrix of booleans [row][column]. */
function qrMatrix(g) {
  const rows = [];
  for (let y = 0, i = 0; y < g.n; y++) {
    const row = new Array(g.n);
    for (let x = 0; x < g.n; x++, i++) row[x] = g.m[i] === 1;
    rows.push(row);
  }
  return rows;
}

/** Short decimal text for SVG coordinates. */
function qrNum(x) {
  return String(Math.round(x * 1000) / 1000);
}

/**
 * The symbol of text as an SVG of 46 mm × 46 mm without quiet zone; swiss draws the Swiss cross.
 * @param {string} text
 * @param {boolean} [swiss]
 * @returns {string} SVG markup
 */
function qrSvg(text, swiss) {
  const m = QR(text);
  const n = m.length;
  let d = '';
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) if (m[y][x]) d += 'M' + x + ' ' + y + 'h1v1h-1z';
  }
  let cross = '';
  if (swiss) {
    const s = (7 * n) / 46;
    const o = (n - s) / 2;
    const b = 0.06 * s;
    const w = 0.17 * s;
    const l = 0.56 * s;
    const rect = (x, y, rw, rh, fill) => '<rect x="' + qrNum(x) + '" y="' + qrNum(y) + '" width="' + qrNum(rw) +
      '" height="' + qrNum(rh) + '" fill="' + fill + '"/>';
    cross = rect(o - b, o - b, s + 2 * b, s + 2 * b, '#fff') + rect(o, o, s, s, '#000') +
      rect(n / 2 - w / 2, n / 2 - l / 2, w, l, '#fff') + rect(n / 2 - l / 2, n / 2 - w / 2, l, w, '#fff');
  }
  return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ' + n + ' ' + n +
    '" width="46mm" height="46mm" shape-rendering="crispEdges"><path d="' + d + '" fill="#000"/>' + cross + '</svg>';
}

// ---------------------------------------------------------------------------------------------
// Payment references and the QR-bill payload (Swiss Implementation Guidelines for the QR-bill,
// data version 0200). Pure functions of their arguments and S.settings.

/** @typedef {{type: 'QRR'|'SCOR'|'NON', ref: string}} Referenz */

/** Recursive modulo 10 of the Swiss Payment Standards, one carry step per digit. */
const MOD10_CARRY = [0, 9, 4, 6, 8, 2, 7, 1, 3, 5];

/** The check digit of a text of decimal digits. */
function mod10(s) {
  let c = 0;
  for (const ch of String(s)) c = MOD10_CARRY[(c + Number(ch)) % 10];
  return String((10 - c) % 10);
}

/** Remainder modulo 97 of a text of digits and letters, letters counting as 10 (A) to 35 (Z). */
function mod97(text) {
  let m = 0;
  for (let i = 0; i < text.length; i++) {
    // By character code: a payment file checks several of these per invoice.
    const c = text.charCodeAt(i) | 0x20;
    const v = c <= 0x39 ? c - 0x30 : c - 0x57;
    m = (v < 10 ? m * 10 + v : m * 100 + v) % 97;
  }
  return m;
}

/** The ISO 11649 creditor reference for a reference part: RF, two check digits, the part. */
function rfRef(ref) {
  const m = mod97((String(ref) + 'RF00').toUpperCase());
  return 'RF' + String(98 - m).padStart(2, '0') + ref;
}

/** An IBAN without any whitespace, letters in upper case; empty text for a missing value. */
function cleanIban(i) {
  return i == null ? '' : String(i).replace(/\s+/g, '').toUpperCase();
}

/** A QR-IBAN: CH or LI with an institution identification from 30000 to 31999. */
function isQrIban(i) {
  const c = cleanIban(i);
  const iid = c.slice(4, 9);
  return /^(CH|LI)/.test(c) && /^\d{5}$/.test(iid) && Number(iid) >= 30000 && Number(iid) <= 31999;
}

/** An IBAN whose check digits hold (ISO 13616: the country and check digits moved to the end). */
function ibanValid(i) {
  const c = cleanIban(i);
  return /^[A-Z]{2}\d{2}[A-Z0-9]{11,30}$/.test(c) && mod97(c.slice(4) + c.slice(0, 4)) === 1;
}

/** The cleaned IBAN in groups of four. */
function fmtIban(i) {
  return cleanIban(i).replace(/(.{4})(?=.)/g, '$1 ');
}

/** A reference as printed: a QR reference in groups of 2 and 5, anything else in groups of four. */
function fmtRef(type, ref) {
  const r = String(ref ?? '');
  if (type === 'QRR') return r.length === 27 ? r.slice(0, 2) + ' ' + r.slice(2).replace(/(.{5})(?=.)/g, '$1 ') : r;
  return r.replace(/(.{4})(?=.)/g, '$1 ');
}

/**
 * The payment reference of a sales document, derived from its number whenever it is needed.
 * @returns {Referenz}
 */
function qrRef(d) {
  const digits = String(d.no ?? '').replace(/\D/g, '').slice(-20);
  const iban = cleanIban(S.settings.iban);
  if (isQrIban(iban)) {
    const base = digits.padStart(26, '0');
    return { type: 'QRR', ref: base + mod10(base) };
  }
  if (iban) return { type: 'SCOR', ref: rfRef(digits) };
  return { type: 'NON', ref: '' };
}

/**
 * The characters the Swiss Payment Standards allow in text fields (QR-bill and payment files):
 * Basic Latin, Latin-1 Supplement, Latin Extended-A, Ș ș Ț ț and the euro sign, without control
 * and format characters (so without the soft hyphen).
 */
const SPS_ONLY = /^[\x20-\x7e\xa0-\xac\xae-\u017f\u0218-\u021b\u20ac]*$/;

/** Every character of the text is one the guidelines allow. */
function spsAllowed(text) {
  return SPS_ONLY.test(text);
}

/**
 * Latin forms of lower-case letters and signs outside the set: Cyrillic as in passports (ICAO
 * 9303), Greek as ELOT 743, typographic dashes and quotes; joiners, variation selectors and the
 * soft hyphen vanish. Capitals are looked up by their lower-case form.
 */
const SPS_LATIN = (() => {
  const m = new Map();
  const add = (from, to) => [...from].forEach((c, i) => m.set(c, to[i]));
  add('абвгдеёжзийклмнопрстуфхцчшщъыьэюя', ['a', 'b', 'v', 'g', 'd', 'e', 'e', 'zh', 'z', 'i', 'i', 'k', 'l', 'm', 'n', 'o', 'p',
    'r', 's', 't', 'u', 'f', 'kh', 'ts', 'ch', 'sh', 'shch', 'ie', 'y', '', 'e', 'iu', 'ia']);
  add('єіїґўђјљњћџѓќѕ', ['ie', 'i', 'i', 'g', 'u', 'd', 'j', 'lj', 'nj', 'c', 'dz', 'g', 'k', 'dz']);
  add('αβγδεζηθικλμνξοπρσςτυφχψω', ['a', 'v', 'g', 'd', 'e', 'z', 'i', 'th', 'i', 'k', 'l', 'm', 'n', 'x', 'o', 'p', 'r', 's', 's',
    't', 'y', 'f', 'ch', 'ps', 'o']);
  add('\u1e9e', ['SS']);
  add('‐‑‒–—―−', [...'-------']);
  add('‘’‚‛′', [..."'''''"]);
  add('“”„‟″', [...'"""""']);
  add('\u00ad\u200b\u200c\u200d\u2060\ufeff\ufe0e\ufe0f', ['', '', '', '', '', '', '', '']);
  return m;
})();

/**
 * The Latin form of a character from SPS_LATIN, or null. A capital gives its form with a capital
 * first letter, or all in capitals when the next character is a capital too (Щука → Shchuka,
 * ЩИТ → SHCHIT).
 * @param {string} ch
 * @param {string} [next]
 * @returns {string|null}
 */
function spsLatin(ch, next) {
  const lower = ch.toLowerCase();
  const latin = SPS_LATIN.get(ch) ?? SPS_LATIN.get(lower);
  if (latin == null || lower === ch) return latin ?? null;
  return next && next !== next.toLowerCase() ? latin.toUpperCase() : latin.charAt(0).toUpperCase() + latin.slice(1);
}

/**
 * One character in the set: itself, its Latin form, a blank for white space, its base letter
 * (ǎ → a), its compatibility form (ﬁ → fi), else a full stop as the guidelines convert it.
 * @param {string} ch
 * @param {string} [next]
 * @returns {string}
 */
function spsChar(ch, next) {
  if (spsAllowed(ch)) return ch;
  const latin = spsLatin(ch, next);
  if (latin != null) return latin;
  if (/\s/.test(ch)) return ' ';
  const base = [...ch.normalize('NFD')][0];
  if (base !== ch) {
    if (spsAllowed(base)) return base;
    const baseLatin = spsLatin(base, next);
    if (baseLatin != null) return baseLatin;
  }
  const compat = ch.normalize('NFKC');
  return compat !== ch && spsAllowed(compat) ? compat : '.';
}

/**
 * A text field in the characters the guidelines allow: line breaks become blanks, every other
 * character as spsChar gives it (Москва → Moskva); then the text is cut to `max` characters.
 * @param {unknown} value
 * @param {number} max
 * @returns {string}
 */
function spsText(value, max) {
  const text = value == null ? '' : String(value).replace(/[\r\n]/g, ' ').normalize('NFC');
  // Most names and texts need no conversion: a payment file of thousands of invoices stays quick.
  if (spsAllowed(text)) return text.slice(0, max);
  const chars = [...text];
  let out = '';
  for (let i = 0; i < chars.length; i++) out += spsChar(chars[i], chars[i + 1]);
  return out.slice(0, max);
}

/** Refuses a QR-bill the guidelines would reject, naming what is missing. */
function qrRefuse(what) {
  throw new Error('Für den QR-Einzahlungsschein ' + what);
}

/** A structured address of the payload (type, name, street, building number, postal code, town, country). */
function qrAddress(name, street, zip, city, country) {
  return ['S', spsText(name, 70), spsText(street, 70), '', spsText(zip, 16), spsText(city, 35), country];
}

/** An ISO country code of the payload: "CH" when empty, else two letters or null. */
function qrCountry(c) {
  const s = String(c ?? '').trim().toUpperCase() || 'CH';
  return /^[A-Z]{2}$/.test(s) ? s : null;
}

/**
 * The QR-bill payload: 31 lines joined by CR LF. Throws, naming what is missing, when the data
 * cannot give a payload the guidelines accept.
 * @param {number|null|undefined} amount CHF; empty in the payload when missing or 0
 * @param {{name?: string, street?: string, zip?: string, city?: string, country?: string}|null|undefined} debtor
 * @param {Referenz} ref
 * @param {string} [message]
 * @returns {string}
 */
function qrPayload(amount, debtor, ref, message) {
  const st = S.settings;
  const iban = cleanIban(st.iban);
  if (!iban) qrRefuse('fehlt die IBAN der Firma (Einstellungen)');
  if (!/^(CH|LI)/.test(iban) || iban.length !== 21 || !ibanValid(iban)) qrRefuse('ist die IBAN der Firma ungültig: ' + fmtIban(iban));
  if (!spsText(st.name, 70).trim()) qrRefuse('fehlt der Firmenname (Einstellungen)');
  if (!spsText(st.zip, 16).trim() || !spsText(st.city, 35).trim()) qrRefuse('fehlt die PLZ/der Ort der Firma (Einstellungen)');
  const country = qrCountry(st.country);
  if (!country) qrRefuse('ist das Land der Firma kein ISO-Code wie CH (Einstellungen)');
  const a = r2(amount);
  if (a < 0) qrRefuse('darf der Betrag nicht negativ sein');
  if (a > 999999999.99) qrRefuse('ist der Betrag zu hoch (höchstens 999’999’999.99)');
  let debtorLines = ['', '', '', '', '', '', ''];
  if (debtor && spsText(debtor.name, 70).trim()) {
    if (!spsText(debtor.zip, 16).trim() || !spsText(debtor.city, 35).trim()) qrRefuse('fehlt die PLZ/der Ort des Kunden');
    const dc = qrCountry(debtor.country);
    if (!dc) qrRefuse('ist das Land des Kunden kein ISO-Code wie CH oder DE');
    debtorLines = qrAddress(debtor.name, debtor.street, debtor.zip, debtor.city, dc);
  }
  return [
    'SPC', '0200', '1', iban,
    ...qrAddress(st.name, st.street, st.zip, st.city, country),
    '', '', '', '', '', '', '',
    a ? a.toFixed(2) : '', 'CHF',
    ...debtorLines,
    ref.type, ref.type === 'NON' ? '' : spsText(ref.ref, 27),
    spsText(message, 140),
    'EPD',
  ].join('\r\n');
}
