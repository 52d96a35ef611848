// Creditor invoices on the real scripts: recording with its refusals in order, booking with input
// tax, approval, payment and reversal; the QR-bill text pasted into the dialog (a payload made by
// qrPayload read back); the page with its tabs, pills, buttons, badge, search hits and inbox card;
// the payment-file action that asks before paying an invoice twice; the PDF seam with stand-ins.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, plain, shellScripts, shellElements } from './harness.mjs';

const HOSTILE = '<img src=x onerror="alert(1)">';
const QR_IBAN = 'CH4431999123000889012';
const IBAN = 'CH9300762011623852957';
const QRR = '210000000003139471430009017';

/** Signed in as owner in business year 2024, today 2024-06-30, with three suppliers and a customer. */
function company() {
  const ctx = loadScripts(shellScripts(), { addEventListener() {}, scrollTo() {} });
  ctx.run('S = blank(); S.ui.year = 2024; today = () => "2024-06-30"');
  Object.assign(ctx.run('S.settings'), { name: 'Muster Handwerk GmbH', zip: '8001', city: 'Zürich', iban: IBAN, user: 'Inhaberin Iris' });
  ctx.user = { id: 'u1', name: 'Test', login: 'test', role: 'owner', active: true };
  ctx.run('Auth.user = user');
  ctx.hostile = HOSTILE;
  ctx.run(`S.contacts.push(
    { id: 's1', no: nextContactNo(), name: 'Elektro Blitz AG', t: 'L', zip: '3000', city: 'Bern', iban: ${JSON.stringify(QR_IBAN)}, terms: 10 },
    { id: 's2', no: nextContactNo(), name: hostile, t: 'B', zip: '4000', city: 'Basel', terms: 30 },
    { id: 's3', no: nextContactNo(), name: 'Papeterie Roth', t: 'L', zip: '6000', city: 'Luzern', iban: ${JSON.stringify(IBAN)} },
    { id: 'k1', no: nextContactNo(), name: 'Kunde Kurz', t: 'K', zip: '7000', city: 'Chur' })`);
  shellElements(ctx);
  ctx.input = (f) => ({ cid: 's3', no: '', date: '2024-06-01', due: '2024-07-01', a: 108.1, acc: '6500', v: 'V81', kst: '', iban: '',
    ref: '', text: 'Papier', ...f });
  ctx.record = (f) => ctx.run('recordBill')(ctx.input(f));
  ctx.bal = (no) => ctx.run(`balances('', '')[${JSON.stringify(no)}] || 0`);
  ctx.lastLog = () => plain([ctx.run('S.log[0].a'), ctx.run('S.log[0].d')]);
  return ctx;
}

test('recording: refusals in order leave no trace; booking splits the input tax; numbers and IBAN fallback', () => {
  const ctx = company();
  const refusals = [
    [{ cid: '', a: 0 }, 'Lieferant wählen'],
    [{ a: 0 }, 'Betrag fehlt'],
    [{ a: 0.004 }, 'Betrag fehlt'],
    [{ iban: 'CH93 0076 2011 6238 5295 8' }, 'IBAN ungültig: CH93 0076 2011 6238 5295 8'],
    [{ cid: 's1', ref: 'RF18539007547034' }, 'Zu einer QR-IBAN gehört eine QR-Referenz (27 Ziffern)'],
    [{ ref: QRR }, 'Eine QR-Referenz gilt nur zusammen mit einer QR-IBAN'],
    [{ iban: QR_IBAN, ref: '210000000003139471430009018' }, 'QR-Referenz ungültig (Prüfziffer)'],
    [{ ref: 'RF19 5390 0754 7034' }, 'RF-Referenz ungültig (Prüfziffer)'],
    [{ date: '' }, 'Datum fehlt'],
    [{ acc: '9999' }, 'Unbekanntes Konto: 9999'],
  ];
  for (const [f, message] of refusals) assert.throws(() => ctx.record(f), { message }, message);
  ctx.run('S.settings.lockDate = "2024-03-31"');
  assert.throws(() => ctx.record({ date: '2024-03-31' }), { message: 'Periode bis 31.03.2024 ist festgeschrieben' });
  assert.deepEqual(plain(ctx.run('[S.bills.length, S.entries.length, S.seq.KR]')), [0, 0, 0], 'no invoice, entry or number used');

  // V81: 100.00 expense, 8.10 input tax on 1170, 108.10 owed to the supplier.
  const b = ctx.record({ kst: 'P1', text: 'Papier A4' });
  assert.deepEqual(plain([b.no, b.status, b.iban, b.a]), ['KR-2024-001', 'erfasst', IBAN, 108.1], 'the supplier\'s IBAN when none is entered');
  const e = plain(ctx.run('S.entries[0]'));
  assert.deepEqual([e.date, e.text, e.ref, e.src, e.srcId, e.id], ['2024-06-01', 'Kreditor KR-2024-001 Papeterie Roth', 'KR-2024-001', 'KR', b.id, b.eid]);
  assert.deepEqual(e.lines.map((l) => [l.s, l.h, l.a, l.kst ?? null]), [['6500', '2000', 108.1, 'P1'], ['1170', '6500', 8.1, null]]);
  assert.deepEqual([ctx.bal('6500'), ctx.bal('1170'), ctx.bal('2000')], [100, 8.1, -108.1]);
  assert.deepEqual(ctx.lastLog(), ['Kreditor erfasst', 'KR-2024-001 108.10']);

  // I81 moves the tax to 1171; an entered number stays as it is, also twice; an entered IBAN keeps its blanks.
  ctx.record({ no: 'R 77', v: 'I81', acc: '1520', a: 1081, iban: ' ch93 0076 2011 6238 5295 7 ' });
  ctx.record({ no: 'R 77', v: '', a: 50 });
  ctx.record({ cid: 's1', iban: '', ref: '21 00000 00003 13947 14300 09017', v: 'V26', a: 102.6 });
  assert.deepEqual(plain(ctx.run('S.bills.map((b) => [b.no, b.iban, b.ref])')), [
    ['KR-2024-001', IBAN, ''], ['R 77', 'ch93 0076 2011 6238 5295 7', ''], ['R 77', IBAN, ''],
    ['KR-2024-002', QR_IBAN, '21 00000 00003 13947 14300 09017']]);
  assert.deepEqual([ctx.bal('1520'), ctx.bal('1171'), ctx.bal('1170'), ctx.bal('6500'), ctx.bal('2000')], [1000, 81, 10.7, 250, -1341.7]);
});

test('approval, payment and reversal: each only in its state, each booked and logged', () => {
  const ctx = company();
  const [a, b] = [ctx.record({ a: 108.1 }), ctx.record({ a: 200 })];
  const approve = ctx.run('approveBill');
  assert.throws(() => approve(a, ''), { message: 'Name fehlt' });
  approve(a, 'Anna Budget');
  assert.deepEqual(plain([a.status, a.appr, a.apprAt]), ['freigegeben', 'Anna Budget', '2024-06-30']);
  assert.deepEqual(ctx.lastLog(), ['Kreditor freigegeben', 'KR-2024-001 durch Anna Budget']);
  assert.throws(() => approve(a, 'X'), { message: 'Nur erfasste Rechnungen können freigegeben werden' });

  const reverse = ctx.run('reverseBill');
  assert.throws(() => reverse(a), { message: 'Nur erfasste Rechnungen können storniert werden' });
  assert.throws(() => ctx.run('A.stornoBill')({ id: a.id }), { message: 'Nur erfasste Rechnungen können storniert werden' });

  const e = ctx.run('payBill')(a, '2024-07-05');
  assert.deepEqual(plain([a.status, a.paidAt, a.payEid === e.id, e.text, e.ref, e.src, e.srcId]),
    ['bezahlt', '2024-07-05', true, 'Zahlung Kreditor KR-2024-001 Papeterie Roth', 'KR-2024-001', 'ZA', a.id]);
  assert.deepEqual(plain(e.lines.map((l) => [l.s, l.h, l.a])), [['2000', '1020', 108.1]]);
  assert.throws(() => ctx.run('payBill')(a, '2024-07-06'), { message: 'Rechnung KR-2024-001 ist bereits bezahlt' });
  assert.throws(() => ctx.run('payBill')(b, ''), { message: 'Datum fehlt' });
  assert.equal(b.status, 'erfasst');

  reverse(b);
  assert.deepEqual(plain(ctx.run('S.bills.map((x) => x.no)')), ['KR-2024-001']);
  const last = plain(ctx.run('S.entries.at(-1)'));
  assert.deepEqual([last.text, last.src, last.lines[0].s, last.lines[0].h, last.lines[0].a], ['Storno #2: Kreditor KR-2024-002 Papeterie Roth', 'ST', '2000', '6500', 200]);
  assert.deepEqual(ctx.lastLog(), ['Kreditor storniert', 'KR-2024-002']);
  assert.deepEqual([ctx.bal('2000'), ctx.bal('6500'), ctx.bal('1020')], [0, 100, -108.1]);
});

/** The recording dialog's fields as fake elements with the values a new dialog shows. */
function dialogFields(ctx) {
  const ids = ['kCid', 'kNo', 'kDate', 'kDue', 'kA', 'kAcc', 'kV', 'kKst', 'kIban', 'kRef', 'kText', 'kQr'];
  const f = Object.fromEntries(ids.map((id) => [id, ctx.el(id)]));
  Object.assign(f.kDate, { value: '2024-06-30' });
  Object.assign(f.kDue, { value: '2024-07-30' });
  Object.assign(f.kAcc, { value: '6500' });
  Object.assign(f.kV, { value: 'V81' });
  return f;
}

test('a pasted QR-bill text made by qrPayload fills IBAN, amount, reference, supplier, message and the due date', () => {
  const ctx = company();
  const payload = (settings, amount, ref, message) => {
    const own = { ...ctx.run('S.settings') };
    Object.assign(ctx.run('S.settings'), settings);
    try {
      return ctx.run('qrPayload')(amount, { name: 'Muster Handwerk GmbH', zip: '8001', city: 'Zürich' }, ref, message);
    } finally {
      Object.assign(ctx.run('S.settings'), own);
    }
  };
  // The supplier's own QR-bill: its settings are the creditor part of the payload.
  const blitz = { name: 'ELEKTRO BLITZ AG', street: 'Werkstrasse 3', zip: '3000', city: 'Bern', iban: QR_IBAN };
  const text = payload(blitz, 1081, { type: 'QRR', ref: QRR }, 'Rechnung 2024-117');
  assert.deepEqual(plain(ctx.run('readQrPayload')(text)), { iban: QR_IBAN, name: 'ELEKTRO BLITZ AG', amount: '1081.00', ref: QRR, message: 'Rechnung 2024-117' });
  assert.deepEqual(plain(ctx.run('readQrPayload')(text.replace(/\r\n/g, '\n'))), plain(ctx.run('readQrPayload')(text)), 'LF as well as CR LF');

  const f = dialogFields(ctx);
  ctx.run('pasteQr')(text);
  assert.deepEqual([f.kIban.value, f.kA.value, f.kRef.value, f.kCid.value, f.kText.value, f.kDue.value],
    ['CH44 3199 9123 0008 8901 2', '1081.00', '21 00000 00003 13947 14300 09017', 's1', 'Rechnung 2024-117', '2024-07-10']);
  assert.equal(ctx.document.getElementById('toast').textContent, 'QR-Daten übernommen');
  // Saved as the dialog saves it: the pasted values make a valid invoice.
  ctx.run('saveBill')(null);
  const b = ctx.run('S.bills[0]');
  assert.deepEqual(plain([b.cid, b.iban, b.ref, b.a, b.text]), ['s1', 'CH44 3199 9123 0008 8901 2', '21 00000 00003 13947 14300 09017', 1081, 'Rechnung 2024-117']);

  // No amount, no reference, no message, an unknown supplier: those fields stay as they were.
  const g = dialogFields(ctx);
  Object.assign(g.kA, { value: '12.50' });
  Object.assign(g.kText, { value: 'von Hand' });
  ctx.run('pasteQr')(payload({ name: 'Unbekannt GmbH', iban: IBAN }, 0, { type: 'NON', ref: '' }, ''));
  assert.deepEqual([g.kIban.value, g.kA.value, g.kRef.value, g.kCid.value, g.kText.value, g.kDue.value],
    ['CH93 0076 2011 6238 5295 7', '12.50', '', '', 'von Hand', '2024-07-30']);
  assert.equal(ctx.document.getElementById('toast').textContent, 'QR-Daten übernommen (Lieferant «Unbekannt GmbH» bitte zuerst als Kontakt erfassen)');
  // A customer of the same name is no supplier; text that is no QR-bill changes nothing.
  ctx.run('pasteQr')(payload({ name: 'Kunde Kurz', iban: IBAN }, 5, { type: 'NON', ref: '' }, ''));
  assert.equal(g.kCid.value, '');
  for (const t of ['spc\r\n0200', ' ', 'SPC ', 'Rechnung\nSPC']) {
    g.kIban.value = 'unverändert';
    ctx.run('pasteQr')(t);
    assert.equal(g.kIban.value, 'unverändert', JSON.stringify(t));
  }
});

test('the list: tabs, due-date order, overdue and file pills, approver, buttons by status, escaped names', () => {
  const ctx = company();
  const mk = (f, then) => { const b = ctx.record(f); if (then) then(b); return b; };
  mk({ cid: 's2', due: '2024-07-15', a: 10 });
  mk({ due: '2024-06-01', a: 20 }, (b) => ctx.run('approveBill')(b, 'Anna'));
  mk({ due: '2024-05-01', a: 30 }, (b) => { ctx.run('approveBill')(b, 'Ben'); ctx.run('payBill')(b, '2024-06-02'); });
  mk({ due: '2024-08-01', a: 40 }, (b) => { ctx.run('approveBill')(b, 'Cem'); b.painAt = '2024-06-20'; });
  const rows = (html) => [...html.matchAll(/<tr><td><b>([^<]*)<\/b><\/td><td>([^<]*)<\/td>.*?<\/tr>/g)].map((m) => m[0]);
  const amounts = (html) => [...html.matchAll(/<td class="r">([\d.’-]+)<\/td>/g)].map((m) => m[1]);
  ctx.run('location.hash = "#kreditoren"');
  let html = ctx.run('kreditorenPage()');
  assert.deepEqual(amounts(html), ['20.00', '10.00', '40.00'], '"offen": everything not paid, by due date');
  assert.match(html, /aria-selected="true" class="on">Offen</);
  assert.match(html, /data-act="newBill" aria-haspopup="dialog">.*Rechnung erfassen<\/button><button class="btn" type="button" data-act="pain">.*Zahlungsdatei \(2\)<\/button>/);
  const r = rows(html);
  assert.match(r[0], /01\.06\.2024<small class="under"><span class="pill red">überfällig<\/span><\/small>/);
  assert.match(r[0], /<span class="pill">freigegeben<\/span><small class="under">Anna, 30\.06\.2024<\/small>/);
  assert.match(r[0], /<td>6500<small class="under">Verwaltungsaufwand<\/small><\/td>/);
  assert.match(r[1], /&lt;img src=x onerror=&quot;alert\(1\)&quot;&gt;/);
  assert.ok(!html.includes(HOSTILE));
  assert.match(r[2], /<small class="under"><span class="pill amb">in Zahlungsdatei 20\.06\.2024<\/span><\/small>/);
  const acts = (row) => [...row.matchAll(/data-act="(\w+)"/g)].map((m) => m[1]);
  assert.deepEqual(r.map(acts), [['belege', 'payBill'], ['belege', 'approve', 'stornoBill'], ['belege', 'payBill']]);
  assert.match(html, /Ablauf: erfassen \(wird sofort als Aufwand gebucht\) → von Budgetverantwortlichen freigeben → Zahlungsdatei pain\.001 für das E-Banking → beim Bankabgleich oder manuell als bezahlt verbuchen\./);

  const cases = [['erfasst', ['10.00']], ['freigegeben', ['20.00', '40.00']], ['bezahlt', ['30.00']], ['alle', ['30.00', '20.00', '10.00', '40.00']]];
  for (const [f, want] of cases) {
    ctx.run(`sub.filtKR = ${JSON.stringify(f)}`);
    html = ctx.run('kreditorenPage()');
    assert.deepEqual(amounts(html), want, f);
  }
  assert.doesNotMatch(rows(html)[0], /überfällig|in Zahlungsdatei/, 'a paid invoice is neither overdue nor pending in a file');
  ctx.run('sub.filtKR = undefined; location.hash = "#kreditoren-alle"');
  assert.equal(amounts(ctx.run('kreditorenPage()')).length, 4, 'the address #kreditoren-alle shows all');
  ctx.run('S.bills = []; sub.filtKR = "erfasst"');
  html = ctx.run('kreditorenPage()');
  assert.match(html, /Keine Lieferantenrechnungen mit diesem Status/);
  assert.doesNotMatch(html, /data-act="pain"/);
});

test('badge and search hits; the inbox card with what was recognised', () => {
  const ctx = company();
  const badge = () => ctx.run('COUNT.kreditoren()');
  assert.equal(badge(), 0);
  ctx.record({ text: 'Toner Küche' });
  ctx.run('approveBill')(ctx.record({ cid: 's2' }), 'A');
  assert.equal(badge(), 1, 'recorded, not yet approved');
  ctx.run(`S.inbox = [
    { id: 'i1', fid: 'f1', name: 'rechnung <1>.pdf', parsed: { iban: ${JSON.stringify(QR_IBAN)}, amount: 1081, name: 'Elektro Blitz AG' }, created: '2024-06-29T08:00:00.000Z' },
    { id: 'i2', fid: 'f2', name: 'scan.pdf', parsed: null, created: '2024-06-30T08:00:00.000Z' }]`);
  assert.equal(badge(), 3);
  const html = ctx.run('inboxCard()');
  assert.match(html, /Belegeingang <span class="pill amb">2<\/span>/);
  assert.match(html, /<td>rechnung &lt;1&gt;\.pdf<\/td><td>Elektro Blitz AG · CHF 1’081\.00 · CH44 3199 9123 0008 8901 2<\/td><td>29\.06\.2024<\/td>/);
  assert.match(html, /<td>scan\.pdf<\/td><td>nichts erkannt<\/td><td>30\.06\.2024<\/td>/);
  assert.deepEqual([...html.matchAll(/data-act="(\w+)" data-(id|inbox)="(\w+)"/g)].map((m) => m.slice(1).join(' ')),
    ['viewFile id f1', 'newBill inbox i1', 'dropInbox id i1', 'viewFile id f2', 'newBill inbox i2', 'dropInbox id i2']);

  const hits = plain(ctx.run('searchAll("küche")').map((h) => [h.title, h.sub]));
  assert.deepEqual(hits, [['KR-2024-001 · Papeterie Roth', 'Kreditor · 108.10']]);
  // Contact, creditor invoice, then its booking in the journal.
  assert.deepEqual(plain(ctx.run('searchAll("onerror")').map((h) => h.title)), [HOSTILE, 'KR-2024-002 · ' + HOSTILE, '#2 Kreditor KR-2024-002 ' + HOSTILE]);
  ctx.run('openPage = (k) => { opened = k; }');
  ctx.run('sub.filtKR = "bezahlt"; searchAll("küche")[0].open()');
  assert.deepEqual(plain(ctx.run('[opened, sub.filtKR]')), ['kreditoren-alle', 'alle']);
});

test('the payment file action: downloads and stamps; invoices of an earlier file join only when ticked', async () => {
  const ctx = company();
  ctx.run('downloads = []; dl = (n, c, t) => downloads.push([n, t, c.length]); render = () => {}; Store.save = () => {}');
  const a = ctx.record({ a: 10 });
  const b = ctx.record({ a: 20 });
  for (const x of [a, b]) ctx.run('approveBill')(x, 'A');
  await ctx.run('runAct')('pain', {}, null, null);
  assert.deepEqual(plain(ctx.run('downloads.map((d) => d.slice(0, 2))')), [['zahlungen_2024-06-30.xml', 'application/xml']]);
  assert.equal(ctx.document.getElementById('toast').textContent, 'pain.001 heruntergeladen – im E-Banking hochladen');
  assert.deepEqual(plain([a.painAt, b.painAt]), ['2024-06-30', '2024-06-30']);

  // Both already in a file: asked, and nothing new unless ticked.
  const c = ctx.record({ a: 30 });
  ctx.run('approveBill')(c, 'A');
  const box = ctx.el('painAgain');
  await ctx.run('runAct')('pain', {}, null, null);
  const dlg = ctx.document.getElementById('modal').innerHTML;
  assert.match(dlg, /Diese 2 Rechnungen waren schon in einer Zahlungsdatei\. Wurde jene Datei im E-Banking hochgeladen, werden sie doppelt bezahlt\./);
  assert.match(dlg, /1 neue Rechnung wird aufgenommen\./);
  assert.equal(ctx.run('downloads.length'), 1, 'nothing downloaded before the answer');
  await ctx.run('saveDialog()');
  assert.match(ctx.run('S.log[0].d'), /^1 Zahlungen, CHF 30\.00$/);
  box.checked = true;
  await ctx.run('runAct')('pain', {}, null, null);
  await ctx.run('saveDialog()');
  assert.match(ctx.run('S.log[0].d'), /^3 Zahlungen, CHF 60\.00$/);
  box.checked = false;
  await ctx.run('runAct')('pain', {}, null, null);
  await ctx.run('saveDialog()');
  assert.equal(ctx.document.getElementById('toast').textContent, 'Keine neuen freigegebenen Rechnungen');
  assert.equal(ctx.run('downloads.length'), 3);

  // A refusal shows its message and stamps nothing.
  ctx.run('S.bills.forEach((x) => { delete x.painAt; }); S.settings.iban = ""');
  await ctx.run('runAct')('pain', {}, null, null);
  assert.equal(ctx.document.getElementById('toast').textContent, 'Eigene IBAN in den Einstellungen fehlt');
  assert.ok(ctx.run('S.bills.every((x) => !x.painAt)'));
});

test('the PDF seam: refused types, recognised fields, the receipt filed after saving; an inbox receipt taken over', async () => {
  const ctx = company();
  const f = dialogFields(ctx);
  const zone = ctx.el('kZoneText');
  ctx.run('render = () => {}; Store.save = () => {}; attached = []');
  ctx.run('attachFile = async (file, kind, id) => { attached.push([file.name, kind, id]); return "fid1"; }');
  ctx.run('pdfText = async (file) => { if (file.name === "kaputt.pdf") throw new Error("PDF defekt"); return file.text; }');
  ctx.run(`parseBill = (text) => text === 'leer' ? {} : { iban: ${JSON.stringify(QR_IBAN)}, amount: 1081, ref: ${JSON.stringify(QRR)}, no: 'R-9', date: '2024-06-20', name: text }`);
  const read = (file) => ctx.run('readBillPdf')(file);
  await assert.rejects(read({ name: 'bild.png', type: 'image/png' }), { message: 'Bitte eine PDF-Datei wählen' });
  await read({ name: 'Rechnung.PDF', type: '', text: 'Elektro Blitz AG, Werkstrasse 3' });
  assert.deepEqual([f.kIban.value, f.kA.value, f.kRef.value, f.kNo.value, f.kDate.value, f.kCid.value, f.kDue.value],
    ['CH44 3199 9123 0008 8901 2', '1081.00', '21 00000 00003 13947 14300 09017', 'R-9', '2024-06-20', 's1', '2024-06-30']);
  assert.equal(zone.innerHTML, '<b>Rechnung.PDF</b> – 3 Angaben erkannt, Lieferant zugeordnet. Das PDF wird als Beleg abgelegt.');
  await read({ name: 'b.pdf', type: 'application/pdf', text: 'Neu & Co' });
  assert.equal(zone.innerHTML, '<b>b.pdf</b> – 3 Angaben erkannt (Lieferant «Neu &amp; Co» bitte zuerst als Kontakt erfassen). Das PDF wird als Beleg abgelegt.');
  assert.equal(f.kText.value, 'Neu & Co');
  await read({ name: 'scan.pdf', type: 'application/pdf', text: 'leer' });
  assert.equal(zone.innerHTML, '<b>scan.pdf</b> – keine QR-Angaben im Text gefunden (gescanntes PDF?) – bitte manuell erfassen. Das PDF wird als Beleg abgelegt.');
  await read({ name: 'kaputt.pdf', type: 'application/pdf' });
  assert.equal(zone.innerHTML, '<b>kaputt.pdf</b> wird als Beleg abgelegt.');
  assert.equal(ctx.document.getElementById('toast').textContent, 'PDF defekt');

  Object.assign(f.kCid, { value: 's1' });
  Object.assign(f.kIban, { value: '' });
  Object.assign(f.kRef, { value: QRR });
  ctx.run('saveBill')(null);
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(plain(ctx.run('attached')), [['kaputt.pdf', 'bill', ctx.run('S.bills[0].id')]]);

  // An inbox receipt: its values fill the dialog, and on saving its file moves to the invoice.
  ctx.run(`S.files = { f9: { name: 'eingang.pdf', ref: { kind: 'inbox', id: 'i9' } } };
    S.inbox = [{ id: 'i9', fid: 'f9', name: 'eingang.pdf', parsed: { amount: 55, iban: ${JSON.stringify(IBAN)}, name: 'Papeterie Roth', date: '2024-06-10' }, created: '' }]`);
  const g = dialogFields(ctx);
  await ctx.run('runAct')('newBill', { inbox: 'i9' }, null, null);
  assert.match(ctx.document.getElementById('modal').innerHTML, /<b>eingang\.pdf<\/b> aus dem Belegeingang – wird als Beleg abgelegt\./);
  assert.deepEqual([g.kA.value, g.kIban.value, g.kCid.value, g.kDate.value, g.kDue.value], ['55.00', 'CH93 0076 2011 6238 5295 7', 's3', '2024-06-10', '2024-07-10']);
  await ctx.run('saveDialog()');
  const b = plain(ctx.run('S.bills.at(-1)'));
  assert.deepEqual(plain(ctx.run('[S.files.f9.ref, S.inbox.length]')), [{ kind: 'bill', id: b.id }, 0]);
  assert.deepEqual(ctx.lastLog(), ['Belegeingang erfasst', 'eingang.pdf']);
  assert.throws(() => ctx.run('A.newBill')({ inbox: 'i9' }), { message: 'Beleg nicht mehr im Belegeingang' });
});
