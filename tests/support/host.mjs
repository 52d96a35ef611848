// Starts a real host process for a test: a temporary HOME, no display, the window address read
// from its standard output. Requests go through node:http so the Host header is ours to set.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const BIN = process.env.QUENDRA_BIN || new URL('../../build/quendra', import.meta.url).pathname;

/**
 * @param {{home?: string, args?: string[], env?: object, keepHome?: boolean}} [opts]
 */
export async function startHost(opts = {}) {
  const home = opts.home || mkdtempSync(join(tmpdir(), 'quendra-test-'));
  const env = { PATH: process.env.PATH, HOME: home, LANG: 'C.UTF-8', TZ: process.env.TZ || 'Europe/Zurich', ...opts.env };
  const proc = spawn(BIN, opts.args || [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  proc.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`host did not start: ${out}${err}`)), 10000);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?t=([0-9a-f]{48})/);
      if (m) { clearTimeout(timer); resolve(m); }
    });
    exited.then(({ code }) => { clearTimeout(timer); reject(new Error(`host exited with ${code}: ${out}${err}`)); });
  });
  const port = Number(url[1]);
  const host = {
    home,
    proc,
    exited,
    port,
    token: url[2],
    addr: `127.0.0.1:${port}`,
    dataDir: join(home, '.local', 'share', 'QUENDRA'),
    stdout: () => out,
    /** Raw request; headers are sent as given (Host defaults to the listen address). */
    request(method, path, { headers = {}, body, token = true } = {}) {
      const h = { Host: host.addr, ...headers };
      if (token && path.startsWith('/api/') && !('X-QD-Token' in h)) h['X-QD-Token'] = host.token;
      return send(port, method, path, h, body);
    },
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
      await exited;
      if (!opts.keepHome && !opts.home) rmSync(home, { recursive: true, force: true });
    },
  };
  return host;
}

/** One HTTP request on loopback; resolves to {status, headers, body: Buffer, text}. */
export function send(port, method, path, headers, body) {
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: '127.0.0.1', port, method, path, headers, setHost: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const buf = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, body: buf, text: buf.toString('utf8') });
      });
    });
    req.on('error', reject);
    if (body !== undefined) req.end(body); else req.end();
  });
}
