// Starts a real host process for a test: a temporary HOME, no display, the window address read
// from its standard output. Requests go through node:http so the Host header is ours to set.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const BIN = process.env.QUENDRA_BIN || new URL('../../build/quendra', import.meta.url).pathname;

/** The data directory of a host started with HOME=home. */
export const dataDirOf = (home) => join(home, '.local', 'share', 'QUENDRA');

/** The session file's token and port, or null while there is none. */
export function readSessionFile(home) {
  const file = join(dataDirOf(home), '.session');
  if (!existsSync(file)) return null;
  const [token, port] = readFileSync(file, 'utf8').split(' ');
  return { token, port: Number(port) };
}

/** The host log, or '' while there is none. */
export function readLog(home) {
  const file = join(dataDirOf(home), 'quendra.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
}

/** A wrap for startHost: a file the host writes cannot grow past bytes (the write fails instead). */
export const fileSizeLimit = (bytes) => ['sh', '-c', 'trap "" XFSZ; exec prlimit --fsize="$0" -- "$@"', String(bytes)];

/**
 * Starts the host and waits until it serves. An ordinary start prints the window address on
 * standard output; an after-update start prints nothing, so then the start line in the log and
 * the session file tell the address.
 * opts.wrap runs the host through a command that ends by exec'ing it (the host keeps its pid):
 * ['prlimit', '--fsize=1000', '--'] for example.
 * @param {{home?: string, args?: string[], env?: object, keepHome?: boolean, wrap?: string[]}} [opts]
 */
export async function startHost(opts = {}) {
  const home = opts.home || mkdtempSync(join(tmpdir(), 'quendra-test-'));
  const env = { PATH: process.env.PATH, HOME: home, LANG: 'C.UTF-8', TZ: process.env.TZ || 'Europe/Zurich', ...opts.env };
  const logBefore = readLog(home).length;
  const [cmd, ...args] = [...(opts.wrap || []), BIN, ...(opts.args || [])];
  const proc = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  proc.stderr.on('data', (d) => { err += d; });
  proc.stdout.on('data', (d) => { out += d; });
  // 'close' comes after the last output was read.
  const exited = new Promise((resolve) => proc.on('close', (code, signal) => resolve({ code, signal })));
  const address = () => {
    if (opts.args?.[0] !== '--after-update') {
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?t=([0-9a-f]{48})/);
      return m && { port: Number(m[1]), token: m[2] };
    }
    if (!readLog(home).slice(logBefore).includes(' gestartet, Daten in ')) return null;
    return readSessionFile(home);
  };
  const found = await new Promise((resolve, reject) => {
    let settled = false;
    const finish = (fn, v) => {
      if (settled) return;
      settled = true;
      clearInterval(poll);
      clearTimeout(limit);
      fn(v);
    };
    const poll = setInterval(() => { const a = address(); if (a) finish(resolve, a); }, 20);
    const limit = setTimeout(() => finish(reject, new Error(`host did not start: ${out}${err}`)), 15000);
    // A handing-over start prints the address and ends at once.
    exited.then(({ code }) => {
      const a = address();
      if (a) finish(resolve, a); else finish(reject, new Error(`host exited with ${code}: ${out}${err}`));
    });
  });
  const port = found.port;
  const host = {
    home,
    proc,
    exited,
    port,
    token: found.token,
    addr: `127.0.0.1:${port}`,
    dataDir: dataDirOf(home),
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

/**
 * A raw connection for requests no HTTP client sends: {sock, data(), closed}, where closed
 * resolves to {at, data} once the host ended the connection.
 */
export function rawClient(port) {
  const sock = connect(port, '127.0.0.1');
  let data = '';
  sock.on('data', (d) => { data += d; });
  sock.on('error', () => {});
  const closed = new Promise((resolve) => sock.on('close', () => resolve({ at: Date.now(), data })));
  return { sock, data: () => data, closed };
}
