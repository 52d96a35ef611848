import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startHost } from '../../support/host.mjs';
import { hostilePage, startSpy } from '../../support/hostile-page.mjs';

const CHROMIUM = new URL('../../support/quiet-chromium.sh', import.meta.url).pathname;

describe('PDF rendering through the host', () => {
  let work;
  before(() => { work = mkdtempSync(join(tmpdir(), 'quendra-pdftest-')); });
  after(() => rmSync(work, { recursive: true, force: true }));

  // A host with its own temporary folder, so work folders left behind would show.
  async function hostWith(browser) {
    const tmp = mkdtempSync(join(work, 'tmp-'));
    const host = await startHost({ env: { QUENDRA_BROWSER: browser, TMPDIR: tmp } });
    host.tmp = tmp;
    return host;
  }
  // A fake browser: a shell script where $out is the --print-to-pdf= path.
  function fakeBrowser(name, body) {
    const path = join(work, name);
    writeFileSync(path, `#!/bin/sh\nfor a; do case "$a" in --print-to-pdf=*) out="\${a#--print-to-pdf=}";; esac; done\n${body}\n`);
    chmodSync(path, 0o700);
    return path;
  }
  const pdf = (host, body) => host.request('POST', '/api/pdf', {
    headers: { 'Content-Type': 'application/json' },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  const error = (r) => JSON.parse(r.text).error;

  it('prints a two-page document with Chromium', async () => {
    const host = await hostWith(CHROMIUM);
    try {
      const html = '<!doctype html><html><head><meta charset="utf-8"></head><body>'
        + '<section style="break-after: page"><h1>Rechnung RE-2025-014</h1><p>Erste Seite: Betrag CHF 1\'234.50</p></section>'
        + '<section><h1>Einzahlungsschein</h1><p>Zweite Seite: Zahlteil für Müller</p></section></body></html>';
      const r = await pdf(host, { html });
      assert.equal(r.status, 200, r.text);
      assert.equal(r.headers['content-type'], 'application/pdf');
      const file = join(work, 'zwei.pdf');
      writeFileSync(file, r.body);
      assert.match(execFileSync('pdfinfo', [file], { encoding: 'utf8' }), /^Pages:\s+2$/m);
      const pages = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).split('\f');
      assert.match(pages[0], /Erste Seite: Betrag CHF 1'234\.50/);
      assert.match(pages[1], /Zweite Seite: Zahlteil für Müller/);
      assert.deepEqual(readdirSync(host.tmp), []);
    } finally {
      await host.stop();
    }
  });

  it('prints a sealed page: no local file, no other address, no script', async () => {
    const spy = await startSpy();
    const host = await hostWith(CHROMIUM);
    try {
      const { html, secret } = hostilePage(work, spy);
      const r = await pdf(host, { html });
      assert.equal(r.status, 200, r.text);
      const file = join(work, 'versiegelt.pdf');
      writeFileSync(file, r.body);
      const text = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });
      assert.match(text, /Rechnung sichtbar/);
      assert.match(text, /Ende/);
      for (const leak of [secret, 'SCRIPT-RAN', 'SPY-PAGE', 'SPY-CSS']) assert.doesNotMatch(text, new RegExp(leak));
      assert.deepEqual(spy.requests, [], 'nothing was fetched from another port');
    } finally {
      await host.stop();
      await spy.stop();
    }
  });

  it('renders two requests one after the other, each in its own folder, and leaves none behind', async () => {
    const log = join(work, 'runs.log');
    const browser = fakeBrowser('slow', `echo "start $(date +%s%N) \${out%/dokument.pdf}" >> ${log}
sleep 0.5; head -c 300 /dev/zero > "$out"
echo "end $(date +%s%N)" >> ${log}`);
    const host = await hostWith(browser);
    try {
      const [a, b] = await Promise.all([pdf(host, { html: '<p>a</p>' }), pdf(host, { html: '<p>b</p>' })]);
      assert.deepEqual([a.status, b.status, a.body.length, b.body.length], [200, 200, 300, 300]);
      const lines = readFileSync(log, 'utf8').trim().split('\n').map((l) => l.split(' '));
      assert.deepEqual(lines.map((l) => l[0]), ['start', 'end', 'start', 'end']);
      assert.notEqual(lines[0][2], lines[2][2]);
      assert.ok(lines.every((l) => l[0] === 'end' || l[2].startsWith(join(host.tmp, 'quendra-pdf-'))));
      assert.deepEqual(readdirSync(host.tmp), []);
    } finally {
      await host.stop();
    }
  });

  it('answers a failed rendering with 500 and its message', async () => {
    const cases = [
      ['exits without output', fakeBrowser('quits', 'exit 0'), 'PDF konnte nicht erstellt werden.'],
      ['configured browser missing', join(work, 'fehlt', 'chrome'), `${join(work, 'fehlt', 'chrome')}: No such file or directory`],
    ];
    for (const [what, browser, message] of cases) {
      const host = await hostWith(browser);
      try {
        const r = await pdf(host, { html: '<p>x</p>' });
        assert.equal(r.status, 500, what);
        assert.equal(error(r), message, what);
        assert.deepEqual(readdirSync(host.tmp), [], what);
      } finally {
        await host.stop();
      }
    }
  });

  it('refuses requests that are not JSON, lack html or exceed 30 MiB', async () => {
    const host = await hostWith(fakeBrowser('never', 'exit 1'));
    try {
      const body = `{"html":"${'a'.repeat(30 * 1024 * 1024 - 10)}"}`;
      assert.equal(Buffer.byteLength(body), 30 * 1024 * 1024 + 1);
      for (const bad of ['{"html":', '{}', '{"html":""}', '{"html":42}', '[]', body]) {
        const r = await pdf(host, bad);
        assert.equal(r.status, 400, bad.slice(0, 20));
        assert.equal(error(r), 'Ungültige Anfrage.');
      }
    } finally {
      await host.stop();
    }
  });
});
