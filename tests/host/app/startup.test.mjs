// Start-up of the real process: log and session file, single instance, port fallback, the
// after-update start, the watchdog and the limits on request headers. Several tests need the
// default port 47811 for themselves and skip when another program holds it.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { dataDirOf, rawClient, readLog, readSessionFile, startHost } from '../../support/host.mjs';

const PORT = 47811;
const TOKEN_RE = /^[0-9a-f]{48}$/;

function tempHome(t) {
  const home = mkdtempSync(join(tmpdir(), 'quendra-test-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  return home;
}

function writeSession(home, text) {
  mkdirSync(dataDirOf(home), { recursive: true });
  writeFileSync(join(dataDirOf(home), '.session'), text);
}

/** A fake browser first on PATH that records each start as one line: its arguments joined by "|". */
function fakeBrowser(home) {
  const bin = join(home, 'bin');
  mkdirSync(bin, { recursive: true });
  const record = join(home, 'windows.txt');
  writeFileSync(join(bin, 'chromium'), `#!/bin/sh\nprintf '%s|' "$@" >> '${record}'\necho >> '${record}'\n`);
  chmodSync(join(bin, 'chromium'), 0o755);
  return {
    env: { PATH: `${bin}:${process.env.PATH}`, DISPLAY: ':97' },
    windows: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
  };
}

/** Listens on 127.0.0.1:port; null when the port is taken. */
function hold(port, server = createServer((s) => s.destroy())) {
  return new Promise((resolve) => {
    server.once('error', () => resolve(null));
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

async function until(check, ms = 5000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return true;
    await sleep(25);
  }
  return check();
}

test('a first start logs its start line and writes the session file', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const session = readFileSync(join(host.dataDir, '.session'), 'utf8');
  assert.equal(session, `${host.token} ${host.port}`);
  assert.match(host.token, TOKEN_RE);
  assert.equal(statSync(join(host.dataDir, '.session')).mode & 0o777, 0o600);
  assert.equal(statSync(host.dataDir).mode & 0o777, 0o700);
  assert.ok(statSync(join(host.dataDir, 'mandanten')).isDirectory());
  assert.equal(statSync(join(host.dataDir, 'quendra.log')).mode & 0o777, 0o600);
  assert.match(readLog(host.home), new RegExp(
    `^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} QUENDRA 1\\.8\\.2 gestartet, Daten in ${host.dataDir}\\n$`));
  assert.equal(host.stdout(), `http://${host.addr}/?t=${host.token}\n`);
});

test('a second start hands over: one window on the running host, exit 0, session file untouched', async (t) => {
  const home = tempHome(t);
  const browser = fakeBrowser(home);
  const first = await startHost({ home, env: browser.env });
  t.after(() => first.stop());
  assert.ok(await until(() => browser.windows().length === 1), 'the first start opens its window');
  // The token stays off the command line, where every local user could read it: the window opens
  // a forwarding page that only this user can read.
  const page = join(first.dataDir, '.fenster.html');
  const opened = `--app=file://${page}|--window-size=1400,900|`;
  const forwards = (addr) => assert.ok(readFileSync(page, 'utf8').includes(
    `<meta http-equiv="refresh" content="0;url=http://${addr}/?t=${first.token}">`));
  assert.deepEqual(browser.windows(), [opened]);
  forwards(first.addr);
  assert.equal(statSync(page).mode & 0o777, 0o600);
  const sessionFile = join(first.dataDir, '.session');
  const before = { text: readFileSync(sessionFile, 'utf8'), mtime: statSync(sessionFile).mtimeMs };

  const second = await startHost({ home, env: browser.env });
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  assert.equal(second.token, first.token);
  assert.equal(second.port, first.port);
  assert.ok(await until(() => browser.windows().length === 2));
  assert.equal(browser.windows()[1], opened);
  forwards(`127.0.0.1:${first.port}`);
  assert.ok(browser.windows().every((w) => !w.includes(first.token)));
  assert.deepEqual({ text: readFileSync(sessionFile, 'utf8'), mtime: statSync(sessionFile).mtimeMs }, before);
  assert.equal((await first.request('GET', '/api/ping')).status, 204, 'the first host still serves');
});

test('without a display no browser starts, the address is printed', async (t) => {
  const home = tempHome(t);
  const browser = fakeBrowser(home);
  const host = await startHost({ home, env: { PATH: browser.env.PATH } });
  t.after(() => host.stop());
  await sleep(300);
  assert.deepEqual(browser.windows(), []);
  assert.match(host.stdout(), new RegExp(`http://${host.addr}/\\?t=${host.token}`));
});

test('a stale, garbled or foreign session file does not stop a new host', async (t) => {
  // A port on which nothing listens, one that answers /hello wrongly, one that never answers, one
  // that drops every connection at once.
  const free = await hold(0);
  const freePort = free.address().port;
  await new Promise((r) => free.close(r));
  const liar = await hold(0, createHttpServer((req, res) => res.end(' '.repeat(100) + 'a'.repeat(64))));
  const silent = await hold(0, createServer(() => {}));
  const slammer = await hold(0, createServer((s) => s.resetAndDestroy()));
  t.after(() => { liar.close(); silent.close(); slammer.close(); });
  const stale = 'a'.repeat(48);
  const files = [`${stale} ${freePort}`, `${stale} ${liar.address().port}`, `${stale} ${silent.address().port}`,
    `${stale} ${slammer.address().port}`,
    '\u0000\u00ff garbage\n\n', `${stale} notaport`, ''];
  for (const text of files) {
    const home = tempHome(t);
    writeSession(home, text);
    const host = await startHost({ home, env: { QUENDRA_TEST_TIMING: 'helloDeadline=500' } });
    try {
      assert.notEqual(host.token, stale, JSON.stringify(text));
      assert.deepEqual(readSessionFile(home), { token: host.token, port: host.port });
      assert.equal((await host.request('GET', '/api/ping')).status, 204);
    } finally {
      await host.stop();
    }
  }
});

test('port 47811 taken by another program: log line and a system-picked port in the session file', async (t) => {
  const other = await hold(PORT);
  if (!other) return t.skip('port 47811 is in use on this machine');
  t.after(() => other.close());
  const host = await startHost();
  t.after(() => host.stop());
  assert.notEqual(host.port, PORT);
  assert.deepEqual(readSessionFile(host.home), { token: host.token, port: host.port });
  assert.match(readLog(host.home), /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} Port 47811 belegt \(nicht durch dieses Quendra\) – verwende einen freien Port\n/);
  assert.equal((await host.request('GET', '/api/ping')).status, 204);
});

test('an after-update start waits for its port, keeps the token and opens no window', async (t) => {
  const old = await hold(PORT);
  if (!old) return t.skip('port 47811 is in use on this machine');
  const home = tempHome(t);
  const browser = fakeBrowser(home);
  const token = 'b'.repeat(48);
  writeSession(home, `${token} ${PORT}`);
  const started = Date.now();
  setTimeout(() => old.close(), 1000);  // the old process lets go of the port after a second
  const host = await startHost({ home, args: ['--after-update'], env: browser.env });
  t.after(() => host.stop());
  assert.ok(Date.now() - started >= 900, 'it retried until the port was free');
  assert.deepEqual({ token: host.token, port: host.port }, { token, port: PORT });
  assert.equal((await host.request('GET', '/api/ping')).status, 204);
  await sleep(400);
  assert.deepEqual(browser.windows(), []);
  assert.equal(host.stdout(), '');
  assert.doesNotMatch(readLog(home), /belegt/);
});

test('two hosts never share a port: an update start gives up on a port another host holds', async (t) => {
  const probe = await hold(PORT);
  if (!probe) return t.skip('port 47811 is in use on this machine');
  await new Promise((r) => probe.close(r));
  const home = tempHome(t);
  const first = await startHost({ home });
  t.after(() => first.stop());
  assert.equal(first.port, PORT);
  const second = await startHost({ home, args: ['--after-update'], env: { QUENDRA_TEST_TIMING: 'rebindPause=50,rebindAttempts=3' } });
  t.after(() => second.stop());
  assert.notEqual(second.port, PORT);
  assert.match(readLog(home), /Port 47811 belegt/);
  for (let i = 0; i < 10; i++) {
    assert.equal((await first.request('GET', '/api/ping')).status, 204, 'every call reaches the first host');
  }
});

test('an after-update start without a token in the session file makes a new one', async (t) => {
  const home = tempHome(t);
  writeSession(home, '');
  const host = await startHost({ home, args: ['--after-update'] });
  t.after(() => host.stop());
  assert.match(host.token, TOKEN_RE);
  assert.equal((await host.request('GET', '/api/ping')).status, 204);
});

test('the watchdog ends an idle host; API calls with the token keep it alive', async (t) => {
  const host = await startHost({ env: { QUENDRA_TEST_TIMING: 'watchdogTick=100,idleLimit=800' } });
  t.after(() => host.stop());
  for (let i = 0; i < 8; i++) {
    await sleep(250);
    assert.equal((await host.request('GET', '/api/ping')).status, 204);
  }
  // Only refused calls from here: they do not count as activity.
  const ended = host.exited.then(() => Date.now());
  const since = Date.now();
  const refused = setInterval(() => host.request('GET', '/api/ping', { token: false }).catch(() => {}), 100);
  t.after(() => clearInterval(refused));
  const { code } = await host.exited;
  clearInterval(refused);
  assert.equal(code, 0);
  const waited = (await ended) - since;
  assert.ok(waited >= 700 && waited < 3000, `ended after ${waited} ms`);
  assert.match(readLog(host.home), /\d{2}:\d{2}:\d{2} Kein Fenster mehr offen – QUENDRA wird beendet\n$/);
  assert.ok(existsSync(join(host.dataDir, '.session')), 'the session file stays');
});

/** Opens a raw connection; resolves when the host closes it, with what it answered and when. */
test('a request header gets one time limit in all, however slowly it trickles', async (t) => {
  const host = await startHost({ env: { QUENDRA_TEST_TIMING: 'headerRead=1000' } });
  t.after(() => host.stop());
  const start = Date.now();
  const idle = rawClient(host.port);
  const partial = rawClient(host.port);
  partial.sock.write(`GET /api/ping HTTP/1.1\r\nHost: ${host.addr}\r\nX-Never: ends`);
  const trickle = rawClient(host.port);
  const bytes = `GET /api/ping HTTP/1.1\r\nHost: ${host.addr}\r\nX-Slow: ${'x'.repeat(100)}\r\n\r\n`;
  let i = 0;
  const drip = setInterval(() => { if (i < bytes.length && !trickle.sock.destroyed) trickle.sock.write(bytes[i++]); }, 100);
  t.after(() => clearInterval(drip));
  for (const c of [idle, partial, trickle]) {
    const { at, data } = await c.closed;
    assert.ok(at - start >= 900 && at - start < 3000, `closed after ${at - start} ms`);
    assert.doesNotMatch(data, /204/);
  }
  clearInterval(drip);
  assert.equal((await host.request('GET', '/api/ping')).status, 204, 'the host still serves');
});

test('1 MiB of header is served; a longer header or header line is refused and the host goes on', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const lines = (count, size) => Object.fromEntries(Array.from({ length: count }, (_, i) => [`X-H${i}`, 'y'.repeat(size)]));
  const attempt = (headers) => host.request('GET', '/api/ping', { headers }).catch((e) => ({ status: e.code }));
  assert.equal((await attempt(lines(1000, 1024))).status, 204, '1000 lines of 1 KiB');
  const refused = [lines(2100, 1024), { 'X-One-Line': 'x'.repeat(1 << 20) }];
  for (const headers of refused) {
    const res = await attempt(headers);
    assert.ok([400, 431, 'ECONNRESET', 'EPIPE'].includes(res.status), `refused with ${res.status}`);
    assert.equal((await host.request('GET', '/api/ping')).status, 204, 'the host still serves');
  }
});

test('requests sent back to back on one connection are all answered in order', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const c = rawClient(host.port);
  const req = (path, extra = '') => `GET ${path} HTTP/1.1\r\nHost: ${host.addr}\r\nX-QD-Token: ${host.token}\r\n${extra}\r\n`;
  const body = 'x'.repeat(100000);
  c.sock.write(req('/api/ping') + `POST /api/ping HTTP/1.1\r\nHost: ${host.addr}\r\nX-QD-Token: ${host.token}\r\n`
    + `Content-Length: ${body.length}\r\n\r\n${body}` + req('/api/info') + req('/api/ping', 'Connection: close\r\n'));
  const { data } = await c.closed;
  const statuses = [...data.matchAll(/^HTTP\/1\.1 (\d{3})/gm)].map((m) => Number(m[1]));
  assert.deepEqual(statuses, [204, 204, 200, 204]);
  assert.match(data, /"version":"1\.8\.2"/);
});
