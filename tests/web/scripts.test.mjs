// The page's scripts share one global scope: a function declared in two of them silently takes
// the place of the first for every script, so each top-level name belongs to one script only.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { WEB, pageScripts } from './harness.mjs';

/** Names a script declares at its top level (declarations start in the first column). */
function topNames(src) {
  return [...src.matchAll(/^(?:async\s+)?(?:function\*?|class|const|let|var)\s+([A-Za-z_$][\w$]*)/gm)].map((m) => m[1]);
}

test('no top-level name is declared by two of the page scripts', () => {
  const where = new Map();
  const twice = [];
  for (const file of pageScripts()) {
    for (const name of new Set(topNames(readFileSync(WEB + file, 'utf8')))) {
      if (where.has(name)) twice.push(`${name}: ${where.get(name)} and ${file}`);
      else where.set(name, file);
    }
  }
  assert.ok(where.size > 100, 'the scripts were read');
  assert.deepEqual(twice, []);
});
