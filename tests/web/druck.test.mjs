// Printing quotes, invoices and reminders, and dunning, on the real scripts: the long date, the
// reminder levels with their fees and bookings, what each kind of printout carries (QR-bill,
// transfer line, warning, validity), the preview's title, and the dunning page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { plain } from './harness.mjs';
import { HOSTILE, IBAN, company, text } from '../support/druck-firma.mjs';

test('the long date of letters, and the months', () => {
  const ctx = company();
  for (const [iso, long] of [['2024-03-01', '1. März 2024'], ['2024-05-07', '7. Mai 2024'], ['2025-12-31', '31. Dezember 2025'],
    ['2024-01-09', '9. Januar 2024'], ['', '']]) {
    assert.equal(ctx.run('fdl')(iso), long, iso);
  }
  assert.equal(ctx.run('MONATE').length, 12);
});

test('reminders: the first is free, the second and third charge the fee and book it 1100/6950 "MA"', () => {
  const ctx = company();
  const d = ctx.doc();
  const cases = [
    // level, fee booked, fees so far, open amount
    [1, null, 0, 1081],
    [2, 20, 20, 1101],
    [3, 20, 40, 1121],
  ];
  for (const [level, fee, fees, open] of cases) {
    const entries = ctx.run('S.entries.length');
    assert.equal(ctx.run('doRemind')(d), level);
    assert.deepEqual([d.remind, d.remindAt, d.fees || 0, ctx.run('docOpen')(d), d.status], [level, '2024-06-30', fees, open, 'offen']);
    const made = plain(ctx.run('S.entries')).slice(entries);
    if (fee === null) {
      assert.equal(made.length, 0, `level ${level} books nothing`);
    } else {
      assert.equal(made.length, 1);
      const [e] = made;
      assert.deepEqual([e.date, e.text, e.ref, e.src, e.srcId], ['2024-06-30', 'Mahngebühr ' + d.no, d.no, 'MA', d.id]);
      assert.deepEqual(e.lines.map((l) => [l.s, l.h, l.a]), [['1100', '6950', fee]]);
    }
    assert.deepEqual([ctx.run('S.log[0].a'), ctx.run('S.log[0].d')], [level + '. Mahnung', d.no]);
  }
});

test('a locked period stops a reminder that charges a fee; the level and fees stay', () => {
  const ctx = company();
  const d = ctx.doc();
  ctx.run('doRemind')(d);
  ctx.run('S.settings.lockDate = "2024-12-31"');
  const entries = ctx.run('S.entries.length');
  assert.throws(() => ctx.run('doRemind')(d), { message: 'Periode bis 31.12.2024 ist festgeschrieben' });
  assert.deepEqual([d.remind, d.fees || 0, ctx.run('S.entries.length')], [1, 0, entries]);
});

test('what each printout carries: QR-bill, transfer line, warning, validity', () => {
  const cases = [
    {
      name: 'CHF invoice with QR-IBAN',
      make: (ctx) => ctx.doc(),
      has: ['Rechnung RE-2024-001', 'Umbau Büro', 'Zahlbar bis 31.03.2024', 'Kundennummer 1001', 'MWST-Nr. CHE-123.456.789 MWST',
        'Zürich, 1. März 2024', 'Zahlbar innert 30 Tagen bis am 31.03.2024 auf CH44 3199 9123 0008 8901 2.',
        'Empfangsschein', 'Zahlteil', 'Referenz 00 00000 00000 00000 00202 40019', 'Zusätzliche Informationen Rechnung RE-2024-001',
        'Währung CHF Betrag 1’081.00', 'Annahmestelle'],
      not: ['Rechnung vom', 'Gültig bis', 'Bitte überweisen', 'eine IBAN erfassen'],
      qr: [1081, 'Rechnung RE-2024-001'],
    },
    {
      name: 'EUR invoice: the transfer line in EUR, no QR-bill',
      make: (ctx) => ctx.doc({ cur: 'EUR', rate: 0.95 }),
      has: ['Betrag EUR', 'Total EUR 1’081.00', 'Entspricht CHF (Kurs 0.95) 1’026.95',
        'Bitte überweisen Sie EUR 1’081.00 auf IBAN CH44 3199 9123 0008 8901 2, Referenz RE-2024-001.'],
      not: ['Empfangsschein'],
    },
    {
      name: 'reminder of an EUR invoice: QR-bill in CHF for the open CHF amount',
      make: (ctx) => { const d = ctx.doc({ cur: 'EUR', rate: 0.95 }); ctx.run('doRemind')(d); ctx.run('doRemind')(d); return d; },
      rem: true,
      has: ['2. Mahnung zu Rechnung RE-2024-001', 'Rechnung vom 01.03.2024', 'Zahlbar bis 10.07.2024', 'Zürich, 30. Juni 2024',
        'Sehr geehrte Damen und Herren', 'für unsere Rechnung RE-2024-001 vom 01.03.2024', 'bis am 10.07.2024 zu überweisen',
        'Rechnungsbetrag 1’026.95', 'Mahngebühren 20.00', 'Offener Betrag CHF 1’046.95', 'Freundliche Grüsse',
        'Empfangsschein', 'Währung CHF Betrag 1’046.95', 'Zusätzliche Informationen Mahnung RE-2024-001'],
      not: ['Bitte überweisen', 'Umbau Büro', 'Bereits bezahlt'],
      qr: [1046.95, 'Mahnung RE-2024-001'],
    },
    {
      name: 'reminder after a part payment: the deadline counts from the reminder, not the term',
      make: (ctx) => { const d = ctx.doc({ due: '2024-05-30' }); ctx.run('payDoc')(d, 81, '2024-04-01', false); ctx.run('doRemind')(d); return d; },
      rem: true,
      has: ['1. Mahnung zu Rechnung', 'Zahlbar bis 10.07.2024', 'Rechnungsbetrag 1’081.00', 'Bereits bezahlt -81.00', 'Offener Betrag CHF 1’000.00'],
      not: ['Mahngebühren'],
      qr: [1000, 'Mahnung RE-2024-001'],
    },
    {
      name: 'quote: validity, never a payment section',
      make: (ctx) => ctx.doc({ kind: 'OF', valid: '2024-04-30', due: undefined }),
      has: ['Offerte OF-2024-001', 'Gültig bis 30.04.2024', 'Diese Offerte ist gültig bis am 30.04.2024. Vielen Dank für Ihren Auftrag.'],
      not: ['Zahlbar', 'Empfangsschein', 'eine IBAN erfassen', 'Bitte überweisen'],
    },
    {
      name: 'German customer: the country line; contact person',
      make: (ctx) => ctx.doc({ cid: 'c2' }),
      has: ['Beispiel GmbH Frau Weber Hauptstrasse 9 10115 Berlin Deutschland', 'Zahlbar durch Beispiel GmbH Hauptstrasse 9 10115 Berlin'],
      qr: [1081, 'Rechnung RE-2024-001'],
    },
    {
      name: 'zero-rate codes count in "Total netto" without a VAT line',
      make: (ctx) => ctx.doc({}, [[2, 100, 'U81'], [1, 50, 'U0'], [1, 30, '']]),
      has: ['Total netto 280.00', 'MWST 8.1 % auf 200.00 16.20', 'Total CHF 296.20'],
      not: ['MWST 0 %', 'auf 50.00', 'auf 30.00'],
      qr: [296.2, 'Rechnung RE-2024-001'],
    },
  ];
  for (const c of cases) {
    const ctx = company();
    const d = c.make(ctx);
    const html = ctx.print(d, c.rem);
    const t = text(html);
    for (const s of c.has || []) assert.ok(t.includes(s), `${c.name}: "${s}" in ${t}`);
    for (const s of c.not || []) assert.ok(!t.includes(s), `${c.name}: no "${s}"`);
    assert.equal(/class="lfoot qr"/.test(html), !!c.qr, `${c.name}: footer raised above the QR-bill`);
    assert.equal((html.match(/class="page /g) || []).length, 1, `${c.name}: one page`);
    if (c.qr) {
      // The symbol on the page encodes exactly the payload of the amount due.
      const [amount, message] = c.qr;
      const payload = ctx.run('qrPayload')(amount, ctx.run('contact')(d.cid), ctx.run('qrRef')(d), message);
      assert.ok(html.includes(ctx.run('qrSvg')(payload, true)), `${c.name}: the QR code of the payload`);
    }
  }
});

test('the Swiss customer has no country line; the hostile name shows as text', () => {
  const ctx = company();
  const html = ctx.print(ctx.doc({ cid: 'c3' }));
  assert.ok(!html.includes('<img src=x'));
  assert.ok(text(html).includes(HOSTILE + ' Weg 1 3000 Bern Rechnung RE-2024-001'), text(html));
  assert.ok(!text(ctx.print(ctx.doc())).includes('Schweiz'));
});

test('an invoice too long for the room above the strip gets the QR-bill on a page of its own', () => {
  const ctx = company();
  for (const [n, pages] of [[3, 1], [12, 2]]) {
    const html = ctx.print(ctx.doc({}, Array.from({ length: n }, (_, i) => [i + 1, 95, 'U81'])));
    const parts = html.split(/(?=<div class="page )/);
    assert.equal(parts.length, pages, `${n} items`);
    assert.equal((html.match(/class="qrb"/g) || []).length, 1);
    assert.match(parts.at(-1), /class="lfoot qr"[\s\S]*class="qrb"/);
    if (pages === 2) {
      assert.match(parts[0], /<footer class="lfoot">/);
      assert.ok(text(parts[1]).includes('Zahlteil zu Rechnung RE-2024-002'));
    }
  }
});

test('without company IBAN: the warning line, no QR-bill, the footer 10 mm above the edge', () => {
  const ctx = company({ iban: '' });
  const html = ctx.print(ctx.doc());
  assert.match(html, /<p class="lwarn">Für den QR-Einzahlungsschein bitte in den Einstellungen eine IBAN erfassen.<\/p>/);
  assert.ok(!html.includes('class="qrb"'));
  assert.match(html, /<footer class="lfoot">/);
  assert.ok(text(html).includes('Zahlbar innert 30 Tagen bis am 31.03.2024. Vielen'), 'no IBAN in the terms');
});

test('a creditor reference with an ordinary IBAN; no reference heading and an open payer box without either', () => {
  let ctx = company({ iban: IBAN });
  let t = text(ctx.print(ctx.doc()));
  assert.ok(t.includes('Referenz RF31 2024 001'), t);
  // A payload without debtor and reference: the guidelines' empty fields with corner marks.
  ctx = company({ iban: IBAN });
  const html = ctx.run('qrBill')(ctx.run('qrPayload')(0, null, { type: 'NON', ref: '' }, 'x'), 0, { name: '' }, { type: 'NON', ref: '' }, 'x');
  t = text(html);
  assert.ok(!t.includes('Referenz'));
  assert.equal((t.match(/Zahlbar durch \(Name\/Adresse\)/g) || []).length, 2);
  assert.equal((html.match(/class="qbox"/g) || []).length, 4, 'payer and amount boxes on receipt and payment part');
});

test('a QR-bill the guidelines refuse: the preview shows why, PDF and mail get the refusal', () => {
  const ctx = company({ iban: 'CH9300762011623852958' });
  const d = ctx.doc();
  const msg = 'Für den QR-Einzahlungsschein ist die IBAN der Firma ungültig: CH93 0076 2011 6238 5295 8';
  assert.throws(() => ctx.print(d), { message: msg });
  ctx.run('printDoc')(d);
  const page = ctx.run('document').getElementById('print').innerHTML;
  assert.ok(page.includes('<p class="lwarn">' + msg + '</p>'));
  assert.ok(!page.includes('class="qrb"'));
  const toast = ctx.run('document').getElementById('toast');
  assert.deepEqual([toast.textContent, toast.classList.contains('err')], [msg, true]);
});

test('the preview of a reminder: title with the level, the invoice number beside it', () => {
  const ctx = company();
  const d = ctx.doc();
  ctx.run('doRemind')(d);
  ctx.run('doRemind')(d);
  ctx.run('printDoc')(d, true);
  const bar = ctx.run('document').getElementById('pv').innerHTML.split('<div class="pvpages">')[0];
  assert.match(bar, /<b class="pvtitle">2. Mahnung zu Rechnung<\/b><span class="muted">RE-2024-001<\/span>/);
});

test('the dunning page: overdue open invoices by due date, days, level, open amount and buttons', () => {
  const ctx = company();
  const late = ctx.doc({ due: '2024-05-01', cid: 'c3' });
  const later = ctx.doc({ due: '2024-06-29' });
  const earliest = ctx.doc({ due: '2024-04-20' });
  ctx.doc({ due: '2024-06-30' }); // due today: not yet overdue
  ctx.doc({ kind: 'OF', valid: '2024-04-01' });
  const paid = ctx.doc({ due: '2024-04-01' });
  ctx.run('payDoc')(paid, 1081, '2024-04-02', false);
  ctx.run('doRemind')(late);
  ctx.run('doRemind')(late);
  const html = ctx.run('mahnwesenPage')();
  const rows = [...html.matchAll(/<tr><td>(.*?)<\/tr>/g)].map((m) => text(m[1]));
  assert.deepEqual(rows, [
    [earliest.no, 'Muster AG', '20.04.2024', '71', 'keine', '1’081.00', '1. Mahnung'].join(' '),
    [late.no, HOSTILE, '01.05.2024', '60', '2. Mahnung', '1’101.00', '3. Mahnung Letzte ansehen'].join(' '),
    [later.no, 'Muster AG', '29.06.2024', '1', 'keine', '1’081.00', '1. Mahnung'].join(' '),
  ]);
  assert.ok(!html.includes('<img src=x'));
  assert.match(html, /data-act="remind" data-id="[^"]+" aria-haspopup="dialog"/);
  assert.ok(text(html).includes('Ab der 2. Mahnung wird die Mahngebühr gemäss Einstellungen (CHF 20.00) verrechnet und als Finanzertrag gebucht.'));
  assert.equal(ctx.run('COUNT.mahnwesen()'), 3, 'the navigation badge');
  ctx.run('S.docs = []');
  assert.ok(text(ctx.run('mahnwesenPage')()).includes('Keine überfälligen Rechnungen'));
});

test('the reminder dialog names the open amount and the fee the next reminder charges', () => {
  const ctx = company();
  const d = ctx.doc();
  const dialog = () => { ctx.run('remindDialog')(d); return ctx.run('document').getElementById('modal').innerHTML; };
  let html = dialog();
  assert.ok(html.includes('1. Mahnung für RE-2024-001'));
  assert.ok(html.includes('<p>Offener Betrag CHF 1’081.00.</p>'));
  assert.ok(html.includes('Mahnung erstellen'));
  ctx.run('doRemind')(d);
  html = dialog();
  assert.ok(html.includes('2. Mahnung für RE-2024-001'));
  assert.ok(html.includes('<p>Offener Betrag CHF 1’081.00 zuzüglich Mahngebühr CHF 20.00.</p>'));
});
