// The request gate of a real host: Host and Origin rules, the token check, the answers' headers,
// /hello, /api/info and the static files.
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { send, startHost } from '../../support/host.mjs';

const POLICY = "default-src 'self'; script-src 'self'; "
  + "style-src 'self' 'unsafe-inline'; "
  + "font-src 'self' data:; img-src 'self' data: blob:; "
  + "connect-src 'self'; frame-src 'self' blob:; object-src 'self' blob:; worker-src 'self' blob:; "
  + "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
const UNAUTHORISED = 'Sitzung ungültig – bitte Quendra neu starten.';

let host;
before(async () => { host = await startHost(); });
after(() => host.stop());

describe('guard', () => {
  test('a Host header other than the listen address byte for byte gets 403 "forbidden"', async () => {
    const hosts = [`localhost:${host.port}`, '127.0.0.1', `127.0.0.1:${host.port}0`, `127.0.0.1:0${host.port}`,
      `[::1]:${host.port}`, `127.0.0.2:${host.port}`, `127.0.0.1.:${host.port}`, `evil.example:${host.port}`];
    for (const h of hosts) {
      for (const path of ['/', '/hello?n=0123456789abcdef0123456789abcdef', '/api/info']) {
        const res = await host.request('GET', path, { headers: { Host: h } });
        assert.equal(res.status, 403, `${h} ${path}`);
        assert.equal(res.text, 'forbidden');
      }
    }
    const bare = await send(host.port, 'GET', '/', {});
    assert.equal(bare.status, 403, 'no Host header');
  });

  test('Origin must be the own origin on every method but GET and HEAD; none passes', async () => {
    const own = `http://${host.addr}`;
    const cases = [
      ['POST', own, 204], ['POST', undefined, 204], ['POST', '', 204],
      ['POST', 'null', 403], ['POST', `http://127.0.0.1:${host.port + 1}`, 403],
      ['POST', `http://localhost:${host.port}`, 403], ['POST', `https://${host.addr}`, 403],
      ['POST', `${own}/`, 403], ['PUT', 'http://evil.example', 403], ['DELETE', 'http://evil.example', 403],
      ['PATCH', 'http://evil.example', 403], ['OPTIONS', 'http://evil.example', 403],
      ['PUT', own, 204], ['DELETE', own, 204],
      ['GET', 'http://evil.example', 204], ['HEAD', 'null', 204],
    ];
    for (const [method, origin, status] of cases) {
      const headers = origin === undefined ? {} : { Origin: origin };
      const res = await host.request(method, '/api/ping', { headers, body: method === 'GET' || method === 'HEAD' ? undefined : '' });
      assert.equal(res.status, status, `${method} Origin ${origin}`);
      if (status === 403) assert.equal(res.text, 'forbidden');
    }
  });

  test('every answer past the gate carries the security headers and the exact policy', async () => {
    for (const [path, status] of [['/', 200], ['/api/info', 200], ['/api/ping', 204],
      ['/hello?n=0123456789abcdef0123456789abcdef', 200], ['/missing.js', 404], ['/api/unknown', 404]]) {
      const res = await host.request('GET', path);
      assert.equal(res.status, status, path);
      assert.equal(res.headers['cache-control'], 'no-store', path);
      assert.equal(res.headers['x-content-type-options'], 'nosniff', path);
      assert.equal(res.headers['x-frame-options'], 'DENY', path);
      assert.equal(res.headers['referrer-policy'], 'no-referrer', path);
      assert.equal(res.headers['content-security-policy'], POLICY, path);
    }
  });

  test('a write without Content-Length has an empty body and is answered at once', async () => {
    // Raw socket: HTTP clients always add a length; some scripts do not.
    const answer = await new Promise((resolve, reject) => {
      const sock = connect(host.port, '127.0.0.1', () => {
        sock.write(`POST /api/ping HTTP/1.1\r\nHost: ${host.addr}\r\nX-QD-Token: ${host.token}\r\n\r\n`);
      });
      let got = '';
      sock.setTimeout(3000, () => { sock.destroy(); resolve(got); });
      sock.on('data', (d) => { got += d; if (got.includes('\r\n\r\n')) { sock.destroy(); resolve(got); } });
      sock.on('error', reject);
    });
    assert.match(answer, /^HTTP\/1\.1 204 /);
  });
});

describe('requireToken', () => {
  test('a missing or wrong token gets 401 with the German text', async () => {
    const wrong = ['', host.token.toUpperCase(), host.token.slice(0, 47), `${host.token}0`,
      `${host.token.slice(0, 47)}${host.token[47] === '0' ? '1' : '0'}`];
    for (const path of ['/api/info', '/api/ping', '/api/unknown']) {
      const none = await host.request('GET', path, { token: false });
      assert.equal(none.status, 401, path);
      assert.equal(none.text, UNAUTHORISED);
      assert.match(none.headers['content-type'], /^text\/plain/);
      assert.equal(none.headers['content-security-policy'], POLICY, 'past the gate');
      for (const t of wrong) {
        const res = await host.request('GET', path, { headers: { 'X-QD-Token': t } });
        assert.equal(res.status, 401, `${path} ${t}`);
        assert.equal(res.text, UNAUTHORISED);
      }
    }
  });

  test('paths under /api/ that match no route answer 404 in plain text', async () => {
    for (const path of ['/api/', '/api/nope', '/api/info/', '/api/infox', '/api/pingx', '/api/INFO']) {
      const res = await host.request('GET', path);
      assert.equal(res.status, 404, path);
      assert.match(res.headers['content-type'], /^text\/plain/, path);
    }
  });
});

describe('endpoints', () => {
  test('/api/info answers backupDir, dir and version in this order, escaped, with a line feed', async () => {
    const res = await host.request('GET', '/api/info');
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'application/json; charset=utf-8');
    assert.equal(res.text, `${JSON.stringify({ backupDir: '', dir: host.dataDir, version: '1.8.2' })}\n`);

    writeFileSync(join(host.dataDir, 'einstellungen.json'), '{"backupDir": "/media/<usb>&co", "folders": null}');
    const changed = await host.request('GET', '/api/info');
    assert.ok(changed.text.startsWith('{"backupDir":"/media/\\u003cusb\\u003e\\u0026co","dir":'), changed.text);

    writeFileSync(join(host.dataDir, 'einstellungen.json'), '{"backupDir": ');
    const invalid = await host.request('GET', '/api/info');
    assert.equal(invalid.status, 200);
    assert.ok(invalid.text.startsWith('{"backupDir":"","dir":'), invalid.text);
  });

  test('an invalid company id in m answers 400 on every company-bound route', async (t) => {
    const routes = ['/api/data', '/api/seal', '/api/folders', '/api/inbox', '/api/export'];
    const built = [];
    for (const r of routes) {
      // An unbuilt route is the route table's plain-text 404; a handler answers in JSON.
      const probe = await host.request('GET', r);
      if (probe.status !== 404 || !probe.headers['content-type'].startsWith('text/plain')) built.push(r);
    }
    if (!built.length) return t.skip('no company-bound route is built yet');
    for (const r of built) {
      for (const m of ['Standard', '..%2Fx', 'a_b', 'x'.repeat(41)]) {
        const res = await host.request('GET', `${r}?m=${m}`);
        assert.equal(res.status, 400, `${r}?m=${m}`);
        assert.equal(res.text, '{"error":"Ungültiger Mandant."}\n');
      }
    }
  });

  test('/api/ping answers 204 without a body', async () => {
    const res = await host.request('GET', '/api/ping');
    assert.equal(res.status, 204);
    assert.equal(res.body.length, 0);
  });

  test('/hello needs no token and answers only a 32-byte n', async () => {
    const mac = (n) => createHmac('sha256', host.token).update(`QUENDRA-HELLO-1:${n}`).digest('hex');
    for (const n of ['0123456789abcdef0123456789abcdef', 'z'.repeat(32), 'Ä'.repeat(16)]) {
      const res = await host.request('GET', `/hello?n=${encodeURIComponent(n)}`);
      assert.equal(res.status, 200, n);
      assert.match(res.headers['content-type'], /^text\/plain/);
      assert.equal(res.text, mac(n), n);
    }
    for (const n of ['a'.repeat(31), 'a'.repeat(33), '', 'a'.repeat(1000)]) {
      const res = await host.request('GET', `/hello?n=${n}`);
      assert.equal(res.status, 400, `length ${n.length}`);
      assert.equal(res.text, 'bad');
    }
    const none = await host.request('GET', '/hello');
    assert.equal(none.status, 400);
  });
});

describe('static files', () => {
  test('"/" and /index.html answer the embedded page', async () => {
    for (const path of ['/', '/index.html']) {
      const res = await host.request('GET', path);
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
      assert.match(res.text, /<html/);
    }
    const head = await host.request('HEAD', '/');
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
  });

  test('PDF.js module scripts are served as JavaScript', async (t) => {
    const res = await host.request('GET', '/vendor/pdfjs/pdf.min.mjs');
    if (res.status === 404) return t.skip('PDF.js not installed');
    assert.equal(res.headers['content-type'], 'text/javascript');
  });

  test('the fonts fonts.css names are served from the executable, byte for byte', async () => {
    const css = await host.request('GET', '/css/fonts.css');
    assert.equal(css.status, 200);
    assert.equal(css.headers['content-type'], 'text/css; charset=utf-8');
    const files = [...css.text.matchAll(/url\(\.\.\/fonts\/([^)]+)\)/g)].map((m) => m[1]);
    const faces = [...css.text.matchAll(/font-family: '([^']+)';[^}]*font-weight: (\d+);/g)].map((m) => `${m[1]} ${m[2]}`);
    assert.deepEqual([...new Set(faces)], ['Inter 400', 'Inter 500', 'Inter 600', 'Space Grotesk 500', 'Space Grotesk 700']);
    assert.equal(files.length, 10, 'Latin and Latin Extended of each face');
    for (const name of files) {
      const res = await host.request('GET', `/fonts/${name}`);
      assert.equal(res.status, 200, name);
      assert.equal(res.headers['content-type'], 'font/woff2', name);
      const pkg = name.startsWith('space-grotesk-') ? 'space-grotesk' : 'inter';
      assert.ok(res.body.equals(readFileSync(new URL(`../../../node_modules/@fontsource/${pkg}/files/${name}`, import.meta.url))), name);
    }
    for (const licence of ['OFL-Inter.txt', 'OFL-SpaceGrotesk.txt']) {
      const res = await host.request('GET', `/fonts/${licence}`);
      assert.equal(res.status, 200, licence);
      assert.match(res.text, /SIL Open Font License, Version 1\.1/, licence);
    }
  });

  test('nothing outside the embedded files is ever served', async () => {
    const paths = ['/../../../../etc/passwd', '/%2e%2e/%2e%2e/%2e%2e/etc/passwd', '/..%2f..%2f..%2fetc%2fpasswd',
      '/js%2F..%2F..%2F..%2Fetc%2Fpasswd', '//etc/passwd', '/%2Fetc%2Fpasswd', '/..\\..\\etc\\passwd',
      '/index.html%00.js', '/CMakeLists.txt', '/../CMakeLists.txt', '/%2e%2e/CMakeLists.txt', '/.session',
      '/../.session', '/web/index.html', '/js/', '/css'];
    for (const path of paths) {
      const res = await host.request('GET', path);
      assert.ok(res.status === 404 || res.status === 400, `${path}: ${res.status}`);
      assert.doesNotMatch(res.text, /root:|cmake_minimum_required|[0-9a-f]{48} \d+/, path);
    }
  });
});
