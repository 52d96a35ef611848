// The fingerprint of an entry is stored in the audit log and recomputed years later: the golden
// table in fixtures/fp-golden.json is a contract. Never regenerate it from the code.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { loadScripts, scriptsUpTo } from './harness.mjs';

const golden = JSON.parse(readFileSync(new URL('./fixtures/fp-golden.json', import.meta.url), 'utf8'));
const ctx = loadScripts(scriptsUpTo('js/booking.js'));

test('golden table is consistent: each fp is the SHA-256 of its serialisation', () => {
  for (const c of golden.cases) {
    assert.equal(createHash('sha256').update(c.text, 'utf8').digest('hex'), c.fp, c.name);
  }
});

test('fpEntry matches the golden fingerprints', () => {
  for (const c of golden.cases) {
    ctx.probe = c.entry;
    assert.equal(ctx.run('fpText(probe)'), c.text, c.name);
    assert.equal(ctx.fpEntry(c.entry), c.fp, c.name);
  }
});

test('any change to a fingerprinted field changes the fingerprint; other fields do not', () => {
  const base = golden.cases[0].entry;
  const fp = ctx.fpEntry(base);
  const variants = [
    (e) => { e.text += ' '; }, (e) => { e.text = e.text.replace('ä', 'a'); }, (e) => { e.no = 2; },
    (e) => { e.date = '2024-03-02'; }, (e) => { e.ref = null; }, (e) => { e.lines[0].a = 1081.01; },
    (e) => { e.lines[0].s = '1020'; }, (e) => { e.lines[0].v = 'U26'; }, (e) => { e.lines[1].tx = ''; },
    (e) => { e.lines[0].kst = 'A'; }, (e) => { e.lines.pop(); },
  ];
  for (const change of variants) {
    const e = structuredClone(base);
    change(e);
    assert.notEqual(ctx.fpEntry(e), fp, change.toString());
  }
  const same = structuredClone(base);
  Object.assign(same, { storno: 'x', changed: 'y', src: 'ST', srcId: 'z', created: 'now' });
  same.lines[0].net = 1; same.lines[1].base = 2; same.lines[1].r = 3;
  assert.equal(ctx.fpEntry(same), fp);
});
