// Sales documents: contacts, quotes and invoices and their booking; printing: letter pages, the
// print preview and PDF through the host.
'use strict';

// ---------------------------------------------------------------------------------------------
// Contacts, quotes and invoices: totals, numbers, booking, payments, reversal, copies and
// recurring invoices. The pages and dialogs are in pages/verkauf.js.

/**
 * @typedef {{net: number, tax: number, r: number, acc: Map<string, number>}} CodeSumme
 *   `acc`: revenue account → net; a Map, because an object would order "3400" before "3200"
 *   whatever came first, and the booking gives the rounding rest to the last account.
 * @typedef {{net: number, tax: number, gross: number, by: Object<string, CodeSumme>}} Summen
 *   `by`: VAT code → sums, in the order codes first appear (codes are never numeric keys).
 */

/** Months per recurrence interval. */
const INTERVAL_MONTHS = { M: 1, Q: 3, J: 12 };

/** The document with that id. @returns {Beleg|undefined} */
function getDoc(id) {
  return S.docs.find((d) => d.id === id);
}

/** True for a document in a currency other than CHF. */
function foreign(d) {
  return !!d.cur && d.cur !== 'CHF';
}

/**
 * Net per VAT code and account, VAT once per code on the sum of the rounded item amounts.
 * Sums run in whole cents, so a long item list adds up exactly.
 * @param {{items?: BelegPos[], date?: string}} d
 * @returns {Summen}
 */
function docTotals(d) {
  /** @type {Object<string, {cents: number, acc: Map<string, number>}>} */
  const codes = {};
  let cents = 0;
  for (const it of d.items || []) {
    const c = Math.round(r2(Number(it.q) * Number(it.p)) * 100);
    const v = it.v || '';
    const acc = it.acc ? String(it.acc) : '3400';
    const code = codes[v] || (codes[v] = { cents: 0, acc: new Map() });
    code.cents += c;
    code.acc.set(acc, (code.acc.get(acc) || 0) + c);
    cents += c;
  }
  /** @type {Object<string, CodeSumme>} */
  const by = {};
  let taxCents = 0;
  for (const [v, code] of Object.entries(codes)) {
    const net = code.cents / 100;
    const r = vatR(v, d.date);
    const tax = r2((net * r) / 100);
    taxCents += Math.round(tax * 100);
    const acc = new Map();
    for (const [no, c] of code.acc) acc.set(no, c / 100);
    by[v] = { net, tax, r, acc };
  }
  const net = cents / 100;
  const tax = taxCents / 100;
  return { net, tax, gross: r2(net + tax), by };
}

/** An amount of the document's currency in CHF. */
function chf(d, x) {
  return foreign(d) ? r2(x * (Number(d.rate) || 1)) : r2(x);
}

/** The open amount in CHF (dunning fees included); negative when overpaid. */
function docOpen(d) {
  return openOf(d, docTotals(d).gross);
}

/** The open amount in CHF of a document whose gross total is known. */
function openOf(d, gross) {
  return r2(chf(d, gross) + (Number(d.fees) || 0) - (Number(d.paid) || 0));
}

/** The next number of a kind: RE-2024-001. Counters only grow, so no number comes twice. */
function nextNo(k) {
  const n = (Number(S.seq[k]) || 0) + 1;
  S.seq[k] = n;
  return k + '-' + Y() + '-' + String(n).padStart(3, '0');
}

/** The next contact number: "1001", "1002" … */
function nextContactNo() {
  S.seq.K = (Number(S.seq.K) || 0) + 1;
  return String(1000 + S.seq.K);
}

/** The payment term in days of a contact, else the company's. */
function termOf(cid) {
  return Number(contact(cid).terms) || Number(S.settings.terms) || 0;
}

/** True when a sales document or a creditor invoice names the contact. */
function contactUsed(id) {
  return S.docs.some((d) => d.cid === id) || (S.bills || []).some((b) => b.cid === id);
}

/** Removes a contact nobody refers to. */
function deleteContact(id) {
  if (contactUsed(id)) throw new Error('Kontakt wird in Belegen verwendet und kann nicht gelöscht werden');
  S.contacts = S.contacts.filter((c) => c.id !== id);
  log('Kontakt gelöscht', id);
}

/**
 * Receivables against revenue, one input line per VAT code and account. Each code's gross in CHF
 * is shared among its accounts in proportion to their net; the last one takes the rest, so the
 * parts add up to the cent.
 * @param {Beleg} d
 */
function bookDoc(d) {
  if (foreign(d) && !(Number(d.rate) > 0)) throw new Error('Kurs fehlt');
  const t = docTotals(d);
  const lines = [];
  for (const [v, code] of Object.entries(t.by)) {
    const gross = chf(d, code.net + code.tax);
    const accs = [...code.acc];
    let given = 0;
    accs.forEach(([acc, net], i) => {
      const a = i === accs.length - 1 ? r2(gross - given) : r2((gross * net) / code.net);
      given = r2(given + a);
      lines.push({ s: '1100', h: acc, a, v, kst: d.kst || '' });
    });
  }
  const e = post(d.date, 'Rechnung ' + d.no + ' ' + contact(d.cid).name, lines, { ref: d.no, src: 'RE', srcId: d.id });
  d.eid = e.id;
  d.status = 'offen';
}

/**
 * An incoming payment in CHF; with `close` the rest (under- or overpaid) is booked as a difference.
 * The difference line is checked before anything is posted, so a refusal changes nothing.
 * @returns {Buchung} the payment entry
 */
function payDoc(d, amount, date, close) {
  const meta = { ref: d.no, src: 'ZE', srcId: d.id };
  const paid = r2((Number(d.paid) || 0) + Number(amount));
  const open = docOpen({ ...d, paid });
  let diff = null;
  if (close && Math.abs(open) > 0.004) {
    const account = foreign(d) ? '6960' : open > 0 ? '3800' : '3600';
    diff = open > 0 ? { s: account, h: '1100', a: open } : { s: '1100', h: account, a: -open };
    checkLines([diff]);
  }
  const e = post(date, 'Zahlung ' + d.no + ' ' + contact(d.cid).name, [{ s: '1020', h: '1100', a: amount }], meta);
  d.paid = paid;
  d.pays = [...(d.pays || []), e.id];
  if (diff) {
    d.pays.push(post(date, 'Differenz ' + d.no, [diff], meta).id);
    d.paid = r2(d.paid + open);
  }
  if (docOpen(d) <= 0.004) d.status = 'bezahlt';
  return e;
}

/** Days a reminder gives to pay, counted from the reminder's date. */
const REMIND_DAYS = 10;

/** The dunning fee the next reminder of an invoice charges: none for the first. */
function remindFee(d) {
  return (Number(d.remind) || 0) >= 1 ? r2(Number(S.settings.fee) || 0) : 0;
}

/**
 * Issues the next reminder of an invoice: from the second on the fee is booked as financial
 * income and counts in the open amount. A refused booking (locked period) leaves the level as it was.
 * @param {Beleg} d
 * @returns {number} the new level
 */
function doRemind(d) {
  const level = (Number(d.remind) || 0) + 1;
  const fee = remindFee(d);
  const t = today();
  if (fee) {
    post(t, 'Mahngebühr ' + d.no, [{ s: '1100', h: '6950', a: fee }], { ref: d.no, src: 'MA', srcId: d.id });
    d.fees = r2((Number(d.fees) || 0) + fee);
  }
  d.remind = level;
  d.remindAt = t;
  log(level + '. Mahnung', d.no);
  return level;
}

/** Reverses a booked invoice without payments. An entry already reversed in the journal stays as it is. */
function reverseDoc(d) {
  if (Number(d.paid)) throw new Error('Bereits Zahlungen erfasst – erst Zahlung stornieren');
  const e = entry(d.eid);
  if (e && !e.storno) storno(e);
  d.status = 'storniert';
  log('Rechnung storniert', d.no);
}

/** Deletes a draft invoice; its time records can be billed again. */
function deleteDraft(d) {
  if (d.status !== 'entwurf') throw new Error('Nur Entwürfe können gelöscht werden');
  S.docs = S.docs.filter((x) => x !== d);
  for (const t of S.times || []) if (t.doc === d.id) t.doc = '';
  log('Entwurf gelöscht', d.id);
}

/**
 * A deep copy that starts without history: nothing that happened to the original (booking,
 * payments, mail, reminders, recurrence) comes along.
 * @param {Beleg} d
 * @param {Partial<Beleg>} changes
 * @returns {Beleg}
 */
function docCopy(d, changes) {
  const c = JSON.parse(JSON.stringify(d));
  delete c.sent;
  delete c.remindAt;
  delete c.remindMailed;
  return Object.assign(c, { id: uid(), paid: 0, pays: [], eid: '', remind: 0, fees: 0, rec: '', next: '' }, changes);
}

/** A draft invoice from a quote; the quote becomes "verrechnet". @returns {Beleg} */
function quoteToInvoice(q) {
  const t = today();
  const inv = docCopy(q, { kind: 'RE', no: nextNo('RE'), date: t, status: 'entwurf', from: q.no, due: addDays(t, termOf(q.cid)) });
  delete inv.valid;
  S.docs.push(inv);
  q.status = 'verrechnet';
  log('Offerte in Rechnung umgewandelt', q.no + ' → ' + inv.no);
  return inv;
}

/** A copy of any document, dated today. @returns {Beleg} */
function dupDoc(d) {
  const t = today();
  const c = docCopy(d, { no: nextNo(d.kind), date: t, status: d.kind === 'RE' ? 'entwurf' : 'offen' });
  if (d.kind === 'RE') c.due = addDays(t, termOf(d.cid));
  S.docs.push(c);
  log('Kopie erstellt', c.no);
  return c;
}

/**
 * Creates and books every recurring invoice due up to today, each missed period on its own date.
 * A booking that fails (locked period, missing rate) leaves that copy a draft. The caller saves.
 * @returns {Beleg[]}
 */
function runRecurring() {
  const t = today();
  const made = [];
  for (const tpl of S.docs.filter((d) => d.rec && d.next && d.next <= t)) {
    const months = INTERVAL_MONTHS[tpl.rec];
    if (!months) continue;
    while (tpl.next <= t) {
      const c = docCopy(tpl, { kind: 'RE', no: nextNo('RE'), date: tpl.next, status: 'entwurf', from: tpl.no });
      c.due = addDays(c.date, termOf(c.cid));
      S.docs.push(c);
      try {
        bookDoc(c);
      } catch (e) {
        console.warn('Abo-Rechnung ' + c.no + ' bleibt Entwurf:', e.message);
      }
      made.push(c);
      tpl.next = addMonths(tpl.next, months);
    }
  }
  if (made.length) log('Abo-Rechnungen erstellt', made.length + ' Stück');
  return made;
}

/** Ends the recurrence of a template invoice. */
function stopRecurring(d) {
  d.rec = '';
  d.next = '';
  log('Abo beendet', d.no);
}

// ---------------------------------------------------------------------------------------------
// Creditor invoices: recording and booking, approval, payment and reversal, the reading of a
// pasted QR-bill payload, and the pain.001.001.09 payment file of the Swiss Payment Standards.
// The page and its dialogs are in pages/einkauf.js.

/**
 * What the recording dialog (or a recognised PDF) gives for a new creditor invoice.
 * @typedef {{cid: string, no: string, date: string, due: string, a: number, acc: string, v: string,
 *   kst: string, iban: string, ref: string, text: string}} KreditorEingabe
 * @typedef {{type: 'QRR'|'SCOR'|'', ref: string}} Zahlungsreferenz  '' for free text
 */

/** The creditor invoice with that id. @returns {Kreditor|undefined} */
function getBill(id) {
  return S.bills.find((b) => b.id === id);
}

/** Expense (or asset) against creditors 2000 on the invoice date; post splits off the input tax. */
function bookBill(b) {
  const e = post(b.date, 'Kreditor ' + b.no + ' ' + contact(b.cid).name,
    [{ s: b.acc, h: '2000', a: b.a, v: b.v, kst: b.kst }], { ref: b.no, src: 'KR', srcId: b.id });
  b.eid = e.id;
}

/**
 * Books the payment of a creditor invoice from the bank account. A paid invoice is refused, so
 * the bank reconciliation and a click here never book it twice.
 * @param {Kreditor} b
 * @param {string} date
 * @returns {Buchung}
 */
function payBill(b, date) {
  if (b.status === 'bezahlt') throw new Error('Rechnung ' + b.no + ' ist bereits bezahlt');
  const e = post(date, 'Zahlung Kreditor ' + b.no + ' ' + contact(b.cid).name, [{ s: '2000', h: '1020', a: b.a }],
    { ref: b.no, src: 'ZA', srcId: b.id });
  b.payEid = e.id;
  b.status = 'bezahlt';
  b.paidAt = date;
  return e;
}

/**
 * Records and books a creditor invoice. Refusals in order: no supplier, no amount, an IBAN or
 * reference the bank would refuse, then those of post. A refused invoice leaves no trace, not even
 * a used KR number.
 * @param {KreditorEingabe} f
 * @returns {Kreditor}
 */
function recordBill(f) {
  if (!f.cid) throw new Error('Lieferant wählen');
  const a = r2(f.a);
  if (!a) throw new Error('Betrag fehlt');
  const iban = cleanIban(f.iban) ? String(f.iban).trim() : contact(f.cid).iban || '';
  const fault = payFault(iban, f.ref);
  if (fault) throw new Error(fault);
  const seq = S.seq.KR;
  /** @type {Kreditor} */
  const b = { id: uid(), cid: f.cid, no: f.no || nextNo('KR'), date: f.date, due: f.due, a, acc: f.acc, v: f.v, kst: f.kst,
    iban, ref: f.ref, text: f.text, status: 'erfasst' };
  try {
    bookBill(b);
  } catch (e) {
    S.seq.KR = seq;
    throw e;
  }
  S.bills.push(b);
  log('Kreditor erfasst', b.no + ' ' + fmt(a));
  return b;
}

/** Approval by the person responsible for the budget. */
function approveBill(b, name) {
  if (b.status !== 'erfasst') throw new Error('Nur erfasste Rechnungen können freigegeben werden');
  if (!name) throw new Error('Name fehlt');
  Object.assign(b, { status: 'freigegeben', appr: name, apprAt: today() });
  log('Kreditor freigegeben', b.no + ' durch ' + name);
}

/** Reverses the booking of a recorded invoice and removes it; its receipt files stay stored. */
function reverseBill(b) {
  if (b.status !== 'erfasst') throw new Error('Nur erfasste Rechnungen können storniert werden');
  const e = entry(b.eid);
  if (e && !e.storno) storno(e);
  S.bills = S.bills.filter((x) => x !== b);
  log('Kreditor storniert', b.no);
}

/**
 * The first contact whose name is contained in the recognised name or contains it (any case).
 * @param {string} name
 * @returns {Kontakt|undefined}
 */
function matchContact(name) {
  const n = String(name || '').toLowerCase();
  if (!n) return undefined;
  return S.contacts.find((c) => {
    const cn = String(c.name || '').toLowerCase();
    return cn && (n.includes(cn) || cn.includes(n));
  });
}

/**
 * A pasted QR-bill payload read back by the line numbers qrPayload writes; null unless the first
 * line is "SPC". Fields absent from the payload stay absent.
 * @param {string} text
 * @returns {{iban: string, name: string, amount?: string, ref?: string, message?: string}|null}
 */
function readQrPayload(text) {
  const lines = String(text ?? '').replace(/^[\s\uFEFF]+/, '').split(/\r?\n/);
  if (lines[0] !== 'SPC') return null;
  const at = (n) => (lines[n - 1] || '').trim();
  /** @type {{iban: string, name: string, amount?: string, ref?: string, message?: string}} */
  const out = { iban: at(4), name: at(6) };
  if (at(19)) out.amount = at(19);
  if (at(29)) out.ref = at(29);
  if (at(30)) out.message = at(30);
  return out;
}

/**
 * The reference as the payment file writes it: 27 digits a QR reference, RF with two digits and
 * 1 to 21 letters or digits a creditor reference (as entered), anything else free text.
 * @returns {Zahlungsreferenz}
 */
function payRef(ref) {
  const r = String(ref ?? '').replace(/\s+/g, '');
  if (/^\d{27}$/.test(r)) return { type: 'QRR', ref: r };
  if (/^RF\d{2}[A-Z0-9]{1,21}$/i.test(r)) return { type: 'SCOR', ref: r };
  return { type: '', ref: '' };
}

/**
 * Why a bank would refuse a payment to this account with this reference, or '' when it would not:
 * a wrong IBAN, a wrong check digit, or a QR-IBAN and a QR reference without each other.
 * @param {string} iban
 * @param {string} ref
 * @returns {string}
 */
function payFault(iban, ref) {
  const i = cleanIban(iban);
  if (i && !ibanValid(i)) return 'IBAN ungültig: ' + fmtIban(i);
  const r = payRef(ref);
  if (r.type === 'QRR' && mod10(r.ref.slice(0, 26)) !== r.ref[26]) return 'QR-Referenz ungültig (Prüfziffer)';
  if (r.type === 'SCOR' && mod97(r.ref.slice(4) + r.ref.slice(0, 4)) !== 1) return 'RF-Referenz ungültig (Prüfziffer)';
  if (isQrIban(i) && r.type !== 'QRR') return 'Zu einer QR-IBAN gehört eine QR-Referenz (27 Ziffern)';
  if (r.type === 'QRR' && i && !isQrIban(i)) return 'Eine QR-Referenz gilt nur zusammen mit einer QR-IBAN';
  return '';
}

/** The end-to-end id: the invoice number reduced to letters, digits and "-", at most 35. */
function endToEndId(no) {
  return String(no ?? '').slice(0, 70).replace(/[^A-Za-z0-9-]/g, '').slice(0, 35) || 'NOTPROVIDED';
}

/** A text value of the payment file: in the guidelines' characters, trimmed, cut, escaped. */
function xmlText(value, max) {
  return esc(spsText(String(value ?? '').trim(), max).trim());
}

/** An element with its text, or nothing for an empty text (the schema wants at least one character). */
function xmlEl(name, text) {
  return text ? '<' + name + '>' + text + '</' + name + '>' : '';
}

/** BIC of the Swiss Payment Standards' schema (BICFIDec2014Identifier). */
const BIC_RE = /^[A-Z0-9]{4}[A-Z]{2}[A-Z0-9]{2}([A-Z0-9]{3})?$/;

/**
 * The debtor agent: the BIC from the settings when there is one, else the institution
 * identification of the company's CH or LI IBAN (characters 5 to 9) as a member of the Swiss
 * clearing (CHBCC).
 * @param {string} iban the company's cleaned IBAN
 */
function painDebtorAgent(iban) {
  const bic = cleanIban(S.settings.bic);
  const id = bic
    ? '<BICFI>' + bic + '</BICFI>'
    : '<ClrSysMmbId><ClrSysId><Cd>CHBCC</Cd></ClrSysId><MmbId>' + iban.slice(4, 9) + '</MmbId></ClrSysMmbId>';
  return '<DbtrAgt><FinInstnId>' + id + '</FinInstnId></DbtrAgt>';
}

/** Refuses the payment file naming the suppliers of the invoices that fail, once each. */
function painRefuse(what, bills) {
  if (bills.length) throw new Error(what + ' bei: ' + [...new Set(bills.map((b) => contact(b.cid).name))].join(', '));
}

/**
 * Everything a Swiss bank would refuse, in order; the first one found is thrown and nothing is
 * stamped. The invoice IBAN falls back to the supplier's, so an IBAN added to the contact later
 * is used.
 * @param {Kreditor[]} list
 * @param {(b: Kreditor) => string} ibanOf
 * @param {(b: Kreditor) => Kontakt} supplier
 */
function painCheck(list, ibanOf, supplier) {
  const st = S.settings;
  const own = cleanIban(st.iban);
  if (!list.length) throw new Error('Keine freigegebenen Rechnungen');
  if (!own) throw new Error('Eigene IBAN in den Einstellungen fehlt');
  painRefuse('IBAN fehlt', list.filter((b) => !ibanOf(b)));
  if (!ibanValid(own)) throw new Error('Eigene IBAN in den Einstellungen ist ungültig: ' + fmtIban(own));
  if (isQrIban(own)) {
    throw new Error('Eigene IBAN ist eine QR-IBAN: Zahlungen werden vom Konto mit der gewöhnlichen IBAN belastet – diese in den Einstellungen erfassen');
  }
  const bic = cleanIban(st.bic);
  if (bic && !BIC_RE.test(bic)) throw new Error('BIC in den Einstellungen ist ungültig: ' + bic);
  if (!bic && !/^(CH|LI)/.test(own)) throw new Error('Für ein Konto ausserhalb der Schweiz die BIC der Bank in den Einstellungen erfassen');
  if (!xmlText(st.name, 70)) throw new Error('Firmenname in den Einstellungen fehlt');
  painRefuse('IBAN ungültig', list.filter((b) => !ibanValid(ibanOf(b))));
  painRefuse('Ort des Lieferanten fehlt', list.filter((b) => !xmlText(supplier(b).city, 35)));
  painRefuse('Land des Lieferanten ist kein ISO-Code wie CH', list.filter((b) => !qrCountry(supplier(b).country)));
  painRefuse('Betrag ist nicht positiv (Gutschrift)', list.filter((b) => !(r2(b.a) > 0)));
  painRefuse('Zahlungsreferenz ungültig', list.filter((b) => payFault(ibanOf(b), b.ref)));
}

/**
 * The pain.001.001.09 payment file (Swiss Payment Standards) for creditor invoices: one payment
 * group debiting the company account today, one transaction per invoice. Stamps every invoice
 * with today's date and logs; a refusal (painCheck) stamps nothing.
 * @param {Kreditor[]} list
 * @returns {{xml: string, sum: number, n: number}}
 */
function painXml(list) {
  const byId = new Map(S.contacts.map((c) => [c.id, c]));
  const supplier = (b) => byId.get(b.cid) || contact(b.cid);
  const ibans = new Map(list.map((b) => [b, cleanIban(b.iban) || cleanIban(supplier(b).iban)]));
  const ibanOf = (b) => ibans.get(b) || '';
  painCheck(list, ibanOf, supplier);
  const st = S.settings;
  const own = cleanIban(st.iban);
  const now = new Date();
  const t = today();
  const msgId = 'QUENDRA-' + now.getTime();
  const firm = xmlText(st.name, 70);
  // Name and address once per supplier: a run pays many invoices of the same few suppliers.
  const parties = new Map();
  const party = (c) => parties.get(c) ?? parties.set(c, '<Cdtr><Nm>' + xmlText(c.name, 70) + '</Nm><PstlAdr>' +
    xmlEl('StrtNm', xmlText(c.street, 70)) + xmlEl('PstCd', xmlText(c.zip, 16)) + xmlEl('TwnNm', xmlText(c.city, 35)) +
    '<Ctry>' + qrCountry(c.country) + '</Ctry></PstlAdr></Cdtr>').get(c);
  let cents = 0;
  const tx = list.map((b, i) => {
    const amount = Math.round(r2(b.a) * 100);
    cents += amount;
    const r = payRef(b.ref);
    const rmt = r.type === 'QRR'
      ? '<Strd><CdtrRefInf><Tp><CdOrPrtry><Prtry>QRR</Prtry></CdOrPrtry></Tp><Ref>' + r.ref + '</Ref></CdtrRefInf></Strd>'
      : r.type === 'SCOR'
        ? '<Strd><CdtrRefInf><Tp><CdOrPrtry><Cd>SCOR</Cd></CdOrPrtry></Tp><Ref>' + esc(r.ref) + '</Ref></CdtrRefInf></Strd>'
        : xmlEl('Ustrd', xmlText(b.no + ' ' + (b.text || ''), 70));
    return '<CdtTrfTxInf><PmtId><InstrId>' + (i + 1) + '</InstrId><EndToEndId>' + endToEndId(b.no) + '</EndToEndId></PmtId>' +
      '<Amt><InstdAmt Ccy="CHF">' + (amount / 100).toFixed(2) + '</InstdAmt></Amt>' +
      party(supplier(b)) +
      '<CdtrAcct><Id><IBAN>' + ibanOf(b) + '</IBAN></Id></CdtrAcct>' + xmlEl('RmtInf', rmt) + '</CdtTrfTxInf>';
  });
  const n = list.length;
  const sum = (cents / 100).toFixed(2);
  const xml = '<?xml version="1.0" encoding="UTF-8"?>\n' +
    '<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pain.001.001.09"><CstmrCdtTrfInitn>' +
    '<GrpHdr><MsgId>' + msgId + '</MsgId><CreDtTm>' + now.toISOString().slice(0, 19) + '</CreDtTm><NbOfTxs>' + n +
    '</NbOfTxs><CtrlSum>' + sum + '</CtrlSum><InitgPty><Nm>' + firm + '</Nm></InitgPty></GrpHdr>' +
    '<PmtInf><PmtInfId>' + msgId + '-1</PmtInfId><PmtMtd>TRF</PmtMtd><NbOfTxs>' + n + '</NbOfTxs><CtrlSum>' + sum + '</CtrlSum>' +
    '<ReqdExctnDt><Dt>' + t + '</Dt></ReqdExctnDt><Dbtr><Nm>' + firm + '</Nm></Dbtr>' +
    '<DbtrAcct><Id><IBAN>' + own + '</IBAN></Id></DbtrAcct>' + painDebtorAgent(own) + tx.join('') +
    '</PmtInf></CstmrCdtTrfInitn></Document>';
  for (const b of list) b.painAt = t;
  log('Zahlungsdatei erstellt', n + ' Zahlungen, CHF ' + fmt(cents / 100));
  return { xml, sum: r2(cents / 100), n };
}

// =============================================================================================
// Printing: letter pages with the company's letterhead, the print preview, and PDF through the
// host. Every printout of the application (account sheet, reports, documents) goes through here.

/** The accent colour of letter pages; only a hex colour reaches the style attribute. */
function accent() {
  const c = String(S.settings.accent || '');
  return /^#[0-9a-fA-F]{3,8}$/.test(c) ? c : '#059669';
}

/** Letterhead: logo or company name on the left, address and contact data on the right. */
function invHead() {
  const s = S.settings;
  const logo = s.logo ? '<img class="lh-logo" src="' + esc(s.logo) + '" alt="' + esc(s.name) + '">' : '';
  const place = [s.zip, s.city].filter(Boolean).join(' ');
  const lines = [logo ? '<b>' + esc(s.name) + '</b>' : '', esc(s.street), esc(place), esc(s.phone), esc(s.email), esc(s.web)]
    .filter(Boolean);
  return '<header class="lh"><div class="lh-l">' + (logo || '<div class="lh-name">' + esc(s.name) + '</div>') + '</div>' +
    '<div class="lh-r">' + lines.join('<br>') + '</div></header>';
}

/** Footer line of a page; `qr` raises it above the QR-bill strip. */
function invFoot(qr) {
  const s = S.settings;
  const parts = [
    s.name, [s.street, [s.zip, s.city].filter(Boolean).join(' ')].filter(Boolean).join(', '),
    s.uid ? 'UID ' + s.uid : s.vatNo, s.iban ? 'IBAN ' + fmtIban(s.iban) : '', s.bank,
  ].filter(Boolean);
  return '<footer class="lfoot' + (qr ? ' qr' : '') + '">' + parts.map(esc).join(' · ') + '</footer>';
}

/** The company's name and address on one line, for the sender line above an address. */
function senderLine(sep) {
  const s = S.settings;
  return [s.name, s.street, [s.zip, s.city].filter(Boolean).join(' ')].filter(Boolean).join(sep);
}

/** The address window: the small sender line above the non-empty address lines (text). */
function addressWindow(sender, lines) {
  return '<div class="lto"><small>' + esc(sender) + '</small>' + lines.filter(Boolean).map((l) => '<div>' + esc(l) + '</div>').join('') + '</div>';
}

/**
 * Label and value pairs as a two-column list; pairs without a value are dropped. Empty text
 * when none is left.
 * @param {[string, any][]|undefined} pairs
 */
function metaList(pairs) {
  const meta = (pairs || []).filter(([, v]) => v != null && v !== '');
  return meta.length ? '<dl class="lmeta">' + meta.map(([k, v]) => '<dt>' + esc(k) + '</dt><dd>' + esc(v) + '</dd>').join('') + '</dl>' : '';
}

/**
 * One A4 letter page. `body` is HTML; every other value is text.
 * @param {{title: string, sub?: string, meta?: [string, any][], to?: string[], body?: string, sign?: boolean}} o
 */
function letterPage(o) {
  const meta = metaList(o.meta);
  const top = meta || o.to ? '<div class="ltop">' + meta + (o.to ? addressWindow(senderLine(' · '), o.to) : '') + '</div>' : '';
  const sign = o.sign ? '<div class="lsign"><div>Ort, Datum</div><div>Unterschrift</div></div>' : '';
  return '<div class="page letter" style="--acc:' + accent() + '">' + invHead() + top +
    '<h1 class="ltitle">' + esc(o.title) + '</h1>' + (o.sub ? '<p class="lsub">' + esc(o.sub) + '</p>' : '') +
    '<div class="lbody">' + (o.body || '') + '</div>' + sign + invFoot(false) + '</div>';
}

/** The first table area of the page, copied without its controls, for printing. */
function screenTable() {
  const area = document.querySelector('#main .tw');
  if (!area) return '';
  fillLater(area, true);
  const copy = /** @type {HTMLElement} */ (area.cloneNode(true));
  // A long table comes in blocks with fixed columns: it prints as one table sized by the page.
  const [first, ...more] = copy.querySelectorAll('table');
  if (more.length) {
    const body = document.createElement('tbody');
    for (const t of more) body.append(...t.querySelectorAll('tbody > tr'));
    first.append(body);
    copy.replaceChildren(first);
  }
  for (const el of copy.querySelectorAll('button, select, input, .pill, colgroup')) el.remove();
  for (const row of copy.querySelectorAll('tr')) {
    const last = row.lastElementChild;
    if (last && !last.textContent.trim()) last.textContent = '';
  }
  for (const t of copy.querySelectorAll('table')) t.classList.add('pt');
  return copy.innerHTML;
}

/**
 * Shows printable pages in the preview and keeps them in the print area. `title` names the
 * preview and the PDF file where several pages go together; else the first heading does.
 * @param {string} html
 * @param {string} [title]
 */
function showPrint(html, title) {
  unsafeSetHtml($('print'), html);
  $('print').dataset.title = title || '';
  const h1 = /<h1\b[^>]*>([^<]*)/.exec(html);
  // The heading is cut from HTML text that was escaped when the page was built.
  const name = title ? esc(title) : h1 && h1[1].trim() ? h1[1].trim() : 'Vorschau';
  const no = />[^<]*?\b((?:RE|OF)-\d{4}-\d+)/.exec(html);
  const buttons = Store.server
    ? '<button class="btn" type="button" data-act="doPrint">Drucken</button>' +
      '<button class="btn pri" type="button" data-act="savePdf">PDF speichern</button>'
    : '<button class="btn pri" type="button" data-act="doPrint">Drucken / PDF</button>';
  // The number, like the heading, is cut from escaped HTML text.
  unsafeSetHtml($('pv'), '<div class="pvbar"><button class="ib" type="button" data-act="closePv" aria-label="Schliessen" title="Schliessen">' +
    ico('x') + '</button><b class="pvtitle">' + name + '</b>' +
    (no ? '<span class="muted">' + no[1] + '</span>' : '') + '<span class="pvgap"></span>' + buttons + '</div>' +
    '<div class="pvpages">' + html + '</div>');
  $('pv').classList.add('on');
}

function closePv() {
  unsafeSetHtml($('pv'), '');
  unsafeSetHtml($('print'), '');
  $('pv').classList.remove('on');
}

function doPrint() {
  try {
    window.print();
  } catch (e) {
    console.error(e);
    toast('Drucken wird hier nicht unterstützt – Datei im Browser öffnen.', true);
  }
}

/** @type {Promise<string>|null} */
let printCss = null;

/** One of the application's own files; a failure names the file. */
async function ownFile(path) {
  const r = await fetch(path);
  if (!r.ok) throw new Error(path + ': HTTP ' + r.status);
  return r;
}

/**
 * The type faces and the style sheet as one text. The fonts go in as data: the host's browser
 * prints the document sealed off from every file and address, the application's fonts included.
 */
async function loadPrintCss() {
  const [fonts, styles] = await Promise.all([ownFile('css/fonts.css').then((r) => r.text()), ownFile('css/styles.css').then((r) => r.text())]);
  const names = [...new Set([...fonts.matchAll(/url\(\.\.\/fonts\/([^)]+)\)/g)].map((m) => m[1]))];
  const data = await Promise.all(names.map(async (n) => b64(await (await ownFile('fonts/' + n)).arrayBuffer())));
  let inline = fonts;
  names.forEach((n, i) => { inline = inline.replaceAll('url(../fonts/' + n + ')', 'url(data:font/woff2;base64,' + data[i] + ')'); });
  return inline + '\n' + styles;
}

/** A complete HTML document around printable pages, with the application's style sheet inline. */
async function fullHtml(inner) {
  if (!printCss) {
    printCss = loadPrintCss();
    printCss.catch(() => { printCss = null; });
  }
  const css = await printCss;
  return '<!DOCTYPE html><html lang="de-CH"><head><meta charset="utf-8"><style>' + css + '</style></head>' +
    '<body><div id="print" style="display:block">' + inner + '</div></body></html>';
}

/** The previewed pages as a PDF rendered by the host, offered as a download. */
async function savePdf() {
  toast('PDF wird erstellt …');
  const inner = $('print').innerHTML;
  const res = await Store.api('pdf', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ html: await fullHtml(inner) }),
  }).catch((e) => { console.error('PDF:', e); return null; });
  if (!res || !res.ok) {
    let msg = '';
    try { msg = res ? (await res.json()).error || '' : ''; } catch (e) { /* no JSON answer */ }
    throw new Error(msg || 'PDF fehlgeschlagen');
  }
  const title = $('print').dataset.title || $('print').querySelector('h1')?.textContent || '';
  const name = title.replace(/[^A-Za-z0-9_äöüÄÖÜ .-]/g, '_').trim() || 'Dokument';
  dl(name + '.pdf', new Uint8Array(await res.arrayBuffer()), 'application/pdf');
}
