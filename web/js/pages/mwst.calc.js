// The VAT statement's figures, computed from the VAT lines the booking core writes into every
// entry: periods, the report on agreed or received consideration, the form rows, the net tax rate,
// and the settlement entries that clear 2200 and 1170/1171 to 2201. The page is in mwst.js.
'use strict';

/** Periods: key → [first day, last day (month-day), shown as]. */
const PER = {
  Q1: ['01-01', '03-31', 'Q1'],
  Q2: ['04-01', '06-30', 'Q2'],
  Q3: ['07-01', '09-30', 'Q3'],
  Q4: ['10-01', '12-31', 'Q4'],
  S1: ['01-01', '06-30', '1. Semester'],
  S2: ['07-01', '12-31', '2. Semester'],
  J: ['01-01', '12-31', 'Jahr'],
};

/**
 * A period of a year; refused when the key is none of PER.
 * @param {string} key
 * @param {number} y
 * @returns {MwstPeriode}
 */
function vatPeriod(key, y) {
  if (!Object.hasOwn(PER, key) || !(y > 0)) throw new Error('Unbekannte MWST-Periode: ' + key + ' ' + y);
  const [from, to, name] = PER[key];
  return { key, y, label: key + ' ' + y, name, from: y + '-' + from, to: y + '-' + to };
}

/**
 * The period of a run's label ("Q1 2025"), or null for a label of another form.
 * @param {string} label
 * @returns {MwstPeriode|null}
 */
function vatPeriodOf(label) {
  const m = /^([A-Z]\d?) (\d{4})$/.exec(String(label));
  return m && Object.hasOwn(PER, m[1]) ? vatPeriod(m[1], Number(m[2])) : null;
}

/** True under received consideration (vereinnahmt). */
function vatCash() {
  return S.settings.vatBasis === 'vereinnahmt';
}

function vatBasisTxt() {
  return vatCash() ? 'vereinnahmtes Entgelt' : 'vereinbartes Entgelt';
}

/** True under the net-tax-rate method. */
function vatSaldo() {
  return S.settings.vatMethod === 'saldo';
}

// ---------------------------------------------------------------------------------------------
// The report

/** +1 for a VAT line as posted, −1 for one turned round by a reversal. */
function taxSign(l) {
  return l.h === '2200' || l.s === '1170' || l.s === '1171' || (l.a === 0 && l.s === l.h) ? 1 : -1;
}

/** The rate a VAT line was booked at; older lines without `r` give it by their amounts. */
function rateKey(l) {
  if (typeof l.r === 'number') return l.r;
  const base = Number(l.base) || 0;
  return base ? Math.round((l.a / Math.abs(base)) * 1000) / 10 : 0;
}

/**
 * Adds the VAT lines of one entry, times factor, to the report; sums rounded at every step.
 * @param {MwstBericht} report
 * @param {Zeile[]} lines
 * @param {number} [factor]
 */
function addTax(report, lines, factor = 1) {
  for (const l of lines) {
    if (!l.tx) continue;
    const sign = taxSign(l) * factor;
    const base = sign * (Number(l.base) || 0);
    const tax = sign * l.a;
    const code = report[l.tx] || (report[l.tx] = { base: 0, tax: 0, by: {} });
    code.base = r2(code.base + base);
    code.tax = r2(code.tax + tax);
    const k = rateKey(l);
    const at = code.by[k] || (code.by[k] = { base: 0, tax: 0 });
    at.base = r2(at.base + base);
    at.tax = r2(at.tax + tax);
  }
}

/**
 * Look-ups by id for one report, built on first use: a quarter of a big journal asks for many.
 * @returns {{entry: (id: string) => Buchung|undefined, doc: (id: string) => Beleg|undefined,
 *   bill: (id: string) => Kreditor|undefined}}
 */
function vatIndex() {
  const maps = {};
  const by = (name, list) => (id) => (maps[name] || (maps[name] = new Map(list().map((x) => [x.id, x])))).get(id);
  return { entry: by('e', () => S.entries), doc: by('d', () => S.docs), bill: by('b', () => S.bills || []) };
}

/** An entry's source; a reversal takes the one of the entry it reverses. */
function effSource(e, idx) {
  if (e.src !== 'ST') return { src: e.src, srcId: e.srcId };
  const orig = idx.entry(e.srcId);
  return orig ? { src: orig.src, srcId: orig.srcId } : { src: '', srcId: '' };
}

/**
 * A customer invoice's entry and what paying it in full means in CHF (gross plus dunning fees).
 * @returns {{inv: Buchung, den: number}|null}
 */
function invoiceBasis(srcId, idx) {
  const d = idx.doc(srcId);
  const inv = d && d.eid ? idx.entry(d.eid) : null;
  if (!inv) return null;
  const den = r2(chf(d, docTotals(d).gross) + (Number(d.fees) || 0));
  return den ? { inv, den } : null;
}

/**
 * The invoice entry and the share of it a payment entry pays, or null. A difference written off
 * to 3800 (discount) is not paid; one to 6960 (exchange) is. A reversed payment gives a negative share.
 * @param {Buchung} e
 * @param {string} src
 * @param {string} srcId
 * @param {ReturnType<typeof vatIndex>} [idx]
 * @returns {{inv: Buchung, f: number}|null}
 */
function cashPart(e, src, srcId, idx = vatIndex()) {
  if (src === 'ZE') {
    const b = invoiceBasis(srcId, idx);
    if (!b) return null;
    let paid = 0;
    for (const l of e.lines) {
      if (l.h === '1100' && l.s !== '3800') paid += l.a;
      else if (l.s === '1100' && l.h !== '3800') paid -= l.a;
    }
    return { inv: b.inv, f: paid / b.den };
  }
  if (src === 'ZA') {
    const bill = idx.bill(srcId);
    const inv = bill && bill.eid ? idx.entry(bill.eid) : null;
    if (!inv || !Number(bill.a)) return null;
    let paid = 0;
    for (const l of e.lines) {
      if (l.s === '2000') paid += l.a;
      else if (l.h === '2000') paid -= l.a;
    }
    return { inv, f: paid / Number(bill.a) };
  }
  return null;
}

/**
 * The share of a customer invoice a payment entry writes off as discount to 3800 (a reduction of
 * the consideration), or null. Its reversal gives the share back.
 * @returns {{inv: Buchung, f: number}|null}
 */
function discountPart(e, src, srcId, idx) {
  if (src !== 'ZE') return null;
  let off = 0;
  for (const l of e.lines) {
    if (l.s === '3800' && l.h === '1100') off += l.a;
    else if (l.h === '3800' && l.s === '1100') off -= l.a;
  }
  if (!off) return null;
  const b = invoiceBasis(srcId, idx);
  return b ? { inv: b.inv, f: off / b.den } : null;
}

/**
 * The statement of the entries dated from..to on agreed or received consideration, and apart from
 * it the reductions of consideration in it: discounts booked to 3800 on customer payments, as
 * negative shares of their invoices' VAT lines. On agreed consideration they reduce the report
 * (figure 235); on received consideration the discount was never paid, so the report leaves it
 * out anyway.
 * @param {string} from
 * @param {string} to
 * @param {boolean} [cash] received consideration; the setting when left out
 * @returns {{report: MwstBericht, red: MwstBericht}}
 */
function vatScan(from, to, cash = vatCash()) {
  const idx = vatIndex();
  /** @type {MwstBericht} */
  const report = {};
  /** @type {MwstBericht} */
  const red = {};
  for (const e of S.entries) {
    if (e.date < from || e.date > to) continue;
    // Most entries are neither payments nor reversals: they need no look-up.
    const { src, srcId } = e.src === 'ST' ? effSource(e, idx) : e;
    const off = src === 'ZE' ? discountPart(e, src, srcId, idx) : null;
    if (off) addTax(red, off.inv.lines, -off.f);
    if (!cash) {
      addTax(report, e.lines);
      if (off) addTax(report, off.inv.lines, -off.f);
    } else if (src === 'ZE' || src === 'ZA') {
      const part = cashPart(e, src, srcId, idx);
      if (part && part.f) addTax(report, part.inv.lines, part.f);
    } else if (src !== 'RE' && src !== 'KR') {
      addTax(report, e.lines);
    }
  }
  return { report, red };
}

/**
 * The report of the entries dated from..to (inclusive) by the basis setting.
 * @param {string} from
 * @param {string} to
 * @returns {MwstBericht}
 */
function vatReport(from, to) {
  return vatScan(from, to).report;
}

// ---------------------------------------------------------------------------------------------
// Form figures

/** Codes of a report of one kind (U, V, I), in the order they first came. */
function codesOf(report, kind) {
  return Object.keys(report).filter((k) => vatCode(k)?.t === kind);
}

/** Sum of one field over codes, in cents. */
function sumOf(report, codes, field) {
  return codes.reduce((c, k) => c + Math.round(report[k][field] * 100), 0) / 100;
}

/**
 * The figures of the effective method: turnover before reductions (200), reductions (235), the
 * taxes (399, 400, 405) and the payable amount (negative: a credit).
 * @param {MwstBericht} report
 * @param {MwstBericht} red
 * @returns {MwstZiffern}
 */
function vatFigures(report, red) {
  const u = codesOf(report, 'U');
  const minus = vatCash() ? 0 : -sumOf(red, codesOf(red, 'U'), 'base');
  const z399 = sumOf(report, u, 'tax');
  const z400 = sumOf(report, codesOf(report, 'V'), 'tax');
  const z405 = sumOf(report, codesOf(report, 'I'), 'tax');
  return { z200: r2(sumOf(report, u, 'base') + minus), z235: r2(minus), z399, z400, z405, pay: r2(z399 - z400 - z405) };
}

/**
 * The form rows of a turnover code as [figure, label, base, tax]: one per rate when the period
 * spans a rate change, the current rate first under the code's figure, an older one under the
 * figure plus one.
 * @param {MwstBericht} report
 * @param {string} code
 * @param {string} end the period's last day
 * @returns {[number|string, string, number, number][]}
 */
function vatRows(report, code, end) {
  const c = report[code];
  const v = vatCode(code);
  const rates = Object.keys(c.by).filter((k) => c.by[k].base || c.by[k].tax);
  if (rates.length < 2 || !v || !v.c) return [[v ? v.z : code, vatName(code, end) || code, c.base, c.tax]];
  const cur = vatR(code, end);
  return rates.map(Number).sort((a, b) => b - a).map((r) => {
    const at = c.by[r];
    return r === cur ? [v.z, vatName(code, end), at.base, at.tax]
      : [Number(v.z) + 1, v.l.replace('%', r + ' %') + ' (bisheriger Satz)', at.base, at.tax];
  });
}

/**
 * The net-tax-rate statement: gross turnover at rate 1 and rate 2, exports, the tax, the VAT
 * invoiced (u), and how many input-tax codes carry tax (which this method does not deduct).
 * @param {MwstBericht} report
 * @returns {MwstSaldo}
 */
function saldoCalc(report) {
  const rate1 = Number(S.settings.sss1) || 0;
  const rate2 = Number(S.settings.sss2) || rate1;
  let g1 = 0;
  let g2 = 0;
  let ex = 0;
  let u = 0;
  let pre = 0;
  for (const [k, c] of Object.entries(report)) {
    const t = vatCode(k)?.t;
    if (t === 'V' || t === 'I') pre += c.tax ? 1 : 0;
    if (t !== 'U') continue;
    const gross = r2(c.base + c.tax);
    u += c.tax;
    if (k === 'U0') ex = r2(ex + gross);
    else if (k === 'U26') g2 = r2(g2 + gross);
    else g1 = r2(g1 + gross);
  }
  const tax1 = r2((g1 * rate1) / 100);
  const tax2 = r2((g2 * rate2) / 100);
  return { rate1, rate2, g1, g2, ex, tax1, tax2, tax: r2(tax1 + tax2), u: r2(u), pre };
}

// ---------------------------------------------------------------------------------------------
// Settlement

/** An input line from s to h, turned round for a negative amount; null for 0. */
function sideLine(s, h, x) {
  const a = r2(x);
  return a > 0 ? { s, h, a } : a < 0 ? { s: h, h: s, a: -a } : null;
}

/**
 * Refuses a period already settled, or one that overlaps a settled one (Q1 after S1): its VAT
 * would go to 2201 twice.
 * @param {MwstPeriode} p
 */
function checkUnsettled(p) {
  for (const run of S.vatRuns) {
    if (run.label === p.label) throw new Error('Die MWST-Abrechnung ' + p.label + ' ist bereits verbucht (' + fd(run.date) + ').');
    const q = vatPeriodOf(run.label);
    if (q && q.from <= p.to && p.from <= q.to) {
      throw new Error('Die MWST-Abrechnung ' + p.label + ' überschneidet sich mit der bereits verbuchten Abrechnung ' + run.label + '.');
    }
  }
}

/**
 * Books the settlement of a period and records its run. Effective method: 2200 → 2201 the output
 * tax, 2201 → 1170/1171 the input tax. Net tax rate: 2200 → 2201 the VAT invoiced, its difference
 * to the net tax on 3809. Both: the VAT on discounts 2200 → 3800, so 2200 is cleared of them too.
 * Refused, with nothing changed: a period settled before, and a locked period.
 * @param {string} key period key of PER
 * @param {number} y
 * @returns {MwstLauf}
 */
function vatSettle(key, y) {
  const p = vatPeriod(key, y);
  checkUnsettled(p);
  // Also when nothing is to be posted: a locked period takes no new run either.
  checkOpen(p.to);
  const { report, red } = vatScan(p.from, p.to);
  const saldo = vatSaldo();
  const off = sumOf(red, codesOf(red, 'U'), 'tax');
  let due;
  let lines;
  if (saldo) {
    const s = saldoCalc(report);
    // Without the rate every franc of VAT invoiced would land on 3809 as revenue.
    if (!s.rate1) throw new Error('Bitte in den Einstellungen den bewilligten Saldosteuersatz erfassen.');
    due = s.tax;
    lines = [sideLine('2200', '2201', s.u), sideLine('2201', '3809', s.u - s.tax)];
  } else {
    const f = vatFigures(report, red);
    due = f.pay;
    lines = [sideLine('2200', '2201', f.z399), sideLine('2201', '1170', f.z400), sideLine('2201', '1171', f.z405)];
  }
  lines.push(sideLine('2200', '3800', -off));
  lines = lines.filter(Boolean);
  const text = saldo ? 'MWST-Abrechnung Saldosteuersatz ' + p.label : 'MWST-Abrechnung ' + p.label;
  if (lines.length) post(p.to, text, lines, { src: 'MW' });
  /** @type {MwstLauf} */
  const run = { label: p.label, date: p.to, due };
  S.vatRuns.push(run);
  log('MWST verbucht', saldo ? p.label + ' Saldosteuersatz' : p.label);
  return run;
}
