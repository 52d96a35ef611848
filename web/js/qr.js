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

// x, y ≥ 0, so (x / 3) | 0 is ⌊x/3⌋ without a call in the hottest loop.
const QR_MASKS = [
  (x, y) => (x + y) % 2 === 0,
  (x, y) => y % 2 === 0,
  (x) => x % 3 === 0,
  (x, y) => (x + y) % 3 === 0,
  (x, y) => (((x / 3) | 0) + ((y / 2) | 0)) % 2 === 0,
  (x, y) => ((x * y) % 2) + ((x * y) % 3) === 0,
  (x, y) => (((x * y) % 2) + ((x * y) % 3)) % 2 === 0,
  (x, y) => (((x + y) % 2) + ((x * y) % 3)) % 2 === 0,
];

/** Inverts the data modules where the mask condition holds; applying it twice undoes it. */
function qrApplyMask(g, mask) {
  const cond = QR_MASKS[mask];
  const n = g.n;
  for (let y = 0, i = 0; y < n; y++) {
    for (let x = 0; x < n; x++, i++) if (!g.fn[i] && cond(x, y)) g.m[i] ^= 1;
  }
}

/**
 * Runs of five or more in the n lines that start at k·across and step by along:
 * 3 points at five, 1 more per module beyond.
 */
function qrRunPenalty(m, n, across, along) {
  let score = 0;
  for (let k = 0; k < n; k++) {
    const start = k * across;
    let run = 1;
    for (let j = 1; j <= n; j++) {
      if (j < n && m[start + j * along] === m[start + (j - 1) * along]) {
        run++;
      } else {
        if (run >= 5) score += run - 2;
        run = 1;
      }
    }
  }
  return score;
}

/** N1 + N2 + N4 over the whole symbol; finder-like patterns (N3) are not scored. */
function qrPenalty(m, n) {
  let score = qrRunPenalty(m, n, n, 1) + qrRunPenalty(m, n, 1, n);
  let dark = 0;
  for (let i = 0; i < m.length; i++) dark += m[i];
  for (let y = 0; y + 1 < n; y++) {
    for (let x = 0, i = y * n; x + 1 < n; x++, i++) {
      const c = m[i];
      if (m[i + 1] === c && m[i + n] === c && m[i + n + 1] === c) score += 3;
    }
  }
  const total = n * n;
  const off = Math.abs(20 * dark - 10 * total);
  const k = Math.max(0, Math.ceil(off / total) - 1);
  return score + 10 * k;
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
  let best = 0;
  let bestScore = Infinity;
  for (let mask = 0; mask < 8; mask++) {
    qrApplyMask(g, mask);
    qrDrawFormat(g, mask);
    const score = qrPenalty(g.m, g.n);
    if (score < bestScore) {
      best = mask;
      bestScore = score;
    }
    qrApplyMask(g, mask);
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
