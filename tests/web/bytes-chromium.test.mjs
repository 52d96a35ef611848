// bytes.js in Chromium, where base64 goes through the platform (Uint8Array toBase64/fromBase64),
// against Node's Buffer and against the loops Node runs (it has no platform base64): the same text
// for every length, the same bytes back, the same refusals; and utf8 against TextEncoder.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { launch } from '../e2e/browser.mjs';
import { loadScripts, WEB } from './harness.mjs';

const REFUSED = ['A', 'AB=', 'A===', 'AB-_', 'AB=C', 'ÄBCD', 'AB C', 'QUJD\n', 'QUJ\nQUJD', ' QUJDQUJ', 'QUJD====', '=QUJ'];
// Padding whose unused bits are not zero is read, by the loops as by the platform.
const ODD = ['AB==', 'ABC=', 'QUJE'];
const TEXTS = ['', 'abc', 'Zürich', '2’114.78 CHF', 'Müller & Co. 😀', 'x\ud800y', '\udc00', 'a\ud83d',
  'Beleg 1 Müller & Co. (2’114.78) 😀 '.repeat(20000)];

test('base64 and UTF-8 in Chromium agree with Node and with the loops Node runs', async (t) => {
  const browser = await launch();
  t.after(() => browser.close());
  const page = await browser.ctx.newPage();
  await page.addScriptTag({ content: readFileSync(WEB + 'js/bytes.js', 'utf8') });
  const loops = loadScripts(['js/bytes.js']);
  assert.equal(loops.run('NATIVE_B64'), false, 'Node takes the loops');

  const lengths = [...Array(40).keys(), 65536, 1_000_000 + 1, 1_000_000 + 2];
  const samples = lengths.map((n) => randomBytes(n).toString('base64'));
  const r = await page.evaluate(({ samples, refused, odd, texts }) => {
    const refusal = (s) => { try { unb64(s); return 'accepted'; } catch (e) { return e.message; } };
    return {
      native: NATIVE_B64,
      encoded: samples.map((s) => b64(Uint8Array.from(atob(s), (c) => c.charCodeAt(0)))),
      decoded: samples.map((s) => b64(unb64(s).buffer)),
      refusals: refused.map(refusal),
      odd: odd.map((s) => Array.from(unb64(s))),
      utf8: texts.map((s) => Array.from(utf8(s)).join()),
      encoder: texts.map((s) => Array.from(new TextEncoder().encode(s)).join()),
    };
  }, { samples, refused: REFUSED, odd: ODD, texts: TEXTS });

  assert.equal(r.native, true, 'Chromium has the platform base64');
  assert.deepEqual(r.encoded, samples, 'b64 of the bytes gives the standard text');
  assert.deepEqual(r.decoded, samples, 'unb64 gives the bytes back');
  assert.deepEqual(r.refusals, REFUSED.map(() => 'Ungültiges Base64'));
  const unb64 = loops.run('unb64');
  assert.deepEqual(r.odd, ODD.map((s) => Array.from(unb64(s))));
  for (const s of REFUSED) assert.throws(() => unb64(s), /Ungültiges Base64/, JSON.stringify(s));
  assert.deepEqual(r.utf8, r.encoder, 'utf8 writes what TextEncoder writes');
  const utf8 = loops.run('utf8');
  assert.deepEqual(TEXTS.map((s) => Array.from(utf8(s)).join()), r.encoder);
});
