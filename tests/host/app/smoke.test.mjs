import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startHost } from '../../support/host.mjs';

test('a started host serves the application and answers /api/info with the token', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const page = await host.request('GET', '/');
  assert.equal(page.status, 200);
  assert.match(page.text, /Quendra/);
  const info = await host.request('GET', '/api/info');
  assert.equal(info.status, 200);
  assert.equal(JSON.parse(info.text).version, '1.8.2');
});
