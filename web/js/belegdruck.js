// Quotes, invoices and reminders as A4 letters in black; an invoice in CHF and every reminder
// carries the Swiss QR-bill (receipt and payment part) in the strip at the foot of the page.
'use strict';

/** What an invoice prints in place of the QR-bill while the company has no IBAN. */
const NO_IBAN = 'Für den QR-Einzahlungsschein bitte in den Einstellungen eine IBAN erfassen.';

/**
 * The printout of a quote or an invoice, or with `rem` the current reminder of an invoice. With
 * `ret` the HTML is returned (for PDF and mail) and a QR-bill that cannot be made is refused;
 * else the preview shows the page, and such a refusal in the page and as the error toast.
 * @param {Beleg} d
 * @param {boolean} [rem]
 * @param {boolean} [ret]
 * @returns {string|undefined}
 */
function printDoc(d, rem, ret) {
  const { html, problem } = docPage(d, !!rem && d.kind === 'RE');
  if (ret) {
    if (problem) throw new Error(problem);
    return html;
  }
  showPrint(html);
  if (problem) toast(problem, true);
  return undefined;
}

/**
 * The page of a document, and why its QR-bill is missing when one was due.
 * @param {Beleg} d
 * @param {boolean} rem
 * @returns {{html: string, problem: string}}
 */
function docPage(d, rem) {
  const s = S.settings;
  const c = contact(d.cid);
  const inv = d.kind === 'RE';
  const t = docTotals(d);
  const due = rem ? docOpen(d) : chf(d, t.gross);
  const deadline = rem ? addDays(d.remindAt || today(), REMIND_DAYS) : d.due;
  /** @type {[string, any][]} */
  const meta = [
    ['Rechnung vom', rem ? fd(d.date) : ''],
    inv ? ['Zahlbar bis', fd(deadline)] : ['Gültig bis', fd(d.valid)],
    ['Kundennummer', c.no],
    ['MWST-Nr.', s.vatNo],
  ];
  const to = [c.name, c.contact, c.street, [c.zip, c.city].filter(Boolean).join(' '), c.country && c.country.toUpperCase() !== 'CH' ? countryName(c.country) : ''];
  const title = rem ? (Number(d.remind) || 0) + '. Mahnung zu Rechnung' : inv ? 'Rechnung' : 'Offerte';
  const top = '<div class="ltop doc"><p class="lplace">' + esc((s.city ? s.city + ', ' : '') + fdl(rem ? d.remindAt || today() : d.date)) +
    '</p>' + addressWindow(senderLine(', '), to) + '</div>' +
    '<h1 class="ltitle">' + esc(title) + ' <b>' + esc(d.no) + '</b></h1>' +
    (!rem && d.title ? '<p class="lsub">' + esc(d.title) + '</p>' : '') + metaList(meta);
  const body = rem ? reminderBody(d, t, deadline) : itemsBody(d, t);
  const pay = inv ? paySection(d, rem, due) : { html: '', qr: false, problem: '' };
  // A letter too long for the room above the strip gets the QR-bill on a sheet of its own.
  const apart = pay.qr && !rem && itemsHeight(d, t) > QR_ROOM;
  const strip = pay.qr && !apart;
  let html = '<div class="page letter doc' + (strip ? ' qr' : '') + '">' + invHead() + top +
    '<div class="lbody">' + body + pay.html + '</div>' + invFoot(strip) + (strip ? pay.qrHtml : '') + '</div>';
  if (apart) {
    html += '<div class="page letter doc qr">' + invHead() + '<p class="ltitle">' + esc('Zahlteil zu Rechnung ') + '<b>' + esc(d.no) +
      '</b></p>' + invFoot(true) + pay.qrHtml + '</div>';
  }
  return { html, problem: pay.problem };
}

/**
 * Millimetres an invoice's items, sums and remark take, by rows of the print style; above
 * QR_ROOM they would run into the QR-bill strip.
 * @param {Beleg} d
 * @param {Summen} t
 */
function itemsHeight(d, t) {
  const wrapped = (x, width) => String(x || '').split('\n').reduce((n, l) => n + Math.max(1, Math.ceil(l.length / width)), 0);
  const items = (d.items || []).reduce((mm, it) => mm + 6.5 + 4 * (wrapped(it.d, 55) - 1), 0);
  const sums = 6 * (2 + Object.values(t.by).filter((c) => c.r).length) + (foreign(d) ? 6 : 0);
  return items + sums + (d.text ? 5 * wrapped(d.text, 95) + 3 : 0) + (d.title ? 0 : -5);
}

/** The room in mm for items, sums and remark above the QR-bill strip (measured on the print style). */
const QR_ROOM = 62;

/** The country of an address line: the ISO code's German name where the browser knows it. */
function countryName(code) {
  try {
    return new Intl.DisplayNames(['de-CH'], { type: 'region' }).of(String(code).toUpperCase()) || code;
  } catch (e) {
    return code; // not an ISO code: printed as entered
  }
}

/**
 * A sum block: label and amount rows, the last one the total.
 * @param {[string, string][]} rows label, formatted amount
 */
function sumBlock(rows) {
  return '<table class="sums">' + rows.map(([k, v], i) => '<tr' + (i === rows.length - 1 ? ' class="tot"' : '') + '><td>' +
    esc(k) + '</td><td class="r">' + esc(v) + '</td></tr>').join('') + '</table>';
}

/** Quantity as entered, in Swiss number format. */
function fmtQty(q) {
  return Number(q).toLocaleString('de-CH', { maximumFractionDigits: 6 });
}

/**
 * Items, sums, remark and terms of a quote or an invoice.
 * @param {Beleg} d
 * @param {Summen} t
 */
function itemsBody(d, t) {
  const s = S.settings;
  const cur = d.cur || 'CHF';
  const rows = (d.items || []).map((it, i) => '<tr><td>' + (i + 1) + '</td><td class="desc">' + esc(it.d) + '</td><td class="r">' +
    esc(fmtQty(it.q)) + '</td><td class="r">' + fmt(Number(it.p)) + '</td><td class="r">' + (it.v ? esc(vatR(it.v, d.date) + ' %') : '') +
    '</td><td class="r">' + fmt(r2(Number(it.q) * Number(it.p))) + '</td></tr>').join('');
  /** @type {[string, string][]} */
  const sums = [['Total netto', fmt(t.net)]];
  for (const code of Object.values(t.by)) if (code.r) sums.push(['MWST ' + code.r + ' % auf ' + fmt(code.net), fmt(code.tax)]);
  sums.push(['Total ' + cur, fmt(t.gross)]);
  const rate = foreign(d) ? '<p class="lrate">Entspricht CHF (Kurs ' + esc(d.rate) + ') <b>' + fmt(chf(d, t.gross)) + '</b></p>' : '';
  const terms = d.kind === 'RE'
    ? 'Zahlbar innert ' + daysBetween(d.date, d.due) + ' Tagen bis am ' + fd(d.due) + (s.iban ? ' auf ' + fmtIban(s.iban) : '') + '. '
    : 'Diese Offerte ist gültig bis am ' + fd(d.valid) + '. ';
  return '<table class="pt posten"><thead><tr><th>Pos.</th><th>Beschreibung</th><th class="r">Menge</th><th class="r">Preis</th>' +
    '<th class="r">MWST</th><th class="r">Betrag ' + esc(cur) + '</th></tr></thead><tbody>' + rows + '</tbody></table>' +
    sumBlock(sums) + rate + (d.text ? '<p class="lnote">' + esc(d.text) + '</p>' : '') + '<p class="lterms">' + esc(terms + (s.footer || '')) + '</p>';
}

/**
 * The letter of a reminder with what is still open.
 * @param {Beleg} d
 * @param {Summen} t
 * @param {string} deadline
 */
function reminderBody(d, t, deadline) {
  /** @type {[string, string][]} */
  const sums = [['Rechnungsbetrag', fmt(chf(d, t.gross))]];
  if (Number(d.paid)) sums.push(['Bereits bezahlt', fmt(-Number(d.paid))]);
  if (Number(d.fees)) sums.push(['Mahngebühren', fmt(Number(d.fees))]);
  sums.push(['Offener Betrag CHF', fmt(docOpen(d))]);
  return '<p>Sehr geehrte Damen und Herren</p><p>' + esc('Leider konnten wir für unsere Rechnung ' + d.no + ' vom ' + fd(d.date) +
    ' noch keinen Zahlungseingang feststellen. Wir bitten Sie, den offenen Betrag bis am ' + fd(deadline) +
    ' zu überweisen. Sollte sich Ihre Zahlung mit diesem Schreiben gekreuzt haben, betrachten Sie es bitte als gegenstandslos.') +
    '</p>' + sumBlock(sums) + '<p class="lgreet">Freundliche Grüsse<br><br>' + esc(S.settings.name) + '</p>';
}

/**
 * How an invoice is paid: the QR-bill in CHF, the transfer line of a foreign currency, or the
 * reason why there is none.
 * @param {Beleg} d
 * @param {boolean} rem
 * @param {number} due CHF
 * @returns {{html: string, qr: boolean, qrHtml?: string, problem: string}}
 */
function paySection(d, rem, due) {
  const s = S.settings;
  const warn = (text) => '<p class="lwarn">' + esc(text) + '</p>';
  if (!cleanIban(s.iban)) return { html: warn(NO_IBAN), qr: false, problem: '' };
  if (foreign(d) && !rem) {
    return { html: '<p class="lpay">' + esc('Bitte überweisen Sie ' + d.cur + ' ' + fmt(docTotals(d).gross) + ' auf IBAN ' +
      fmtIban(s.iban) + ', Referenz ' + d.no + '.') + '</p>', qr: false, problem: '' };
  }
  const c = contact(d.cid);
  const ref = qrRef(d);
  const message = (rem ? 'Mahnung ' : 'Rechnung ') + d.no;
  try {
    const payload = qrPayload(due, c, ref, message);
    return { html: '', qr: true, qrHtml: qrBill(payload, due, c, ref, message), problem: '' };
  } catch (e) {
    console.error('QR-Rechnung ' + d.no + ':', e);
    return { html: warn(e.message), qr: false, problem: e.message };
  }
}

/**
 * The QR-bill strip: receipt and payment part with the QR code, in the standard's layout.
 * @param {string} payload
 * @param {number} amount CHF, 0 for an open amount
 * @param {Kontakt} c
 * @param {Referenz} ref
 * @param {string} message
 */
function qrBill(payload, amount, c, ref, message) {
  const s = S.settings;
  const creditor = [fmtIban(s.iban), s.name, s.street, [s.zip, s.city].filter(Boolean).join(' ')];
  const debtor = spsText(c.name, 70).trim() ? [c.name, c.street, [c.zip, c.city].filter(Boolean).join(' ')] : null;
  const lines = (xs) => xs.filter(Boolean).map(esc).join('<br>');
  const block = (h, v) => '<div class="qh">' + esc(h) + '</div><div class="qv">' + v + '</div>';
  const refBlock = ref.type === 'NON' ? '' : block('Referenz', esc(fmtRef(ref.type, ref.ref)));
  const payer = (box) => (debtor ? block('Zahlbar durch', lines(debtor)) : '<div class="qh">Zahlbar durch (Name/Adresse)</div>' + box);
  const amt = (box) => '<div class="qamt"><div>' + block('Währung', 'CHF') + '</div><div>' +
    (amount ? block('Betrag', fmt(amount)) : '<div class="qh">Betrag</div>' + box) + '</div></div>';
  return '<section class="qrb" aria-label="Zahlteil mit QR-Code">' +
    '<div class="qrr"><div class="qt">Empfangsschein</div>' + block('Konto / Zahlbar an', lines(creditor)) + refBlock +
    payer(cornerBox(52, 20)) + amt(cornerBox(30, 10)) + '<div class="qacc">Annahmestelle</div></div>' +
    '<div class="qrp"><div class="qrl"><div class="qt">Zahlteil</div><div class="qcode">' + qrSvg(payload, true) + '</div>' +
    amt(cornerBox(40, 15)) + '</div>' +
    '<div class="qri">' + block('Konto / Zahlbar an', lines(creditor)) + refBlock + block('Zusätzliche Informationen', esc(message)) +
    payer(cornerBox(65, 25)) + '</div></div><span class="qsc qsc-h" aria-hidden="true">✂</span><span class="qsc qsc-v" aria-hidden="true">✂</span></section>';
}

/** A field left for the payer to fill in: corner marks of a w × h mm box. */
function cornerBox(w, h) {
  const k = 3;
  const d = 'M0 ' + k + 'V0H' + k + 'M' + (w - k) + ' 0H' + w + 'V' + k + 'M' + w + ' ' + (h - k) + 'V' + h + 'H' + (w - k) +
    'M' + k + ' ' + h + 'H0V' + (h - k);
  return '<svg class="qbox" xmlns="http://www.w3.org/2000/svg" width="' + w + 'mm" height="' + h + 'mm" viewBox="0 0 ' + w + ' ' + h +
    '"><path d="' + d + '" fill="none" stroke="#000" stroke-width="0.5"/></svg>';
}
