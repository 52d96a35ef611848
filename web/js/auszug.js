// Bank statements read: camt.053/camt.054 XML of any version through a strict XML reader, or a
// simple CSV; the movements they hold, with whole entries refused by name where money would go
// missing. Appending them and matching them is bank.js.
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
      for (const [, k, v1, v2] of m[4] ? m[4].matchAll(XML_ATTR) : []) {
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
