// Sales pages: contacts, quotes and invoices with their lists, dialogs and actions. The rules
// they apply (totals, numbers, booking, payments, copies) are in belege.js.
'use strict';

const CONTACT_TYPES = { K: 'Kunde', L: 'Lieferant', B: 'Beides' };
const INTERVALS = { M: 'monatlich', Q: 'quartalsweise', J: 'jährlich' };
const DOC_FILTERS = {
  RE: ['alle', 'entwurf', 'offen', 'bezahlt', 'storniert'],
  OF: ['alle', 'offen', 'angenommen', 'abgelehnt', 'verrechnet'],
};
const KIND_NAME = { RE: 'Rechnung', OF: 'Offerte' };

/**
 * A small button for an action on one record; `dialog` when the action opens a dialog.
 * @param {string} act
 * @param {string} id
 * @param {string} text
 * @param {string} [cls]
 * @param {boolean} [dialog]
 */
function rowBtn(act, id, text, cls, dialog) {
  return '<button class="btn sm' + (cls ? ' ' + cls : '') + '" type="button" data-act="' + act + '" data-id="' + esc(id) + '"' +
    (dialog ? ' aria-haspopup="dialog"' : '') + '>' + esc(text) + '</button>';
}

// ---------------------------------------------------------------------------------------------
// Contacts

defPage({
  key: 'kontakte',
  title: 'Kontakte',
  group: 'Verkauf',
  icon: 'users',
  owner: false,
  render: kontaktePage,
  search: (q, has) => S.contacts.filter((c) => has(c.name, c.city, c.email)).slice(0, 5).map((c) => ({
    title: c.name, sub: 'Kontakt · ' + (c.city || ''), open: () => openPage('kontakte', 'editCon', { id: c.id }),
  })),
});

/** Contacts sorted by name, with this business year's invoiced turnover. */
function kontaktePage() {
  const [from, to] = yr(Y());
  const turnover = new Map();
  for (const d of S.docs) {
    if (d.kind !== 'RE' || d.date < from || d.date > to || d.status === 'entwurf' || d.status === 'storniert') continue;
    turnover.set(d.cid, r2((turnover.get(d.cid) || 0) + chf(d, docTotals(d).net)));
  }
  const rows = [...S.contacts].sort((a, b) => a.name.localeCompare(b.name, 'de-CH')).map((c) => [
    esc(c.no), '<b>' + esc(c.name) + '</b>', esc(CONTACT_TYPES[c.t] || ''), esc([c.zip, c.city].filter(Boolean).join(' ')),
    esc(c.email || ''), fmt(turnover.get(c.id) || 0), rowBtn('editCon', c.id, 'Bearbeiten', 'ghost'),
  ]);
  return head('Kontakte', 'Kunden und Lieferanten',
    '<button class="btn pri" type="button" data-act="editCon">' + ico('plus') + 'Neuer Kontakt</button>') +
    tbl(['Nr.', 'Name', 'Typ', 'Ort', 'E-Mail', '>Umsatz ' + Y(), ''], rows, 'Noch keine Kontakte erfasst');
}

defAct('editCon', 'write', (data) => contactDialog(S.contacts.find((c) => c.id === data.id) || null));
defAct('delCon', 'write', (data) => {
  deleteContact(data.id);
  closeModal();
  Store.save();
  render();
});

/** @param {Kontakt|null} c */
function contactDialog(c) {
  /** @type {Partial<Kontakt>} */
  const k = c || { t: 'K', country: 'CH', terms: S.settings.terms };
  const del = c && !contactUsed(c.id) ? rowBtn('delCon', c.id, 'Löschen', 'danger') : '';
  modal(c ? 'Kontakt bearbeiten' : 'Neuer Kontakt',
    fld('cName', 'Name / Firma', k.name, 'text', 'autocomplete="off"') +
    sel('cT', 'Typ', opt('K', 'Kunde', k.t === 'K') + opt('L', 'Lieferant', k.t === 'L') + opt('B', 'Kunde und Lieferant', k.t === 'B')) +
    fld('cContact', 'Ansprechperson', k.contact) +
    fld('cStreet', 'Strasse und Nr.', k.street) +
    '<div class="grid2">' + fld('cZip', 'PLZ', k.zip) + fld('cCity', 'Ort', k.city) + '</div>' +
    fld('cCountry', 'Land (ISO)', k.country || 'CH', 'text', 'maxlength="2"') +
    '<div class="grid2">' + fld('cEmail', 'E-Mail', k.email, 'email') + fld('cPhone', 'Telefon', k.phone, 'tel') + '</div>' +
    fld('cIban', 'IBAN (für Zahlungen)', k.iban ? fmtIban(k.iban) : '') +
    fld('cUid', 'UID / MWST-Nr.', k.uid) +
    fld('cTerms', 'Zahlungsfrist (Tage)', k.terms || S.settings.terms, 'number', 'min="0" step="1"'),
    () => {
      const name = val('cName');
      if (!name) throw new Error('Name fehlt');
      Object.assign(k, {
        name, t: val('cT'), contact: val('cContact'), street: val('cStreet'), zip: val('cZip'), city: val('cCity'),
        country: val('cCountry').toUpperCase() || 'CH', email: val('cEmail'), phone: val('cPhone'),
        iban: cleanIban(val('cIban')), uid: val('cUid'), terms: Math.round(num('cTerms')) || Number(S.settings.terms),
      });
      if (c) {
        log('Kontakt geändert', name);
      } else {
        Object.assign(k, { id: uid(), no: nextContactNo() });
        S.contacts.push(/** @type {Kontakt} */ (k));
        log('Kontakt erfasst', name);
      }
    }, { extra: del });
}

// ---------------------------------------------------------------------------------------------
// Quotes and invoices

defPage({
  key: 'offerten',
  title: 'Offerten',
  group: 'Verkauf',
  icon: 'file',
  owner: false,
  render: () => head('Offerten', 'Angebote erstellen und in Rechnungen umwandeln', yearSel() +
    '<button class="btn pri" type="button" data-act="newDoc" data-kind="OF">' + ico('plus') + 'Neue Offerte</button>') + docList('OF'),
});

defPage({
  key: 'rechnungen',
  title: 'Rechnungen',
  group: 'Verkauf',
  icon: 'receipt',
  owner: false,
  render: () => head('Rechnungen', 'Mit Swiss QR-Rechnung, Fremdwährungen und Abo-Rechnungen', yearSel() +
    '<button class="btn pri" type="button" data-act="newDoc" data-kind="RE">' + ico('plus') + 'Neue Rechnung</button>') +
    docList('RE') + aboSection(),
  search: (q, has) => S.docs.filter((d) => has(d.no, contact(d.cid).name, d.title)).slice(0, 6).map((d) => ({
    title: d.no + ' · ' + contact(d.cid).name,
    sub: KIND_NAME[d.kind] + ' · ' + fmt(docTotals(d).gross),
    open: () => openPage(d.kind === 'RE' ? 'rechnungen' : 'offerten', 'printDoc', { id: d.id }),
  })),
});

/** Filter tabs of a list; the chosen value lives in sub[key] while the page lives. */
function filterTabs(key, values, current) {
  return '<div class="tabs" role="tablist">' + values.map((f) => '<button type="button" role="tab" data-act="filt" data-key="' +
    esc(key) + '" data-f="' + esc(f) + '" aria-selected="' + (f === current) + '"' + (f === current ? ' class="on"' : '') + '>' +
    esc(f[0].toUpperCase() + f.slice(1)) + '</button>').join('') + '</div>';
}

// A list's view choice (filter tab, rows shown), kept in sub[key]; shared by every list page.
defAct('filt', 'read', (data) => {
  sub[data.key] = data.f;
  render();
});

/** Rows a list shows at first and adds per "Weitere anzeigen": big books stay quick to draw. */
const LIST_STEP = 200;

/**
 * The documents of a kind in the business year that pass the chosen filter, newest number first;
 * the first LIST_STEP of them, more on request.
 * @param {'RE'|'OF'} kind
 */
function docList(kind) {
  const key = 'filt' + kind;
  const f = sub[key] || 'alle';
  const shown = Number(sub['more' + kind]) || LIST_STEP;
  const [from, to] = yr(Y());
  const t = today();
  const inv = kind === 'RE';
  const docs = S.docs
    .filter((d) => d.kind === kind && d.date >= from && d.date <= to && (f === 'alle' || d.status === f))
    .sort((a, b) => (a.no < b.no ? 1 : a.no > b.no ? -1 : 0));
  const rows = docs.slice(0, shown).map((d) => {
    const gross = docTotals(d).gross;
    const state = pill(d.status) +
      (inv && d.status === 'offen' && d.due && d.due < t ? ' ' + pill('überfällig', 'red') : '') +
      (d.remind >= 1 ? ' ' + pill(d.remind + '. Mahnung', 'amb') : '');
    const row = ['<b>' + esc(d.no) + '</b>' + (d.rec ? ' ' + pill('Abo', 'gr') : ''), fd(d.date), esc(contact(d.cid).name),
      state, esc(d.cur || 'CHF') + ' ' + fmt(gross)];
    if (inv) row.push(d.status === 'offen' ? fmt(openOf(d, gross)) : '');
    row.push(docActs(d));
    return row;
  });
  const headers = ['Nr.', 'Datum', 'Kunde', 'Status', '>Total'];
  if (inv) headers.push('>Offen CHF');
  headers.push('');
  const more = docs.length > shown
    ? '<div class="row below"><span class="muted">' + esc(shown + ' von ' + docs.length) + '</span>' +
      '<button class="btn ghost" type="button" data-act="filt" data-key="more' + kind + '" data-f="' + (shown + LIST_STEP) + '">Weitere ' +
      LIST_STEP + ' anzeigen</button></div>'
    : '';
  return filterTabs(key, DOC_FILTERS[kind], f) +
    '<div class="doclist">' + tbl(headers, rows, inv ? 'Keine Rechnungen in ' + Y() : 'Keine Offerten in ' + Y()) + '</div>' + more;
}

/** The row buttons of a document, by kind and status. */
function docActs(d) {
  const b = [];
  if (typeof belegBtn === 'function') b.push(belegBtn('doc', d.id));
  b.push(rowBtn('printDoc', d.id, 'Ansehen', 'ghost'));
  if (d.kind === 'OF') {
    if (d.status === 'offen') b.push(rowBtn('editDoc', d.id, 'Bearbeiten'), rowBtn('offerSt', d.id, 'Angenommen'), rowBtn('offerNo', d.id, 'Abgelehnt'));
    if (d.status !== 'verrechnet' && d.status !== 'abgelehnt') b.push(rowBtn('toInvoice', d.id, 'In Rechnung'));
  } else if (d.status === 'entwurf') {
    b.push(rowBtn('editDoc', d.id, 'Bearbeiten'), rowBtn('bookDoc', d.id, 'Verbuchen', 'pri'), rowBtn('delDoc', d.id, 'Löschen', 'danger'));
  } else if (d.status === 'offen') {
    b.push(rowBtn('payDoc', d.id, 'Zahlung', 'pri'), rowBtn('mailDoc', d.id, 'E-Mail'), rowBtn('stornoDoc', d.id, 'Stornieren', 'danger'));
  }
  b.push(rowBtn('dupDoc', d.id, 'Kopie', 'ghost'));
  return '<div class="rowacts">' + b.join('') + '</div>';
}

/** Every template invoice with an interval, of any year. */
function aboSection() {
  const t = today();
  const tpls = S.docs.filter((d) => d.rec);
  const rows = tpls.map((d) => [esc(d.no), esc(contact(d.cid).name), esc(INTERVALS[d.rec] || d.rec), fd(d.next),
    fmt(docTotals(d).gross), rowBtn('stopRec', d.id, 'Beenden', 'ghost')]);
  const due = tpls.some((d) => d.next && d.next <= t);
  return '<h2 class="sec">Abo-Rechnungen</h2>' +
    tbl(['Vorlage', 'Kunde', 'Intervall', 'Nächste', '>Total', ''], rows,
      'Keine Abo-Rechnungen. Beim Erfassen einer Rechnung ein Intervall wählen.') +
    (due ? '<div class="row below"><button class="btn pri" type="button" data-act="runRec">' + ico('repeat') +
      'Fällige Abo-Rechnungen erstellen</button></div>' : '');
}

/** The document of a row button; an unknown id is refused. */
function docOf(data) {
  const d = getDoc(data.id);
  if (!d) throw new Error('Beleg nicht gefunden');
  return d;
}

/** Saves and draws the page after an action changed data. */
function changed(msg) {
  Store.save();
  render();
  if (msg) toast(msg);
}

defAct('newDoc', 'write', (data) => docForm(null, data.kind === 'OF' ? 'OF' : 'RE'));
defAct('editDoc', 'write', (data) => {
  const d = docOf(data);
  if (d.kind === 'RE' ? d.status !== 'entwurf' : d.status !== 'offen') {
    throw new Error('Nur Entwürfe und offene Offerten können bearbeitet werden');
  }
  docForm(d, d.kind);
});

defAct('bookDoc', 'write', (data) => {
  const d = docOf(data);
  ask(KIND_NAME.RE + ' ' + d.no + ' über ' + (d.cur || 'CHF') + ' ' + fmt(docTotals(d).gross) +
    ' verbuchen? Danach ist sie nur noch per Storno änderbar.', () => bookDoc(d), 'Verbuchen');
});
defAct('delDoc', 'write', (data) => {
  const d = docOf(data);
  ask('Entwurf löschen?', () => deleteDraft(d), 'Löschen');
});
defAct('stornoDoc', 'write', (data) => {
  const d = docOf(data);
  if (Number(d.paid)) throw new Error('Bereits Zahlungen erfasst – erst Zahlung stornieren');
  ask('Rechnung ' + d.no + ' stornieren? Es wird eine Gegenbuchung erstellt.', () => reverseDoc(d), 'Stornieren');
});
defAct('payDoc', 'write', (data) => payDialog(docOf(data)));
defAct('printDoc', 'read', (data) => { printDoc(docOf(data)); });
defAct('offerSt', 'write', (data) => {
  const d = docOf(data);
  d.status = 'angenommen';
  log('Offerte angenommen', d.no);
  changed();
});
defAct('offerNo', 'write', (data) => {
  const d = docOf(data);
  d.status = 'abgelehnt';
  log('Offerte abgelehnt', d.no);
  changed();
});
defAct('toInvoice', 'write', (data) => {
  const inv = quoteToInvoice(docOf(data));
  Store.save();
  openPage('rechnungen');
  toast('Rechnung ' + inv.no + ' als Entwurf erstellt');
});
defAct('dupDoc', 'write', (data) => changed('Kopie ' + dupDoc(docOf(data)).no + ' erstellt'));
defAct('stopRec', 'write', (data) => {
  stopRecurring(docOf(data));
  changed();
});
defAct('runRec', 'write', () => changed(runRecurring().length + ' Abo-Rechnung(en) erstellt und verbucht'));
defAct('mailDoc', 'write', (data) => {
  const d = docOf(data);
  if (typeof mailReady === 'function' && mailReady()) return mailDocDirect(d);
  mailtoDialog(d);
});

/** Payment of an invoice: date, amount (the open amount), and whether the rest is booked as a difference. */
function payDialog(d) {
  const reason = foreign(d) ? 'Kursdifferenz' : 'Skonto/Erlösminderung';
  modal('Zahlung ' + d.no,
    fld('pDate', 'Datum', today(), 'date') +
    fld('pAmt', 'Betrag CHF', docOpen(d).toFixed(2), 'number', 'step="0.01"') +
    '<label class="chk"><input type="checkbox" id="pClose" checked> Rechnung damit abschliessen (Differenz als ' +
    esc(reason) + ' buchen)</label>',
    () => {
      payDoc(d, num('pAmt'), val('pDate'), /** @type {HTMLInputElement} */ ($('pClose')).checked);
    }, { sm: true });
}

/** Without mail set up: the invoice mail prepared for the user's own mail program. */
function mailtoDialog(d) {
  const c = contact(d.cid);
  const text = ['Guten Tag', '', 'Im Anhang erhalten Sie unsere Rechnung ' + d.no + ' über ' + (d.cur || 'CHF') + ' ' +
    fmt(docTotals(d).gross) + ', zahlbar bis ' + fd(d.due) + '.', '', 'Freundliche Grüsse', S.settings.name].join('\n');
  modal('Rechnung per E-Mail',
    '<p class="muted">Speichern Sie die Rechnung zuerst über «Ansehen» → «Drucken / PDF» als PDF und hängen Sie sie an.</p>' +
    fld('mTo', 'An', c.email || '', 'email') + fld('mSu', 'Betreff', 'Rechnung ' + d.no) +
    '<label class="fld" for="mText"><span>Text</span><textarea id="mText" rows="8">' + esc(text) + '</textarea></label>',
    () => {
      const to = val('mTo');
      location.href = 'mailto:' + encodeURIComponent(to) + '?subject=' + encodeURIComponent(val('mSu')) +
        '&body=' + encodeURIComponent($('mText').value);
      d.sent = today();
      log('E-Mail vorbereitet', d.no);
    }, { saveText: 'Im Mailprogramm öffnen' });
}

// ---------------------------------------------------------------------------------------------
// Document dialog

/** A new item with the company's default VAT code. @returns {BelegPos} */
function blankItem() {
  return { d: '', q: 1, p: 0, v: S.settings.vatReg === false ? '' : S.settings.defVat || 'U81', acc: '3400' };
}

/** One editable item row; values as typed (numbers or text). */
function itemRow(it) {
  const num = (cls, v, label) => '<input class="' + cls + '" type="number" step="any" inputmode="decimal" aria-label="' + label +
    '" value="' + esc(v) + '">';
  return '<tr><td><input class="iD" list="artList" aria-label="Beschreibung" data-change="itemArt" value="' + esc(it.d) + '"></td>' +
    '<td>' + num('iQ', it.q, 'Menge') + '</td><td>' + num('iP', it.p, 'Preis netto') + '</td>' +
    '<td><select class="iV" aria-label="MWST">' + vatOpts(it.v, (k, v) => v.t === 'U') + '</select></td>' +
    '<td><select class="iA" aria-label="Konto">' + accOpts(it.acc, (a) => a.t === 'E') + '</select></td>' +
    '<td class="r iAmt">' + fmt(r2(Number(it.q) * Number(it.p))) + '</td>' +
    '<td><button class="ib" type="button" data-act="delItem" aria-label="Position entfernen" title="Position entfernen">×</button></td></tr>';
}

/** Every item row as typed, empty ones included. */
function rowValues() {
  return [...document.querySelectorAll('#dItems tr')].map((tr) => {
    const v = (cls) => /** @type {HTMLInputElement} */ (tr.querySelector('.' + cls)).value;
    return { d: v('iD'), q: v('iQ'), p: v('iP'), v: v('iV'), acc: v('iA') };
  });
}

/** The items of the dialog: numbers parsed, rows without description and price dropped. @returns {BelegPos[]} */
function readItems() {
  const n = (x) => parseFloat(x) || 0;
  return rowValues().map((r) => ({ d: r.d, q: n(r.q), p: n(r.p), v: r.v, acc: r.acc })).filter((it) => it.d.trim() || it.p);
}

/** Line amounts and the running totals of the dialog. */
function docRecalc() {
  for (const tr of document.querySelectorAll('#dItems tr')) {
    const q = parseFloat(/** @type {HTMLInputElement} */ (tr.querySelector('.iQ')).value) || 0;
    const p = parseFloat(/** @type {HTMLInputElement} */ (tr.querySelector('.iP')).value) || 0;
    tr.querySelector('.iAmt').textContent = fmt(r2(q * p));
  }
  const t = docTotals({ items: readItems(), date: val('dDate') });
  unsafeSetHtml($('dSum'), 'Netto ' + fmt(t.net) + ' · MWST ' + fmt(t.tax) + ' · <b>Total ' + fmt(t.gross) + '</b>');
}

defAct('addItem', 'write', () => {
  unsafeSetHtml($('dItems'), [...rowValues(), blankItem()].map(itemRow).join(''));
  docRecalc();
});
defAct('delItem', 'write', (data, el) => {
  el.closest('tr').remove();
  docRecalc();
});
defAct('itemArt', 'write', (data, el) => {
  if (typeof artFill === 'function') artFill(el);
  docRecalc();
});
defAct('docCur', 'write', (data, el) => {
  const cur = /** @type {HTMLSelectElement} */ (el).value;
  const rate = /** @type {HTMLInputElement} */ ($('dRate'));
  rate.disabled = cur === 'CHF';
  if (cur !== 'CHF' && (!rate.value || Number(rate.value) === 1)) rate.value = String((S.settings.rates || {})[cur] || 1);
});

/**
 * The dialog for a new or an existing quote or invoice.
 * @param {Beleg|null} doc
 * @param {'RE'|'OF'} kind
 */
function docForm(doc, kind) {
  const inv = kind === 'RE';
  const t = today();
  /** @type {Partial<Beleg>} */
  const d = doc || { cid: '', date: t, valid: addDays(t, 30), cur: 'CHF', rate: 1, items: [blankItem()], title: '', text: '', kst: '', rec: '' };
  const cur = d.cur || 'CHF';
  const articles = (S.articles || []).map((a) => '<option value="' + esc(a.name) + '">' + esc(a.no + ' · ' + fmt(a.price)) + '</option>').join('');
  modal(doc ? KIND_NAME[kind] + ' ' + doc.no : inv ? 'Neue Rechnung' : 'Neue Offerte',
    '<div class="docform"><div class="grid3">' +
    sel('dCid', 'Kunde', conOpts(d.cid, 'K')) + fld('dDate', 'Datum', d.date, 'date') +
    (inv ? fld('dDue', 'Fällig am', d.due || '', 'date') : fld('dValid', 'Gültig bis', d.valid || '', 'date')) +
    sel('dCur', 'Währung', ['CHF', 'EUR', 'USD'].map((c) => opt(c, c, c === cur)).join(''), 'data-change="docCur"') +
    fld('dRate', 'Kurs zu CHF', cur === 'CHF' ? 1 : d.rate, 'number', 'step="any" min="0"' + (cur === 'CHF' ? ' disabled' : '')) +
    fld('dKst', 'Kostenstelle/Projekt', d.kst) +
    (inv ? sel('dRec', 'Abo-Rechnung', opt('', 'keine', !d.rec) + Object.entries(INTERVALS).map(([k, n]) => opt(k, n, d.rec === k)).join('')) : '') +
    '</div>' + fld('dTitle', 'Betreff', d.title) +
    '<h3 class="sec">Positionen</h3><div class="tw items"><table><thead><tr><th>Beschreibung</th><th>Menge</th><th>Preis netto</th>' +
    '<th>MWST</th><th>Konto</th><th class="r">Betrag</th><th></th></tr></thead><tbody id="dItems">' +
    d.items.map(itemRow).join('') + '</tbody></table></div>' +
    '<datalist id="artList">' + articles + '</datalist>' +
    '<div class="row between"><button class="btn ghost" type="button" data-act="addItem">+ Position</button><p id="dSum" class="sum"></p></div>' +
    '<label class="fld" for="dText"><span>Bemerkung</span><textarea id="dText" rows="3">' + esc(d.text) + '</textarea></label></div>',
    () => saveDoc(doc, kind));
  $('modal').querySelector('form').addEventListener('input', docRecalc);
  docRecalc();
}

/** Stores the dialog's values into a document, or appends a new one. */
function saveDoc(doc, kind) {
  const cid = val('dCid');
  if (!cid) throw new Error('Kunde wählen');
  const items = readItems();
  if (!items.length) throw new Error('Mindestens eine Position');
  const date = val('dDate');
  if (!date) throw new Error('Datum fehlt');
  const cur = val('dCur') || 'CHF';
  /** @type {Beleg} */
  const d = doc || /** @type {Beleg} */ ({});
  Object.assign(d, { cid, date, cur, rate: cur === 'CHF' ? 1 : num('dRate'), items, title: val('dTitle'),
    text: $('dText').value, kst: val('dKst') });
  if (kind === 'RE') {
    const rec = val('dRec');
    d.due = val('dDue') || addDays(date, termOf(cid));
    if (rec && (!d.rec || !d.next)) d.next = addMonths(date, INTERVAL_MONTHS[rec]);
    if (!rec) d.next = '';
    d.rec = /** @type {Beleg['rec']} */ (rec);
  } else {
    d.valid = val('dValid');
  }
  if (doc) {
    log(KIND_NAME[kind] + ' geändert', d.no);
  } else {
    Object.assign(d, { id: uid(), kind, no: nextNo(kind), status: kind === 'RE' ? 'entwurf' : 'offen', paid: 0 });
    S.docs.push(d);
    log(KIND_NAME[kind] + ' erstellt', d.no);
  }
}
