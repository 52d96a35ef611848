import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startHost } from '../../support/host.mjs';
import { hostilePage, startSpy } from '../../support/hostile-page.mjs';
import { makeTestCA, startSmtpServer } from '../../support/smtp.mjs';

const BROWSER = new URL('../../support/quiet-chromium.sh', import.meta.url).pathname;
const USER = 'buchhaltung';
const PASS = 'richtig-geheim-4711';
const SETUP = 'Bitte zuerst den E-Mail-Versand (SMTP) unter Automatik einrichten.';

describe('mail through a real SMTP server on loopback', () => {
  let work, smtp, host, seen = 0;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'quendra-mail-'));
    const certs = makeTestCA(work);
    mkdirSync(join(work, 'received'));
    smtp = await startSmtpServer(join(work, 'received'), certs, USER, PASS);
    host = await startHost({ env: { SSL_CERT_FILE: certs.ca, QUENDRA_BROWSER: BROWSER } });
  });
  after(async () => {
    await host?.stop();
    await smtp?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  const account = (over = {}) => ({
    host: 'localhost', port: smtp.ports.starttls, user: USER, pass: PASS,
    from: 'buchhaltung@muster.ch', name: 'Müller Treuhand AG', ...over,
  });
  const mail = (body, target = host) => target.request('POST', '/api/mail', {
    headers: { 'Content-Type': 'application/json' },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  const fresh = () => { const all = smtp.received(); const out = all.slice(seen); seen = all.length; return out; };
  const error = (r) => JSON.parse(r.text).error;

  it('delivers over STARTTLS with login, and the parsed message equals what was sent', async () => {
    const csv = Buffer.from('Datum;Betrag\n2025-01-31;1234.50\n');
    const bin = Buffer.from([0, 1, 2, 253, 254, 255]);
    const r = await mail({
      smtp: account(),
      to: ['kunde@beispiel.ch', 'zweiter@beispiel.ch'],
      cc: ['kopie@beispiel.ch'],
      subject: 'Rechnung RE-2025-014 – Zahlbar in 30 Tagen',
      text: 'Guten Tag\n\nIm Anhang die Rechnung über CHF 1\'234.50.\nFreundliche Grüsse',
      attachments: [
        { name: 'RE-2025-014.pdf', html: '<html><body><h1>Rechnung RE-2025-014</h1><p>Betrag CHF 1234.50</p></body></html>', type: 'x' },
        { name: 'alt/journal.csv', b64: Buffer.from('alt').toString('base64') },
        { name: 'C:\\temp\\journal.csv', b64: csv.toString('base64') },
        { name: 'daten/anhang.bin', b64: bin.toString('base64') },
        { name: 'kaputt.txt', b64: '###' },
      ],
    });
    assert.equal(r.status, 200, r.text);
    assert.equal(r.text, '{"ok":true}\n');

    const [got] = fresh();
    assert.deepEqual(got.envelope, {
      listener: 'starttls', mailFrom: 'buchhaltung@muster.ch',
      rcptTos: ['kunde@beispiel.ch', 'zweiter@beispiel.ch', 'kopie@beispiel.ch'],
      tls: true, authenticated: true, login: USER,
    });
    const m = got.mail;
    assert.deepEqual(m.defects, []);
    assert.deepEqual(m.headerNames, ['From', 'To', 'Cc', 'Subject', 'Date', 'Message-ID', 'MIME-Version', 'Content-Type']);
    assert.deepEqual(m.from, { name: 'Müller Treuhand AG', addr: 'buchhaltung@muster.ch' });
    assert.equal(m.headers.To, 'kunde@beispiel.ch, zweiter@beispiel.ch');
    assert.equal(m.headers.Cc, 'kopie@beispiel.ch');
    assert.equal(m.headers.Subject, 'Rechnung RE-2025-014 – Zahlbar in 30 Tagen');
    assert.match(m.headers['Message-ID'], /^<[0-9a-f]{32}@muster\.ch>$/);
    assert.match(m.headers.Date, /^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4}$/);
    assert.equal(m.text, 'Guten Tag\r\n\r\nIm Anhang die Rechnung über CHF 1\'234.50.\r\nFreundliche Grüsse');

    assert.deepEqual(m.attachments.map((a) => [a.filename, a.type]), [
      ['RE-2025-014.pdf', 'application/pdf'],
      ['anhang.bin', 'application/octet-stream'],
      ['journal.csv', 'text/csv'],
    ].sort((a, b) => (a[0] < b[0] ? -1 : 1)));
    const byName = Object.fromEntries(m.attachments.map((a) => [a.filename, Buffer.from(a.b64, 'base64')]));
    assert.deepEqual(byName['journal.csv'], csv);
    assert.deepEqual(byName['anhang.bin'], bin);
    const pdf = byName['RE-2025-014.pdf'];
    assert.equal(pdf.subarray(0, 5).toString(), '%PDF-');
    writeFileSync(join(work, 'anhang.pdf'), pdf);
    assert.match(execFileSync('pdftotext', [join(work, 'anhang.pdf'), '-'], { encoding: 'utf8' }), /Rechnung RE-2025-014/);
    // Every line of the message ends in CR LF and stays within the line limit.
    assert.ok(!/[^\r]\n/.test(got.raw.toString('latin1')));
    assert.ok(got.raw.toString('latin1').split('\r\n').every((l) => l.length <= 998));
  });

  it('prints HTML attachments as sealed pages, so injected HTML cannot mail a local file', async () => {
    const spy = await startSpy();
    try {
      const { html, secret } = hostilePage(work, spy);
      const r = await mail({ smtp: account(), to: ['kunde@beispiel.ch'], subject: 's', text: 't', attachments: [{ name: 'RE-7.pdf', html }] });
      assert.equal(r.status, 200, r.text);
      const [got] = fresh();
      writeFileSync(join(work, 'versiegelt.pdf'), Buffer.from(got.mail.attachments[0].b64, 'base64'));
      const text = execFileSync('pdftotext', [join(work, 'versiegelt.pdf'), '-'], { encoding: 'utf8' });
      assert.match(text, /Rechnung sichtbar/);
      for (const leak of [secret, 'SCRIPT-RAN', 'SPY-PAGE']) assert.doesNotMatch(text, new RegExp(leak));
      assert.deepEqual(spy.requests, []);
    } finally {
      await spy.stop();
    }
  });

  it('uses TLS from the first byte on port 465', async (t) => {
    if (!smtp.ports.implicit) return t.skip('port 465 cannot be bound here');
    const r = await mail({ smtp: account({ port: 465 }), to: ['kunde@beispiel.ch'], subject: 's', text: 't' });
    assert.equal(r.status, 200, r.text);
    const [got] = fresh();
    assert.equal(got.envelope.listener, 'implicit');
    assert.equal(got.envelope.tls, true);
    assert.equal(got.envelope.authenticated, true);
  });

  it('sends no login without a user name and may log in unencrypted only on this machine', async () => {
    let r = await mail({ smtp: account({ port: smtp.ports.plain, user: '', pass: '' }), to: ['a@b.ch'], subject: 's', text: 't' });
    assert.equal(r.status, 200, r.text);
    r = await mail({ smtp: account({ port: smtp.ports.plain }), to: ['a@b.ch'], subject: 's', text: 't' });
    assert.equal(r.status, 200, r.text);
    const got = fresh().map((g) => [g.envelope.tls, g.envelope.authenticated]);
    assert.deepEqual(got, [[false, false], [false, true]]);
  });

  it('answers each failure of the dialogue with its message and sends nothing', async () => {
    const cases = [
      ['login refused', account({ pass: 'falsch' }), ['a@b.ch'], 'Anmeldung am Mailserver fehlgeschlagen: 535 5.7.8 Authentication credentials invalid'],
      ['recipient refused', account(), ['a@b.ch', 'abgelehnt@b.ch'], 'Empfänger abgelehnt (abgelehnt@b.ch): 550 5.1.1 Empfaenger unbekannt'],
      ['certificate for another name', account({ host: '127.0.0.1' }), ['a@b.ch'], 'Verschlüsselung (STARTTLS) fehlgeschlagen: certificate verify failed (IP address mismatch)'],
    ];
    for (const [what, conf, to, message] of cases) {
      const r = await mail({ smtp: conf, to, subject: 's', text: 't' });
      assert.equal(r.status, 502, what);
      assert.equal(error(r), message, what);
      assert.ok(!r.text.includes(PASS) && !r.text.includes('falsch'), what);
    }
    assert.deepEqual(fresh(), []);
  });

  it('fails when the server fails at QUIT, though it took the message', async () => {
    const r = await mail({ smtp: account({ port: smtp.ports.badquit }), to: ['a@b.ch'], subject: 's', text: 't' });
    assert.equal(r.status, 502);
    assert.equal(error(r), '421 4.3.0 Abbruch beim Abmelden');
    assert.equal(fresh().length, 1);
  });

  it('reports an unreachable server with its address, port 0 meaning 587', async () => {
    for (const [port, addr] of [[1, '127.0.0.1:1'], [0, '127.0.0.1:587']]) {
      const r = await mail({ smtp: account({ host: '127.0.0.1', port }), to: ['a@b.ch'], subject: 's', text: 't' });
      assert.equal(r.status, 502);
      assert.equal(error(r), `Mailserver nicht erreichbar (${addr}): Connection refused`);
    }
  });

  it('sends nothing when an HTML attachment cannot be rendered', async () => {
    const missing = join(work, 'kein-browser');
    const noBrowser = await startHost({ env: { QUENDRA_BROWSER: missing } });
    try {
      const r = await mail({
        smtp: account(), to: ['a@b.ch'], subject: 's', text: 't',
        attachments: [{ name: 'a.csv', b64: 'YQ==' }, { name: 'RE-1.pdf', html: '<p>x</p>' }],
      }, noBrowser);
      assert.equal(r.status, 500);
      assert.equal(error(r), `${missing}: No such file or directory`);
    } finally {
      await noBrowser.stop();
    }
    assert.deepEqual(fresh(), []);
  });

  it('refuses a server whose certificate chains to no trusted root', async () => {
    const untrusting = await startHost();
    try {
      const r = await mail({ smtp: account(), to: ['a@b.ch'], subject: 's', text: 't' }, untrusting);
      assert.equal(r.status, 502);
      assert.match(error(r), /^Verschlüsselung \(STARTTLS\) fehlgeschlagen: certificate verify failed \(/);
    } finally {
      await untrusting.stop();
    }
    assert.deepEqual(fresh(), []);
  });

  it('refuses bad requests before connecting', async () => {
    const ok = { smtp: account(), to: ['a@b.ch'], subject: 's', text: 't' };
    const long = `${'x'.repeat(255 - '@muster.ch'.length)}@muster.ch`;
    const cases = [
      ['not JSON', '{"smtp":', 'Ungültige Anfrage.'],
      ['wrong type', { ...ok, to: 'a@b.ch' }, 'Ungültige Anfrage.'],
      ['no host', { ...ok, smtp: account({ host: '' }) }, SETUP],
      ['bad sender', { ...ok, smtp: account({ from: 'a@@b.ch' }) }, SETUP],
      ['no recipient', { ...ok, to: [] }, 'Empfänger fehlt.'],
      ['two @', { ...ok, to: ['a@b.ch', 'x@y@z.ch'] }, 'Ungültige E-Mail-Adresse: x@y@z.ch'],
      ['CR LF', { ...ok, to: ['a@b.ch\r\nRCPT TO:<c@d.ch>'] }, 'Ungültige E-Mail-Adresse: a@b.ch\r\nRCPT TO:<c@d.ch>'],
      ['255 bytes', { ...ok, cc: [long] }, `Ungültige E-Mail-Adresse: ${long}`],
    ];
    for (const [what, body, message] of cases) {
      const r = await mail(body);
      assert.equal(r.status, 400, what);
      assert.equal(error(r), message, what);
    }
    // Within the limit this body would fail for its missing account; one byte over, it is refused unread.
    const body = `{"smtp":{},"text":"${'a'.repeat(60 * 1024 * 1024 - 20)}"}`;
    assert.equal(Buffer.byteLength(body), 60 * 1024 * 1024 + 1);
    const big = await mail(body);
    assert.equal(big.status, 400);
    assert.equal(error(big), 'Ungültige Anfrage.');
    assert.deepEqual(fresh(), []);
  });

  it('keeps exactly its headers when subject and display name carry line breaks', async () => {
    const subject = 'Offerte\r\nBcc: spion@boese.ch\r\n\r\nGefälschter Text';
    const name = 'Muster AG\r\nReply-To: spion@boese.ch';
    const r = await mail({ smtp: account({ name }), to: ['a@b.ch'], subject, text: 'echt' });
    assert.equal(r.status, 200, r.text);
    const [got] = fresh();
    assert.deepEqual(got.envelope.rcptTos, ['a@b.ch']);
    assert.deepEqual(got.mail.headerNames, ['From', 'To', 'Subject', 'Date', 'Message-ID', 'MIME-Version', 'Content-Type']);
    assert.equal(got.mail.headers.Subject, subject);
    assert.deepEqual(got.mail.from, { name, addr: 'buchhaltung@muster.ch' });
    assert.equal(got.mail.text, 'echt');
  });
});
