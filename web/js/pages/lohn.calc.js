// Payroll arithmetic and its bookings: the rates in force, one employee's month with the 13th wage
// and the yearly ceilings, the monthly run, the withholding-tax periods with their commission, and
// the figures of the salary certificate. Only stored run rows feed later months and the yearly outputs.
'use strict';

/**
 * One month's wage calculation: a payroll row without the employee's id, name and AHV number.
 * @typedef {Omit<Lohnzeile, 'emp'|'name'|'ahv'>} Lohnrechnung
 * @typedef {Lohnzeile & {month: string}} Monatszeile  a stored row with its run's month
 */

/** The payroll settings that follow the legal values of the rate table unless set by hand. */
const PAYKEYS = ['ahv', 'alv', 'alvMax', 'uvgMax'];

/** The yearly ceiling for ALV and UVG when none is set. */
const CEILING = 148200;

/**
 * The payroll rates of month mo (yyyy-mm; this month when empty): the settings, with the legal
 * keys taken from the rate row in force on the first of the month unless the company set its own.
 * @param {string} [mo]
 * @returns {Lohnsaetze}
 */
function payRates(mo) {
  const p = { ...S.settings.pay };
  const own = S.settings.payOwn || {};
  const row = rateAt('lohn', (mo || today().slice(0, 7)) + '-01');
  for (const k of PAYKEYS) if (!own[k] && row && row[k] != null) p[k] = row[k];
  return p;
}

/** The last day of month mo as ISO date. */
function lastDay(mo) {
  return addDays(addMonths(mo + '-01', 1), -1);
}

/** rate percent of an amount, to the cent. */
function pctOf(a, rate) {
  return r2((a * (Number(rate) || 0)) / 100);
}

/** A yearly ceiling from the rates; an unset one is the legal default. */
function ceiling(x) {
  return Number(x) > 0 ? Number(x) : CEILING;
}

/**
 * The wage calculation of one month. `o` may give the month `mo` (for the rates) and the month's
 * 13th-wage part and subject wages; without them it is the plain monthly preview.
 * @param {Mitarbeiter} e
 * @param {{mo?: string, ml13?: number, alvB?: number, uvgB?: number}} [o]
 * @returns {Lohnrechnung}
 */
function calcPay(e, o = {}) {
  const p = payRates(o.mo);
  const base = r2(e.gross);
  const ml13 = o.ml13 != null ? r2(o.ml13) : e.ml13 === 'mon' ? r2(base / 12) : 0;
  const g = r2(base + ml13);
  const alvB = o.alvB != null ? r2(o.alvB) : Math.min(g, r2(ceiling(p.alvMax) / 12));
  const uvgB = o.uvgB != null ? r2(o.uvgB) : Math.min(g, r2(ceiling(p.uvgMax) / 12));
  const an = { ahv: pctOf(g, p.ahv), alv: pctOf(alvB, p.alv), nbu: pctOf(uvgB, p.nbu), bvg: r2(e.bvgAN) };
  const ag = { ahv: pctOf(g, p.ahv), alv: pctOf(alvB, p.alv), fak: pctOf(g, p.fak), bu: pctOf(uvgB, p.bu), bvg: r2(e.bvgAG) };
  const dan = r2(an.ahv + an.alv + an.nbu + an.bvg);
  const dag = r2(ag.ahv + ag.alv + ag.fak + ag.bu + ag.bvg);
  const taxed = !!e.qstTarif;
  const qr = taxed ? Number(e.qstRate) || 0 : 0;
  const qst = pctOf(g, qr);
  const sp = r2(e.spesen);
  return {
    base, ml13, g, alvB, uvgB, an, ag, dan, dag, qst, qr,
    tarif: taxed ? e.qstTarif : '', kanton: taxed ? e.qstKanton || '' : '',
    net: r2(g - dan - qst + sp), sp,
  };
}

/**
 * The stored rows of year y by employee id, each with its run's month, in month order.
 * @returns {Map<string, Monatszeile[]>}
 */
function yearRows(y) {
  const runs = S.payruns.filter((run) => run.month.slice(0, 4) === String(y))
    .sort((a, b) => (a.month < b.month ? -1 : a.month > b.month ? 1 : 0));
  const out = new Map();
  for (const run of runs) {
    for (const r of run.rows) {
      if (!out.has(r.emp)) out.set(r.emp, []);
      out.get(r.emp).push({ ...r, month: run.month });
    }
  }
  return out;
}

/**
 * The stored rows of one employee in the runs of year y, each with its run's month, in month order.
 * @returns {Monatszeile[]}
 */
function rowsOf(empId, y) {
  const out = [];
  for (const run of S.payruns) {
    if (run.month.slice(0, 4) !== String(y)) continue;
    for (const r of run.rows) if (r.emp === empId) out.push({ ...r, month: run.month });
  }
  return out.sort((a, b) => (a.month < b.month ? -1 : a.month > b.month ? 1 : 0));
}

/**
 * The first month (1–12) of employment in year y: the entry month when the entry lies in y, January
 * when it lies before; without entry date the first month paid in y, so the 13th wage and the
 * ceilings count from the same month the salary certificate starts on.
 */
function firstMonth(e, y, rows, mo) {
  if (e.ein) return e.ein.slice(0, 4) === y ? Number(e.ein.slice(5, 7)) : 1;
  return Number((rows.length ? rows[0].month : mo).slice(5, 7));
}

/**
 * Month mo of employee e with the 13th wage and the ceilings carried over the calendar year.
 * A run passes the employee's rows of the year, which it collects once for everybody.
 * @param {Mitarbeiter} e
 * @param {string} mo yyyy-mm
 * @param {Monatszeile[]} [rows] the employee's stored rows of the year
 * @returns {Lohnrechnung}
 */
function payFor(e, mo, rows = rowsOf(e.id, mo.slice(0, 4))) {
  const p = payRates(mo);
  const y = mo.slice(0, 4);
  const prior = rows.filter((r) => r.month < mo);
  const n = Math.max(1, Number(mo.slice(5, 7)) - firstMonth(e, y, prior, mo) + 1);
  const base = r2(e.gross);
  const sum = (f) => prior.reduce((s, r) => s + f(r), 0);
  let ml13 = 0;
  if (e.ml13 === 'mon') ml13 = r2(base / 12);
  else if (e.ml13 === 'dez' && (mo.endsWith('-12') || (e.aus || '').slice(0, 7) === mo)) {
    ml13 = r2(Math.max(0, r2((base * n) / 12) - sum((r) => r.ml13 || 0)));
  }
  const g = r2(base + ml13);
  // What is left of the ceiling pro rata to the months employed so far.
  const subject = (max, key) => {
    const cap = ceiling(max);
    const used = sum((r) => (r[key] != null ? r[key] : Math.min(r.g, r2(cap / 12))));
    return r2(Math.min(g, Math.max(0, r2((cap * n) / 12) - used)));
  };
  return calcPay(e, { mo, ml13, alvB: subject(p.alvMax, 'alvB'), uvgB: subject(p.uvgMax, 'uvgB') });
}

/** True when e is employed at some day of month mo. */
function employedIn(e, mo) {
  return !(e.ein && e.ein > lastDay(mo)) && !(e.aus && e.aus < mo + '-01');
}

/**
 * Runs `change` as one unit: when it throws, the entries, entry numbers and audit records it
 * added are taken back before the error goes on. Nothing has been saved in between.
 */
function allOrNothing(change) {
  const entries = S.entries.length;
  const seq = S.seq.entry;
  const logs = S.log.length;
  try {
    return change();
  } catch (e) {
    S.entries.length = entries;
    S.seq.entry = seq;
    S.log.splice(0, S.log.length - logs);
    throw e;
  }
}

/** The input lines of one employee's wage entry; the booking core drops lines of 0. */
function payLines(c) {
  const lines = [
    { s: '5000', h: '1020', a: r2(c.g - c.dan - c.qst) },
    { s: '5000', h: '2270', a: c.dan },
    { s: '5700', h: '2270', a: c.dag },
  ];
  if (c.qst) lines.push({ s: '5000', h: '2279', a: c.qst });
  if (c.sp) lines.push({ s: '5820', h: '1020', a: c.sp });
  return lines;
}

/**
 * Books and records the payroll run of month mo: one entry per employee employed in the month.
 * Either every entry is booked and the run recorded, or nothing is.
 * @param {string} mo yyyy-mm
 * @returns {Lohnlauf}
 */
function runPayroll(mo) {
  if (!/^\d{4}-(0[1-9]|1[0-2])$/.test(mo || '')) throw new Error('Monat wählen');
  if (S.payruns.some((r) => r.month === mo)) throw new Error('Für ' + mo + ' existiert bereits ein Lohnlauf');
  const run = { id: uid(), month: mo, rows: [] };
  const year = yearRows(mo.slice(0, 4));
  allOrNothing(() => {
    for (const e of S.employees) {
      if (!employedIn(e, mo)) continue;
      const c = payFor(e, mo, year.get(e.id) || []);
      post(mo + '-25', 'Lohn ' + mo + ' ' + e.name, payLines(c), { src: 'LO', srcId: run.id });
      run.rows.push({ emp: e.id, name: e.name, ahv: e.ahv || '', ...c });
    }
    if (!run.rows.length) throw new Error('Keine Mitarbeitenden in diesem Monat angestellt');
  });
  S.payruns.push(run);
  log('Lohnlauf', mo);
  return run;
}

// ---------------------------------------------------------------------------------------------
// Occupational pension: the legal minimum as a guide for the fixed monthly contributions

/** Legal BVG limits per year in CHF: entry threshold, coordination deduction, upper limit, least coordinated wage. */
const BVG = [
  { from: '2021-01-01', schwelle: 21510, abzug: 25095, max: 86040, minKoord: 3585 },
  { from: '2023-01-01', schwelle: 22050, abzug: 25725, max: 88200, minKoord: 3675 },
  { from: '2025-01-01', schwelle: 22680, abzug: 26460, max: 90720, minKoord: 3780 },
];

/** Savings credits in percent of the coordinated wage, by age from (year minus year of birth). */
const BVG_GUTSCHRIFT = [[25, 7], [35, 10], [45, 15], [55, 18], [66, 0]];

/**
 * The legal minimum savings credit of employee e in year y, per month, halved between employee and
 * employer (the employer pays the odd cent). Risk and cost contributions depend on the pension fund
 * and come on top. Without a birth date: null.
 * @param {Mitarbeiter} e
 * @param {number|string} y
 */
function bvgMin(e, y) {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(e.geb || '')) return null;
  const lim = BVG.filter((r) => r.from <= y + '-01-01').pop() || BVG[0];
  const lohn = r2(r2(e.gross) * (e.ml13 ? 13 : 12));
  const alter = Number(y) - Number(e.geb.slice(0, 4));
  const satz = (BVG_GUTSCHRIFT.filter(([ab]) => alter >= ab).pop() || [0, 0])[1];
  const koord = lohn < lim.schwelle ? 0 : Math.max(lim.minKoord, Math.min(lohn, lim.max) - lim.abzug);
  const monat = satz ? r2(pctOf(koord, satz) / 12) : 0;
  const an = Math.floor(Math.round(monat * 100) / 2) / 100;
  return { lim, lohn, alter, satz, koord, monat, an, ag: r2(monat - an) };
}

// ---------------------------------------------------------------------------------------------
// Withholding tax

/** The 17 periods of year y: [key, caption, first month, last month]; months, quarters, the year. */
function QPER(y) {
  const pad = (m) => String(m).padStart(2, '0');
  const out = MONATE.map((_, i) => y + '-' + pad(i + 1)).map((mo) => [mo, monthName(mo), mo, mo]);
  for (let q = 1; q <= 4; q++) out.push([y + '-Q' + q, q + '. Quartal ' + y, y + '-' + pad(3 * q - 2), y + '-' + pad(3 * q)]);
  out.push([String(y), 'Jahr ' + y, y + '-01', y + '-12']);
  return out;
}

/**
 * The withholding tax of the runs from month `from` to month `to`, by canton. Each canton's
 * commission is rounded on its own statement; the total commission is their sum, so the booking
 * matches what the statements print.
 * @param {string} from yyyy-mm
 * @param {string} to yyyy-mm
 */
function qstData(from, to) {
  const qprov = Number(S.settings.pay.qprov) || 0;
  /** @type {Monatszeile[]} */
  const rows = [];
  for (const run of S.payruns) {
    if (run.month < from || run.month > to) continue;
    for (const r of run.rows) if (r.qst) rows.push({ ...r, month: run.month });
  }
  const byText = (a, b) => a.localeCompare(b, 'de-CH');
  rows.sort((a, b) => byText(a.kanton, b.kanton) || byText(a.name, b.name) || byText(a.month, b.month));
  /** @type {{kanton: string, rows: typeof rows, qst: number, prov: number, pay: number}[]} */
  const kantone = [];
  for (const r of rows) {
    let k = kantone[kantone.length - 1];
    if (!k || k.kanton !== r.kanton) kantone.push((k = { kanton: r.kanton, rows: [], qst: 0, prov: 0, pay: 0 }));
    k.rows.push(r);
    k.qst = r2(k.qst + r.qst);
  }
  for (const k of kantone) {
    k.prov = pctOf(k.qst, qprov);
    k.pay = r2(k.qst - k.prov);
  }
  const qst = r2(kantone.reduce((s, k) => s + k.qst, 0));
  const prov = r2(kantone.reduce((s, k) => s + k.prov, 0));
  return { rows, kantone, qst, prov, pay: r2(qst - prov), qprov };
}

/** The period of a key, from the periods of the key's year; an unknown key is refused. */
function qPeriod(key) {
  const y = String(key ?? '').slice(0, 4);
  const per = /^\d{4}$/.test(y) ? QPER(y).find((p) => p[0] === key) : null;
  if (!per) throw new Error('Unbekannte Periode');
  return per;
}

/**
 * Books the collection commission of a period: 2279 to 3600 on the period's last day. Nothing is
 * booked or recorded when the commission is 0.
 * @param {string} key a period key of QPER
 * @returns {Buchung|undefined}
 */
function bookQstProv(key) {
  const [, caption, from, to] = qPeriod(key);
  const d = qstData(from, to);
  if (!d.prov) return undefined;
  if (S.qstRuns.some((q) => q.label === key)) throw new Error('Bezugsprovision für ' + caption + ' ist bereits verbucht');
  const date = lastDay(to);
  const e = post(date, 'Bezugsprovision Quellensteuer ' + caption, [{ s: '2279', h: '3600', a: d.prov }], { src: 'LO' });
  S.qstRuns.push({ label: key, date, qst: d.qst, prov: d.prov });
  log('Quellensteuer-Abrechnung verbucht', caption);
  return e;
}

// ---------------------------------------------------------------------------------------------
// Salary certificate

/**
 * The figures of employee e's salary certificate for year y from the stored run rows; null
 * without any run of that year.
 * @param {Mitarbeiter} e
 * @param {number|string} y
 */
function lwData(e, y) {
  const rows = rowsOf(e.id, y);
  if (!rows.length) return null;
  const sum = (f) => r2(rows.reduce((s, r) => s + f(r), 0));
  const z1 = sum((r) => r.g);
  const z9 = sum((r) => r.an.ahv + r.an.alv + r.an.nbu);
  const z10 = sum((r) => r.an.bvg);
  const [jan, dec] = yr(y);
  return {
    z1, z8: z1, z9, z10, z11: r2(z1 - z9 - z10),
    z12: sum((r) => r.qst),
    z132: sum((r) => r.sp),
    von: e.ein ? (e.ein > jan ? e.ein : jan) : rows[0].month + '-01',
    bis: e.aus && e.aus < dec ? e.aus : dec,
    months: rows.length,
  };
}
