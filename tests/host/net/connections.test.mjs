// Connections a hostile local program can open: refusals answered at once without reading the
// body, bodies that must keep moving, strict body framing, and a cap on connections that still
// lets the window's ping through.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { rawClient, startHost } from '../../support/host.mjs';

// The host's threads now: one per connection it serves, a few of its own.
const threadsOf = (host) => Number(readFileSync(`/proc/${host.proc.pid}/status`, 'utf8').match(/^Threads:\s+(\d+)/m)[1]);
const MAX_CONNECTIONS = 128;

/**
 * Sends text on a fresh connection (then ends sending, with end); resolves to what came back once
 * the host closed it (or after ms).
 */
async function exchange(host, text, ms = 5000, endSending = false) {
  const c = rawClient(host.port);
  if (endSending) c.sock.end(text); else c.sock.write(text);
  const timeout = sleep(ms).then(() => ({ at: null, data: c.data() }));
  const end = await Promise.race([c.closed, timeout]);
  c.sock.destroy();
  return { closed: end.at !== null, data: end.data, status: Number(end.data.match(/^HTTP\/1\.1 (\d{3})/)?.[1]) };
}

test('refused requests are answered at once and closed, their bodies never read', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const head = (lines) => `${lines.join('\r\n')}\r\n\r\n`;
  const hostLine = `Host: ${host.addr}`;
  const token = `X-QD-Token: ${host.token}`;
  const huge = 'Content-Length: 1000000000';
  const cases = [
    ['foreign Host', 403, ['PUT /api/data HTTP/1.1', `Host: localhost:${host.port}`, token, huge]],
    ['no Host', 403, ['POST /api/mandanten HTTP/1.1', token, huge]],
    ['two Host headers', 400, ['PUT /api/data HTTP/1.1', hostLine, hostLine, token, huge]],
    ['two Host headers, the first foreign', 400, ['GET /api/ping HTTP/1.1', 'Host: evil.example', hostLine, token]],
    ['foreign Origin', 403, ['POST /api/mail HTTP/1.1', hostLine, 'Origin: http://evil.example', token, huge]],
    ['no token', 401, ['PUT /api/data HTTP/1.1', hostLine, huge]],
    ['wrong token', 401, ['POST /api/pdf HTTP/1.1', hostLine, `X-QD-Token: ${'0'.repeat(48)}`, 'Transfer-Encoding: chunked']],
    ['transfer coding gzip', 501, ['PUT /api/data HTTP/1.1', hostLine, token, 'Transfer-Encoding: gzip']],
    ['transfer codings gzip, chunked', 501, ['PUT /api/data HTTP/1.1', hostLine, token, 'Transfer-Encoding: gzip, chunked']],
    ['transfer coding identity', 501, ['POST /api/mandanten HTTP/1.1', hostLine, token, 'Transfer-Encoding: identity']],
    ['length and transfer coding', 400, ['PUT /api/data HTTP/1.1', hostLine, token, 'Content-Length: 5', 'Transfer-Encoding: chunked']],
    ['two lengths', 400, ['PUT /api/data HTTP/1.1', hostLine, token, 'Content-Length: 5', 'Content-Length: 6']],
    ['length not plain digits', 400, ['PUT /api/data HTTP/1.1', hostLine, token, 'Content-Length: 5x']],
    ['negative length', 400, ['PUT /api/data HTTP/1.1', hostLine, token, 'Content-Length: -1']],
    ['unknown method', 400, ['PRI /api/data HTTP/1.1', hostLine, token, 'Transfer-Encoding: chunked']],
    ['refused while waiting for 100 Continue', 403, ['PUT /api/data HTTP/1.1', 'Host: evil.example', token, 'Expect: 100-continue', huge]],
  ];
  for (const [what, status, lines] of cases) {
    const res = await exchange(host, `${head(lines)}{"quendra":3,`);
    assert.equal(res.status, status, `${what}: ${res.data.slice(0, 80)}`);
    assert.ok(res.closed, `${what}: the connection is closed`);
    assert.doesNotMatch(res.data, /^HTTP\/1\.1 100/, what);
  }
  assert.equal((await host.request('GET', '/api/ping')).status, 204, 'the host still serves');
});

test('a body that stalls or trickles below the minimum rate ends its connection', async (t) => {
  const host = await startHost({ env: { QUENDRA_TEST_TIMING: 'transferStall=400' } });
  t.after(() => host.stop());
  const put = `PUT /api/data?m=langsam HTTP/1.1\r\nHost: ${host.addr}\r\nX-QD-Token: ${host.token}\r\nContent-Length: 100000\r\n\r\n`;
  const stalled = rawClient(host.port);
  stalled.sock.write(`${put}{"quendra":3,`);
  const trickling = rawClient(host.port);
  trickling.sock.write(put);
  const drip = setInterval(() => { if (!trickling.sock.destroyed) trickling.sock.write('x'); }, 100);
  t.after(() => clearInterval(drip));
  const start = Date.now();
  for (const [what, c] of [['stalled', stalled], ['trickling', trickling]]) {
    const { at, data } = await Promise.race([c.closed, sleep(8000).then(() => ({ at: null, data: c.data() }))]);
    assert.ok(at !== null, `${what}: still open after 8 s`);
    assert.ok(at - start < 5000, `${what}: closed after ${at - start} ms`);
    assert.doesNotMatch(data, /^HTTP\/1\.1 204/, what);
  }
  clearInterval(drip);
  assert.equal((await host.request('GET', '/api/data?m=langsam')).body.length, 0, 'nothing was stored');
});

test('an answer the client stops reading ends its connection', async (t) => {
  const host = await startHost({ env: { QUENDRA_TEST_TIMING: 'transferStall=400' } });
  t.after(() => host.stop());
  const doc = Buffer.from(JSON.stringify({ quendra: 3, ct: 'x'.repeat(64 << 20) }));
  assert.equal((await host.request('PUT', '/api/data?m=gross', { body: doc })).status, 204);
  const c = rawClient(host.port);
  c.sock.write(`GET /api/data?m=gross HTTP/1.1\r\nHost: ${host.addr}\r\nX-QD-Token: ${host.token}\r\n\r\n`);
  c.sock.pause();
  await sleep(2000);
  let received = 0;
  c.sock.on('data', (d) => { received += d.length; });
  c.sock.resume();
  await Promise.race([c.closed, sleep(10000)]);
  assert.ok(c.sock.destroyed || c.sock.readableEnded, 'the host closed the connection');
  assert.ok(received < doc.length, `all ${received} bytes arrived: the answer waited for the client`);
});

test('chunked bodies are read only when framed exactly', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const doc = '{"quendra":3,"ct":"Y2hpZmZyZQ=="}';
  const [a, b] = [doc.slice(0, 13), doc.slice(13)];
  const hex = (s) => Buffer.byteLength(s).toString(16);
  const good = [
    ['two chunks', `${hex(a)}\r\n${a}\r\n${hex(b)}\r\n${b}\r\n0\r\n\r\n`],
    ['upper-case hex and leading zeros', `00${hex(doc).toUpperCase()}\r\n${doc}\r\n0000\r\n\r\n`],
    ['chunk extension and trailer', `${hex(doc)};note=1\r\n${doc}\r\n0\r\nX-Trailer: 1\r\n\r\n`],
  ];
  const bad = [
    ['"0x" before the size', `0x${hex(doc)}\r\n${doc}\r\n0\r\n\r\n`],
    ['blank before the size', ` ${hex(doc)}\r\n${doc}\r\n0\r\n\r\n`],
    ['blank after the size', `${hex(doc)} \r\n${doc}\r\n0\r\n\r\n`],
    ['sign before the size', `+${hex(doc)}\r\n${doc}\r\n0\r\n\r\n`],
    ['no CR LF after the data', `${hex(doc)}\r\n${doc}0\r\n\r\n`],
    ['bare LF after the data', `${hex(doc)}\r\n${doc}\n0\r\n\r\n`],
    ['bare LF after the size', `${hex(doc)}\n${doc}\r\n0\r\n\r\n`],
    ['size shorter than the data', `${hex(a)}\r\n${doc}\r\n0\r\n\r\n`],
    ['size of 17 hex digits', `0000000000000000${hex(doc)}\r\n${doc}\r\n0\r\n\r\n`],
    ['the client ends before the last chunk', `${hex(doc)}\r\n${doc}\r\n`],
  ];
  const put = (m) => `PUT /api/data?m=${m} HTTP/1.1\r\nHost: ${host.addr}\r\nX-QD-Token: ${host.token}\r\nTransfer-Encoding: chunked\r\n\r\n`;
  for (const [what, body] of good) {
    const res = await exchange(host, `${put('gut')}${body}GET /api/data?m=gut HTTP/1.1\r\nHost: ${host.addr}\r\nX-QD-Token: ${host.token}\r\nConnection: close\r\n\r\n`);
    assert.equal(res.status, 204, `${what}: ${res.data.slice(0, 80)}`);
    assert.ok(res.data.endsWith(doc), `${what}: stored as sent, and the next request on the connection is answered`);
  }
  for (const [what, body] of bad) {
    const res = await exchange(host, `${put('schlecht')}${body}`, 3000, true);
    assert.equal(res.status, 400, `${what}: ${res.data.slice(0, 80)}`);
    assert.equal((await host.request('GET', '/api/data?m=schlecht')).body.length, 0, `${what}: nothing stored`);
  }
});

test('a flood of idle, slow and refused connections stays within the cap and a ping gets through', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const flood = [];
  t.after(() => flood.forEach((c) => c.sock.destroy()));
  const open = (n, first) => {
    for (let i = 0; i < n; i++) {
      const c = rawClient(host.port);
      if (first) c.sock.write(first);
      flood.push(c);
    }
  };
  open(150);  // connect and say nothing
  open(150, `GET / HTTP/1.1\r\nHost: ${host.addr}\r\nX-Never: ends`);  // a header that never ends
  open(150, `PUT /api/data HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 1000000000\r\n\r\n`);  // refused, body endless
  const trickle = setInterval(() => flood.slice(300).forEach((c) => c.sock.destroyed || c.sock.write('x'.repeat(1000))), 50);
  t.after(() => clearInterval(trickle));
  let most = 0;
  for (let i = 0; i < 10; i++) {
    await sleep(100);
    most = Math.max(most, threadsOf(host));
  }
  const ping = await host.request('GET', '/api/ping');
  assert.equal(ping.status, 204);
  most = Math.max(most, threadsOf(host));
  // Threads of connections given up for newcomers end at once but not at the same instant, more
  // slowly still in a sanitizer build on a busy machine: the count must come down to the cap while
  // the flood goes on.
  let now = threadsOf(host);
  for (let i = 0; i < 100 && now > MAX_CONNECTIONS + 16; i++) {
    await sleep(100);
    now = threadsOf(host);
  }
  assert.ok(now <= MAX_CONNECTIONS + 16, `${now} host threads for ${flood.length} connections (at most ${most} meanwhile)`);
  const refused = flood.slice(300).filter((c) => /^HTTP\/1\.1 403 /.test(c.data())).length;
  assert.ok(refused > 0, 'refused requests were answered');
  clearInterval(trickle);
});
