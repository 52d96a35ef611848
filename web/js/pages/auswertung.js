// Evaluations: the annual accounts (balance sheet, income statement, notes, balance list) with
// year-end closing; the budget with its comparison; cost centres.
// Every figure is computed from the journal when it is shown; nothing of it is stored.
'use strict';

/**
 * One row of a statement: a section heading (with group sums on the income statement), an
 * account, or a total. `null` leaves the cell empty.
 * @typedef {{k: 'sec'|'acc'|'tot', label: string, cur: number|null, prev: number|null, bold?: boolean}} Posten
 */

// =============================================================================================
// Annual accounts: balance sheet, income statement, balance list

/** Income-statement groups by the first digit of the account number. */
const ERG = [
  ['3', 'Betriebsertrag aus Lieferungen und Leistungen'],
  ['4', 'Material- und Warenaufwand'],
  ['5', 'Personalaufwand'],
  ['6', 'Übriger Betriebsaufwand, Abschreibungen, Finanzerfolg'],
  ['7', 'Betrieblicher Nebenerfolg'],
  ['8', 'Ausserordentlicher Erfolg und Steuern'],
];
// Revenue and expense accounts numbered outside 3–8 still count in the year's result, so they
// get a group of their own: the statement then always adds up to the result on the balance sheet.
const ERG_REST = 'Übriger Ertrag/Aufwand';

const yearEnd = (y) => y + '-12-31';

/**
 * Chart accounts of the given types, ordered by number as text.
 * @param {...string} types
 */
function accountsOf(...types) {
  return S.accounts.filter((a) => types.includes(a.t))
    .sort((a, b) => (String(a.no) < String(b.no) ? -1 : String(a.no) > String(b.no) ? 1 : 0));
}

/** Amounts add up in whole cents, so a long column sums exactly. */
const cents = (x) => Math.round(x * 100);

/**
 * Two maps of balances added up.
 * @param {Object<string, number>} a
 * @param {Object<string, number>} b
 */
function plus(a, b) {
  const out = { ...a };
  for (const no in b) out[no] = r2((out[no] || 0) + b[no]);
  return out;
}

/**
 * The balance sheet per 31 December of y beside y−1, and total assets minus total liabilities.
 * Results of earlier years and of the year itself stand on the liabilities side as computed rows.
 * Three scans of the journal serve every figure: the years y and y−1 and everything before.
 * @param {number} y
 * @returns {{rows: Posten[], diff: number}}
 */
function bilanz(y) {
  const before = balances('', yearEnd(y - 2));
  const last = balances(...yr(y - 1));
  const year = balances(...yr(y));
  const prev = plus(before, last);
  const cur = plus(prev, year);
  /** @type {Posten[]} */
  const rows = [];
  const total = { A: 0, P: 0 };
  for (const t of ['A', 'P']) {
    rows.push({ k: 'sec', label: TYPES[t], cur: null, prev: null });
    for (const a of accountsOf(t)) {
      const c = shown(a.no, cur[a.no] || 0);
      const p = shown(a.no, prev[a.no] || 0);
      if (!c && !p) continue;
      rows.push({ k: 'acc', label: a.no + ' ' + a.name, cur: c, prev: p });
      total[t] += cents(c);
    }
    if (t === 'P') {
      const earlier = r2(resultOf(before) + resultOf(last));
      rows.push({ k: 'acc', label: 'Ergebnisse Vorjahre (nicht verteilt)', cur: earlier, prev: resultOf(before) });
      rows.push({ k: 'acc', label: 'Jahresergebnis ' + y, cur: resultOf(year), prev: resultOf(last), bold: true });
      total.P += cents(earlier) + cents(resultOf(year));
    }
    rows.push({ k: 'tot', label: 'Total ' + TYPES[t], cur: total[t] / 100, prev: null });
  }
  return { rows, diff: r2((total.A - total.P) / 100) };
}

/**
 * The income statement of year y beside y−1: revenue positive, expense negative, each group's
 * sums on its heading row; groups without figures are left out.
 * @param {number} y
 * @returns {Posten[]}
 */
function erfolg(y) {
  const cur = balances(...yr(y));
  const prev = balances(...yr(y - 1));
  const digits = ERG.map(([d]) => d);
  const groups = [
    ...ERG.map(([d, title]) => ({ title, has: (/** @type {string} */ no) => no[0] === d })),
    { title: ERG_REST, has: (/** @type {string} */ no) => !digits.includes(no[0]) },
  ];
  const accounts = accountsOf('E', 'X');
  /** @type {Posten[]} */
  const rows = [];
  let sumC = 0;
  let sumP = 0;
  for (const g of groups) {
    /** @type {Posten[]} */
    const items = [];
    let gc = 0;
    let gp = 0;
    for (const a of accounts.filter((x) => g.has(String(x.no)))) {
      const c = 0 - (cur[a.no] || 0);
      const p = 0 - (prev[a.no] || 0);
      if (!c && !p) continue;
      items.push({ k: 'acc', label: a.no + ' ' + a.name, cur: c, prev: p });
      gc += cents(c);
      gp += cents(p);
    }
    if (!items.length) continue;
    rows.push({ k: 'sec', label: g.title, cur: gc / 100, prev: gp / 100 }, ...items);
    sumC += gc;
    sumP += gp;
  }
  rows.push({ k: 'tot', label: 'Jahresergebnis (+ Gewinn / – Verlust)', cur: sumC / 100, prev: sumP / 100 });
  return rows;
}

/**
 * Every account with a balance: balance-sheet accounts to the end of y, revenue and expense
 * over the year y alone; shown with their normal side positive.
 * @param {number} y
 * @returns {{no: string, name: string, v: number}[]}
 */
function saldenliste(y) {
  const stock = balances('', yearEnd(y));
  const flow = balances(...yr(y));
  return accountsOf('A', 'P', 'E', 'X')
    .map((a) => ({ no: a.no, name: a.name, v: shown(a.no, ((a.t === 'A' || a.t === 'P') ? stock : flow)[a.no] || 0) }))
    .filter((r) => r.v !== 0);
}

/**
 * Statement rows as rows of the table builder.
 * @param {Posten[]} rows
 */
function postenRows(rows) {
  const amount = (v, bold) => (v == null ? '' : bold ? '<b>' + fmt(v) + '</b>' : fmt(v));
  return rows.map((r) => Object.assign([r.bold ? '<b>' + esc(r.label) + '</b>' : esc(r.label), amount(r.cur, r.bold), amount(r.prev)],
    { cls: r.k === 'acc' ? '' : r.k }));
}

const bilanzHead = (y) => ['Bilanz per 31.12.' + y, String(y), String(y - 1)];
const erfolgHead = (y) => ['Erfolgsrechnung ' + y + ' (Ertrag +, Aufwand –)', String(y), String(y - 1)];
/**
 * Statement headings on screen: the year columns right-aligned.
 * @param {string[]} h
 */
const yearCols = (h) => [h[0], ...h.slice(1).map((x) => '>' + x)];

/**
 * True once the lock date reaches the year's last day.
 * @param {number} y
 */
function yearClosed(y) {
  const l = S.settings.lockDate;
  return !!l && l >= yearEnd(y);
}

// =============================================================================================
// Notes to the annual accounts (Art. 959c OR)

/** Full-time-equivalent classes, yearly average. */
const FTE = {
  n10: 'nicht über 10',
  n50: 'über 10, aber nicht über 50',
  n250: 'über 50, aber nicht über 250',
  u250: 'über 250',
};

const GRUND = 'Die vorliegende Jahresrechnung wurde gemäss den Vorschriften des Schweizer Rechnungslegungsrechts (32. Titel des Obligationenrechts, Art. 957–962 OR) erstellt.';

/** Further disclosures in their printed order: key, label, kind (t text, n amount in CHF). */
const ANX = [
  ['erl', 'Angaben, Aufschlüsselungen und Erläuterungen zu Positionen der Bilanz und Erfolgsrechnung', 't'],
  ['stres', 'Nettoauflösung stiller Reserven (sofern dadurch das Ergebnis wesentlich günstiger dargestellt wird)', 'n'],
  ['ausser', 'Ausserordentliche, einmalige oder periodenfremde Positionen der Erfolgsrechnung', 't'],
  ['beteil', 'Beteiligungen (Firma, Rechtsform, Sitz, Kapital- und Stimmenanteil)', 't'],
  ['eigan', 'Eigene Anteile (Anzahl, Erwerb und Veräusserung)', 't'],
  ['leas', 'Restbetrag der Verbindlichkeiten aus kaufvertragsähnlichen Leasinggeschäften, sofern nicht innert 12 Monaten fällig', 'n'],
  ['vors', 'Verbindlichkeiten gegenüber Vorsorgeeinrichtungen', 'n'],
  ['sich', 'Gesamtbetrag der für Verbindlichkeiten Dritter bestellten Sicherheiten', 'n'],
  ['pfand', 'Gesamtbetrag der zur Sicherung eigener Verbindlichkeiten verwendeten Aktiven sowie der Aktiven unter Eigentumsvorbehalt', 'n'],
  ['event', 'Eventualverbindlichkeiten', 't'],
  ['beteilma', 'Beteiligungsrechte und Optionen für Leitungs- und Verwaltungsorgane sowie Mitarbeitende', 't'],
  ['revhon', 'Honorar der Revisionsstelle (Revisionsdienstleistungen und andere Dienstleistungen)', 't'],
  ['nach', 'Wesentliche Ereignisse nach dem Bilanzstichtag', 't'],
  ['revrt', 'Gründe für den vorzeitigen Rücktritt der Revisionsstelle', 't'],
  ['weitere', 'Weitere Angaben', 't'],
];

/**
 * The class of a head count, which stands in for the full-time equivalents.
 * @param {number} n
 */
function fteClass(n) {
  return n > 250 ? 'u250' : n > 50 ? 'n250' : n > 10 ? 'n50' : 'n10';
}

/**
 * Employees employed at some time in year y.
 * @param {number} y
 */
function staffIn(y) {
  const [from, to] = yr(y);
  return S.employees.filter((e) => (!e.ein || e.ein <= to) && (!e.aus || e.aus >= from)).length;
}

/**
 * The notes of year y: the saved record over the defaults.
 * @param {number} y
 * @returns {Object<string, any>}
 */
function annexOf(y) {
  return {
    rf: S.settings.legalForm || '',
    sitz: S.settings.city || '',
    grund: GRUND,
    fte: fteClass(staffIn(y)),
    fteVJ: '',
    ...(S.annex[y] || {}),
  };
}

/**
 * The printable notes: numbered headings, each with one paragraph.
 * @param {number} y
 */
function annexHtml(y) {
  const a = annexOf(y);
  const st = S.settings;
  const vj = a.fteVJ || a.fte;
  // "Muster GmbH, GmbH" says the legal form twice: a name that ends with it stands alone.
  const rf = a.rf && !(' ' + st.name).toLowerCase().endsWith(' ' + a.rf.toLowerCase()) ? a.rf : '';
  const firm = st.name + (rf ? ', ' + rf : '') + (a.sitz ? ', mit Sitz in ' + a.sitz : '') + (st.uid ? ' (UID ' + st.uid + ')' : '');
  const fte = 'Die Anzahl Vollzeitstellen im Jahresdurchschnitt lag im Berichtsjahr ' + (vj === a.fte ? 'sowie im Vorjahr ' : '') +
    FTE[a.fte] + (vj !== a.fte ? ' (Vorjahr: ' + FTE[vj] + ')' : '') + '.';
  const parts = [['Angaben zum Unternehmen', firm], ['Angewandte Grundsätze', a.grund], ['Anzahl Vollzeitstellen', fte]];
  for (const [k, label, kind] of ANX) {
    const v = a[k];
    if (v == null || v === '') continue;
    parts.push([label, kind === 'n' ? 'CHF ' + fmt(v) : String(v)]);
  }
  return '<div class="annex">' + parts.map(([h, p], i) => '<h3>' + (i + 1) + '. ' + esc(h) + '</h3><p>' + esc(p) + '</p>').join('') + '</div>';
}

/**
 * A label with a text area of the given number of rows.
 * @param {string} id
 * @param {string} label
 * @param {unknown} value
 * @param {number} rows
 */
function fldArea(id, label, value, rows) {
  return '<label class="fld" for="' + esc(id) + '"><span>' + esc(label) + '</span>' +
    '<textarea id="' + esc(id) + '" name="' + esc(id) + '" rows="' + rows + '">' + esc(value ?? '') + '</textarea></label>';
}

/**
 * The notes form of year y; read-only users see it disabled.
 * @param {number} y
 */
function annexForm(y) {
  const a = annexOf(y);
  const fteOpts = (v) => Object.entries(FTE).map(([k, t]) => opt(k, t, k === v)).join('');
  const further = ANX.map(([k, label, kind]) => (kind === 'n'
    ? fld('anx_' + k, label + ' (CHF)', a[k], 'number', 'step="0.01"')
    : fldArea('anx_' + k, label, a[k], 2))).join('');
  // Read-only users see the form without its action: the shell would take away the whole form.
  return '<form id="anxForm" class="card anx"' + (readOnly() ? '' : ' data-act="saveAnnex"') + '><p class="muted">Der Anhang ist Teil der Jahresrechnung (Art. 958 und 959c OR). ' +
    'Grundsätze und Vollzeitstellen sind immer anzugeben, alle übrigen Punkte nur, wenn sie zutreffen – leere Felder erscheinen nicht im Ausdruck.</p>' +
    '<fieldset' + (readOnly() ? ' disabled' : '') + '>' +
    '<h2>Angaben zum Unternehmen</h2><div class="anx-grid">' +
    fld('anxRf', 'Rechtsform', a.rf, 'text', 'placeholder="z. B. GmbH, AG, Einzelunternehmen"') +
    fld('anxSitz', 'Sitz', a.sitz) +
    sel('anxFte', 'Vollzeitstellen im Jahresdurchschnitt ' + y, fteOpts(a.fte)) +
    sel('anxFteVJ', 'Vollzeitstellen Vorjahr ' + (y - 1), opt('', '– wie Berichtsjahr –', !a.fteVJ) + fteOpts(a.fteVJ)) +
    '</div>' + fldArea('anxGrund', 'Angaben über die in der Jahresrechnung angewandten Grundsätze', a.grund, 3) +
    '<h2>Weitere Angaben (nur wenn zutreffend)</h2>' + further + '</fieldset>' +
    '<div class="row"><button class="btn pri" type="submit" data-rw>Anhang speichern</button></div></form>';
}

/** Stores the notes form as the record of the selected year. */
function saveAnnex() {
  const y = Number(Y());
  const grund = val('anxGrund');
  if (!grund) throw new Error('Die angewandten Grundsätze müssen angegeben werden');
  /** @type {Object<string, any>} */
  const rec = { rf: val('anxRf'), sitz: val('anxSitz'), fte: val('anxFte'), fteVJ: val('anxFteVJ'), grund };
  for (const [k, , kind] of ANX) {
    const v = val('anx_' + k);
    if (v) rec[k] = kind === 'n' ? num('anx_' + k) : v;
  }
  S.annex[y] = rec;
  log('Anhang gespeichert', String(y));
  Store.save();
  render();
  toast('Anhang gespeichert');
}

/**
 * The notes of year y on letter paper, with signature lines.
 * @param {number} y
 */
function annexPage(y) {
  return letterPage({ title: 'Anhang zur Jahresrechnung', sub: 'Geschäftsjahr ' + y, meta: repMeta(y, false), body: annexHtml(y), sign: true });
}

// =============================================================================================
// Printing the annual accounts

/**
 * The meta block of printed reports; the check number ties the printout to the audit chain.
 * @param {number} y
 * @param {boolean} withCheck
 */
function repMeta(y, withCheck) {
  /** @type {[string, string][]} */
  const meta = [['Geschäftsjahr', String(y)], ['Erstellt am', fd(today())], ['Status', yearClosed(y) ? 'abgeschlossen' : 'provisorisch']];
  if (withCheck) meta.push(['Prüfnummer', pruefnr()]);
  return meta;
}

/**
 * Statement rows as a letter table: first column left, amounts right.
 * @param {string[]} headers
 * @param {Posten[]} rows
 */
function printTable(headers, rows) {
  const th = headers.map((h, i) => (i ? '<th class="r">' : '<th>') + esc(h) + '</th>').join('');
  const body = postenRows(rows).map((r) => '<tr' + (r.cls ? ' class="' + r.cls + '"' : '') + '>' +
    r.map((c, i) => (i ? '<td class="r">' : '<td>') + c + '</td>').join('') + '</tr>').join('');
  return '<table class="pt"><thead><tr>' + th + '</tr></thead><tbody>' + body + '</tbody></table>';
}

/** Title, subtitle and signature lines of the printout of each tab but the notes. */
const REP_PRINT = {
  bil: ['Bilanz', 'per 31.12.', true],
  er: ['Erfolgsrechnung', 'Geschäftsjahr ', true],
  sl: ['Saldenliste', 'per 31.12.', false],
};

/**
 * A statement table on a letter page with the meta block and its check number.
 * @param {number} y
 * @param {string} title
 * @param {string} subtitle
 * @param {string} table HTML
 * @param {boolean} sign with signature lines
 */
function statementPage(y, title, subtitle, table, sign) {
  return letterPage({ title, sub: subtitle, meta: repMeta(y, true), body: '<div class="stm">' + table + '</div>', sign });
}

/** Prints the open tab: the table on screen on letter paper, or the notes. */
function printRep() {
  const y = Number(Y());
  const tab = sub.rep || 'bil';
  if (tab === 'anh') return showPrint(annexPage(y), 'Anhang ' + y);
  const [title, subtitle, sign] = REP_PRINT[tab];
  showPrint(statementPage(y, title, subtitle + y, screenTable(), sign), title + ' ' + y);
}

/** The complete annual accounts: balance sheet, income statement and notes in one preview. */
function printJR() {
  const y = Number(Y());
  if (!S.annex[y]) toast('Hinweis: Der Anhang ' + y + ' ist noch nicht erfasst – es werden Standardangaben gedruckt.');
  showPrint(
    statementPage(y, 'Bilanz', 'per 31.12.' + y, printTable(bilanzHead(y), bilanz(y).rows), false) +
    statementPage(y, 'Erfolgsrechnung', 'Geschäftsjahr ' + y, printTable(erfolgHead(y), erfolg(y)), false) +
    annexPage(y), 'Jahresrechnung ' + y);
}

// =============================================================================================
// Page "Bilanz & Erfolgsrechnung" and year-end closing

const REP_TABS = [['bil', 'Bilanz'], ['er', 'Erfolgsrechnung'], ['anh', 'Anhang'], ['sl', 'Saldenliste']];

/**
 * A tab bar; the action receives the tab key as data-v.
 * @param {string} act
 * @param {string[][]} tabs
 * @param {string} current
 */
function tabBar(act, tabs, current) {
  return '<div class="tabs" role="tablist">' + tabs.map(([k, t]) => '<button type="button" role="tab" data-act="' + esc(act) +
    '" data-v="' + esc(k) + '" aria-selected="' + (k === current) + '"' + (k === current ? ' class="on"' : '') + '>' +
    esc(t) + '</button>').join('') + '</div>';
}

function repBody(y, tab) {
  if (tab === 'er') return tbl(yearCols(erfolgHead(y)), postenRows(erfolg(y)));
  if (tab === 'anh') return annexForm(y);
  if (tab === 'sl') return tbl(['Konto', '>Saldo'], saldenliste(y).map((r) => [esc(r.no + ' ' + r.name), fmt(r.v)]));
  const b = bilanz(y);
  return tbl(yearCols(bilanzHead(y)), postenRows(b.rows)) + (Math.abs(b.diff) > 0.004
    ? '<p class="err">Differenz Aktiven/Passiven: ' + fmt(b.diff) + '</p>'
    : '<p class="muted">Bilanz ist ausgeglichen.</p>');
}

defPage({
  key: 'berichte',
  title: 'Bilanz & ER',
  group: 'Auswertung',
  icon: 'chart',
  owner: false,
  render: berichtePage,
});

function berichtePage() {
  const y = Number(Y());
  const tab = sub.rep || 'bil';
  const acts = yearSel() +
    '<button class="btn" type="button" data-act="printJR">Jahresrechnung komplett</button>' +
    '<button class="btn" type="button" data-act="printRep">Drucken / PDF</button>' +
    (yearClosed(y) ? pill('abgeschlossen')
      : '<button class="btn pri" type="button" data-act="closeYear" aria-haspopup="dialog">' + ico('lock') + 'Jahr ' + y + ' abschliessen</button>');
  return head('Bilanz & Erfolgsrechnung', 'Jahresabschluss ' + y + ' mit Vorjahresvergleich', acts) +
    tabBar('repTab', REP_TABS, tab) + '<div class="rep rep-' + tab + '">' + repBody(y, tab) + '</div>';
}


defAct('repTab', 'read', ({ v }) => {
  sub.rep = v;
  render();
});
defAct('printRep', 'read', () => printRep());
defAct('printJR', 'read', () => printJR());
defAct('saveAnnex', 'write', () => saveAnnex());

defAct('closeYear', 'write', () => {
  const y = Number(Y());
  // The lock date only moves forward here; the settings page is the place to move it back.
  if (yearClosed(y)) throw new Error('Das Geschäftsjahr ' + y + ' ist bereits abgeschlossen');
  ask('Geschäftsjahr ' + y + ' abschliessen? Alle Buchungen bis 31.12.' + y +
    ' werden festgeschrieben (GeBüV) und können nur noch durch Stornobuchungen im neuen Jahr korrigiert werden.', () => {
    S.settings.lockDate = yearEnd(y);
    log('Jahresabschluss', String(y));
  }, 'Abschliessen');
});

// =============================================================================================
// Budget per account and year, compared with the actual figures

/**
 * Share of year y elapsed on date t: whole months, the current one included.
 * @param {number} y
 * @param {string} t ISO date
 */
function elapsedShare(y, t) {
  const now = Number(t.slice(0, 4));
  if (y < now) return 1;
  if (y > now) return 0;
  return Number(t.slice(5, 7)) / 12;
}

/**
 * Budget against actuals for every revenue and expense account of year y, on date t.
 * @param {number} y
 * @param {string} t ISO date
 * @returns {{no: string, name: string, t: string, bud: number, toDate: number, ist: number,
 *   dev: number, use: number, bad: boolean}[]}
 */
function budgetRows(y, t) {
  const b = balances(...yr(y));
  const plan = S.budget[y] || {};
  const share = elapsedShare(y, t);
  return accountsOf('E', 'X').map((a) => {
    const bud = Number(plan[a.no]) || 0;
    const ist = a.t === 'E' ? 0 - (b[a.no] || 0) : b[a.no] || 0;
    const toDate = r2(bud * share);
    const dev = r2(ist - toDate);
    return {
      no: a.no, name: a.name, t: a.t, bud, toDate, ist, dev,
      use: toDate ? (ist / toDate) * 100 : 0,
      bad: a.t === 'X' ? dev > 0 : dev < 0,
    };
  });
}

defPage({
  key: 'budget',
  title: 'Budget',
  group: 'Auswertung',
  icon: 'target',
  owner: false,
  render: budgetPage,
});

function budgetPage() {
  const y = Number(Y());
  // Read-only users read the plan; the shell takes away the buttons, the fields stay visible.
  const off = readOnly() ? ' disabled' : '';
  const rows = budgetRows(y, today()).map((r) => {
    const bar = '<span class="bar' + (r.bad ? ' over' : '') + '" title="' + Math.round(r.use) + ' %"><i style="width:' +
      Math.min(100, Math.max(0, r.use)).toFixed(1) + '%"></i></span>';
    return [
      esc(r.no + ' ' + r.name),
      '<input class="bud" type="number" step="100" data-no="' + esc(r.no) + '" value="' + (r.bud ? r.bud : '') +
        '" aria-label="Budget ' + esc(r.no) + '"' + off + '>',
      fmt(r.toDate), fmt(r.ist),
      r.bud ? (r.bad ? '<span class="err">' + fmt(r.dev) + '</span>' : fmt(r.dev)) : '',
      r.bud ? bar : '',
    ];
  });
  return head('Budget ' + y, 'Jahresbudget pro Konto, auf Monate verteilt, laufend mit der Erfolgsrechnung verglichen',
    yearSel() + '<button class="btn pri" type="button" data-act="saveBud">Budget speichern</button>' +
    '<button class="btn" type="button" data-act="copyBud">Ist ' + (y - 1) + ' übernehmen</button>') +
    '<div class="budget">' + tbl(['Konto', '>Budget Jahr', '>Budget bis heute', '>Ist', '>Abweichung', 'Ausschöpfung'], rows) + '</div>';
}

/** The budget inputs of the page. */
const budInputs = () => /** @type {HTMLInputElement[]} */ ([...$('main').querySelectorAll('input.bud')]);

defAct('saveBud', 'write', () => {
  const y = Number(Y());
  /** @type {Object<string, number>} */
  const plan = {};
  for (const el of budInputs()) {
    const v = r2(el.value);
    if (v) plan[el.dataset.no] = v;
  }
  S.budget[y] = plan;
  log('Budget gespeichert', String(y));
  Store.save();
  render();
  toast('Budget gespeichert');
});

/** Rounds to the nearest hundred, a half up. */
const hundred = (x) => Math.floor(x / 100 + 0.5) * 100;

defAct('copyBud', 'write', () => {
  const b = balances(...yr(Number(Y()) - 1));
  for (const el of budInputs()) {
    const v = Math.abs(b[el.dataset.no] || 0);
    if (v) el.value = String(hundred(v));
  }
  toast('Vorjahreswerte eingesetzt – bitte speichern');
});

// =============================================================================================
// Cost centres: revenue and expense per cost centre, net of VAT

/**
 * Revenue and expense of year y per cost centre, in the order the cost centres first occur.
 * @param {number} y
 * @returns {{kst: string, ertrag: number, aufwand: number}[]}
 */
function kstRows(y) {
  const [from, to] = yr(y);
  /** @type {Map<string, {kst: string, e: number, x: number}>} */
  const by = new Map();
  const type = (no) => { const a = acc(no); return a ? a.t : ''; };
  for (const e of S.entries) {
    if (e.date < from || e.date > to) continue;
    for (const l of e.lines) {
      if (!l.kst) continue;
      let k = by.get(l.kst);
      if (!k) by.set(l.kst, (k = { kst: l.kst, e: 0, x: 0 }));
      const c = cents(l.net ?? l.a);
      if (type(l.s) === 'X') k.x += c;
      if (type(l.h) === 'X') k.x -= c;
      if (type(l.h) === 'E') k.e += c;
      if (type(l.s) === 'E') k.e -= c;
    }
  }
  return [...by.values()].map((k) => ({ kst: k.kst, ertrag: k.e / 100, aufwand: k.x / 100 }));
}

defPage({
  key: 'kst',
  title: 'Kostenstellen',
  group: 'Auswertung',
  icon: 'layers',
  owner: false,
  render: kstPage,
});

function kstPage() {
  const y = Number(Y());
  const rows = kstRows(y).map((r) => {
    const res = r2(r.ertrag - r.aufwand);
    return [esc(r.kst), fmt(r.ertrag), fmt(r.aufwand), res < 0 ? '<span class="err">' + fmt(res) + '</span>' : fmt(res)];
  });
  return head('Kostenstellen', 'Ertrag und Aufwand nach Kostenstelle/Projekt (netto) · ' + y, yearSel()) +
    tbl(['Kostenstelle', '>Ertrag', '>Aufwand', '>Ergebnis'], rows,
      'Noch keine Buchungen mit Kostenstelle. Kostenstellen erfassen Sie bei Buchungen, Kreditoren und Bankbewegungen.');
}
