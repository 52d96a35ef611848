// The QR encoder's own contract: version choice by UTF-8 length, the "QR zu lang" limit, mask
// choice, format and version information, function patterns and the SVG. Whether real decoders
// read the symbols is qr-decoders.test.mjs.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts } from './harness.mjs';
import { CAPACITY_M, QR_BILL } from '../support/qr-cases.mjs';
import { formatOf, formatWords, versionWords } from '../support/qr-read.mjs';

const ctx = loadScripts(['js/qr.js']);
const { QR, qrSvg } = ctx;
const versionOf = (m) => (m.length - 17) / 4;

test('chooses the smallest version that holds the text as UTF-8 bytes', () => {
  const cases = [
    ['', 1],
    ['a'.repeat(14), 1],
    ['a'.repeat(15), 2],
    ['ä'.repeat(7), 1], // 14 bytes
    ['ä'.repeat(7) + 'a', 2],
    ['a'.repeat(213), 10],
    ['a'.repeat(214), 11],
    ['€'.repeat(332), 25], // 996 bytes
    ['😀'.repeat(582) + 'abc', 40], // 2331 bytes
  ];
  for (const [text, version] of cases) {
    const m = QR(text);
    assert.equal(versionOf(m), version, `${text.length} characters`);
    assert.equal(m.length, 4 * version + 17);
    assert.ok(m.every((row) => row.length === m.length));
  }
});

test('every version holds exactly the standard byte capacity at level M', () => {
  CAPACITY_M.forEach((cap, i) => {
    assert.equal(versionOf(QR('x'.repeat(cap))), i + 1, `${cap} bytes`);
    if (i < 39) assert.equal(versionOf(QR('x'.repeat(cap + 1))), i + 2, `${cap + 1} bytes`);
  });
});

test('a text beyond the capacity of version 40 is refused with "QR zu lang"', () => {
  for (const text of ['x'.repeat(2332), 'ä'.repeat(1166), 'x'.repeat(10000)]) {
    assert.throws(() => QR(text), { message: 'QR zu lang' });
    assert.throws(() => qrSvg(text, true), { message: 'QR zu lang' });
  }
});

test('picks the mask with the lowest N1+N2+N4 penalty and records it with level M', () => {
  const cases = [
    ['abc', 1, 2],
    ['HELLO WORLD', 1, 7],
    ['a'.repeat(15), 2, 3],
  ];
  for (const [text, version, mask] of cases) {
    const m = QR(text);
    assert.equal(versionOf(m), version, text);
    const [first, second] = formatWords(m);
    assert.equal(first, second, `${text}: both copies of the format information`);
    assert.deepEqual(formatOf(m), { level: 0, mask }, text);
  }
});

test('Reed–Solomon codewords match the worked example of the standard (version 1-M)', () => {
  const data = Uint8Array.from([0x10, 0x20, 0x0c, 0x56, 0x61, 0x80, 0xec, 0x11,
    0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11]);
  const ecc = ctx.run('(d) => qrRemainder(d, qrGenerator(10))')(data);
  assert.deepEqual([...ecc], [0xa5, 0x24, 0xd4, 0xc1, 0xed, 0x36, 0xc7, 0x87, 0x2c, 0x55]);
});

test('symbols from version 7 carry the version information twice; smaller ones carry data there', () => {
  // The standard's table of version information words, versions 7 to 40.
  const words = [0x07c94, 0x085bc, 0x09a99, 0x0a4d3, 0x0bbf6, 0x0c762, 0x0d847, 0x0e60d, 0x0f928,
    0x10b78, 0x1145d, 0x12a17, 0x13532, 0x149a6, 0x15683, 0x168c9, 0x177ec, 0x18ec4, 0x191e1,
    0x1afab, 0x1b08e, 0x1cc1a, 0x1d33f, 0x1ed75, 0x1f250, 0x209d5, 0x216f0, 0x228ba, 0x2379f,
    0x24b0b, 0x2542e, 0x26a64, 0x27541, 0x28c69];
  for (let v = 7; v <= 40; v++) {
    const m = QR('v'.repeat(CAPACITY_M[v - 1]));
    assert.deepEqual(versionWords(m), [words[v - 7], words[v - 7]], `version ${v}`);
  }
  // Below version 7 the same modules change with the text.
  for (let v = 2; v <= 6; v++) {
    const seen = new Set(['a', 'b', 'c', 'd', 'e', 'f'].map((ch) => versionWords(QR(ch.repeat(CAPACITY_M[v - 1])))[0]));
    assert.ok(seen.size > 1, `version ${v}`);
  }
});

test('finder, timing and alignment patterns and the dark module sit where decoders look', () => {
  const alignment = { 1: [], 2: [6, 18], 7: [6, 22, 38], 14: [6, 26, 46, 66], 32: [6, 34, 60, 86, 112, 138],
    40: [6, 30, 58, 86, 114, 142, 170] };
  for (const [v, pos] of Object.entries(alignment)) {
    const m = QR('p'.repeat(CAPACITY_M[v - 1]));
    const n = m.length;
    const ring = (cy, cx, r) => {
      const cells = [];
      for (let y = cy - r; y <= cy + r; y++) {
        for (let x = cx - r; x <= cx + r; x++) {
          if (y >= 0 && y < n && x >= 0 && x < n && Math.max(Math.abs(y - cy), Math.abs(x - cx)) === r) cells.push(m[y][x]);
        }
      }
      return cells;
    };
    const all = (cells, dark) => cells.every((c) => c === dark);
    for (const [cy, cx] of [[3, 3], [3, n - 4], [n - 4, 3]]) {
      assert.ok(m[cy][cx] && all(ring(cy, cx, 1), true) && all(ring(cy, cx, 2), false) &&
        all(ring(cy, cx, 3), true) && all(ring(cy, cx, 4), false), `finder at ${cy},${cx} in version ${v}`);
    }
    for (let i = 8; i < n - 8; i++) {
      assert.equal(m[6][i], i % 2 === 0, `timing row, column ${i}, version ${v}`);
      assert.equal(m[i][6], i % 2 === 0, `timing column, row ${i}, version ${v}`);
    }
    assert.equal(m[n - 8][8], true, 'dark module');
    for (const cy of pos) {
      for (const cx of pos) {
        const onFinder = (cy === 6 && cx === 6) || (cy === 6 && cx === n - 7) || (cy === n - 7 && cx === 6);
        if (onFinder) continue;
        assert.ok(m[cy][cx] && all(ring(cy, cx, 1), false) && all(ring(cy, cx, 2), true),
          `alignment pattern at ${cy},${cx} in version ${v}`);
      }
    }
  }
});

test('the same text always gives the same symbol', () => {
  const a = QR(QR_BILL);
  a[0][0] = false; // callers own the matrix they get
  assert.deepEqual(QR(QR_BILL).map((r) => r.join()), QR(QR_BILL).map((r) => r.join()));
  assert.equal(QR(QR_BILL)[0][0], true);
  assert.equal(qrSvg(QR_BILL, true), qrSvg(QR_BILL, true));
});

/** Parses qrSvg's output: the attributes of svg, the path's squares and the rectangles. */
function parseSvg(svg) {
  const open = svg.match(/^<svg ([^>]*)>/);
  const attrs = Object.fromEntries([...open[1].matchAll(/([\w:-]+)="([^"]*)"/g)].map((a) => [a[1], a[2]]));
  const path = svg.match(/<path d="([^"]*)" fill="#000"\/>/);
  const squares = [...path[1].matchAll(/M(\d+) (\d+)h1v1h-1z/g)].map((s) => `${s[2]},${s[1]}`);
  assert.equal(path[1], squares.map((s) => { const [y, x] = s.split(','); return `M${x} ${y}h1v1h-1z`; }).join(''));
  const rects = [...svg.matchAll(/<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)" fill="(#\w+)"\/>/g)]
    .map((r) => ({ x: +r[1], y: +r[2], w: +r[3], h: +r[4], fill: r[5] }));
  assert.ok(svg.endsWith('</svg>'));
  return { attrs, squares, rects, pathFirst: svg.indexOf('<path') < svg.indexOf('<rect') || !rects.length };
}

test('qrSvg draws every dark module as one unit square, 46 mm wide whatever the version', () => {
  for (const text of ['abc', QR_BILL, 'z'.repeat(2331)]) {
    const m = QR(text);
    const n = m.length;
    const { attrs, squares, rects } = parseSvg(qrSvg(text, false));
    assert.deepEqual(attrs, {
      xmlns: 'http://www.w3.org/2000/svg', viewBox: `0 0 ${n} ${n}`, width: '46mm', height: '46mm',
      'shape-rendering': 'crispEdges',
    });
    const dark = [];
    m.forEach((row, y) => row.forEach((d, x) => { if (d) dark.push(`${y},${x}`); }));
    assert.deepEqual(squares, dark);
    assert.equal(rects.length, 0);
  }
  assert.match(qrSvg('abc'), /viewBox="0 0 21 21"/);
});

test('the Swiss cross is 7 mm of the 46 mm, centred, drawn over the modules', () => {
  const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.002, `${what}: ${a} vs ${b}`);
  for (const text of ['abc', QR_BILL, 'q'.repeat(997)]) {
    const n = QR(text).length;
    const { rects, pathFirst, squares } = parseSvg(qrSvg(text, true));
    assert.ok(pathFirst);
    assert.equal(squares.length, parseSvg(qrSvg(text, false)).squares.length);
    assert.deepEqual(rects.map((r) => r.fill), ['#fff', '#000', '#fff', '#fff']);
    const [border, black, vertical, horizontal] = rects;
    const s = (7 * n) / 46;
    near(black.w, s, 'black square');
    near(black.h, s, 'black square');
    near(border.w, 1.12 * s, 'white border');
    near(vertical.w, 0.17 * s, 'arm width');
    near(vertical.h, 0.56 * s, 'arm length');
    near(horizontal.w, vertical.h, 'arms alike');
    near(horizontal.h, vertical.w, 'arms alike');
    for (const r of rects) {
      near(r.x + r.w / 2, n / 2, 'centred across');
      near(r.y + r.h / 2, n / 2, 'centred down');
    }
  }
});
