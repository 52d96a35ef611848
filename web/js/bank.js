// Bank movements: appending what a statement (read by auszug.js) holds that is new, proposing what
// each movement pays, and booking it. The page is in pages/einkauf.js; the booking rules are in auto.js.
'use strict';

/** What makes two movements the same: the bank's and the payer's references too, not only date, amount and text. */
function bankKey(x) {
  return [x.date, r2(x.a).toFixed(2), x.text, x.ref || '', x.bref || '', x.ccy && x.ccy !== 'CHF' ? x.ccy : ''].join('\n');
}

/**
 * Appends the statement's movements that are not there yet. A movement counts as there as often
 * as it is stored, so importing a file again adds nothing, while two equal payments in one file
 * both arrive. Movements in another currency are kept but marked; they are never booked as CHF.
 * @param {string} text
 * @param {string} name file name, for the audit log and the messages
 * @param {boolean} [quiet] for the automation: returns the count; refused entries throw after the import
 * @returns {number} movements appended
 */
function importBank(text, name, quiet) {
  const st = readStatement(text);
  /** @type {Map<string, number>} */
  const stored = new Map();
  for (const x of S.bank) stored.set(bankKey(x), (stored.get(bankKey(x)) || 0) + 1);
  /** @type {Map<string, number>} */
  const seen = new Map();
  let n = 0;
  let fx = 0;
  for (const r of st.rows) {
    if (!r.date || !Math.round(r.a * 100)) continue;
    const k = bankKey(r);
    seen.set(k, (seen.get(k) || 0) + 1);
    if (/** @type {number} */ (seen.get(k)) <= (stored.get(k) || 0)) continue;
    /** @type {Bankbuchung} */
    const x = { id: uid(), date: r.date, a: r2(r.a), text: r.text, ref: r.ref, st: 'offen' };
    if (r.e2e) x.e2e = r.e2e;
    if (r.bref) x.bref = r.bref;
    if (r.ccy !== 'CHF') {
      x.ccy = r.ccy;
      fx++;
    }
    S.bank.push(x);
    n++;
  }
  log('Bankimport', name + ': ' + n + ' Bewegungen' + (st.refused.length ? ', ' + st.refused.length + ' Buchung(en) abgewiesen' : ''));
  const refused = st.refused.length ? ' – nicht importiert: ' + st.refused.join('; ') : '';
  if (quiet) {
    if (refused) throw new Error(name + refused);
    return n;
  }
  Store.save();
  render();
  toast(n + ' neue Bewegung(en) importiert' + (fx ? ' (' + fx + ' in Fremdwährung – nicht verbuchbar)' : '') + refused, !!refused);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Suggestions and booking

/**
 * @typedef {{label: string, doc?: Beleg, bill?: Kreditor, vat?: MwstLauf, rule?: Regel}} Vorschlag
 * @typedef {{pos: Map<Beleg, number>, byRef: Map<string, Beleg[]>, byNo: Map<string, Beleg[]>,
 *   byOpen: Map<number, Beleg[]>, billE2e: Map<string, Kreditor[]>, billAmt: Map<number, Kreditor[]>}} Abgleich
 *   Look-ups of the open invoices and creditor invoices, so that matching many movements against
 *   many invoices does not compare each with each. Entries may go stale (paid, amount changed):
 *   every hit is checked against the record itself.
 */

const toCents = (a) => Math.round(Number(a) * 100);

/** Adds `v` under `k`, keeping each list in list order (by `pos`). */
function addTo(map, k, v, pos) {
  const list = map.get(k);
  if (!list) return void map.set(k, [v]);
  let i = list.length;
  while (i > 0 && pos(list[i - 1]) > pos(v)) i--;
  list.splice(i, 0, v);
}

/** @returns {Abgleich} */
function matchIndex() {
  /** @type {Abgleich} */
  const ix = { pos: new Map(), byRef: new Map(), byNo: new Map(), byOpen: new Map(), billE2e: new Map(), billAmt: new Map() };
  const at = (d) => /** @type {number} */ (ix.pos.get(d));
  S.docs.forEach((d, i) => {
    if (d.kind !== 'RE' || d.status !== 'offen') return;
    ix.pos.set(d, i);
    const ref = qrRef(d).ref;
    if (ref) addTo(ix.byRef, ref, d, at);
    addTo(ix.byNo, normTxt(d.no), d, at);
    addTo(ix.byOpen, toCents(docOpen(d)), d, at);
  });
  S.bills.forEach((b, i) => {
    const e2e = endToEndId(b.no);
    if (e2e !== 'NOTPROVIDED') addTo(ix.billE2e, e2e, b, () => i);
    if (b.status !== 'bezahlt') addTo(ix.billAmt, toCents(b.a), b, () => i);
  });
  return ix;
}

/** A partly paid invoice is found under its new open amount. */
function reindexPaid(ix, d) {
  if (d.status === 'offen') addTo(ix.byOpen, toCents(docOpen(d)), d, (x) => /** @type {number} */ (ix.pos.get(x)));
}

/** The open invoice a credit pays: by payment reference, else by number in the text, else by open amount. */
function invoiceFor(x, ix) {
  const open = (d) => d.status === 'offen';
  const ref = String(x.ref || '').replace(/\s+/g, '').toUpperCase();
  const byRef = ref ? (ix.byRef.get(ref) || []).find(open) : undefined;
  if (byRef) return byRef;
  // Whole tokens: the text of RE-2025-0140 does not name RE-2025-014.
  let best;
  for (const w of String(x.text || '').match(/[\p{L}\p{N}]+(?:[-_/.][\p{L}\p{N}]+)*/gu) || []) {
    const d = (ix.byNo.get(normTxt(w)) || []).find(open);
    if (d && (!best || /** @type {number} */ (ix.pos.get(d)) < /** @type {number} */ (ix.pos.get(best)))) best = d;
  }
  if (best) return best;
  const c = toCents(x.a);
  return (ix.byOpen.get(c) || []).find((d) => open(d) && toCents(docOpen(d)) === c);
}

/**
 * The creditor invoice a debit pays. The end-to-end id the payment file wrote names the invoice;
 * when it names one, only that one is taken, and only for its amount (the bank moved exactly that).
 * Without it, the first unpaid invoice of that amount.
 */
function billFor(x, ix) {
  const c = -toCents(x.a);
  const named = x.e2e ? ix.billE2e.get(x.e2e) : undefined;
  if (named) return named.find((b) => b.status !== 'bezahlt' && toCents(b.a) === c);
  return (ix.billAmt.get(c) || []).find((b) => b.status !== 'bezahlt' && toCents(b.a) === c);
}

/** The rule's label: keyword and account. */
const ruleLabel = (r) => 'Regel «' + r.kw + '» → ' + r.acc + ' ' + (acc(r.acc)?.name || '');

/**
 * What a movement pays or is paid for; nothing for none and for a movement in another currency.
 * @param {Bankbuchung} x
 * @param {Abgleich} [ix] look-ups shared by many calls
 * @returns {Vorschlag|undefined}
 */
function suggest(x, ix = matchIndex()) {
  if (x.ccy) return undefined;
  if (x.a > 0) {
    const doc = invoiceFor(x, ix);
    if (doc) return { label: 'Rechnung ' + doc.no + ' ' + contact(doc.cid).name, doc };
  } else {
    const bill = billFor(x, ix);
    if (bill) return { label: 'Kreditor ' + bill.no + ' ' + contact(bill.cid).name, bill };
  }
  // A VAT statement is paid by a debit of what it owes, or refunded by a credit of what it is owed.
  const vat = (S.vatRuns || []).find((r) => !r.paid && toCents(r.due) === -toCents(x.a));
  if (vat) return { label: 'MWST ' + vat.label, vat };
  const rule = ruleFor(x);
  return rule ? { label: ruleLabel(rule), rule } : undefined;
}

/**
 * Books a movement as its suggestion says; false when there is none. Errors of the booking
 * functions (locked period, unknown account) are thrown and leave everything as it was.
 * @param {Bankbuchung} x
 * @param {Abgleich} [ix]
 * @returns {boolean}
 */
function matchTx(x, ix = matchIndex()) {
  if (x.st !== 'offen') return false;
  const s = suggest(x, ix);
  if (!s) return false;
  let e;
  if (s.doc) {
    e = payDoc(s.doc, x.a, x.date, toCents(docOpen(s.doc)) === toCents(x.a));
    reindexPaid(ix, s.doc);
  } else if (s.bill) {
    e = payBill(s.bill, x.date);
  } else if (s.vat) {
    e = postTx(x, '2201', '', '', 'Zahlung MWST ' + s.vat.label);
    s.vat.paid = x.date;
  } else {
    const r = /** @type {Regel} */ (s.rule);
    e = postTx(x, r.acc, r.v, r.kst);
    r.used = (r.used || 0) + 1;
  }
  Object.assign(x, { st: 'zugeordnet', eid: e.id, label: s.label });
  return true;
}

/** The movement against one account: a credit debits the bank, a debit credits it. */
function postTx(x, account, v, kst, text = x.text) {
  const l = x.a > 0 ? { s: '1020', h: account } : { s: account, h: '1020' };
  return post(x.date, text, [{ ...l, a: Math.abs(x.a), v: v || '', kst: kst || '' }], { src: 'BK', srcId: x.id });
}

/**
 * Books every open movement that has a suggestion; a movement whose booking fails stays open.
 * @returns {{n: number, failed: number}}
 */
function autoMatch() {
  const ix = matchIndex();
  let n = 0;
  let failed = 0;
  for (const x of S.bank) {
    if (x.st !== 'offen') continue;
    try {
      if (matchTx(x, ix)) n++;
    } catch (e) {
      failed++;
      console.warn('Bankabgleich', x.id, e);
    }
  }
  log('Bankabgleich', n + ' zugeordnet');
  return { n, failed };
}

/**
 * Books a movement by hand; with a keyword of three characters or more also a rule for the future.
 * @param {Bankbuchung} x
 * @param {{acc: string, v: string, kst: string, kw: string}} f kw empty: no rule
 * @returns {Regel|undefined} the rule added
 */
function bookTx(x, f) {
  if (x.ccy) throw new Error('Bewegung in ' + x.ccy + ' – nicht als CHF verbuchbar');
  if (x.st !== 'offen') throw new Error('Bewegung ist bereits verbucht');
  if (!f.acc) throw new Error('Gegenkonto wählen');
  const e = postTx(x, f.acc, f.v, f.kst);
  Object.assign(x, { st: 'verbucht', eid: e.id });
  const kw = String(f.kw || '').trim();
  return kw.length >= 3 ? addRule({ kw, dir: x.a > 0 ? 'in' : 'out', acc: f.acc, v: f.v, kst: f.kst }) : undefined;
}
