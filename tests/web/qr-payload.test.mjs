// Payment references and the QR-bill payload on the real scripts: the tables of the edge cases,
// the refusals of data the guidelines reject, and oracles written elsewhere: python3-stdnum for
// IBAN, QR reference and creditor reference check digits, the npm package swissqrbill for IBANs,
// references and the payload, and ZXingReader reading a qrSvg of the payload back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { isIBANValid, isQRIBAN, isQRReferenceValid, isSCORReferenceValid } from 'swissqrbill/utils';
// The payload builder of swissqrbill is not among its exported entry points; it is read from its file.
import { generateQRData } from '../../node_modules/swissqrbill/lib/esm/shared/qr-code.js';
import { loadScripts, scriptsUpTo } from './harness.mjs';
import { seeded } from '../support/qr-cases.mjs';
import { encodePng } from '../support/png.mjs';
import { zxingRead } from '../support/decoders.mjs';

const QR_IBAN = 'CH4431999123000889012';
const IBAN = 'CH9300762011623852957';

/** A company "Muster Handwerk GmbH" in Zürich with the given IBAN. */
function company(iban = QR_IBAN) {
  const ctx = loadScripts(scriptsUpTo('js/qr.js'));
  ctx.run('S = blank()');
  Object.assign(ctx.run('S.settings'), { name: 'Muster Handwerk GmbH', street: 'Bahnhofstrasse 1', zip: '8001', city: 'Zürich', iban });
  return ctx;
}
const DEBTOR = { name: 'Pia Meier', street: 'Rue du Lac 7', zip: '1003', city: 'Lausanne', country: 'CH' };
const lines = (p) => p.split('\r\n');

test('references: QR reference with a QR-IBAN, creditor reference with another IBAN, none without', () => {
  const cases = [
    ['RE-2024-007', QR_IBAN, 'QRR', '000000000000000000020240074', '00 00000 00000 00000 00202 40074'],
    ['RE-2024-007', IBAN, 'SCOR', 'RF632024007', 'RF63 2024 007'],
    ['RE-2024-007', 'ch93 0076 2011 6238 5295 7', 'SCOR', 'RF632024007', 'RF63 2024 007'],
    ['RE-2024-007', '', 'NON', '', ''],
    ['RE-2024-1000', QR_IBAN, 'QRR', '000000000000000000202410002', '00 00000 00000 00000 02024 10002'],
    // More than 20 digits: only the last 20 count.
    ['RE-9876-54321098765432109876', QR_IBAN, 'QRR', '000000543210987654321098762', '00 00005 43210 98765 43210 98762'],
    ['RE-9876-54321098765432109876', IBAN, 'SCOR', 'RF9554321098765432109876', 'RF95 5432 1098 7654 3210 9876'],
  ];
  for (const [no, iban, type, ref, printed] of cases) {
    const ctx = company(iban);
    const r = ctx.run('qrRef')({ no });
    assert.deepEqual([r.type, r.ref, ctx.run('fmtRef')(r.type, r.ref)], [type, ref, printed], `${no} with ${iban || 'no IBAN'}`);
    if (type === 'QRR') assert.ok(isQRReferenceValid(r.ref));
    if (type === 'SCOR') assert.ok(isSCORReferenceValid(r.ref));
  }
});

test('check digits and IBAN helpers: the worked examples', () => {
  const ctx = company();
  assert.equal(ctx.run('mod10("21000000000313947143000901")'), '7');
  assert.equal(ctx.run('rfRef("539007547034")'), 'RF18539007547034');
  assert.equal(ctx.run('rfRef("2024007")'), 'RF632024007');
  assert.equal(ctx.run('fmtIban("ch93 0076 2011 6238 5295 7")'), 'CH93 0076 2011 6238 5295 7');
  assert.equal(ctx.run('cleanIban(" ch93\\t0076 2011\\n6238 5295 7 ")'), 'CH9300762011623852957');
  assert.equal(ctx.run('cleanIban(undefined)'), '');
  assert.equal(ctx.run('fmtRef("QRR", "123")'), '123', 'a QR reference of another length stays as it is');
  const qr = [
    ['CH44 3000 0123 0008 8901 2', true],
    ['CH44 3199 9123 0008 8901 2', true],
    ['LI21 3000 0000 0232 4013 A', true],
    ['ch44 3100 0123 0008 8901 2', true],
    ['CH44 2999 9123 0008 8901 2', false],
    ['CH44 3200 0123 0008 8901 2', false],
    ['DE89 3000 0000 0532 0130 00', false],
    ['CH44 3A00 0123 0008 8901 2', false],
    ['CH44', false],
    ['', false],
  ];
  for (const [iban, want] of qr) assert.equal(ctx.run('isQrIban')(iban), want, iban);
});

/** python3-stdnum's verdicts on values it generates from a seed. */
function stdnumCases() {
  const script = `
import json, random
from stdnum import iban, iso11649
from stdnum.ch import esr
rnd = random.Random(2024)
digits = lambda n: ''.join(rnd.choice('0123456789') for _ in range(n))
ibans = []
for i in range(3000):
    country, gen = rnd.choice([('CH', lambda: digits(17)), ('LI', lambda: digits(5) + ''.join(rnd.choice('0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ') for _ in range(12))), ('DE', lambda: digits(18))])
    bban = gen()
    if i % 4 == 3:
        bban = ('3' + str(rnd.randint(0, 1)) + digits(3) + bban[5:])
    number = country + iban.calc_check_digits(country + '00' + bban) + bban
    if i % 3 == 0:
        k = rnd.randrange(4, len(number))
        number = number[:k] + str((int(number[k], 36) + rnd.randint(1, 8)) % 10) + number[k + 1:]
    ibans.append([number, iban.is_valid(number)])
refs = [digits(26) for _ in range(3000)]
esrs = [[r, esr.calc_check_digit(r)] for r in refs]
alnum = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'
parts = [''.join(rnd.choice(alnum) for _ in range(rnd.randint(1, 21))) for _ in range(3000)]
print(json.dumps({'ibans': ibans, 'esrs': esrs, 'parts': parts}))
`;
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script], { encoding: 'utf8', maxBuffer: 16 << 20 }));
}

/** python3-stdnum's validity of QR and creditor references. */
function stdnumValid(qrr, scor) {
  const script = `
import json, sys
from stdnum import iso11649
from stdnum.ch import esr
data = json.load(sys.stdin)
print(json.dumps([[esr.is_valid(r) for r in data['qrr']], [iso11649.is_valid(r) for r in data['scor']]]))
`;
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script], { input: JSON.stringify({ qrr, scor }), encoding: 'utf8', maxBuffer: 16 << 20 }));
}

test('python3-stdnum and swissqrbill agree with every check digit over thousands of values', () => {
  const ctx = company();
  const { ibans, esrs, parts } = stdnumCases();
  assert.ok(ibans.filter(([, v]) => v).length > 1500 && ibans.filter(([, v]) => !v).length > 500);
  const wrong = [];
  for (const [iban, valid] of ibans) {
    if (ctx.run('ibanValid')(iban) !== valid) wrong.push(`ibanValid ${iban}`);
    if (valid && isIBANValid(iban) !== valid) wrong.push(`swissqrbill disagrees on ${iban}`);
    if (valid && /^(CH|LI)/.test(iban) && ctx.run('isQrIban')(iban) !== isQRIBAN(iban)) wrong.push(`isQrIban ${iban}`);
  }
  for (const [ref, check] of esrs) if (ctx.run('mod10')(ref) !== check) wrong.push(`mod10 ${ref}`);
  const rf = parts.map((p) => ctx.run('rfRef')(p));
  const qrr = esrs.map(([ref]) => ctx.run('qrRef')({ no: 'RE-' + ref.slice(6) }).ref);
  const [qrrOk, rfOk] = stdnumValid(qrr, rf);
  qrr.forEach((r, i) => { if (!qrrOk[i] || !isQRReferenceValid(r)) wrong.push(`QR reference ${r}`); });
  rf.forEach((r, i) => { if (!rfOk[i] || !isSCORReferenceValid(r)) wrong.push(`creditor reference ${r}`); });
  assert.deepEqual(wrong.slice(0, 10), []);
});

test('the payload: 31 lines, 30 CR LF, amount and debtor as the table says', () => {
  const ctx = company();
  const payload = ctx.run('qrPayload');
  const ref = ctx.run('qrRef')({ no: 'RE-2024-007' });
  const p = payload(1081, DEBTOR, ref, 'Rechnung RE-2024-007');
  assert.equal(p.split('\r\n').length, 31);
  assert.equal(p.match(/\r\n/g).length, 30);
  assert.equal(p.replace(/\r\n/g, '').includes('\n') || p.replace(/\r\n/g, '').includes('\r'), false);
  assert.ok(!p.endsWith('\r\n'));
  assert.deepEqual(lines(p), ['SPC', '0200', '1', QR_IBAN, 'S', 'Muster Handwerk GmbH', 'Bahnhofstrasse 1', '', '8001', 'Zürich', 'CH',
    '', '', '', '', '', '', '', '1081.00', 'CHF', 'S', 'Pia Meier', 'Rue du Lac 7', '', '1003', 'Lausanne', 'CH',
    'QRR', '000000000000000000020240074', 'Rechnung RE-2024-007', 'EPD']);
  const at = (amount, debtor, n) => lines(payload(amount, debtor, ref, ''))[n - 1];
  const cases = [
    ['amount 0 leaves line 19 empty', () => at(0, DEBTOR, 19), ''],
    ['a missing amount too', () => at(undefined, DEBTOR, 19), ''],
    ['amounts have two decimals, no separators', () => at(1234567.891, DEBTOR, 19), '1234567.89'],
    ['the largest amount', () => at(999999999.99, DEBTOR, 19), '999999999.99'],
    ['an empty debtor name leaves 21 to 27 empty', () => lines(payload(5, { ...DEBTOR, name: '' }, ref, '')).slice(20, 27).join('|'), '||||||'],
    ['no debtor at all', () => lines(payload(5, null, ref, '')).slice(20, 27).join('|'), '||||||'],
    ['a debtor without country is in CH', () => at(5, { ...DEBTOR, country: '' }, 27), 'CH'],
    ['a country in lower case', () => at(5, { ...DEBTOR, country: 'de' }, 27), 'DE'],
  ];
  for (const [name, fn, want] of cases) assert.equal(fn(), want, name);
});

test('text fields: line breaks become blanks, cuts at the limits, characters outside the set replaced', () => {
  const ctx = company();
  const field = (name, n) => {
    ctx.run('S.settings').name = name;
    return lines(ctx.run('qrPayload')(1, null, { type: 'QRR', ref: '000000000000000000020240074' }, 'M'))[n - 1];
  };
  const cases = [
    ['Muster\nHandwerk GmbH', 'Muster Handwerk GmbH'],
    ['Muster\r\nHandwerk', 'Muster  Handwerk'],
    ['A'.repeat(90), 'A'.repeat(70)],
    ['Müller & Söhne Straße 3½ €', 'Müller & Söhne Straße 3½ €'],
    ['Łódź Ștefan Țurcanu', 'Łódź Ștefan Țurcanu'],
    ['Café ☕ Zoë', 'Café . Zoë'],
    ['Nguyễn Ǎrtisan', 'Nguyen Artisan'],
    ['Cafe\u0301 composed', 'Café composed'],
    ['Tab\there\u202fnarrow', 'Tab here narrow'],
    ['東京 😀 AG', '.. . AG'],
    ['\u0000ctrl\u0007', '.ctrl.'],
    ['x'.repeat(69) + 'ä😀', 'x'.repeat(69) + 'ä'],
  ];
  for (const [name, want] of cases) assert.equal(field(name, 6), want, JSON.stringify(name));
  const msg = (m) => lines(ctx.run('qrPayload')(1, null, { type: 'NON', ref: '' }, m))[29];
  assert.equal(msg('m'.repeat(141)), 'm'.repeat(140));
  assert.equal(msg(undefined), '');
});

test('data the guidelines reject gives a message naming what is missing, never a payload', () => {
  const ref = { type: 'SCOR', ref: 'RF632024007' };
  const cases = [
    ['no IBAN', { iban: '' }, 5, DEBTOR, 'Für den QR-Einzahlungsschein fehlt die IBAN der Firma (Einstellungen)'],
    ['IBAN with wrong check digits', { iban: 'CH9400762011623852957' }, 5, DEBTOR,
      'Für den QR-Einzahlungsschein ist die IBAN der Firma ungültig: CH94 0076 2011 6238 5295 7'],
    ['a German IBAN', { iban: 'DE89370400440532013000' }, 5, DEBTOR,
      'Für den QR-Einzahlungsschein ist die IBAN der Firma ungültig: DE89 3704 0044 0532 0130 00'],
    ['no company name', { name: ' ' }, 5, DEBTOR, 'Für den QR-Einzahlungsschein fehlt der Firmenname (Einstellungen)'],
    ['no company postal code', { zip: '' }, 5, DEBTOR, 'Für den QR-Einzahlungsschein fehlt die PLZ/der Ort der Firma (Einstellungen)'],
    ['no company town', { city: '' }, 5, DEBTOR, 'Für den QR-Einzahlungsschein fehlt die PLZ/der Ort der Firma (Einstellungen)'],
    ['a company country that is no code', { country: 'Schweiz' }, 5, DEBTOR,
      'Für den QR-Einzahlungsschein ist das Land der Firma kein ISO-Code wie CH (Einstellungen)'],
    ['no customer postal code', {}, 5, { ...DEBTOR, zip: '' }, 'Für den QR-Einzahlungsschein fehlt die PLZ/der Ort des Kunden'],
    ['no customer town', {}, 5, { ...DEBTOR, city: undefined }, 'Für den QR-Einzahlungsschein fehlt die PLZ/der Ort des Kunden'],
    ['a customer country that is no code', {}, 5, { ...DEBTOR, country: 'Deutschland' },
      'Für den QR-Einzahlungsschein ist das Land des Kunden kein ISO-Code wie CH oder DE'],
    ['an amount beyond the largest', {}, 1000000000, DEBTOR, 'Für den QR-Einzahlungsschein ist der Betrag zu hoch (höchstens 999’999’999.99)'],
    ['a negative amount', {}, -0.01, DEBTOR, 'Für den QR-Einzahlungsschein darf der Betrag nicht negativ sein'],
  ];
  for (const [name, settings, amount, debtor, message] of cases) {
    const ctx = company(IBAN);
    Object.assign(ctx.run('S.settings'), settings);
    assert.throws(() => ctx.run('qrPayload')(amount, debtor, ref, 'M'), { message }, name);
  }
});

/** Company and customer data within the guidelines' limits, drawn from a seed. */
function randomBill(rand, i) {
  const pick = (xs) => xs[Math.floor(rand() * xs.length)];
  const names = ['Müller & Söhne AG', 'Gérard Dépraz', 'Łukasz Wójcik', 'Café Zürich GmbH', 'Anna', 'Ştefan Ţurcanu', 'O\'Brien Ltd.'];
  const streets = ['Bahnhofstrasse 1', 'Rue de la Gare 17', 'Via Cantonale 3a', ''];
  const towns = [['8001', 'Zürich'], ['1003', 'Lausanne'], ['6900', 'Lugano'], ['9490', 'Vaduz'], ['10115', 'Berlin']];
  const [zip, city] = pick(towns);
  const [dzip, dcity] = pick(towns);
  return {
    iban: pick([QR_IBAN, IBAN, 'LI21088100002324013AA']),
    creditor: { name: pick(names) + ' ' + i, street: pick(streets), zip, city, country: pick(['CH', 'LI']) },
    debtor: rand() < 0.8 ? { name: pick(names), street: pick(streets), zip: dzip, city: dcity, country: pick(['CH', 'DE', 'LI']) } : null,
    amount: rand() < 0.2 ? 0 : Math.round(rand() * 1e8) / 100,
    no: `RE-${2020 + Math.floor(rand() * 10)}-${String(Math.floor(rand() * 5000)).padStart(3, '0')}`,
  };
}

test('swissqrbill builds the same payload from the same data and accepts every one', () => {
  const rand = seeded(6301);
  const wrong = [];
  for (let i = 0; i < 300; i++) {
    const b = randomBill(rand, i);
    const ctx = company(b.iban);
    Object.assign(ctx.run('S.settings'), b.creditor);
    const ref = ctx.run('qrRef')({ no: b.no });
    const ours = ctx.run('qrPayload')(b.amount, b.debtor, ref, 'Rechnung ' + b.no);
    const data = {
      currency: 'CHF',
      amount: b.amount || undefined,
      creditor: { account: b.iban, name: b.creditor.name, address: b.creditor.street, zip: b.creditor.zip, city: b.creditor.city, country: b.creditor.country },
      debtor: b.debtor ? { name: b.debtor.name, address: b.debtor.street, zip: b.debtor.zip, city: b.debtor.city, country: b.debtor.country } : undefined,
      reference: ref.type === 'NON' ? undefined : ref.ref,
      message: 'Rechnung ' + b.no,
    };
    const theirs = generateQRData(data);
    if (ours !== theirs.split('\n').join('\r\n')) wrong.push(`${i}: ${JSON.stringify(ours)} != ${JSON.stringify(theirs)}`);
  }
  assert.deepEqual(wrong.slice(0, 3), []);
});

/** The pixels of qrSvg's markup: its unit squares and rectangles, painted in order, with a quiet zone. */
function rasterSvg(svg, scale = 8, quiet = 4) {
  const n = Number(svg.match(/viewBox="0 0 (\d+) \d+"/)[1]);
  const size = (n + 2 * quiet) * scale;
  const pixels = new Uint8Array(size * size).fill(255);
  const paint = (x, y, w, h, grey) => {
    const x0 = Math.round((x + quiet) * scale);
    const y0 = Math.round((y + quiet) * scale);
    const x1 = Math.round((x + w + quiet) * scale);
    const y1 = Math.round((y + h + quiet) * scale);
    for (let py = y0; py < y1; py++) pixels.fill(grey, py * size + x0, py * size + x1);
  };
  for (const m of svg.match(/<path d="([^"]*)"/)[1].matchAll(/M(\d+) (\d+)h1v1h-1z/g)) paint(+m[1], +m[2], 1, 1, 0);
  for (const r of svg.matchAll(/<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)" fill="(#\w+)"\/>/g)) {
    paint(+r[1], +r[2], +r[3], +r[4], r[5] === '#000' ? 0 : 255);
  }
  return { pixels, width: size, height: size };
}

test('ZXingReader reads the qrSvg of a payload back to the exact text', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'quendra-qrbill-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const rand = seeded(6302);
  const payloads = [];
  for (const [iban, debtor, amount, name] of [
    [QR_IBAN, DEBTOR, 1081, 'Muster Handwerk GmbH'],
    [IBAN, null, 0, 'Café ☕ Zoë\nHandwerk'],
    [IBAN, { ...DEBTOR, name: 'Łukasz Wójcik-Ştefănescu', country: 'de' }, 999999999.99, 'A'.repeat(90)],
  ]) {
    const ctx = company(iban);
    ctx.run('S.settings').name = name;
    payloads.push(ctx.run('qrPayload')(amount, debtor, ctx.run('qrRef')({ no: 'RE-2024-007' }), 'Rechnung RE-2024-007'));
  }
  for (let i = 0; i < 5; i++) {
    const b = randomBill(rand, i);
    const ctx = company(b.iban);
    Object.assign(ctx.run('S.settings'), b.creditor);
    payloads.push(ctx.run('qrPayload')(b.amount, b.debtor, ctx.run('qrRef')({ no: b.no }), 'Rechnung ' + b.no));
  }
  const { qrSvg } = company();
  const files = payloads.map((p, i) => {
    const img = rasterSvg(qrSvg(p, true));
    const file = join(dir, `${i}.png`);
    writeFileSync(file, encodePng(img.pixels, img.width, img.height));
    return file;
  });
  const read = await zxingRead(files);
  files.forEach((f, i) => assert.equal(read.get(f)?.toString('utf8'), payloads[i], `payload ${i}`));
});
