// Vault figures: seal and open of a company document with 100,000 entries (time, envelope size)
// and one password-key derivation (600,000 PBKDF2 iterations), in Node and in Chromium.
// Run: node bench/vault.mjs [entries]
import { createServer } from 'node:http';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir, loadavg } from 'node:os';
import { join } from 'node:path';
import { loadScripts, scriptsUpTo, WEB } from '../tests/web/harness.mjs';

const ENTRIES = Number(process.argv[2] || 100000);
const ROUNDS = 3;

// Runs inside Node's vm context and inside the page: builds the book, then measures.
const measure = `async (n, rounds) => {
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = async (f) => { const t = performance.now(); await f(); return performance.now() - t; };
  const entries = [];
  const log = [];
  for (let i = 1; i <= n; i++) {
    const d = '2025-' + String(1 + (i % 12)).padStart(2, '0') + '-' + String(1 + (i % 28)).padStart(2, '0');
    entries.push({ id: 'e' + i.toString(36), no: i, date: d, text: 'Rechnung RE-2025-' + i + ' Kunde ' + (i % 500),
      lines: [{ s: '1100', h: '3400', a: 1081 + i % 100, v: 'U81', kst: '', net: 1000 + i % 100 },
        { s: '3400', h: '2200', a: 81, tx: 'U81', base: 1000 + i % 100, r: 8.1 }],
      ref: 'RE-2025-' + i, src: 'RE', srcId: 'd' + i.toString(36), created: '2025-06-30T10:00:00.000Z' });
    log.push({ t: '2025-06-30T10:00:00.000Z', u: 'Anna Muster', a: 'Buchung erfasst', d: 'Nr. ' + i,
      eid: 'e' + i.toString(36), fp: 'f'.repeat(64), h: 'a'.repeat(64) });
  }
  S = { v: 1, settings: { name: 'Bench AG' }, entries, log };
  Auth.key = await Vault.newKey();
  Auth.keys = [];
  let text = '';
  const seal = [];
  const open = [];
  for (let r = 0; r < rounds; r++) seal.push(await time(async () => { text = await Vault.seal(); }));
  for (let r = 0; r < rounds; r++) open.push(await time(() => Vault.decrypt(JSON.parse(text), Auth.key)));
  const kek = [];
  for (let r = 0; r < rounds; r++) kek.push(await time(() => Vault.kek('Ein-Bench-Passwort', rnd(16), 600000)));
  return { docBytes: JSON.stringify(S).length, envelopeBytes: text.length,
    sealMs: median(seal), openMs: median(open), pbkdf2Ms: median(kek) };
}`;

function report(where, r) {
  const mb = (b) => (b / 1048576).toFixed(1) + ' MiB';
  console.log(`${where}: ${ENTRIES} entries, document ${mb(r.docBytes)}, envelope ${mb(r.envelopeBytes)}; `
    + `seal ${r.sealMs.toFixed(0)} ms, open ${r.openMs.toFixed(0)} ms (median of ${ROUNDS}); `
    + `PBKDF2 600000 ${r.pbkdf2Ms.toFixed(0)} ms; load average ${loadavg()[0].toFixed(1)}`);
}

async function inNode() {
  const ctx = loadScripts(scriptsUpTo('js/auth.js'), { performance });
  return ctx.run(`(${measure})`)(ENTRIES, ROUNDS);
}

async function inChromium() {
  const { chromium } = await import('playwright-core');
  const page = '<!doctype html><meta charset="utf-8">' + scriptsUpTo('js/auth.js').map((f) => `<script src="${f}"></script>`).join('');
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (path === '/bench.html') return res.writeHead(200, { 'Content-Type': 'text/html' }).end(page);
    if (!/^\/js\/[a-z0-9]+\.js$/.test(path)) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(await readFile(join(WEB, path)));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const profile = await mkdtemp(join(tmpdir(), 'quendra-bench-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const tab = await browser.newPage();
    await tab.goto(`http://127.0.0.1:${server.address().port}/bench.html`);
    return await tab.evaluate(`(${measure})(${ENTRIES}, ${ROUNDS})`);
  } finally {
    await browser.close();
    server.close();
    await rm(profile, { recursive: true, force: true });
  }
}

report('Node ' + process.version, await inNode());
report('Chromium', await inChromium());
