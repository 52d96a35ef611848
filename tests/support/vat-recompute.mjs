// The VAT statement recomputed from a company document's journal alone: the entries' lines and
// their source links (src, srcId). Nothing of the app's VAT functions, documents or rate tables:
// what a customer owes is read from the invoice and dunning-fee lines on 1100, what a supplier is
// owed from the creditor lines on 2000, and a line's sign from the account it moves.

const INPUT = ['1170', '1171'];

/** Tax moved by a VAT line: credit on 2200, debit on 1170/1171 count plus. */
function taxMove(l) {
  return (l.h === '2200' || INPUT.includes(l.s) ? l.a : 0) - (l.s === '2200' || INPUT.includes(l.h) ? l.a : 0);
}

/**
 * @param {{entries: object[]}} doc
 * @param {string} from
 * @param {string} to
 * @param {boolean} cash received consideration
 * @returns {{codes: Object<string, {base: number, tax: number}>, z399: number, z400: number, z405: number}}
 */
export function recompute(doc, from, to, cash) {
  const byId = new Map(doc.entries.map((e) => [e.id, e]));
  const invoices = new Map();
  const owed = new Map();
  const owe = (key, a) => owed.set(key, (owed.get(key) || 0) + a);
  for (const e of doc.entries) {
    if (e.src === 'RE' || e.src === 'KR') invoices.set(e.src + e.srcId, e);
    for (const l of e.lines) {
      if ((e.src === 'RE' || e.src === 'MA') && l.s === '1100') owe('RE' + e.srcId, l.a);
      if (e.src === 'KR' && l.h === '2000') owe('KR' + e.srcId, l.a);
    }
  }
  const cents = {};
  const add = (lines, f) => {
    for (const l of lines) {
      if (!l.tx) continue;
      const t = taxMove(l);
      // A tax-free turnover line moves nothing: its base carries the sign (a reversal negates it).
      const base = l.a === 0 && l.s === l.h ? l.base : Math.sign(t) * Math.abs(l.base);
      const c = cents[l.tx] || (cents[l.tx] = [0, 0]);
      c[0] += Math.round(base * f * 100);
      c[1] += Math.round(t * f * 100);
    }
  };
  /** Sum of the amounts of lines from account s to account h (either may be '*'), turned lines minus. */
  const moved = (e, s, h, not) => e.lines.reduce((x, l) => {
    const fits = (a, b) => (s === '*' || a === s) && (h === '*' || b === h) && a !== not && b !== not;
    return x + (fits(l.s, l.h) ? l.a : 0) - (fits(l.h, l.s) ? l.a : 0);
  }, 0);
  for (const e of doc.entries) {
    if (e.date < from || e.date > to) continue;
    const origin = e.src === 'ST' ? byId.get(e.srcId) || {} : e;
    const kind = origin.src === 'ZE' ? 'RE' : origin.src === 'ZA' ? 'KR' : '';
    const inv = kind ? invoices.get(kind + origin.srcId) : null;
    const due = kind ? owed.get(kind + origin.srcId) : 0;
    if (!cash) {
      add(e.lines, 1);
      const off = kind === 'RE' ? moved(e, '3800', '1100') : 0;
      if (off && inv && due) add(inv.lines, -off / due);
    } else if (kind) {
      const paid = kind === 'RE' ? moved(e, '*', '1100', '3800') : moved(e, '2000', '*');
      if (inv && due && paid) add(inv.lines, paid / due);
    } else if (origin.src !== 'RE' && origin.src !== 'KR') {
      add(e.lines, 1);
    }
  }
  const codes = {};
  const total = { U: 0, V: 0, I: 0 };
  for (const [code, [b, t]] of Object.entries(cents)) {
    codes[code] = { base: b / 100, tax: t / 100 };
    total[code[0]] += t;
  }
  return { codes, z399: total.U / 100, z400: total.V / 100, z405: total.I / 100 };
}
