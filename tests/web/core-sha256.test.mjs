// The synchronous SHA-256 of the browser core against the FIPS 180-4 vectors and Node's crypto.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { loadScripts, scriptsUpTo } from './harness.mjs';

const { sha256 } = loadScripts(scriptsUpTo('js/booking.js'));
const nodeSha = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

test('sha256 gives the FIPS 180-4 example digests', () => {
  const vectors = [
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq',
      '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1'],
    ['abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu',
      'cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1'],
    ['a'.repeat(1000000), 'cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0'],
  ];
  for (const [text, want] of vectors) assert.equal(sha256(text), want, `length ${text.length}`);
});

// Random texts over ASCII, Latin-1, BMP and astral characters, with byte lengths that straddle
// the 55/56/64-byte padding boundaries.
function randomText(rnd, chars) {
  let s = '';
  for (let i = 0; i < chars; i++) {
    const kind = rnd() * 4 | 0;
    let cp;
    if (kind === 0) cp = 0x20 + (rnd() * 0x5f | 0);
    else if (kind === 1) cp = 0x80 + (rnd() * 0x780 | 0);
    else if (kind === 2) { do cp = 0x800 + (rnd() * 0xf800 | 0); while (cp >= 0xd800 && cp <= 0xdfff); }
    else cp = 0x10000 + (rnd() * 0xfffff | 0);
    s += String.fromCodePoint(cp);
  }
  return s;
}

function seeded(seed) {
  let x = seed >>> 0;
  return () => { x = (x * 1664525 + 1013904223) >>> 0; return x / 2 ** 32; };
}

test('sha256 agrees with node:crypto on thousands of random texts', () => {
  const rnd = seeded(20240101);
  for (let i = 0; i < 3000; i++) {
    const text = randomText(rnd, rnd() * 80 | 0);
    assert.equal(sha256(text), nodeSha(text), `text #${i} ${JSON.stringify(text)}`);
  }
});

test('sha256 agrees with node:crypto on every byte length around the block boundaries', () => {
  const lengths = [];
  for (const edge of [55, 56, 64, 119, 120, 128]) for (let n = edge - 2; n <= edge + 2; n++) lengths.push(n);
  const pads = ['x', 'ä', '€', '💶'];
  for (const n of lengths) {
    for (const pad of pads) {
      const unit = Buffer.byteLength(pad);
      const text = 'a'.repeat(n % unit) + pad.repeat(Math.floor(n / unit));
      assert.equal(Buffer.byteLength(text), n);
      assert.equal(sha256(text), nodeSha(text), `${n} bytes with ${pad}`);
    }
  }
});
