// Sends one mail of nearly the largest allowed request (60 MiB: a 44 MiB attachment in base64)
// through a running host to the loopback test SMTP server, and reports the time and the host's
// peak memory. Target: the host handles a full-size request in well under the 120 s dialogue
// limit, with peak memory a small multiple of the request.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost } from '../tests/support/host.mjs';
import { makeTestCA, startSmtpServer } from '../tests/support/smtp.mjs';

const work = mkdtempSync(join(tmpdir(), 'quendra-mailbench-'));
const certs = makeTestCA(work);
mkdirSync(join(work, 'received'));
const smtp = await startSmtpServer(join(work, 'received'), certs, 'u', 'p');
const host = await startHost({ env: { SSL_CERT_FILE: certs.ca } });
try {
  const file = Buffer.alloc(44 * 1024 * 1024, 7);
  const body = JSON.stringify({
    smtp: { host: 'localhost', port: smtp.ports.starttls, user: 'u', pass: 'p', from: 'a@b.ch' },
    to: ['c@d.ch'], subject: 'Gross', text: 'Anhang',
    attachments: [{ name: 'gross.pdf', b64: file.toString('base64') }],
  });
  const cpu = () => readFileSync(`/proc/${host.proc.pid}/stat`, 'utf8').split(') ')[1].split(' ')
    .slice(11, 13).reduce((a, b) => a + Number(b), 0) / 100;
  const cpuBefore = cpu();
  const rssBefore = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${host.proc.pid}/status`, 'utf8'))[1]);
  const t0 = process.hrtime.bigint();
  const r = await host.request('POST', '/api/mail', { body });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  const peak = Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${host.proc.pid}/status`, 'utf8'))[1]);
  console.log(`request ${(body.length / 1048576).toFixed(1)} MiB over STARTTLS: status ${r.status}, ${ms.toFixed(0)} ms, `
    + `host CPU ${(cpu() - cpuBefore).toFixed(1)} s, host peak memory ${(peak / 1024).toFixed(0)} MiB (idle ${(rssBefore / 1024).toFixed(0)} MiB)`);
} finally {
  await host.stop();
  await smtp.stop();
  rmSync(work, { recursive: true, force: true });
}
