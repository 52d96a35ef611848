// The company document: its skeleton (blank), the built-in tables every page reads (accounts,
// VAT codes, dated rates and the feed rows they accept) and the look-ups of its records.
// A plain script: every top-level name is a global shared with the scripts loaded after it.
'use strict';

/**
 * The company document of the signed-in company; null until one is loaded.
 * @type {Firma}
 */
let S = null;

// ---------------------------------------------------------------------------------------------
// Built-in tables

/** Account types by code. */
const TYPES = { A: 'Aktiven', P: 'Passiven', E: 'Ertrag', X: 'Aufwand' };

/**
 * Default chart of accounts (Swiss SME chart), as [number, name, type].
 * @type {[string, string, KontoTyp][]}
 */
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

/**
 * The VAT table entry of a code, or null; inherited object keys are not codes.
 * @param {unknown} code
 * @returns {MwstCode|null}
 */
function vatCode(code) {
  return typeof code === 'string' && Object.hasOwn(VAT, code) ? VAT[code] : null;
}

/**
 * A new, empty company document.
 * @returns {Firma}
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
// Look-ups

/**
 * @returns {Konto|undefined}
 * @param {string|number} no
 */
function acc(no) {
  const k = String(no);
  return S.accounts.find((a) => a.no === k);
}

/**
 * "1020 Bank", or the bare number for an unknown account.
 * @param {string|number} no
 * @returns {string}
 */
function accName(no) {
  const a = acc(no);
  return a ? `${a.no} ${a.name}` : String(no ?? '');
}

/**
 * The contact record, or a placeholder named "–".
 * @param {string} id
 * @returns {Kontakt}
 */
function contact(id) {
  return S.contacts.find((c) => c.id === id) || /** @type {Kontakt} */ ({ id: '', name: '–' });
}

/**
 * A short random record id: up to 8 random base-36 digits plus 4 from the clock.
 * @returns {string}
 */
function uid() {
  return Math.random().toString(36).slice(2, 10) + Date.now().toString(36).slice(-4);
}

// ---------------------------------------------------------------------------------------------
// Rates and VAT

/**
 * The row of RATES[kind] in force on d (today when empty); the first row before all of them.
 * @param {'mwst'|'lohn'} kind
 * @param {string} [d]
 */
function rateAt(kind, d) {
  const rows = RATES[kind] || [];
  const day = d || today();
  let hit = rows[0];
  for (const row of rows) if (row.from <= day) hit = row;
  return hit;
}

/**
 * The rate of a VAT code on date d in percent; 0 for unknown codes and codes without rate.
 * @param {string} code
 * @param {string} [d]
 * @returns {number}
 */
function vatR(code, d) {
  const v = vatCode(code);
  if (!v || !v.c) return 0;
  const x = rateAt('mwst', d)?.[v.c];
  return typeof x === 'number' && Number.isFinite(x) ? x : 0;
}

/**
 * "Umsatz 8.1 %" for labelled codes, the fixed name otherwise, empty for unknown codes.
 * @param {string} code
 * @param {string} [d]
 * @returns {string}
 */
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
