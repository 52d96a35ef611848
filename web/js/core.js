// Company document, built-in tables, money/date/text helpers, the booking core and the audit chain.
// A plain script: every top-level name is a global shared with the scripts loaded after it.

/**
 * @typedef {{no: string, name: string, t: 'A'|'P'|'E'|'X'}} Konto
 * @typedef {{s: string|number, h: string|number, a: number|string, v?: string, kst?: string}} EingabeZeile
 * @typedef {{s: string, h: string, a: number, v?: string, kst?: string, net?: number,
 *   tx?: string, base?: number, r?: number}} Zeile
 * @typedef {{id: string, no: number, date: string, text: string, lines: Zeile[], ref?: string|null,
 *   src: string, srcId: string, created: string, storno?: string, changed?: string}} Buchung
 * @typedef {{t: string, u: string, a: string, d: string, eid?: string, fp?: string, h?: string}} Protokoll
 * @typedef {{id: string, from: string, normal: number, reduced: number, lodging: number,
 *   kind?: string, remote?: boolean}} MwstSatz
 * @typedef {{id: string, from: string, ahv: number, alv: number, alvMax: number, uvgMax: number,
 *   kind?: string, remote?: boolean}} LohnSatz
 * @typedef {{t: ''|'U'|'V'|'I', z: number|'', c: ''|'normal'|'reduced'|'lodging', l?: string,
 *   n: string, r: number}} MwstCode
 */

/** The company document of the signed-in company; null until one is loaded. */
let S = null;

// ---------------------------------------------------------------------------------------------
// Built-in tables

/** Account types by code. */
const TYPES = { A: 'Aktiven', P: 'Passiven', E: 'Ertrag', X: 'Aufwand' };

/** Default chart of accounts (Swiss SME chart), as [number, name, type]. */
const ACCOUNTS = [
  ['1000', 'Kasse', 'A'],
  ['1020', 'Bank', 'A'],
  ['1060', 'Wertschriften', 'A'],
  ['1100', 'Forderungen aus L+L (Debitoren)', 'A'],
  ['1109', 'Delkredere', 'A'],
  ['1170', 'Vorsteuer MWST Material/DL', 'A'],
  ['1171', 'Vorsteuer MWST Investitionen/übr. BA', 'A'],
  ['1176', 'Verrechnungssteuer', 'A'],
  ['1200', 'Handelswaren', 'A'],
  ['1300', 'Aktive Rechnungsabgrenzung', 'A'],
  ['1500', 'Maschinen und Apparate', 'A'],
  ['1510', 'Mobiliar und Einrichtungen', 'A'],
  ['1520', 'Büromaschinen, IT', 'A'],
  ['1530', 'Fahrzeuge', 'A'],
  ['2000', 'Verbindlichkeiten aus L+L (Kreditoren)', 'P'],
  ['2200', 'Geschuldete MWST', 'P'],
  ['2201', 'Abrechnungskonto MWST', 'P'],
  ['2206', 'Verrechnungssteuer', 'P'],
  ['2270', 'Sozialversicherungen', 'P'],
  ['2279', 'Quellensteuer', 'P'],
  ['2300', 'Passive Rechnungsabgrenzung', 'P'],
  ['2330', 'Rückstellungen', 'P'],
  ['2450', 'Darlehen', 'P'],
  ['2800', 'Grund-/Stammkapital', 'P'],
  ['2950', 'Gesetzliche Gewinnreserve', 'P'],
  ['2970', 'Gewinnvortrag', 'P'],
  ['3200', 'Handelserlöse', 'E'],
  ['3400', 'Dienstleistungserlöse', 'E'],
  ['3600', 'Übrige Erlöse', 'E'],
  ['3800', 'Erlösminderungen', 'E'],
  ['4200', 'Einkauf Handelswaren', 'X'],
  ['4400', 'Aufwand für bezogene Dienstleistungen', 'X'],
  ['5000', 'Lohnaufwand', 'X'],
  ['5700', 'Sozialversicherungsaufwand', 'X'],
  ['5800', 'Übriger Personalaufwand', 'X'],
  ['5820', 'Spesen', 'X'],
  ['6000', 'Raumaufwand', 'X'],
  ['6100', 'Unterhalt und Reparaturen', 'X'],
  ['6200', 'Fahrzeugaufwand', 'X'],
  ['6300', 'Versicherungen', 'X'],
  ['6400', 'Energie und Entsorgung', 'X'],
  ['6500', 'Verwaltungsaufwand', 'X'],
  ['6570', 'Informatikaufwand', 'X'],
  ['6600', 'Werbeaufwand', 'X'],
  ['6700', 'Übriger Betriebsaufwand', 'X'],
  ['6800', 'Abschreibungen', 'X'],
  ['6900', 'Finanzaufwand', 'X'],
  ['6950', 'Finanzertrag', 'E'],
  ['6960', 'Kursdifferenzen', 'X'],
  ['8900', 'Direkte Steuern', 'X'],
];

/**
 * Dated rate tables. `mwst` and `lohn` stay sorted by `from`; `remote` holds the rows accepted
 * from the last rate feed.
 * @type {{mwst: MwstSatz[], lohn: LohnSatz[], remote: Array<object>}}
 */
const RATES = {
  mwst: [
    { id: 'b2018', from: '2018-01-01', normal: 7.7, reduced: 2.5, lodging: 3.7 },
    { id: 'b2024', from: '2024-01-01', normal: 8.1, reduced: 2.6, lodging: 3.8 },
  ],
  lohn: [
    { id: 'b2021', from: '2021-01-01', ahv: 5.3, alv: 1.1, alvMax: 148200, uvgMax: 148200 },
  ],
  remote: [],
};

/** A VAT code whose label gets today's rate: `r` and `n` follow the rate table. */
function vatLabelled(code, l, t, z, c) {
  return {
    l, t, z, c,
    get r() { return vatR(code, today()); },
    get n() { return vatName(code, today()); },
  };
}

/** A VAT code with a fixed name. */
function vatFixed(code, n, t, z, c) {
  return { n, t, z, c, get r() { return vatR(code, today()); } };
}

/** VAT codes in display order; the rate of each comes from the `mwst` row in force. */
const VAT = {
  '': vatFixed('', 'ohne MWST', '', '', ''),
  U81: vatLabelled('U81', 'Umsatz %', 'U', 302, 'normal'),
  U26: vatLabelled('U26', 'Umsatz %', 'U', 312, 'reduced'),
  U38: vatLabelled('U38', 'Umsatz % (Beherbergung)', 'U', 342, 'lodging'),
  U0: vatFixed('U0', 'Umsatz steuerbefreit (Export)', 'U', 220, ''),
  V81: vatLabelled('V81', 'Vorsteuer Material/DL %', 'V', 400, 'normal'),
  V26: vatLabelled('V26', 'Vorsteuer Material/DL %', 'V', 400, 'reduced'),
  I81: vatLabelled('I81', 'Vorsteuer Investitionen/übr. BA %', 'I', 405, 'normal'),
  I26: vatLabelled('I26', 'Vorsteuer Investitionen/übr. BA %', 'I', 405, 'reduced'),
};

/** The VAT table entry of a code, or null; inherited object keys are not codes. */
function vatCode(code) {
  return typeof code === 'string' && Object.hasOwn(VAT, code) ? VAT[code] : null;
}

/**
 * A new, empty company document.
 * @returns {object}
 */
function blank() {
  return {
    v: 1,
    settings: {
      name: 'Meine Firma GmbH',
      street: '', zip: '', city: '',
      country: 'CH',
      email: '', phone: '',
      uid: '',
      vatNo: '',
      iban: '',
      bank: '',
      user: 'Inhaber/in',
      terms: 30,
      lockDate: '',
      rates: { EUR: 0.94, USD: 0.88 },
      fee: 20,
      footer: 'Vielen Dank für Ihren Auftrag.',
      pay: { ahv: 5.3, alv: 1.1, nbu: 1.2, fak: 1.6, bu: 0.4, qprov: 0, alvMax: 148200, uvgMax: 148200 },
      vatBasis: 'vereinbart',
    },
    accounts: ACCOUNTS.map(([no, name, t]) => ({ no, name, t })),
    entries: [],
    contacts: [],
    docs: [],
    bills: [],
    bank: [],
    assets: [],
    accruals: [],
    budget: {},
    employees: [],
    payruns: [],
    vatRuns: [],
    qstRuns: [],
    annex: {},
    log: [],
    seq: { entry: 0, RE: 0, OF: 0, KR: 0, K: 0 },
    ui: { year: new Date().getFullYear() },
  };
}

// ---------------------------------------------------------------------------------------------
// Money

const R2_NUDGE = 100 * Number.EPSILON;

/**
 * Rounds to the cent; halves go up. The nudge makes 1.005 (stored as 1.00499…) round to 1.01.
 * Anything that is not a finite number counts as 0.
 */
function r2(x) {
  const v = Number(x);
  if (!Number.isFinite(v)) return 0;
  return Math.round(v * 100 + R2_NUDGE) / 100 + 0; // + 0 turns -0 into 0
}

const FMT_CHF = new Intl.NumberFormat('de-CH', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** An amount as users see it: 1’234.50 (U+2019 grouping, whatever the platform's ICU prints). */
function fmt(n) {
  return FMT_CHF.format(r2(n)).replace(/'/g, '\u2019');
}

/** The amount typed into an input: accepts 1'234,50 and 1’234.50 alike; 0 when nothing parses. */
function num(id) {
  const text = val(id).replace(/['\u2019]/g, '').replace(',', '.');
  const m = /^[+-]?(\d+\.?\d*|\.\d+)/.exec(text);
  return m ? r2(m[0]) : 0;
}

/** The VAT contained in a gross amount at a rate in percent. */
function vatOf(gross, rate) {
  return r2((gross * rate) / (100 + rate));
}

// ---------------------------------------------------------------------------------------------
// Dates: ISO text yyyy-mm-dd. Arithmetic runs on local noon so no DST shift moves the day.

function isoOf(dt) {
  const y = String(dt.getFullYear()).padStart(4, '0');
  const m = String(dt.getMonth() + 1).padStart(2, '0');
  const d = String(dt.getDate()).padStart(2, '0');
  return `${y}-${m}-${d}`;
}

/** Local noon of year y, month index m (may overflow), day d; years below 100 stay as they are. */
function noonOf(y, m, d) {
  const dt = new Date(2000, 0, 1, 12);
  dt.setFullYear(y, m, d);
  return dt;
}

/** Today's local date. */
function today() {
  return isoOf(new Date());
}

/** 2024-05-07 -> 07.05.2024 */
function fd(d) {
  return d ? String(d).split('-').reverse().join('.') : '';
}

/** The date n days after d (n may be negative). */
function addDays(d, n) {
  const [y, m, day] = String(d).split('-').map(Number);
  return isoOf(noonOf(y, m - 1, day + Number(n)));
}

/** The date n months after d; the day is clamped to the end of the target month. */
function addMonths(d, n) {
  const [y, m, day] = String(d).split('-').map(Number);
  const target = m - 1 + Number(n);
  const last = noonOf(y, target + 1, 0).getDate();
  return isoOf(noonOf(y, target, Math.min(day, last)));
}

/** The first and last day of year y. */
function yr(y) {
  return [`${y}-01-01`, `${y}-12-31`];
}

/** The selected business year. */
function Y() {
  return S.ui.year;
}

// ---------------------------------------------------------------------------------------------
// Text and page elements

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Text made safe for HTML content and double-quoted attributes. */
function esc(s) {
  return s == null ? '' : String(s).replace(/[&<>"']/g, (c) => ESC[c]);
}

function $(id) {
  return document.getElementById(id);
}

/** An input's value, trimmed; empty when there is no such element. */
function val(id) {
  const e = $(id);
  return e && e.value != null ? String(e.value).trim() : '';
}

let toastTimer = null;

/** Shows a message in the toast bar; err makes it red. */
function toast(msg, err) {
  const t = $('toast');
  if (!t) return;
  t.textContent = String(msg ?? '');
  t.classList.add('on');
  t.classList.toggle('err', !!err);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => t.classList.remove('on', 'err'), 3200);
}

/** Offers text or bytes as a file download. */
function dl(name, content, type) {
  const url = URL.createObjectURL(new Blob([content], { type: type || 'text/plain' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 800);
}

/** One CSV cell; quoted when it holds ; " or a line break (a bare CR breaks rows in Excel too). */
function csvCell(c) {
  const s = c == null ? '' : String(c);
  return /[;"\n\r]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

/** CSV text for Excel in de-CH: BOM, ";" between cells, CR LF between rows. */
function csv(rows) {
  return '\uFEFF' + rows.map((row) => row.map(csvCell).join(';')).join('\r\n');
}

// ---------------------------------------------------------------------------------------------
// Look-ups

/** @returns {Konto|undefined} */
function acc(no) {
  const k = String(no);
  return S.accounts.find((a) => a.no === k);
}

/** "1020 Bank", or the bare number for an unknown account. */
function accName(no) {
  const a = acc(no);
  return a ? `${a.no} ${a.name}` : String(no ?? '');
}

/** The contact record, or a placeholder named "–". */
function contact(id) {
  return S.contacts.find((c) => c.id === id) || { id: '', name: '–' };
}

/** A short random record id: up to 8 random base-36 digits plus 4 from the clock. */
function uid() {
  return Math.random().toString(36).slice(2, 10) + Date.now().toString(36).slice(-4);
}

// ---------------------------------------------------------------------------------------------
// Rates and VAT

/** The row of RATES[kind] in force on d (today when empty); the first row before all of them. */
function rateAt(kind, d) {
  const rows = RATES[kind] || [];
  const day = d || today();
  let hit = rows[0];
  for (const row of rows) if (row.from <= day) hit = row;
  return hit;
}

/** The rate of a VAT code on date d in percent; 0 for unknown codes and codes without rate. */
function vatR(code, d) {
  const v = vatCode(code);
  if (!v || !v.c) return 0;
  const x = rateAt('mwst', d)?.[v.c];
  return typeof x === 'number' && Number.isFinite(x) ? x : 0;
}

/** "Umsatz 8.1 %" for labelled codes, the fixed name otherwise, empty for unknown codes. */
function vatName(code, d) {
  const v = vatCode(code);
  if (!v) return '';
  return v.l ? v.l.replace('%', `${vatR(code, d)} %`) : v.n;
}

const RATE_BOUNDS = {
  mwst: { normal: [0, 30], reduced: [0, 30], lodging: [0, 30] },
  lohn: { ahv: [0, 20], alv: [0, 10], alvMax: [10000, 1000000], uvgMax: [10000, 1000000] },
};

function plausibleRate(kind, row) {
  if (!row || typeof row !== 'object' || Object.keys(row).length === 0) return false;
  if (typeof row.from !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(row.from)) return false;
  for (const [key, [lo, hi]] of Object.entries(RATE_BOUNDS[kind])) {
    const x = row[key];
    if (typeof x !== 'number' || !(x >= lo && x <= hi)) return false;
  }
  return true;
}

/** Takes the rows of the host's rate feed that pass the plausibility bounds into RATES. */
function applyRates(feed) {
  if (!feed || typeof feed !== 'object' || Array.isArray(feed)) return;
  RATES.remote.length = 0;
  for (const kind of ['mwst', 'lohn']) {
    const rows = Array.isArray(feed[kind]) ? feed[kind] : [];
    for (const row of rows) {
      if (!plausibleRate(kind, row)) continue;
      const copy = { ...row, kind, remote: true };
      const list = RATES[kind];
      for (let i = list.length - 1; i >= 0; i--) if (list[i].from === copy.from) list.splice(i, 1);
      list.push(copy);
      RATES.remote.push(copy);
    }
    RATES[kind].sort((a, b) => (a.from < b.from ? -1 : a.from > b.from ? 1 : 0));
  }
}

// ---------------------------------------------------------------------------------------------
// Booking core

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
  if (locked(date)) throw new Error(`Periode bis ${fd(S.settings.lockDate)} ist festgeschrieben`);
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

/** Revenue minus expense of a map of balances. */
function resultOf(b) {
  let cents = 0;
  for (const a of S.accounts) {
    if ((a.t === 'E' || a.t === 'X') && b[a.no]) cents += Math.round(b[a.no] * 100);
  }
  return r2(-cents / 100);
}

/** True when d lies on or before the lock date. */
function locked(d) {
  const l = S.settings.lockDate;
  return !!l && !!d && String(d) <= l;
}

// ---------------------------------------------------------------------------------------------
// Audit chain

/** Predecessor hash of the first chained audit record; the integrity check uses the same text. */
const CHAIN_SEED = 'QUENDRA-PROTOKOLL-V1';

/**
 * Prepends one audit record to S.log, chained to the newest one. Does not save.
 * @param {string} action
 * @param {*} [detail]
 * @param {{eid?: string, fp?: string}} [extra]
 * @returns {Protokoll}
 */
function log(action, detail, extra) {
  const signedIn = typeof Auth !== 'undefined' && Auth && Auth.user ? Auth.user.name : '';
  /** @type {Protokoll} */
  const rec = {
    t: new Date().toISOString(),
    u: signedIn || S.settings.user,
    a: String(action),
    d: detail == null ? '' : String(detail),
    ...extra,
  };
  const prev = (S.log.length && S.log[0].h) || CHAIN_SEED;
  rec.h = chainHash(prev, rec);
  S.log.unshift(rec);
  return rec;
}

/** Hash of an audit record given its predecessor's hash. */
function chainHash(prev, r) {
  return sha256([prev, r.t, r.u, r.a, r.d, r.eid, r.fp].map((x) => (x == null ? '' : x)).join('|'));
}

/**
 * Fingerprint of an entry's booked content. The serialisation is compact JSON (shortest number
 * form, \uXXXX lowercase for other control characters); stored fingerprints depend on it byte
 * for byte.
 * @param {Buchung} e
 */
function fpEntry(e) {
  return sha256(fpText(e));
}

function fpText(e) {
  const lines = (e.lines || []).map((l) => [l.s, l.h, l.a, l.v ?? '', l.tx ?? '', l.kst ?? '']);
  return JSON.stringify([e.no, e.date, e.text, e.ref ?? null, lines]);
}

/** The check number users note at year-end: "1a2b 3c4d 5e6f 7a8b" from the newest chain hash. */
function pruefnr() {
  const h = S.log.length ? S.log[0].h : '';
  return h ? h.slice(0, 16).match(/.{1,4}/g).join(' ') : '';
}

// SHA-256 (FIPS 180-4), synchronous: the page needs hashes while it builds records, and WebCrypto
// only answers asynchronously.
const SHA_K = new Int32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]);
const SHA_W = new Int32Array(64);
const SHA_BUF = new Uint8Array(1 << 16);
const UTF8 = new TextEncoder();

/** SHA-256 of the UTF-8 bytes of a text, as 64 lowercase hex digits. */
function sha256(text) {
  const s = String(text);
  // UTF-8 takes at most 3 bytes per UTF-16 unit; 72 more cover the padding and the length.
  const need = s.length * 3 + 72;
  const m = need <= SHA_BUF.length ? SHA_BUF : new Uint8Array(need);
  const n = UTF8.encodeInto(s, m).written;
  const total = (((n + 8) >> 6) + 1) << 6;
  m.fill(0, n, total);
  m[n] = 0x80;
  const bitsHi = Math.floor(n / 0x20000000);
  const bitsLo = (n << 3) >>> 0;
  m[total - 8] = bitsHi >>> 24; m[total - 7] = bitsHi >>> 16; m[total - 6] = bitsHi >>> 8; m[total - 5] = bitsHi;
  m[total - 4] = bitsLo >>> 24; m[total - 3] = bitsLo >>> 16; m[total - 2] = bitsLo >>> 8; m[total - 1] = bitsLo;

  let h0 = 0x6a09e667, h1 = 0xbb67ae85 | 0, h2 = 0x3c6ef372, h3 = 0xa54ff53a | 0;
  let h4 = 0x510e527f, h5 = 0x9b05688c | 0, h6 = 0x1f83d9ab, h7 = 0x5be0cd19;
  const w = SHA_W;
  for (let off = 0; off < total; off += 64) {
    for (let i = 0; i < 16; i++) {
      const p = off + i * 4;
      w[i] = (m[p] << 24) | (m[p + 1] << 16) | (m[p + 2] << 8) | m[p + 3];
    }
    for (let i = 16; i < 64; i++) {
      const x = w[i - 15], y = w[i - 2];
      const s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
      const s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
      w[i] = (w[i - 16] + s0 + w[i - 7] + s1) | 0;
    }
    let a = h0, b = h1, c = h2, d = h3, e = h4, f = h5, g = h6, h = h7;
    for (let i = 0; i < 64; i++) {
      const S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
      const ch = (e & f) ^ (~e & g);
      const t1 = (h + S1 + ch + SHA_K[i] + w[i]) | 0;
      const S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
      const maj = (a & b) ^ (a & c) ^ (b & c);
      const t2 = (S0 + maj) | 0;
      h = g; g = f; f = e; e = (d + t1) | 0;
      d = c; c = b; b = a; a = (t1 + t2) | 0;
    }
    h0 = (h0 + a) | 0; h1 = (h1 + b) | 0; h2 = (h2 + c) | 0; h3 = (h3 + d) | 0;
    h4 = (h4 + e) | 0; h5 = (h5 + f) | 0; h6 = (h6 + g) | 0; h7 = (h7 + h) | 0;
  }
  return hex8(h0) + hex8(h1) + hex8(h2) + hex8(h3) + hex8(h4) + hex8(h5) + hex8(h6) + hex8(h7);
}

const HEX2 = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

function hex8(x) {
  return HEX2[(x >>> 24) & 255] + HEX2[(x >>> 16) & 255] + HEX2[(x >>> 8) & 255] + HEX2[x & 255];
}

// ---------------------------------------------------------------------------------------------
// Store: the one way to persistent data. Server mode talks to the host's API under "api/",
// browser mode keeps envelopes in localStorage and receipt files in IndexedDB. Only envelopes
// and encrypted bytes pass through here.

const Store = (() => {
  const DOC_KEY = 'quendra_v1';
  const enc = encodeURIComponent;

  const docKey = (id) => (id === 'standard' ? DOC_KEY : DOC_KEY + '_' + id);

  function readList(key) {
    try {
      const v = JSON.parse(localStorage.getItem(key) || '[]');
      return Array.isArray(v) ? v : [];
    } catch (e) {
      return [];
    }
  }
  const writeList = (key, list) => localStorage.setItem(key, JSON.stringify(list));

  // A browser-mode company id that names no listed company and no stored document.
  function newId(list) {
    for (;;) {
      const id = 'm' + uid().toLowerCase().replace(/[^a-z0-9]/g, '');
      if (!list.some((c) => c.id === id) && localStorage.getItem(docKey(id)) === null) return id;
    }
  }

  // A failed connection as a missing answer; the cause goes to the console.
  const net = (req) => req.catch((e) => { console.warn('Verbindung zum Host:', e); return null; });

  const bytesOf = (v) => (ArrayBuffer.isView(v) ? new Uint8Array(v.buffer, v.byteOffset, v.byteLength) : new Uint8Array(v));

  const hex = (buf) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, '0')).join('');

  // The response when it succeeded, else an error with the host's message or the fallback.
  // A network failure (res null) counts as a failure without message.
  async function must(res, fallback) {
    if (res && res.ok) return res;
    let msg = '';
    try {
      msg = res ? (await res.json()).error || '' : '';
    } catch (e) { /* no JSON: use the fallback */ }
    throw new Error(msg || (typeof fallback === 'function' ? fallback(res) : fallback));
  }

  async function listFrom(req) {
    try {
      const res = await req;
      if (!res.ok) return [];
      const v = await res.json();
      return Array.isArray(v) ? v : [];
    } catch (e) {
      return [];
    }
  }

  // The audit-chain head the host seals: count of hashed records and the newest hash.
  function head() {
    const hashed = ((S && S.log) || []).filter((r) => r && r.h);
    return hashed.length ? hashed.length + ' ' + hashed[0].h : '';
  }

  // One IndexedDB operation on the receipt store; resolves when its transaction is complete.
  function idb(mode, op) {
    return new Promise((resolve, reject) => {
      const open = indexedDB.open('quendra_belege', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('f');
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const db = open.result;
        let req;
        try {
          const tx = db.transaction('f', mode);
          req = op(tx.objectStore('f'));
          tx.oncomplete = () => { db.close(); resolve(req.result); };
          tx.onerror = tx.onabort = () => { db.close(); reject(tx.error || req.error); };
        } catch (e) {
          db.close();
          reject(e);
        }
      };
    });
  }

  // Browser mode keys receipts by company id: they follow their company into the trash (keyed by
  // the trash folder) and back under whatever id the restore gives, and go when it is purged.
  function moveFiles(from, to) {
    if (typeof indexedDB === 'undefined') return Promise.resolve();
    return idb('readwrite', (f) => {
      const req = f.openCursor(IDBKeyRange.bound(from + '/', from + '/\uffff'));
      req.onsuccess = () => {
        const c = req.result;
        if (!c) return;
        if (to) f.put(c.value, to + c.key.slice(from.length));
        c.delete();
        c.continue();
      };
      return req;
    }).catch((e) => console.warn('Belege von ' + from + ' nicht verschoben:', e));
  }

  const store = {
    server: false,
    dir: '',
    version: '',
    backupDir: '',
    m: 'standard',
    token: '',
    tokenError: false,
    busy: false,
    dirty: false,
    pending: null,
    pinging: false,

    /** Takes the session token out of the address and remembers it for this tab. */
    init() {
      let t = null;
      try {
        t = new URLSearchParams(location.search).get('t');
      } catch (e) { /* no address to read */ }
      if (t) {
        try { sessionStorage.setItem('qd_t', t); } catch (e) { /* blocked storage: token lives in memory */ }
        try { history.replaceState(null, '', location.pathname + location.hash); } catch (e) { /* ignore */ }
      }
      try { store.token = t || sessionStorage.getItem('qd_t') || ''; } catch (e) { store.token = t || ''; }
      try { store.m = localStorage.getItem('qd_last_m') || 'standard'; } catch (e) { store.m = 'standard'; }
    },

    /** Decides the mode once: server mode when the host answers "info". */
    async probe() {
      if (location.protocol === 'file:') return;
      try {
        const res = await store.api('info');
        if (res.status === 401) {
          store.tokenError = true;
          return;
        }
        if (!res.ok) return;
        const j = await res.json();
        store.server = true;
        store.dir = j.dir || '';
        store.version = j.version || '';
        store.backupDir = j.backupDir || '';
      } catch (e) { /* no host: browser mode */ }
    },

    /** A call of the host's API with the session token. */
    api(path, o = {}) {
      return fetch('api/' + path, {
        method: o.method || 'GET',
        headers: { ...o.headers, 'X-QD-Token': store.token },
        body: o.body,
        cache: 'no-store',
      });
    },

    /** Like api, signed with the write key when this session holds one. */
    async signed(path, o = {}) {
      const key = Auth.signOld || Auth.sign;
      if (!key) return store.api(path, o);
      const method = o.method || 'GET';
      const ts = String(Date.now());
      const body = o.body == null ? new Uint8Array(0) : typeof o.body === 'string' ? new TextEncoder().encode(o.body) : o.body;
      const bh = hex(await crypto.subtle.digest('SHA-256', body));
      const msg = new TextEncoder().encode(method + '\n/api/' + path + '\n' + ts + '\n' + bh);
      const sig = await crypto.subtle.sign({ name: 'ECDSA', hash: 'SHA-256' }, key, msg);
      return store.api(path, { ...o, method, headers: { ...o.headers, 'X-QD-Ts': ts, 'X-QD-Sig': b64(sig) } });
    },

    /** The company list [{id, name}]. */
    async mandanten() {
      if (store.server) return listFrom(store.api('mandanten'));
      let list = readList('qd_mandanten');
      if (!list.length && localStorage.getItem(DOC_KEY) !== null) {
        list = [{ id: 'standard', name: 'Meine Firma' }];
        writeList('qd_mandanten', list);
      }
      return list.filter((c) => c && localStorage.getItem(docKey(c.id)) !== null);
    },

    /** Creates a company and returns its id; its document comes with the first save. */
    async createMand(name) {
      if (store.server) {
        const res = await must(await net(store.api('mandanten', {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name }),
        })), 'Firma konnte nicht angelegt werden.');
        return (await res.json()).id;
      }
      const list = readList('qd_mandanten');
      // "standard" only while it would overwrite nothing.
      const id = !list.length && localStorage.getItem(DOC_KEY) === null ? 'standard' : newId(list);
      list.push({ id, name });
      writeList('qd_mandanten', list);
      return id;
    },

    /** Renames the open company. */
    async rename(name) {
      if (store.server) {
        await store.signed('mandanten', {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ id: store.m, name }),
        }).catch((e) => console.warn('Umbenennen:', e));
        return;
      }
      const list = readList('qd_mandanten');
      for (const c of list) if (c.id === store.m) c.name = name;
      writeList('qd_mandanten', list);
    },

    /** Deletes a company into the trash, or for good when final. */
    async deleteMand(id, final) {
      if (store.server) {
        const q = 'mandanten?m=' + enc(id) + (final ? '&endgueltig=1' : '');
        await must(await net(store.signed(q, { method: 'DELETE' })), 'Löschen fehlgeschlagen');
        return;
      }
      const list = readList('qd_mandanten');
      let folder = null;
      if (!final) {
        const now = new Date();
        const c = list.find((x) => x.id === id);
        const trash = readList('qd_trash');
        folder = id + '_' + now.toISOString().replace(/\D/g, '').slice(0, 14);
        trash.unshift({ folder, id, name: c ? c.name : id, deleted: now.toISOString(), data: localStorage.getItem(docKey(id)) });
        // The trash is written first: when storage is full nothing has been removed yet.
        writeList('qd_trash', trash);
      }
      localStorage.removeItem(docKey(id));
      writeList('qd_mandanten', list.filter((x) => x.id !== id));
      await moveFiles(id, folder);
    },

    /** The deleted companies [{folder, name, deleted}], newest first. */
    async trash() {
      if (store.server) return listFrom(store.api('mandanten/papierkorb'));
      return readList('qd_trash').map(({ folder, name, deleted }) => ({ folder, name, deleted }));
    },

    /** Restores ("restore", returns the company id) or purges ("purge") a trash entry. */
    async trashAct(folder, action) {
      if (store.server) {
        const res = await must(await net(store.api('mandanten/papierkorb', {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ folder, action }),
        })), 'Fehlgeschlagen');
        return res.status === 204 ? undefined : (await res.json()).id;
      }
      if (action !== 'restore' && action !== 'purge') throw new Error('Unbekannte Aktion.');
      const trash = readList('qd_trash');
      const i = trash.findIndex((x) => x.folder === folder);
      if (i < 0) throw new Error('Eintrag nicht gefunden');
      const [e] = trash.splice(i, 1);
      if (action === 'purge') {
        writeList('qd_trash', trash);
        await moveFiles(folder, null);
        return undefined;
      }
      const list = readList('qd_mandanten');
      const taken = list.some((c) => c.id === e.id) || localStorage.getItem(docKey(e.id)) !== null;
      const id = taken ? newId(list) : e.id;
      // Document first, trash last: a full storage fails before anything is lost.
      if (typeof e.data === 'string') localStorage.setItem(docKey(id), e.data);
      list.push({ id, name: e.name });
      writeList('qd_mandanten', list);
      writeList('qd_trash', trash);
      await moveFiles(folder, id);
      return id;
    },

    /** The envelope of the open company, or null when it has none. */
    async load() {
      if (store.server) {
        const res = await net(store.api('data?m=' + enc(store.m)));
        if (!res || !res.ok) throw new Error('Laden fehlgeschlagen');
        const text = (await res.text()).trim();
        if (!text) return null;
        try {
          return JSON.parse(text);
        } catch (e) {
          // Never read a damaged document as "no data": setup would then write over it.
          console.error('Gespeicherte Daten nicht lesbar:', e);
          throw new Error('Laden fehlgeschlagen');
        }
      }
      try {
        return JSON.parse(localStorage.getItem(docKey(store.m)) || 'null');
      } catch (e) {
        return null;
      }
    },

    /** Stores an envelope text for the open company. */
    async write(text) {
      if (!store.server) {
        localStorage.setItem(docKey(store.m), text);
        return;
      }
      const res = await store.signed('data?m=' + enc(store.m), {
        method: 'PUT', headers: { 'Content-Type': 'application/json', 'X-QD-Head': head() }, body: text,
      });
      await must(res, (r) => 'HTTP ' + r.status);
      Auth.signOld = null;
    },

    /** Saves the open document now; resolves when it is stored (or the save failed). */
    flush() {
      if (!Auth.key || !S) return Promise.resolve();
      if (Auth.ws && !Auth.sign) return Promise.resolve();
      if (store.busy) {
        store.dirty = true;
        return store.pending;
      }
      store.busy = true;
      store.pending = (async () => {
        try {
          do {
            store.dirty = false;
            await store.write(await Vault.seal());
          } while (store.dirty);
        } catch (e) {
          console.error('Speichern fehlgeschlagen:', e);
          const msg = !store.server
            ? 'Speichern im Browser nicht möglich – bitte Backup herunterladen.'
            : /Schreibberechtigung/.test(e.message) ? e.message : 'Speichern fehlgeschlagen – läuft Quendra noch?';
          toast(msg, true);
        } finally {
          store.busy = false;
        }
      })();
      return store.pending;
    },

    /** Saves in the background; every page calls this after a change. */
    save() {
      store.flush();
    },

    /** Stores an encrypted receipt file. */
    async putFile(id, bytes) {
      if (!store.server) return idb('readwrite', (f) => f.put(bytes, store.m + '/' + id)).then(() => undefined);
      const res = await net(store.signed('files/' + store.m + '/' + id, { method: 'PUT', body: bytes }));
      await must(res, 'Upload fehlgeschlagen');
    },

    /** The stored bytes of a receipt file. */
    async getFile(id) {
      if (!store.server) {
        const v = await idb('readonly', (f) => f.get(store.m + '/' + id));
        if (v == null) throw new Error('Beleg nicht gefunden');
        return bytesOf(v);
      }
      const res = await net(store.api('files/' + store.m + '/' + id));
      if (!res || !res.ok) throw new Error('Beleg nicht gefunden');
      return new Uint8Array(await res.arrayBuffer());
    },

    /** Deletes a receipt file. */
    async delFile(id) {
      if (!store.server) return idb('readwrite', (f) => f.delete(store.m + '/' + id)).then(() => undefined);
      const res = await net(store.signed('files/' + store.m + '/' + id, { method: 'DELETE' }));
      await must(res, 'Löschen fehlgeschlagen');
    },

    /** The host's seals of the open company's audit chain; empty in browser mode. */
    async seals() {
      if (!store.server) return [];
      return listFrom(store.api('seal?m=' + enc(store.m)));
    },
  };
  return store;
})();
