// The pain.001.001.09 payment file on the real scripts: every file validated by xmllint against the
// Swiss Payment Standards schema, against it with its character-set pattern restored, and against
// the ISO base schema; amounts read back by python3 as decimals. The checks and their messages in
// order, the reference classification, the end-to-end id and the characters of names and texts.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, plain, shellScripts } from './harness.mjs';
import { painErrors, painFigures, schemas } from '../support/pain.mjs';

const QR_IBAN = 'CH4431999123000889012';
const IBAN = 'CH9300762011623852957';
const QRR = '210000000003139471430009017';
const xsd = schemas();
after(() => xsd.remove());

/**
 * A company in Zürich paying from an ordinary IBAN, today 2024-06-30, with suppliers made as the
 * contact dialog makes them; invoices are recorded and approved with the app's own functions.
 */
function company() {
  const ctx = loadScripts(shellScripts(), { addEventListener() {}, scrollTo() {} });
  ctx.run('S = blank(); S.ui.year = 2024; today = () => "2024-06-30"');
  Object.assign(ctx.run('S.settings'), { name: 'Muster Handwerk GmbH', street: 'Bahnhofstrasse 1', zip: '8001', city: 'Zürich', iban: IBAN });
  ctx.supplier = (fields) => {
    ctx.f = fields;
    return ctx.run('(() => { const c = { id: uid(), no: nextContactNo(), t: "L", country: "CH", ...f }; S.contacts.push(c); return c; })()');
  };
  /** Records and approves an invoice; `f` overrides the defaults. */
  ctx.bill = (cid, f = {}) => {
    ctx.f = { cid, no: '', date: '2024-06-01', due: '2024-06-30', a: 100, acc: '6500', v: '', kst: '', iban: IBAN, ref: '', text: '', ...f };
    return ctx.run('(() => { const b = recordBill(f); approveBill(b, "Anna Budget"); return b; })()');
  };
  ctx.pain = () => ctx.run('painXml(S.bills.filter((b) => b.status === "freigegeben"))');
  return ctx;
}

/** Asserts that every schema accepts the file, and returns python's reading of it. */
function valid(xml) {
  assert.deepEqual(painErrors(xml, xsd), []);
  const f = painFigures(xml);
  assert.equal(f.grpSum, f.instdSum, 'group control sum = sum of the instructed amounts');
  assert.equal(f.pmtSum, f.instdSum, 'payment group control sum = sum of the instructed amounts');
  assert.equal(Number(f.grpN), f.txs.length);
  assert.equal(Number(f.pmtN), f.txs.length);
  return f;
}

test('QR, creditor and unstructured references; debtor agent from the IBAN, or the BIC when set', () => {
  const ctx = company();
  const a = ctx.supplier({ name: 'Elektro Blitz AG', street: 'Werkstrasse 3', zip: '3000', city: 'Bern', iban: QR_IBAN });
  const b = ctx.supplier({ name: 'Papeterie Roth', street: 'Gasse 9', zip: '4000', city: 'Basel' });
  ctx.bill(a.id, { no: 'R-1', a: 100.1, iban: '', ref: '21 00000 00003 13947 14300 09017' });
  ctx.bill(b.id, { no: 'R-2', a: 200.2, ref: 'rf18 5390 0754 7034' });
  ctx.bill(b.id, { no: 'R-3', a: 0.05, ref: '12345678901234567890123456', text: 'Büromaterial Juni' });
  const out = ctx.pain();
  assert.deepEqual(plain([out.sum, out.n]), [300.35, 3]);
  const f = valid(out.xml);
  assert.deepEqual([f.grpSum, f.pmtSum], ['300.35', '300.35']);
  assert.deepEqual(f.txs.map((t) => [t.e2e, t.amt, t.iban, t.prtry, t.cd, t.ref, t.ustrd]), [
    ['R-1', '100.10', QR_IBAN, 'QRR', null, QRR, null],
    ['R-2', '200.20', IBAN, null, 'SCOR', 'rf18539007547034', null],
    ['R-3', '0.05', IBAN, null, null, null, 'R-3 Büromaterial Juni'],
  ]);
  assert.match(out.xml, /^<\?xml version="1.0" encoding="UTF-8"\?>\n<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pain\.001\.001\.09">[^\n]*<\/Document>$/);
  assert.match(out.xml, /<DbtrAgt><FinInstnId><ClrSysMmbId><ClrSysId><Cd>CHBCC<\/Cd><\/ClrSysId><MmbId>00762<\/MmbId><\/ClrSysMmbId><\/FinInstnId><\/DbtrAgt>/);
  assert.match(out.xml, /<ReqdExctnDt><Dt>2024-06-30<\/Dt><\/ReqdExctnDt>/);
  assert.match(out.xml, /<MsgId>(QUENDRA-\d+)<\/MsgId><CreDtTm>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d<\/CreDtTm>.*<PmtInfId>\1-1<\/PmtInfId><PmtMtd>TRF<\/PmtMtd>/);

  ctx.run('S.settings.bic = "ubswchzh80a"');
  const withBic = ctx.pain().xml;
  valid(withBic);
  assert.match(withBic, /<DbtrAgt><FinInstnId><BICFI>UBSWCHZH80A<\/BICFI><\/FinInstnId><\/DbtrAgt>/);
});

test('names and texts: cut to 70 before escaping, hostile characters escaped, the rest in the standards\' characters', () => {
  const ctx = company();
  ctx.run('S.settings.name = "Zoë & Söhne <Holz> \\"Bau\\" \'AG\' " + "x".repeat(60)');
  const cases = [
    // name, street, zip, town → Nm, StrtNm, PstCd, TwnNm
    ['A'.repeat(68) + '&B' + 'C'.repeat(10), 'Hauptstrasse 1', '8000', 'Zürich', 'A'.repeat(68) + '&B', 'Hauptstrasse 1', '8000', 'Zürich'],
    ['Çelik Ørsted Łódź Ștefan Œuvre €', 'Rue de l\'Église 4', 'F-75001', 'Saint-Étienne-du-Rouvray-lès-Longues-Vallées',
      'Çelik Ørsted Łódź Ștefan Œuvre €', 'Rue de l\'Église 4', 'F-75001', 'Saint-Étienne-du-Rouvray-lès-Longue'],
    ['<script>alert("x")</script> & \'Co\'', '', '', 'Genève', '<script>alert("x")</script> & \'Co\'', null, null, 'Genève'],
    ['ООО «Москва» Щит', 'ул. Тверская 7', '125009', 'Москва', 'OOO «Moskva» Shchit', 'ul. Tverskaia 7', '125009', 'Moskva'],
    ['Αθήνα Ξενία ΑΕ', 'Οδός 1', '', 'Αθήνα', 'Athina Xenia AE', 'Odos 1', null, 'Athina'],
    ['北京贸易 😀 Ltd\u00ad.', 'Zeile 1\nZeile 2', '10\u200b0000', 'Beijing', '.... . Ltd.', 'Zeile 1 Zeile 2', '100000', 'Beijing'],
    ['„Gänsefüsschen“ – ‚Müller‘ ﬁrma ™', '  ', '\t', 'Chur', '"Gänsefüsschen" - \'Müller\' firma TM', null, null, 'Chur'],
  ];
  for (const [name, street, zip, city] of cases) ctx.bill(ctx.supplier({ name, street, zip, city }).id, { text: name });
  const out = ctx.pain();
  const f = valid(out.xml);
  assert.deepEqual(f.txs.map((t) => [t.nm, t.strt, t.pstCd, t.twn, t.ctry]), cases.map((c) => [...c.slice(4), 'CH']));
  assert.match(out.xml, /<InitgPty><Nm>Zoë &amp; Söhne &lt;Holz&gt; &quot;Bau&quot; &#39;AG&#39; x{40}<\/Nm>/);
  assert.match(out.xml, /<Nm>A{68}&amp;B<\/Nm>/, 'the escaped ampersand makes the element longer than 70');
  assert.doesNotMatch(out.xml, /<(\w+)><\/\1>/, 'no empty element');
  assert.doesNotMatch(out.xml, /<script>/);
  assert.equal(f.txs[5].ustrd, 'KR-2024-006 .... . Ltd.');
});

test('1 invoice and 500 invoices: counts, and control sums equal to the instructed amounts to the cent', () => {
  for (const n of [1, 500]) {
    const ctx = company();
    const suppliers = [0, 1, 2].map((i) => ctx.supplier({ name: 'Lieferant ' + i, zip: '800' + i, city: 'Zürich', iban: i ? IBAN : QR_IBAN }));
    ctx.n = n;
    ctx.ids = suppliers.map((s) => s.id);
    ctx.QRR = QRR;
    // Amounts that add up wrong in binary floating point: 0.1, 0.2, 0.07 …, and a few large ones.
    ctx.run(`for (let i = 0; i < n; i++) {
      const q = i % 3 === 0;
      const b = recordBill({ cid: ids[i % 3], no: '', date: '2024-06-01', due: '2024-06-30', a: [0.1, 0.2, 0.07, 1234567.89, 19.99, 0.01][i % 6],
        acc: '6500', v: 'V81', kst: '', iban: q ? '' : ${JSON.stringify(IBAN)}, ref: q ? QRR : (i % 3 === 1 ? 'RF18539007547034' : ''), text: 'Pos ' + i });
      approveBill(b, 'A');
    }`);
    const out = ctx.pain();
    const f = valid(out.xml);
    assert.equal(f.txs.length, n);
    const cents = f.txs.reduce((s, t) => s + BigInt(t.amt.replace('.', '')), 0n);
    assert.equal(f.grpSum, (cents / 100n) + '.' + String(cents % 100n).padStart(2, '0'));
    assert.equal(out.sum, Number(f.grpSum));
    assert.deepEqual(f.txs.slice(0, 3).map((t) => t.e2e), ['KR-2024-001', 'KR-2024-002', 'KR-2024-003'].slice(0, n));
  }
});

test('the checks in their order; each refusal creates no file and stamps nothing', () => {
  const ctx = company();
  const c = ctx.supplier({ name: 'Ohne Konto AG', zip: '3000', city: 'Bern' });
  const d = ctx.supplier({ name: 'Dorf Garage', zip: '6000', city: 'Luzern', iban: IBAN });
  const steps = [
    ['Keine freigegebenen Rechnungen', () => {}],
    ['Eigene IBAN in den Einstellungen fehlt', () => {
      ctx.bill(c.id, { iban: '' });
      ctx.bill(c.id, { iban: '' });
      ctx.bill(d.id, { iban: '' });
      ctx.run('S.settings.iban = ""');
    }],
    ['IBAN fehlt bei: Ohne Konto AG', () => ctx.run('S.settings.iban = "CH94 0076 2011 6238 5295 7"')],
    // The supplier's IBAN entered after the invoice was recorded is used.
    ['Eigene IBAN in den Einstellungen ist ungültig: CH94 0076 2011 6238 5295 7', () => ctx.run(`S.contacts[0].iban = ${JSON.stringify(IBAN)}`)],
    ['Eigene IBAN ist eine QR-IBAN: Zahlungen werden vom Konto mit der gewöhnlichen IBAN belastet – diese in den Einstellungen erfassen',
      () => ctx.run(`S.settings.iban = ${JSON.stringify(QR_IBAN)}`)],
    ['Für ein Konto ausserhalb der Schweiz die BIC der Bank in den Einstellungen erfassen', () => ctx.run('S.settings.iban = "DE89370400440532013000"')],
    ['BIC in den Einstellungen ist ungültig: COBADEF', () => ctx.run('S.settings.bic = "COBA DEF"')],
    ['Firmenname in den Einstellungen fehlt', () => ctx.run('S.settings.bic = "COBADEFFXXX"; S.settings.name = " \\n "')],
    ['IBAN ungültig bei: Dorf Garage', () => ctx.run('S.settings.name = "Muster GmbH"; S.bills[2].iban = "CH93 0076 2011 6238 5295 8"')],
    ['Ort des Lieferanten fehlt bei: Ohne Konto AG, Dorf Garage',
      () => ctx.run(`S.bills[2].iban = ${JSON.stringify(IBAN)}; S.contacts[0].city = ""; S.contacts[1].city = "  "`)],
    ['Land des Lieferanten ist kein ISO-Code wie CH bei: Dorf Garage',
      () => ctx.run('S.contacts[0].city = "Bern"; S.contacts[1].city = "Luzern"; S.contacts[1].country = "Schweiz"')],
    ['Betrag ist nicht positiv (Gutschrift) bei: Ohne Konto AG', () => ctx.run('S.contacts[1].country = "ch"; S.bills[1].a = -50')],
    ['Zahlungsreferenz ungültig bei: Dorf Garage', () => ctx.run(`S.bills[1].a = 50; S.bills[2].ref = ${JSON.stringify(QRR)}`)],
    ['', () => ctx.run('S.bills[2].ref = ""')],
  ];
  const logs = () => ctx.run('S.log.length');
  for (const [message, change] of steps) {
    change();
    const before = logs();
    if (!message) break;
    assert.throws(() => ctx.pain(), { message });
    assert.equal(logs(), before, message);
    assert.ok(ctx.run('S.bills.every((b) => !b.painAt)'), message);
  }
  const out = ctx.pain();
  const f = valid(out.xml);
  assert.match(out.xml, /<BICFI>COBADEFFXXX<\/BICFI>/);
  assert.deepEqual(f.txs.map((t) => [t.amt, t.ctry]), [['100.00', 'CH'], ['50.00', 'CH'], ['100.00', 'CH']]);
  assert.deepEqual(plain(ctx.run('S.bills.map((b) => b.painAt)')), ['2024-06-30', '2024-06-30', '2024-06-30']);
  assert.deepEqual(plain([ctx.run('S.log[0].a'), ctx.run('S.log[0].d')]), ['Zahlungsdatei erstellt', '3 Zahlungen, CHF 250.00']);
});

test('reference classification, its faults, and the end-to-end id', () => {
  const ctx = company();
  const ref = (r) => plain(ctx.run('payRef')(r));
  const refs = [
    ['21 00000 00003 13947 14300 09017', { type: 'QRR', ref: QRR }],
    ['\t210000000003139471430009017\n', { type: 'QRR', ref: QRR }],
    ['rf18 5390 0754 7034', { type: 'SCOR', ref: 'rf18539007547034' }],
    ['RF18539007547034', { type: 'SCOR', ref: 'RF18539007547034' }],
    ['RF00' + 'A'.repeat(21), { type: 'SCOR', ref: 'RF00' + 'A'.repeat(21) }],
    ['RF00' + 'A'.repeat(22), { type: '', ref: '' }],
    ['RF1', { type: '', ref: '' }],
    ['12345678901234567890123456', { type: '', ref: '' }],
    ['2100000000031394714300090170', { type: '', ref: '' }],
    ['Rechnung 4711', { type: '', ref: '' }],
    ['', { type: '', ref: '' }],
  ];
  for (const [entered, want] of refs) assert.deepEqual(ref(entered), want, JSON.stringify(entered));

  const fault = (iban, r) => ctx.run('payFault')(iban, r);
  const faults = [
    [QR_IBAN, QRR, ''],
    [IBAN, 'RF18539007547034', ''],
    [IBAN, 'Rechnung 4711', ''],
    ['', '', ''],
    ['CH93 0076 2011 6238 5295 8', '', 'IBAN ungültig: CH93 0076 2011 6238 5295 8'],
    [QR_IBAN, '210000000003139471430009018', 'QR-Referenz ungültig (Prüfziffer)'],
    [IBAN, 'RF19539007547034', 'RF-Referenz ungültig (Prüfziffer)'],
    [QR_IBAN, 'RF18539007547034', 'Zu einer QR-IBAN gehört eine QR-Referenz (27 Ziffern)'],
    [QR_IBAN, '', 'Zu einer QR-IBAN gehört eine QR-Referenz (27 Ziffern)'],
    [IBAN, QRR, 'Eine QR-Referenz gilt nur zusammen mit einer QR-IBAN'],
  ];
  for (const [iban, r, want] of faults) assert.equal(fault(iban, r), want, `${iban} ${r}`);

  const e2e = ctx.run('endToEndId');
  const ids = [
    ['2024/17 A', '202417A'],
    ['KR-2024-001', 'KR-2024-001'],
    ['#/ ()', 'NOTPROVIDED'],
    ['', 'NOTPROVIDED'],
    ['Nr. Ä-ß_1', 'Nr-1'],
    ['x'.repeat(40), 'x'.repeat(35)],
    // Cut to 70 first: what lies beyond character 70 never counts.
    ['/'.repeat(70) + 'ABC', 'NOTPROVIDED'],
  ];
  for (const [no, want] of ids) assert.equal(e2e(no), want, no);
});
