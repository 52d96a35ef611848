// Invoice recognition over real PDFs: Chromium prints small HTML invoices (QR-bill with QR-IBAN
// and QR reference, IBAN with creditor reference, amounts with apostrophes and commas, dates in
// several forms, a scan without text); the page reads them with the PDF.js the host embeds
// (pdfText) and parseBill recognises what each holds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from '../e2e/browser.mjs';

const page = (body) => `<!doctype html><html lang="de-CH"><meta charset="utf-8">
<style>body{font:11pt Arial,sans-serif;margin:2cm} td{padding:2px 12px 2px 0} h1{font-size:16pt}</style><body>${body}</body></html>`;

/** A 300×80 image of text drawn in the page: a scan has pixels, no text layer. */
const SCAN = `<canvas id="c" width="300" height="80"></canvas><img id="i" alt="">
<script>const c = document.getElementById('c'); const g = c.getContext('2d'); g.font = '20px Arial';
g.fillText('Rechnung 2024-0815 Betrag 99.00', 4, 40); document.getElementById('i').src = c.toDataURL(); c.remove();</script>`;

const CASES = [
  ['QR-Rechnung mit QR-IBAN und QR-Referenz', page(`
    <h1>Rechnung</h1><p>Rechnungsnr. 2024-0815<br>Datum: 5.3.2024</p>
    <p>Installation Werkstatt, 10 Stunden</p>
    <h2>Zahlteil</h2><p>Konto / Zahlbar an<br>CH44 3199 9123 0008 8901 2<br>Elektro Blitz AG<br>Werkstrasse 3<br>3000 Bern</p>
    <p>Referenz<br>21 00000 00003 13947 14300 09017</p><p>Währung CHF</p><p>Betrag<br>1’081.00</p>`),
  { iban: 'CH4431999123000889012', ref: '210000000003139471430009017', amount: 1081, name: 'Elektro Blitz AG', no: '2024-0815', date: '2024-03-05' }],
  ['IBAN mit Creditor Reference, Betrag mit Apostroph', page(`
    <h1>Papeterie Roth</h1><p>Rechnung: R-77/2024 vom 15.11.2024</p>
    <table><tr><td>Papier A4, 20 Pakete</td><td>12'000.00</td></tr><tr><td>Lieferung</td><td>345.60</td></tr>
    <tr><td><b>Total CHF</b></td><td><b>12'345.60</b></td></tr></table>
    <p>Zahlbar innert 30 Tagen auf IBAN<br>CH93 0076 2011 6238 5295 7<br>Papeterie Roth AG<br>Referenz RF18 5390 0754 7034</p>`),
  { iban: 'CH9300762011623852957', ref: 'RF18539007547034', amount: 12345.6, name: 'Papeterie Roth AG', no: 'R-77/2024', date: '2024-11-15' }],
  ['Gesamtbetrag mit Komma, IBAN ohne Leerzeichen', page(`
    <h1>Garage Alpenblick</h1><p>Rechnungsnummer #G-2025-3 &nbsp; Chur, 01.02.2025</p>
    <p>Service und Reifenwechsel</p><p>Gesamtbetrag inkl. MWST: 2 114,75</p>
    <p>Bankverbindung:<br>CH5604835012345678009<br>Garage Alpenblick GmbH</p>`),
  { iban: 'CH5604835012345678009', amount: 2114.75, name: 'Garage Alpenblick GmbH', no: 'G-2025-3', date: '2025-02-01' }],
  ['Gescanntes PDF ohne Text', page(SCAN), {}],
];

test('parseBill recognises in Chromium-printed invoices what each holds; a scan gives nothing', async (t) => {
  const { host, browser, tab } = await startApp();
  t.after(async () => { await browser.close(); await host.stop(); });
  const printer = await browser.ctx.newPage();
  for (const [name, html, want] of CASES) {
    await printer.setContent(html, { waitUntil: 'load' });
    const pdf = await printer.pdf({ format: 'A4' });
    const got = await tab.page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const text = await pdfText(new Blob([bytes], { type: 'application/pdf' }));
      const parsed = parseBill(text);
      return { text, parsed, shown: recognised(parsed) };
    }, pdf.toString('base64'));
    assert.deepEqual(got.parsed, want, `${name}\n${got.text}`);
    if (!Object.keys(want).length) {
      assert.equal(got.text.trim(), '', 'no text layer');
      assert.equal(got.shown, 'nichts erkannt');
    }
  }
  assert.deepEqual(tab.problems, []);
});
