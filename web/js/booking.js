// The booking core: every posting goes through post() (VAT split, number, audit record);
// balances and the result are always computed from the journal.
'use strict';

/** The VAT split of input lines on a date: main line, then its tax or zero-rate marker line. */
function expand(lines, date) {
  /** @type {Zeile[]} */
  const out = [];
  for (const l of lines) {
    const a = r2(l.a);
    if (a === 0) continue;
    const s = String(l.s);
    const h = String(l.h);
    const kst = l.kst == null ? '' : String(l.kst);
    const code = l.v;
    const v = vatCode(code);
    const rate = vatR(code, date);
    if (v && v.t && rate !== 0) {
      const tax = vatOf(a, rate);
      const base = r2(a - tax);
      out.push({ s, h, a, v: code, kst, net: base });
      if (v.t === 'U') out.push({ s: h, h: '2200', a: tax, tx: code, base, r: rate });
      else out.push({ s: v.t === 'V' ? '1170' : '1171', h: s, a: tax, tx: code, base, r: rate });
    } else if (v && v.t === 'U') {
      out.push({ s, h, a, v: code, kst });
      out.push({ s: h, h, a: 0, tx: code, base: a });
    } else {
      out.push({ s, h, a, kst });
    }
  }
  return out;
}

/** Refuses input lines with unknown or equal accounts; the first faulty line is reported. */
function checkLines(lines) {
  for (const l of lines) {
    if (!acc(l.s)) throw new Error('Unbekanntes Konto: ' + l.s);
    if (!acc(l.h)) throw new Error('Unbekanntes Konto: ' + l.h);
    if (String(l.s) === String(l.h)) throw new Error('Soll und Haben dürfen nicht gleich sein');
  }
}

/**
 * Checks, splits, numbers and appends one entry, and logs it.
 * @param {string} date
 * @param {string} text
 * @param {EingabeZeile[]} lines
 * @param {{ref?: string, src?: string, srcId?: string}} [meta]
 * @returns {Buchung}
 */
function post(date, text, lines, meta) {
  if (!date) throw new Error('Datum fehlt');
  checkOpen(date);
  const input = Array.isArray(lines) ? lines : [];
  checkLines(input);
  const expanded = expand(input, date);
  if (!expanded.length) throw new Error('Betrag fehlt');
  const m = meta || {};
  const no = S.seq.entry + 1;
  /** @type {Buchung} */
  const e = {
    id: uid(),
    no,
    date,
    text: text == null ? '' : String(text),
    lines: expanded,
    ref: m.ref == null ? '' : String(m.ref),
    src: m.src == null ? '' : String(m.src),
    srcId: m.srcId == null ? '' : String(m.srcId),
    created: new Date().toISOString(),
  };
  S.seq.entry = no;
  S.entries.push(e);
  log('Buchung erfasst', `#${no} ${e.text} (${fmt(expanded[0].a)})`, { eid: e.id, fp: fpEntry(e) });
  return e;
}

/**
 * Appends the reversal of an entry. Without a date it takes the entry's date, or today when that
 * one is locked.
 * @param {Buchung} e
 * @param {string} [date]
 * @returns {Buchung}
 */
function storno(e, date) {
  const d = date || (locked(e.date) ? today() : e.date);
  if (locked(d)) throw new Error('Datum festgeschrieben');
  const no = S.seq.entry + 1;
  /** @type {Buchung} */
  const rev = {
    id: uid(),
    no,
    date: d,
    text: `Storno #${e.no}: ${e.text}`,
    lines: e.lines.map((l) => {
      const c = { ...l, s: l.h, h: l.s };
      if (l.tx && l.s === l.h) c.base = r2(-l.base);
      return c;
    }),
    ref: e.ref == null ? '' : e.ref,
    src: 'ST',
    srcId: e.id,
    created: new Date().toISOString(),
  };
  S.seq.entry = no;
  S.entries.push(rev);
  e.storno = rev.id;
  log('Storno', `#${e.no} storniert durch #${no}`, { eid: rev.id, fp: fpEntry(rev) });
  return rev;
}

/** @returns {Buchung|undefined} */
function entry(id) {
  return S.entries.find((e) => e.id === id);
}

/**
 * Balance per account number over the entries dated from..to (inclusive; empty = open), positive
 * for debit. One pass; sums run in whole cents in a typed array, so a hundred thousand lines add up
 * exactly and no line allocates.
 * @returns {Object<string, number>}
 */
function balances(from, to) {
  const slotOf = new Map();
  const keys = [];
  let cents = new Float64Array(64);
  const slot = (no) => {
    let i = slotOf.get(no);
    if (i === undefined) {
      i = keys.length;
      slotOf.set(no, i);
      keys.push(no);
      if (i === cents.length) {
        const grown = new Float64Array(i * 2);
        grown.set(cents);
        cents = grown;
      }
    }
    return i;
  };
  const entries = S.entries;
  for (let i = 0; i < entries.length; i++) {
    const e = entries[i];
    if ((from && e.date < from) || (to && e.date > to)) continue;
    const lines = e.lines;
    for (let j = 0; j < lines.length; j++) {
      const l = lines[j];
      const c = Math.round(l.a * 100);
      if (!c) continue;
      cents[slot(l.s)] += c;
      cents[slot(l.h)] -= c;
    }
  }
  // A number left in old data as account key joins its text twin here.
  /** @type {Object<string, number>} */
  const sums = {};
  for (let k = 0; k < keys.length; k++) sums[keys[k]] = (sums[keys[k]] || 0) + cents[k];
  for (const no in sums) sums[no] = sums[no] / 100 + 0;
  return sums;
}

/** A balance as displayed: liabilities, equity and revenue with their natural sign. */
function shown(no, v) {
  const a = acc(no);
  return a && (a.t === 'P' || a.t === 'E') ? 0 - v : v;
}

/** Revenue minus expense of the period; positive for a profit. */
function result(from, to) {
  return resultOf(balances(from, to));
}

/**
 * Revenue minus expense of a map of balances.
 * @param {Object<string, number>} b
 * @returns {number}
 */
function resultOf(b) {
  let cents = 0;
  for (const a of S.accounts) {
    if ((a.t === 'E' || a.t === 'X') && b[a.no]) cents += Math.round(b[a.no] * 100);
  }
  return r2(-cents / 100);
}

/** Refuses a date on or before the lock date. */
function checkOpen(d) {
  if (locked(d)) throw new Error(`Periode bis ${fd(S.settings.lockDate)} ist festgeschrieben`);
}

/** True when d lies on or before the lock date. */
function locked(d) {
  const l = S.settings.lockDate;
  return !!l && !!d && String(d) <= l;
}
