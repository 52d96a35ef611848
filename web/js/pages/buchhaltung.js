// Bookkeeping by hand: the journal with its entry form and reversals, the chart of accounts, the
// account sheet, fixed assets with their depreciation, and accruals with their reversal.
// Every posting goes through post/storno of the booking core.
'use strict';

// ---------------------------------------------------------------------------------------------
// Journal

/** Entries shown at most; older ones are reached through the search. */
const JOURNAL_MAX = 500;

/**
 * Search texts of entries by id, with what they were made from; for the open document only.
 * (A Map: a WeakMap takes several times longer to fill with the entries of a big year.)
 * @type {Map<string, {text: string, ref: any, lines: Zeile[], s: string}>}
 */
const journalText = new Map();
let journalTextOf = null;

/**
 * An entry's lower-cased search text: number, text, reference, then per line debit, credit and
 * amount. Kept until its text, reference or lines change (an edit replaces the lines).
 * @param {Buchung} e
 */
function searchText(e) {
  if (journalTextOf !== S) {
    journalText.clear();
    journalTextOf = S;
  }
  const hit = journalText.get(e.id);
  if (hit && hit.text === e.text && hit.ref === e.ref && hit.lines === e.lines) return hit.s;
  const parts = e.lines.map((l) => l.s + ' ' + l.h + ' ' + fmt(l.a));
  const s = (e.no + ' ' + e.text + ' ' + (e.ref ?? '') + ' ' + parts.join(' ')).toLowerCase();
  journalText.set(e.id, { text: e.text, ref: e.ref, lines: e.lines, s });
  return s;
}

/** Entries of the business year matching the journal search, newest first. */
function journalList() {
  const [from, to] = yr(Y());
  const q = String(sub.jq || '').toLowerCase();
  const list = S.entries.filter((e) => e.date >= from && e.date <= to && (!q || searchText(e).includes(q)));
  return list.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : b.no - a.no));
}

/** The buttons of an entry's first row. */
function entryButtons(e) {
  const fest = locked(e.date);
  let out = belegBtn('entry', e.id) + (fest ? pill('fest', 'gr') : '');
  if (!e.storno && e.src !== 'ST') {
    if (!e.src && !fest) out += '<button class="btn sm" type="button" data-act="editEntry" data-id="' + esc(e.id) + '" aria-haspopup="dialog">Ändern</button>';
    // Invoices and creditor invoices are reversed on their own pages: their button only explains that.
    const asks = e.src !== 'RE' && e.src !== 'KR' ? ' aria-haspopup="dialog"' : '';
    out += '<button class="btn sm danger" type="button" data-act="stornoEntry" data-id="' + esc(e.id) + '"' + asks + '>Storno</button>';
  }
  return '<div class="cell-acts">' + out + '</div>';
}

/** One table row per line with an amount; the first row carries the entry's own cells. */
function entryRows(e) {
  const rows = [];
  for (const l of e.lines) {
    if (!l.a) continue;
    const first = rows.length === 0;
    const text = first ? esc(e.text) + (l.kst ? ' ' + pill(l.kst, 'gr') : '') : l.tx ? '<span class="muted">MWST</span>' : '';
    const ref = e.ref ? '<span class="nw" title="' + esc(e.ref) + '">' + esc(e.ref) + '</span>' : '';
    rows.push([
      first ? esc(e.no) : '', first ? fd(e.date) : '', first ? ref : '', text,
      esc(l.s), esc(l.h), esc(l.v || l.tx || ''), fmt(l.a), first ? entryButtons(e) : '',
    ]);
  }
  // The lines of one entry read as one block; a reversed entry is dimmed.
  rows.forEach((r, i) => {
    const cls = [e.storno ? 'dim' : '', i < rows.length - 1 ? 'join' : ''].filter(Boolean).join(' ');
    if (cls) Object.assign(r, { cls });
  });
  return rows;
}

function journalPage() {
  const list = journalList();
  const lock = S.settings.lockDate;
  const rows = [];
  for (const e of list.slice(0, JOURNAL_MAX)) rows.push(...entryRows(e));
  return head('Journal', 'Alle Buchungen ' + Y() + (lock ? ' · festgeschrieben bis ' + fd(lock) : ''),
    yearSel() + '<button class="btn pri" type="button" data-act="newEntry" aria-haspopup="dialog">' + ico('plus') + '<span>Neue Buchung</span></button>') +
    '<div class="toolbar"><label class="search-in">' + ico('search') +
    '<input id="jq" type="search" placeholder="Suchen (Text, Konto, Betrag)" aria-label="Journal durchsuchen" autocomplete="off" value="' +
    esc(sub.jq || '') + '"></label></div>' +
    tblLong(['Nr.', 'Datum', 'Beleg', 'Text', 'Soll', 'Haben', 'MWST', '>Betrag', ''],
      ['64px', '104px', '124px', '', '70px', '70px', '64px', '120px', '250px'], rows, 'Keine Buchungen', '1060px') +
    (list.length > JOURNAL_MAX
      ? '<p class="muted more-note">Es werden die neuesten ' + JOURNAL_MAX + ' von ' + list.length + ' Buchungen angezeigt – Suche verwenden.</p>'
      : '');
}

let journalTimer = 0;

/**
 * Makes the search texts of the year's entries in small steps once the page is drawn, so that
 * the first search of a big journal finds them ready.
 */
function warmSearch() {
  const [from, to] = yr(Y());
  const entries = S.entries;
  let i = entries.length;
  const step = () => {
    if (page !== 'journal' || entries !== S.entries) return;
    for (const end = Math.max(0, i - 1000); i > end; i--) {
      const e = entries[i - 1];
      if (e.date >= from && e.date <= to) searchText(e);
    }
    if (i > 0) setTimeout(step, 0);
  };
  setTimeout(step, 0);
}

/** Typing in the journal search draws the page again 300 ms after the last key, caret kept at the end. */
function journalAfter() {
  warmSearch();
  const input = $('jq');
  input.addEventListener('input', () => {
    sub.jq = input.value;
    clearTimeout(journalTimer);
    journalTimer = setTimeout(() => {
      if (page !== 'journal') return;
      render();
      const again = $('jq');
      again.focus();
      again.setSelectionRange(again.value.length, again.value.length);
    }, 300);
  });
}

// ---------------------------------------------------------------------------------------------
// Entry form: new and edited manual entries

/**
 * Puts new values into a manual entry under its id and number. The values are posted first, so
 * every check of the booking core applies (date, lock, accounts, VAT split); the posted entry is
 * then taken back out. Its audit record is the newest, so removing it leaves the chain intact.
 * @param {Buchung} e
 * @param {string} date
 * @param {string} text
 * @param {string} ref
 * @param {EingabeZeile} line
 */
function reviseEntry(e, date, text, ref, line) {
  if (e.src || e.storno) throw new Error('Nur eigene, nicht stornierte Buchungen lassen sich ändern');
  if (locked(e.date)) throw new Error('Festgeschrieben');
  const before = JSON.stringify(e.lines);
  const tmp = post(date, text, [line], { ref });
  S.entries.pop();
  S.seq.entry -= 1;
  S.log.shift();
  e.date = tmp.date;
  e.text = tmp.text;
  e.ref = tmp.ref;
  e.lines = tmp.lines;
  e.changed = new Date().toISOString();
  log('Buchung geändert', '#' + e.no + ' vorher ' + before, { eid: e.id, fp: fpEntry(e) });
  return e;
}

/** @param {Buchung} [e] the entry to edit; none for a new one */
function entryForm(e) {
  const l = (e && e.lines[0]) || { s: '', h: '', a: '', v: '', kst: '' };
  const accSel = (id, label, no) => sel(id, label, opt('', '– Konto –', !no) + accOpts(no));
  const body = '<div class="grid2">' +
    fld('eDate', 'Datum', e ? e.date : today(), 'date', 'required') + fld('eRef', 'Beleg-Nr.', e ? e.ref : '') + '</div>' +
    fld('eText', 'Buchungstext', e ? e.text : '') +
    '<div class="grid2">' + accSel('eS', 'Soll', l.s) + accSel('eH', 'Haben', l.h) +
    fld('eA', 'Betrag CHF (brutto)', e ? r2(l.a).toFixed(2) : '', 'number', 'step="0.01"') + sel('eV', 'MWST-Code', vatOpts(l.v)) + '</div>' +
    fld('eK', 'Kostenstelle', l.kst || '') +
    '<p class="muted small">Bei MWST-Code wird die Steuer automatisch auf 2200 (Umsatz) bzw. 1170/1171 (Vorsteuer) abgespalten. ' +
    'Für Umsatz-Codes ist «Haben» das Ertragskonto, für Vorsteuer-Codes «Soll» das Aufwandkonto.</p>';
  modal(e ? 'Buchung #' + e.no + ' ändern' : 'Neue Buchung', body, () => {
    const line = { s: val('eS'), h: val('eH'), a: num('eA'), v: val('eV'), kst: val('eK') };
    const text = val('eText');
    if (!text) throw new Error('Buchungstext fehlt');
    if (e) reviseEntry(e, val('eDate'), text, val('eRef'), line);
    else post(val('eDate'), text, [line], { ref: val('eRef') });
  });
}

/** @param {Buchung} e */
function askStorno(e) {
  if (e.src === 'RE' || e.src === 'KR') {
    toast('Bitte über die Rechnung bzw. den Kreditor stornieren', true);
    return;
  }
  ask('Buchung #' + e.no + ' «' + e.text + '» stornieren?', () => {
    // The confirmation may come late: never reverse twice.
    if (e.storno || e.src === 'ST') throw new Error('Buchung ist bereits storniert');
    storno(e);
  }, 'Stornieren');
}

/** The entry named by an action's data, or an error the user understands. */
function entryOf(d) {
  const e = entry(d.id);
  if (!e) throw new Error('Buchung nicht gefunden');
  return e;
}

// ---------------------------------------------------------------------------------------------
// Chart of accounts

/** True when some entry line books on the account. */
function accountUsed(no) {
  return S.entries.some((e) => e.lines.some((l) => l.s === no || l.h === no));
}

function kontenPage() {
  const y = Y();
  const [from, to] = yr(y);
  const total = balances('', to);
  const year = balances(from, to);
  const rows = [...S.accounts].sort((a, b) => (a.no < b.no ? -1 : a.no > b.no ? 1 : 0)).map((a) => {
    const v = shown(a.no, (a.t === 'A' || a.t === 'P' ? total[a.no] : year[a.no]) || 0);
    return [
      esc(a.no),
      '<a href="#kontoblatt" data-act="openKb" data-no="' + esc(a.no) + '">' + esc(a.name) + '</a>',
      esc(TYPES[a.t] || a.t),
      '<span' + (v < 0 ? ' class="neg"' : '') + '>' + fmt(v) + '</span>',
      '<button class="btn sm" type="button" data-act="editAcc" data-no="' + esc(a.no) + '" aria-haspopup="dialog">Bearbeiten</button>',
    ];
  });
  return head('Kontenplan', 'Schweizer KMU-Kontenrahmen · Saldi ' + y,
    yearSel() + '<button class="btn pri" type="button" data-act="editAcc" aria-haspopup="dialog">' + ico('plus') + '<span>Neues Konto</span></button>') +
    '<div class="konten">' + tbl(['Nr.', 'Bezeichnung', 'Typ', '>Saldo', ''], rows) + '</div>';
}

/**
 * Adds an account, or changes name and type of an existing one.
 * @param {Konto|undefined} old
 * @param {string} no
 * @param {string} name
 * @param {string} t
 */
function saveAccount(old, no, name, t) {
  if (!/^\d{3,6}$/.test(no)) throw new Error('Kontonummer: 3–6 Ziffern');
  if (!name) throw new Error('Bezeichnung fehlt');
  const type = /** @type {KontoTyp} */ (Object.hasOwn(TYPES, t) ? t : 'X');
  if (old) {
    old.name = name;
    old.t = type;
    log('Konto geändert', old.no);
    return;
  }
  if (acc(no)) throw new Error('Konto existiert bereits');
  S.accounts.push({ no, name, t: type });
  log('Konto erstellt', no);
}

function accountForm(no) {
  const old = no ? acc(no) : undefined;
  if (no && !old) throw new Error('Konto nicht gefunden');
  const types = Object.entries(TYPES).map(([k, n]) => opt(k, n, k === (old ? old.t : 'X'))).join('');
  const body = fld('kNo', 'Kontonummer', old ? old.no : '', 'text', 'inputmode="numeric"' + (old ? ' readonly' : '')) +
    fld('kName', 'Bezeichnung', old ? old.name : '') + sel('kType', 'Typ', types);
  const del = old && !accountUsed(old.no)
    ? '<button class="btn danger" type="button" data-act="delAcc" data-no="' + esc(old.no) + '">Löschen</button>' : '';
  modal(old ? 'Konto bearbeiten' : 'Neues Konto', body,
    () => saveAccount(old, old ? old.no : val('kNo'), val('kName'), val('kType')), { sm: true, extra: del });
}

function deleteAccount(no) {
  const a = acc(no);
  if (!a) throw new Error('Konto nicht gefunden');
  if (accountUsed(a.no)) throw new Error('Konto hat Buchungen und bleibt bestehen');
  S.accounts.splice(S.accounts.indexOf(a), 1);
  log('Konto gelöscht', a.no);
  closeModal();
  Store.save();
  render();
}

// ---------------------------------------------------------------------------------------------
// Account sheet

/** The account shown on the sheet: the chosen one, else 1020, else the chart's first. */
function kbAccount() {
  return acc(sub.kb || '1020') || S.accounts[0];
}

/**
 * The sheet of an account for year y: opening balance (balance sheet accounts only) and one row
 * per line booked on it, in date and number order, with the running balance (debit minus credit).
 * @param {Konto} a
 * @param {number} y
 */
function kontoblatt(a, y) {
  const [from, to] = yr(y);
  const bs = a.t === 'A' || a.t === 'P';
  const open = bs ? balances('', addDays(from, -1))[a.no] || 0 : 0;
  const list = S.entries.filter((e) => e.date >= from && e.date <= to && e.lines.some((l) => l.s === a.no || l.h === a.no));
  list.sort((x, z) => (x.date < z.date ? -1 : x.date > z.date ? 1 : x.no - z.no));
  const rows = [];
  let saldo = open;
  for (const e of list) {
    for (const l of e.lines) {
      if (!l.a || (l.s !== a.no && l.h !== a.no)) continue;
      const soll = l.s === a.no ? l.a : 0;
      const haben = l.h === a.no ? l.a : 0;
      saldo = r2(saldo + soll - haben);
      rows.push({ e, l, soll, haben, saldo, gegen: l.s === a.no ? l.h : l.s });
    }
  }
  return { open, bs, rows };
}

function kontoblattPage() {
  const a = kbAccount();
  const y = Y();
  const kb = kontoblatt(a, y);
  const rows = kb.rows.map((r) => [
    esc(r.e.no), fd(r.e.date), esc(r.e.text) + (r.l.tx ? ' (MWST)' : ''),
    '<span title="' + esc(accName(r.gegen)) + '">' + esc(r.gegen) + '</span>',
    r.soll ? fmt(r.soll) : '', r.haben ? fmt(r.haben) : '', fmt(r.saldo),
  ]);
  if (kb.bs) rows.unshift(Object.assign(['', '01.01.' + y, 'Eröffnungssaldo', '', '', '', fmt(kb.open)], { cls: 'sec' }));
  const pick = '<label class="kbsel"><span class="sr">Konto</span><select id="kbAcc" data-change="openKb">' +
    accOpts(a.no) + '</select></label>';
  return head('Kontoblatt', a.no + ' ' + a.name + ' · ' + y,
    yearSel() + pick + '<button class="btn" type="button" data-act="printKb">Drucken</button>') +
    tblLong(['Nr.', 'Datum', 'Text', 'Gegenkonto', '>Soll', '>Haben', '>Saldo'],
      ['64px', '104px', '', '120px', '124px', '124px', '136px'], rows, 'Keine Bewegungen', '760px');
}

/** The account sheet on screen as a letter page in the print preview. */
function printKontoblatt() {
  const a = kbAccount();
  showPrint(letterPage({
    title: 'Kontoblatt',
    sub: accName(a.no),
    meta: [['Konto', accName(a.no)], ['Geschäftsjahr', String(Y())], ['Erstellt am', fd(today())]],
    body: screenTable(),
  }));
}

function openKontoblatt(no) {
  sub.kb = String(no);
  openPage('kontoblatt');
}

// ---------------------------------------------------------------------------------------------
// Fixed assets

/** @param {Anlage} a */
function bookVal(a) {
  const done = Object.values(a.booked || {}).reduce((s, x) => s + Number(x || 0), 0);
  return r2(a.cost - done);
}

/**
 * Depreciation of an asset for year y: straight-line cost/years or declining balance on the
 * remaining value, pro rata by months in the purchase year (the month of purchase counts in
 * full), never more than what remains. Unbooked years are not caught up.
 * @param {Anlage} a
 * @param {number|string} y
 */
function depr(a, y) {
  const [buyY, buyM] = String(a.date).split('-').map(Number);
  if (Number(y) < buyY) return 0;
  const rest = bookVal(a);
  if (rest <= 0.004) return 0;
  let amount = a.method === 'deg' ? (rest * a.rate) / 100 : a.cost / a.years;
  if (Number(y) === buyY) amount = (amount * (13 - buyM)) / 12;
  return r2(Math.min(rest, amount));
}

/** @param {Anlage} a @param {number} y */
const deprDue = (a, y) => !(a.booked && a.booked[y]) && depr(a, y) > 0;

function anlagenPage() {
  const y = Y();
  const due = S.assets.filter((a) => deprDue(a, y));
  const sum = due.reduce((s, a) => r2(s + depr(a, y)), 0);
  const rows = S.assets.map((a) => [
    esc(a.name), esc(accName(a.acc)), fd(a.date),
    '<span class="nw">' + (a.method === 'deg' ? 'degressiv ' + esc(a.rate) + ' %' : 'linear ' + esc(a.years) + ' J.') + '</span>',
    fmt(a.cost),
    a.booked && a.booked[y] ? fmt(a.booked[y]) + ' ✓' : fmt(depr(a, y)),
    fmt(bookVal(a)),
  ]);
  return head('Anlagenbuchhaltung', 'Fahrzeuge, Geräte, Mobiliar · lineare und degressive Abschreibung',
    yearSel() + '<button class="btn" type="button" data-act="newAsset" aria-haspopup="dialog">' + ico('plus') + '<span>Neue Anlage</span></button>' +
    (due.length ? '<button class="btn pri" type="button" data-act="bookDepr" aria-haspopup="dialog">Abschreibungen ' + y + ' buchen (' + fmt(sum) + ')</button>' : '')) +
    tbl(['Anlage', 'Konto', 'Kaufdatum', 'Methode', '>Anschaffung', '>Abschr. ' + y, '>Buchwert'], rows, 'Noch keine Anlagen erfasst') +
    '<p class="muted more-note">Abschreibungen werden direkt (6800 an Anlagekonto) per 31.12. gebucht, im Kaufjahr pro rata nach Monaten. ' +
    'ESTV-Höchstsätze degressiv z. B.: Fahrzeuge 40 %, Mobiliar 25 %, IT 40 %.</p>';
}

/**
 * Records an asset; with a counter account its purchase is posted gross, so the booking core moves
 * the input tax to 1171 and leaves the net cost on the asset account.
 * @param {{name: string, acc: string, date: string, cost: number, method: string, years: number,
 *   rate: number, gegen: string, vat: string}} f
 */
function addAsset(f) {
  if (!f.name || f.cost <= 0) throw new Error('Bezeichnung und Wert erfassen');
  if (!f.date) throw new Error('Datum fehlt');
  /** @type {Anlage} */
  const a = {
    id: uid(), name: f.name, acc: f.acc, date: f.date, cost: r2(f.cost),
    method: f.method === 'deg' ? 'deg' : 'lin', years: f.years > 0 ? f.years : 5, rate: f.rate > 0 ? f.rate : 40, booked: {},
  };
  if (f.gegen) {
    const gross = r2(a.cost * (1 + vatR(f.vat, a.date) / 100));
    post(a.date, 'Kauf ' + a.name, [{ s: a.acc, h: f.gegen, a: gross, v: f.vat }], { src: 'AN', srcId: a.id });
  }
  S.assets.push(a);
  log('Anlage erfasst', a.name);
  return a;
}

function assetForm() {
  const gegen = [['', 'nicht buchen (bereits gebucht)'], ['1020', 'gegen Bank'], ['2000', 'gegen Kreditoren']]
    .map(([v, t]) => opt(v, t, v === '')).join('');
  const body = fld('anName', 'Bezeichnung', '') +
    '<div class="grid2">' + sel('anAcc', 'Anlagekonto', accOpts('1520', (k) => k.no.startsWith('15'))) +
    fld('anDate', 'Kaufdatum', today(), 'date', 'required') +
    fld('anCost', 'Anschaffungswert CHF (netto)', '', 'number', 'step="0.01"') +
    sel('anMethod', 'Methode', opt('lin', 'linear', true) + opt('deg', 'degressiv')) +
    fld('anYears', 'Nutzungsdauer (Jahre)', '5', 'number', 'min="1" step="1"') +
    fld('anRate', 'Satz degressiv %', '40', 'number', 'min="1" max="100" step="0.1"') +
    sel('anGegen', 'Kauf verbuchen', gegen) +
    sel('anVat', 'MWST (Vorsteuer)', vatOpts('I81', (k, v) => v.t === 'I')) + '</div>';
  modal('Neue Anlage', body, () => {
    addAsset({
      name: val('anName'), acc: val('anAcc'), date: val('anDate'), cost: num('anCost'), method: val('anMethod'),
      years: num('anYears'), rate: num('anRate'), gegen: val('anGegen'), vat: val('anVat'),
    });
  });
}

/**
 * Books the pending depreciation of year y on 31 December, asset by asset. A refusal stops the
 * run; what was booked before it stays booked, marked and saved.
 * @param {number} y
 */
function bookDepreciation(y) {
  let done = 0;
  try {
    for (const a of S.assets) {
      if (!deprDue(a, y)) continue;
      const amount = depr(a, y);
      post(y + '-12-31', 'Abschreibung ' + a.name, [{ s: '6800', h: a.acc, a: amount }], { src: 'AN', srcId: a.id });
      a.booked = a.booked || {};
      a.booked[y] = amount;
      done++;
    }
  } catch (err) {
    if (done) {
      Store.save();
      render();
    }
    throw err;
  }
  log('Abschreibungen gebucht', String(y));
}

function askDepreciation() {
  const y = Y();
  ask('Abschreibungen ' + y + ' per 31.12.' + y + ' buchen?', () => bookDepreciation(y), 'Buchen');
}

// ---------------------------------------------------------------------------------------------
// Accruals

const ACCR_KIND = { TA: 'Aktive (1300)', TP: 'Passive (2300)' };

function abgrenzungenPage() {
  const [from, to] = yr(Y());
  const list = S.accruals.filter((x) => x.date >= from && x.date <= to)
    .sort((x, z) => (x.date < z.date ? -1 : x.date > z.date ? 1 : 0));
  const rows = list.map((x) => [fd(x.date), ACCR_KIND[x.typ] || esc(x.typ), esc(accName(x.acc)), esc(x.text), fmt(x.a), fd(x.rev)]);
  return head('Abgrenzungen', 'Transitorische Aktiven und Passiven mit automatischer Rückbuchung',
    yearSel() + '<button class="btn pri" type="button" data-act="newAccr" aria-haspopup="dialog">' + ico('plus') + '<span>Neue Abgrenzung</span></button>') +
    tbl(['Datum', 'Art', 'Konto', 'Text', '>Betrag', 'Rückbuchung'], rows, 'Keine Abgrenzungen in diesem Jahr') +
    '<p class="muted more-note">Aktive Abgrenzung: im Voraus bezahlter Aufwand (z. B. Jahresabo) oder noch nicht fakturierter Ertrag. ' +
    'Passive Abgrenzung: noch nicht erhaltene Lieferantenrechnungen oder im Voraus erhaltener Ertrag.</p>';
}

/**
 * Posts an accrual against 1300 (TA) or 2300 (TP), and with `back` its reversal on the next day.
 * @param {{typ: string, acc: string, date: string, a: number, text: string, back: boolean}} f
 */
function addAccrual(f) {
  if (!f.a) throw new Error('Betrag fehlt');
  const text = f.text || 'Abgrenzung';
  const typ = f.typ === 'TP' ? 'TP' : 'TA';
  const id = uid();
  const line = typ === 'TA' ? { s: '1300', h: f.acc, a: f.a } : { s: f.acc, h: '2300', a: f.a };
  post(f.date, text, [line], { src: 'AB', srcId: id });
  const rev = f.back ? addDays(f.date, 1) : '';
  if (rev) post(rev, 'Rückbuchung: ' + text, [{ s: line.h, h: line.s, a: line.a }], { src: 'AB', srcId: id });
  /** @type {Abgrenzung} */
  const x = { id, typ, acc: f.acc, date: f.date, a: r2(f.a), text, rev };
  S.accruals.push(x);
  log('Abgrenzung', text + ' ' + fmt(x.a));
  return x;
}

function accrualForm() {
  const body = sel('abTyp', 'Art', opt('TA', 'Aktive Abgrenzung (1300)', true) + opt('TP', 'Passive Abgrenzung (2300)')) +
    sel('abAcc', 'Aufwand-/Ertragskonto', accOpts('6500', (k) => k.t === 'E' || k.t === 'X')) +
    '<div class="grid2">' + fld('abDate', 'Abgrenzungsdatum', Y() + '-12-31', 'date', 'required') +
    fld('abA', 'Betrag CHF', '', 'number', 'step="0.01"') + '</div>' +
    fld('abText', 'Text', '') +
    '<label class="chk"><input type="checkbox" id="abRev" checked> Am Folgetag automatisch zurückbuchen</label>';
  modal('Neue Abgrenzung', body, () => {
    addAccrual({
      typ: val('abTyp'), acc: val('abAcc'), date: val('abDate'), a: num('abA'), text: val('abText'),
      back: /** @type {HTMLInputElement} */ ($('abRev')).checked,
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Global search: entries and accounts

/** The newest five entries whose text or reference holds the query, or whose number it is. */
function journalSearch(q, has) {
  const hits = [];
  for (let i = S.entries.length - 1; i >= 0 && hits.length < 5; i--) {
    const e = S.entries[i];
    if (!has(e.text, e.ref) && String(e.no) !== q) continue;
    hits.push({
      title: '#' + e.no + ' ' + e.text,
      sub: fd(e.date) + ' · ' + fmt(e.lines[0] ? e.lines[0].a : 0),
      open: () => { S.ui.year = Number(e.date.slice(0, 4)); sub.jq = e.text; openPage('journal'); },
    });
  }
  return hits;
}

/** The first four accounts whose number starts with the query or whose name holds it. */
function kontenSearch(q) {
  return S.accounts.filter((a) => String(a.no).startsWith(q) || a.name.toLowerCase().includes(q)).slice(0, 4)
    .map((a) => ({ title: a.no + ' ' + a.name, sub: 'Konto', open: () => openKontoblatt(a.no) }));
}

// ---------------------------------------------------------------------------------------------
// Registration

defPage({ key: 'journal', title: 'Journal', group: 'Buchhaltung', icon: 'book', owner: false,
  render: journalPage, after: journalAfter, search: journalSearch });
defPage({ key: 'konten', title: 'Kontenplan', group: 'Buchhaltung', icon: 'list', owner: false,
  render: kontenPage, search: kontenSearch });
defPage({ key: 'anlagen', title: 'Anlagen', group: 'Buchhaltung', icon: 'monitor', owner: false, render: anlagenPage });
defPage({ key: 'abgrenzungen', title: 'Abgrenzungen', group: 'Buchhaltung', icon: 'split', owner: false, render: abgrenzungenPage });
defPage({ key: 'kontoblatt', title: 'Kontoblatt', group: 'Auswertung', icon: 'fsearch', owner: false, render: kontoblattPage });

defAct('newEntry', 'write', () => entryForm());
defAct('editEntry', 'write', (d) => entryForm(entryOf(d)));
defAct('stornoEntry', 'write', (d) => askStorno(entryOf(d)));
defAct('editAcc', 'write', (d) => accountForm(d.no));
defAct('delAcc', 'write', (d) => deleteAccount(d.no));
// Also the account select of the sheet itself, whose value names the account.
defAct('openKb', 'read', (d, el) => openKontoblatt(d.no || /** @type {HTMLSelectElement} */ (el).value));
defAct('printKb', 'read', () => printKontoblatt());
defAct('newAsset', 'write', () => assetForm());
defAct('bookDepr', 'write', () => askDepreciation());
defAct('newAccr', 'write', () => accrualForm());

defAct('closePv', 'read', () => closePv());
defAct('doPrint', 'read', () => doPrint());
defAct('savePdf', 'read', () => savePdf());
