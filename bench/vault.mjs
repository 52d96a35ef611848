// Vault figures in Chromium on the shared big company (bench/support/journal.mjs, 100,000 entries):
// sealing the document into an envelope and opening the envelope text again, each beside its floor
// in the same Chromium on the same document — JSON.stringify plus AES-GCM encryption of its bytes
// for the seal, AES-GCM decryption plus JSON.parse of the document text for the open — ours and
// the floor alternating, median of ROUNDS, printed as a ratio. Beside them the steps the envelope
// format adds to the floor and that only the platform does: UTF-8 encoding and decoding of the
// document text and base64 of the ciphertext. Also one password-key derivation (600,000 PBKDF2
// iterations). Only Chromium is measured: it is where the application runs.
// Usage: node bench/vault.mjs [entries] [rounds]
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { launch } from '../tests/e2e/browser.mjs';
import { scriptsUpTo, WEB } from '../tests/web/harness.mjs';
import { buildJournal, JOURNAL, loadCore } from './support/journal.mjs';

const ENTRIES = Number(process.argv[2]) || 100000;
const ROUNDS = Math.max(5, Number(process.argv[3]) || 5);

// Runs in the page: the document is S; every step on the same bytes, ours and the floor in turn.
const measure = async (rounds) => {
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const now = () => performance.now();
  Auth.key = await Vault.newKey();
  Auth.keys = [];
  const gcm = { name: 'AES-GCM', iv: rnd(12) };
  const docText = JSON.stringify(S);
  const docBytes = new TextEncoder().encode(docText);
  const sealed = await crypto.subtle.encrypt(gcm, Auth.key, docBytes);
  const sealedText = b64(sealed);
  const f = { seal: [], stringify: [], encrypt: [], encode: [], toB64: [], open: [], decrypt: [], parse: [], decode: [], fromB64: [] };
  let envelope = '';
  for (let r = 0; r < rounds; r++) {
    let t = now();
    envelope = await Vault.seal();
    f.seal.push(now() - t);
    t = now();
    JSON.stringify(S);
    f.stringify.push(now() - t);
    t = now();
    await crypto.subtle.encrypt(gcm, Auth.key, docBytes);
    f.encrypt.push(now() - t);
    t = now();
    utf8(docText);
    f.encode.push(now() - t);
    t = now();
    b64(sealed);
    f.toB64.push(now() - t);
    t = now();
    await Vault.decrypt(JSON.parse(envelope), Auth.key);
    f.open.push(now() - t);
    t = now();
    await crypto.subtle.decrypt(gcm, Auth.key, sealed);
    f.decrypt.push(now() - t);
    t = now();
    JSON.parse(docText);
    f.parse.push(now() - t);
    t = now();
    new TextDecoder('utf-8', { fatal: true }).decode(docBytes);
    f.decode.push(now() - t);
    t = now();
    unb64(sealedText);
    f.fromB64.push(now() - t);
  }
  const kek = [];
  for (let r = 0; r < 3; r++) {
    const t = now();
    await Vault.kek('Ein-Bench-Passwort', rnd(16), 600000);
    kek.push(now() - t);
  }
  const m = Object.fromEntries(Object.entries(f).map(([k, v]) => [k, median(v)]));
  return { ...m, docBytes: docBytes.length, envelopeBytes: envelope.length, pbkdf2: median(kek) };
};

// The document is built once here, in Node, and handed to the page as its JSON text.
loadCore(JOURNAL);
const documentJson = JSON.stringify(buildJournal(ENTRIES));
const scripts = scriptsUpTo('js/auth.js');
const page = '<!doctype html><meta charset="utf-8">' + scripts.map((f) => `<script src="/${f}"></script>`).join('');
const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  if (path === '/bench.html') return res.writeHead(200, { 'Content-Type': 'text/html' }).end(page);
  if (path === '/doc.json') return res.writeHead(200, { 'Content-Type': 'application/json' }).end(documentJson);
  if (!scripts.some((f) => '/' + f === path)) return res.writeHead(404).end();
  res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(readFileSync(WEB + path.slice(1)));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const browser = await launch();
try {
  const tab = await browser.ctx.newPage();
  await tab.goto(`http://127.0.0.1:${server.address().port}/bench.html`);
  await tab.evaluate(async () => { S = await (await fetch('/doc.json')).json(); });
  const r = await tab.evaluate(measure, ROUNDS);
  const mb = (b) => (b / 1e6).toFixed(0) + ' MB';
  const ms = (x) => x.toFixed(0).padStart(5) + ' ms';
  const sealFloor = r.stringify + r.encrypt;
  const openFloor = r.decrypt + r.parse;
  console.log(`Chromium: ${ENTRIES} entries, document ${mb(r.docBytes)}, envelope ${mb(r.envelopeBytes)}; `
    + `median of ${ROUNDS}, ours and the floor alternating`);
  console.log(`  Vault.seal             ${ms(r.seal)}   floor: JSON.stringify ${ms(r.stringify)} + AES-GCM ${ms(r.encrypt)}`
    + ` = ${ms(sealFloor)}   ratio ${(r.seal / sealFloor).toFixed(2)}x`);
  console.log(`  open (envelope text)   ${ms(r.open)}   floor: AES-GCM ${ms(r.decrypt)} + JSON.parse ${ms(r.parse)}`
    + ` = ${ms(openFloor)}   ratio ${(r.open / openFloor).toFixed(2)}x`);
  console.log(`  beyond the floor, by the platform: UTF-8 encoding ${ms(r.encode)}, base64 ${ms(r.toB64)};`
    + ` UTF-8 decoding ${ms(r.decode)}, base64 ${ms(r.fromB64)}`);
  console.log(`  PBKDF2, 600000 iterations: ${ms(r.pbkdf2)}`);
} finally {
  await browser.close();
  server.close();
}
