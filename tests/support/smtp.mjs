// Mail test support: a test certificate authority made with the openssl CLI, the aiosmtpd server
// of smtp_server.py on loopback, and received messages parsed by Python's email package.
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const PYTHON = '/usr/bin/python3';
const here = new URL('.', import.meta.url).pathname;

/** Writes ca.pem, and server.pem/server.key for the name "localhost" signed by it, into dir. */
export function makeTestCA(dir) {
  const ssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  ssl('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Quendra Test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  ssl('req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost');
  writeFileSync(join(dir, 'server.ext'), 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n');
  ssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext');
  return { ca: join(dir, 'ca.pem'), cert: join(dir, 'server.pem'), key: join(dir, 'server.key') };
}

/**
 * Starts the SMTP server; resolves to {ports: {starttls, plain, badquit, implicit?}, received(), stop()}.
 * received() lists the accepted messages in order: {envelope, mail} with mail from read_mail.py.
 */
export async function startSmtpServer(dir, certs, user, password) {
  const proc = spawn(PYTHON, [join(here, 'smtp_server.py'), dir, certs.cert, certs.key, user, password],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  proc.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  const ports = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`SMTP server did not start: ${err}`)), 15000);
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) { clearTimeout(timer); resolve(JSON.parse(out.split('\n')[0])); }
    });
    exited.then((code) => { clearTimeout(timer); reject(new Error(`SMTP server exited with ${code}: ${err}`)); });
  });
  return {
    ports,
    received() {
      const ids = readdirSync(dir).filter((f) => f.endsWith('.eml')).map((f) => Number(f.slice(0, -4)));
      return ids.sort((a, b) => a - b).map((id) => ({
        envelope: JSON.parse(readFileSync(join(dir, `${id}.json`), 'utf8')),
        raw: readFileSync(join(dir, `${id}.eml`)),
        mail: JSON.parse(execFileSync(PYTHON, [join(here, 'read_mail.py'), join(dir, `${id}.eml`)], { encoding: 'utf8' })),
      }));
    },
    async stop() {
      proc.kill('SIGINT');
      const timer = setTimeout(() => proc.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
    },
  };
}
