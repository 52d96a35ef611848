// Bank movements: reading statements (camt.053/camt.054 XML of any version, or a simple CSV),
// appending what is new, proposing what each movement pays, and booking it. The page is in
// pages/einkauf.js; the booking rules are in auto.js.
'use strict';

// ---------------------------------------------------------------------------------------------
// XML: a strict reader. A statement cut short or broken must import nothing, so any fault of
// form refuses the whole document (a browser's parser would keep the part before the fault).

/** @typedef {{n: string, q: string, a: Object<string, string>, c: XmlEl[], t: string}} XmlEl  n: local name, q: name as written, t: own text */

const XML_TOKEN = /<!--[\s\S]*?-->|<\?[\s\S]*?\?>|<!\[CDATA\[([\s\S]*?)\]\]>|<!DOCTYPE[^>[]*(?:\[[^\]]*\])?\s*>|<\/([^\s<>/]+)\s*>|<([^\s<>/!?]+)((?:\s+[^\s<>=/]+\s*=\s*(?:"[^"<]*"|'[^'<]*'))*)\s*(\/?)>|([^<]+)/y;
const XML_ATTR = /([^\s=]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
const XML_ENTITY = /&(?:(amp|lt|gt|quot|apos)|#(\d{1,7})|#x([0-9a-fA-F]{1,6}));|&/g;
const XML_NAMED = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

/** Text with its character references resolved; a bare "&" is a fault of form. */
function xmlUnescape(s) {
  if (!s.includes('&')) return s;
  return s.replace(XML_ENTITY, (m, name, dec, hex) => {
    if (name) return XML_NAMED[name];
    if (dec || hex) return String.fromCodePoint(parseInt(dec || hex, dec ? 10 : 16));
    throw new Error('unerlaubtes «&»');
  });
}

/** The local name: the part after a namespace prefix. */
const localName = (qname) => qname.slice(qname.indexOf(':') + 1);

/**
 * The element tree of a well-formed document, names without namespace prefixes.
 * @param {string} text
 * @returns {XmlEl}
 */
function readXml(text) {
  /** @type {XmlEl[]} */
  const open = [];
  /** @type {XmlEl|null} */
  let root = null;
  let at = 0;
  const fail = (why) => {
    const line = text.slice(0, at).split('\n').length;
    throw new Error('Die Datei ist kein gültiges XML: Zeile ' + line + ': ' + why);
  };
  XML_TOKEN.lastIndex = 0;
  while (at < text.length) {
    XML_TOKEN.lastIndex = at;
    const m = XML_TOKEN.exec(text);
    if (!m) fail(text.includes('>', at) ? 'unerwartetes «<»' : 'Datei endet mitten in einem Tag (unvollständig?)');
    const top = open[open.length - 1];
    if (m[6] !== undefined || m[1] !== undefined) {
      let t;
      try {
        t = m[1] !== undefined ? m[1] : xmlUnescape(m[6]);
      } catch (e) {
        fail(e.message);
      }
      if (top) top.t += t;
      else if (m[1] !== undefined || t.trim()) fail('Text ausserhalb des Wurzelelements');
    } else if (m[2] !== undefined) {
      if (!top || top.q !== m[2]) fail('«</' + m[2] + '>» ohne passendes Anfangs-Tag');
      open.pop();
    } else if (m[3] !== undefined) {
      if (!top && root) fail('zweites Wurzelelement «' + m[3] + '»');
      /** @type {XmlEl} */
      const el = { n: localName(m[3]), a: {}, c: [], t: '', q: m[3] };
      for (const [, k, v1, v2] of m[4].matchAll(XML_ATTR)) {
        try {
          el.a[localName(k)] = xmlUnescape(v1 ?? v2);
        } catch (e) {
          fail(e.message);
        }
      }
      if (top) top.c.push(el);
      else root = el;
      if (!m[5]) open.push(el);
    }
    at = XML_TOKEN.lastIndex;
  }
  if (open.length) fail('Element «' + open[open.length - 1].q + '» nicht abgeschlossen (Datei unvollständig?)');
  if (!root) fail('kein Element');
  return /** @type {XmlEl} */ (root);
}

/** The first descendant named `name` in document order; undefined when none. */
function xmlFirst(el, name) {
  if (!el) return undefined;
  for (const c of el.c) {
    if (c.n === name) return c;
    const d = xmlFirst(c, name);
    if (d) return d;
  }
  return undefined;
}

/** Every descendant named `name`, in document order. */
function xmlAll(el, name, out = []) {
  for (const c of el.c) {
    if (c.n === name) out.push(c);
    else xmlAll(c, name, out);
  }
  return out;
}

/** The direct child named `name`. */
const xmlChild = (el, name) => (el ? el.c.find((c) => c.n === name) : undefined);

/** The element's whole text, trimmed; empty for no element. */
function xmlValue(el) {
  if (!el) return '';
  const all = (e) => e.t + e.c.map(all).join('');
  return (el.c.length ? all(el) : el.t).trim();
}

// ---------------------------------------------------------------------------------------------
// Statements

/**
 * A movement as read from a statement, before it becomes a bank transaction.
 * @typedef {{date: string, a: number, text: string, ref: string, e2e: string, bref: string, ccy: string}} Bewegung
 *   ccy: the currency of `a`; bref: the bank's own reference; e2e: the end-to-end id of the payer
 * @typedef {{rows: Bewegung[], refused: string[]}} Auszug  refused: why whole entries were left out
 */

/** A decimal amount as a number of cents; NaN unless the text is a plain decimal. */
function decCents(text) {
  const s = String(text).trim();
  return /^-?\d+(\.\d+)?$/.test(s) ? Math.round(Number(s) * 100) : NaN;
}

/**
 * The movements of a statement: camt XML when the text looks like XML, else CSV.
 * @param {string} text
 * @returns {Auszug}
 */
function readStatement(text) {
  const s = String(text ?? '').replace(/^\uFEFF/, '');
  return /<\?xml|<Document/i.test(s) ? readCamt(s) : { rows: readCsv(s), refused: [] };
}

/**
 * camt.053/camt.054 of any version: every entry (`Ntry`), split into its transaction details when
 * it has several. An entry whose parts do not add up to it, or whose parts lack amounts, is
 * refused whole and named, so that no money goes missing unseen.
 * @param {string} text
 * @returns {Auszug}
 */
function readCamt(text) {
  const out = { rows: [], refused: [] };
  for (const n of xmlAll(readXml(text), 'Ntry')) {
    const amt = xmlChild(n, 'Amt') || xmlFirst(n, 'Amt');
    const ccy = (amt && amt.a.Ccy) || 'CHF';
    const c = decCents(xmlValue(amt));
    const sign = xmlValue(xmlChild(n, 'CdtDbtInd') || xmlFirst(n, 'CdtDbtInd')) === 'DBIT' ? -1 : 1;
    const when = xmlFirst(n, 'BookgDt') || xmlFirst(n, 'ValDt');
    const date = (xmlValue(xmlFirst(when, 'Dt')) || xmlValue(xmlFirst(when, 'DtTm'))).slice(0, 10);
    const bref = xmlValue(xmlChild(n, 'AcctSvcrRef'));
    const name = 'Buchung' + (date ? ' vom ' + fd(date) : '') + ' über ' + ccy + ' ' + (c === c ? fmt((sign * c) / 100) : xmlValue(amt)) +
      (bref ? ' (' + bref + ')' : '');
    const status = xmlValue(xmlChild(n, 'Sts'));
    try {
      // Pending or informational entries have not moved the account (yet).
      if (status && status !== 'BOOK') throw new Error('noch nicht gebucht (Status ' + status + ')');
      if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) throw new Error('Datum fehlt');
      if (!(c > 0)) throw new Error('Betrag fehlt oder unlesbar');
      for (const p of camtParts(n, sign * c, ccy)) {
        out.rows.push(camtRow(n, p.el, p.c, { date, ccy, bref }));
      }
    } catch (e) {
      out.refused.push(name + ': ' + e.message);
    }
  }
  return out;
}

/**
 * The parts of an entry with their signed amounts in cents: each transaction detail when there
 * are several, else the entry itself. One detail without amount (in the entry's currency) takes
 * what the others leave of the entry; more than one refuses the entry.
 * @param {XmlEl} n the entry
 * @param {number} total signed cents of the entry
 * @param {string} ccy the entry's currency
 * @returns {{el: XmlEl, c: number}[]}
 */
function camtParts(n, total, ccy) {
  const tx = xmlAll(n, 'TxDtls');
  if (tx.length < 2) return [{ el: n, c: total }];
  const parts = tx.map((el) => {
    const amt = xmlChild(el, 'Amt') || xmlFirst(xmlFirst(xmlChild(el, 'AmtDtls'), 'TxAmt'), 'Amt');
    const c = amt && (amt.a.Ccy || ccy) === ccy ? decCents(xmlValue(amt)) : NaN;
    const ind = xmlValue(xmlChild(el, 'CdtDbtInd'));
    return { el, c: ind ? (ind === 'DBIT' ? -c : c) : Math.sign(total) * c };
  });
  const missing = parts.filter((p) => !(Math.abs(p.c) > 0));
  const rest = parts.reduce((sum, p) => (Math.abs(p.c) > 0 ? sum - p.c : sum), total);
  if (missing.length > 1) throw new Error(missing.length + ' von ' + parts.length + ' Teilbeträgen ohne Betrag in ' + ccy);
  if (missing.length === 1) {
    if (!rest) throw new Error('ein Teilbetrag ohne Betrag');
    missing[0].c = rest;
  } else if (rest) {
    throw new Error('die Teilbeträge ergeben ' + fmt((total - rest) / 100));
  }
  return parts;
}

/**
 * One movement of an entry part: the counterparty (payer of a credit, payee of a debit), the
 * remittance text, the creditor reference, the end-to-end id and the bank's reference.
 * @param {XmlEl} n the entry
 * @param {XmlEl} p the part (a transaction detail, or the entry)
 * @param {number} c signed cents
 * @param {{date: string, ccy: string, bref: string}} e
 * @returns {Bewegung}
 */
function camtRow(n, p, c, e) {
  const party = xmlFirst(p, c > 0 ? 'Dbtr' : 'Cdtr');
  const who = xmlValue(xmlFirst(party || p, 'Nm'));
  const what = xmlValue(xmlFirst(p, 'Ustrd')) || xmlValue(xmlFirst(n, 'AddtlNtryInf'));
  const e2e = xmlValue(xmlFirst(p, 'EndToEndId'));
  return {
    date: e.date, a: c / 100, ccy: e.ccy,
    text: [who, what].filter(Boolean).join(' – ').slice(0, 140),
    // The structured creditor reference; other references (Refs/Prtry/Ref) are not the payer's.
    ref: xmlValue(xmlFirst(xmlFirst(p, 'CdtrRefInf'), 'Ref')),
    e2e: e2e === 'NOTPROVIDED' ? '' : e2e,
    bref: (p !== n && xmlValue(xmlFirst(xmlChild(p, 'Refs'), 'AcctSvcrRef'))) || e.bref,
  };
}

/**
 * CSV lines "date;text;amount[;reference]", cut at ";" or tab; dates d.m.yy, d.m.yyyy or ISO,
 * amounts with apostrophes and a decimal comma. Lines that are no movement (a header) are skipped.
 * @param {string} text
 * @returns {Bewegung[]}
 */
function readCsv(text) {
  const rows = [];
  for (const line of text.split(/\r?\n/)) {
    const cell = line.split(/[;\t]/);
    if (cell.length < 3) continue;
    let date = cell[0].replace(/"/g, '').trim();
    const dmy = /^(\d{1,2})\.(\d{1,2})\.(\d{2}|\d{4})$/.exec(date);
    if (dmy) date = (dmy[3].length === 2 ? '20' + dmy[3] : dmy[3]) + '-' + dmy[2].padStart(2, '0') + '-' + dmy[1].padStart(2, '0');
    if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) continue;
    const c = decCents(cell[2].replace(/['’"\s]/g, '').replace(',', '.'));
    if (c !== c) continue;
    rows.push({ date, a: c / 100, text: cell[1].replace(/"/g, '').trim(), ref: (cell[3] || '').trim(), e2e: '', bref: '', ccy: 'CHF' });
  }
  return rows;
}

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
