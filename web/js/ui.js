// The application shell: navigation, top bar, notices, the page/action registries, the builders
// every page uses, dialogs, the click dispatcher and the role checks.
// Every text placed into HTML here passes through esc; HTML reaches the DOM only through
// unsafeSetHtml, whose callers own that promise.
'use strict';

/** @typedef {{h: string, items: [string, string, string][]}} NavGroup */

/** @type {NavGroup[]} */
const NAV = [
  { h: '', items: [['dash', 'Übersicht', 'home'], ['automatik', 'Automatik', 'zap']] },
  { h: 'Verkauf', items: [['kontakte', 'Kontakte', 'users'], ['offerten', 'Offerten', 'file'],
    ['rechnungen', 'Rechnungen', 'receipt'], ['mahnwesen', 'Mahnwesen', 'alert'],
    ['zeit', 'Zeiterfassung', 'clock'], ['artikel', 'Artikel', 'box']] },
  { h: 'Einkauf', items: [['kreditoren', 'Kreditoren', 'cart'], ['bank', 'Bank & Abgleich', 'bank']] },
  { h: 'Buchhaltung', items: [['journal', 'Journal', 'book'], ['konten', 'Kontenplan', 'list'],
    ['anlagen', 'Anlagen', 'monitor'], ['abgrenzungen', 'Abgrenzungen', 'split'], ['lohn', 'Lohn', 'wallet']] },
  { h: 'Auswertung', items: [['berichte', 'Bilanz & ER', 'chart'], ['kontoblatt', 'Kontoblatt', 'fsearch'],
    ['mwst', 'MWST', 'percent'], ['budget', 'Budget', 'target'], ['kst', 'Kostenstellen', 'layers']] },
  { h: 'System', items: [['einstellungen', 'Einstellungen', 'sliders'], ['benutzer', 'Benutzer', 'users'],
    ['daten', 'Daten & Treuhänder', 'database'], ['import', 'Import', 'upload'],
    ['protokoll', 'Protokoll', 'shield'], ['hilfe', 'Hilfe', 'help']] },
];

/** Page key → title, for every navigation item and the own-account page. */
const PAGE_NAMES = Object.fromEntries([
  ...NAV.flatMap((g) => g.items.map(([k, t]) => [k, t])),
  ['konto', 'Mein Konto'],
]);

// Outline icons on a 24×24 grid; stroke, caps and colour come from ico().
const ICONS = {
  home: '<path d="M3 10.5 12 3l9 7.5"/><path d="M5 9.5V21h14V9.5"/><path d="M10 21v-6h4v6"/>',
  users: '<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6"/><path d="M16 4.6a3.5 3.5 0 0 1 0 6.8"/><path d="M18 14.3c2.2.7 3.5 2.8 3.5 5.7"/>',
  file: '<path d="M14 3H6v18h12V7z"/><path d="M14 3v4h4"/><path d="M9 12h6M9 16h6"/>',
  receipt: '<path d="M5 3h14v18l-2.5-1.5L14 21l-2-1.5-2 1.5-2.5-1.5L5 21z"/><path d="M9 8h6M9 12h6M9 16h3"/>',
  alert: '<path d="M12 3 2 20h20z"/><path d="M12 10v4M12 17v.01"/>',
  clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
  box: '<path d="M3 7.5 12 3l9 4.5v9L12 21l-9-4.5z"/><path d="M3 7.5 12 12l9-4.5M12 12v9"/>',
  cart: '<circle cx="9" cy="20" r="1.3"/><circle cx="18" cy="20" r="1.3"/><path d="M2 3h3l2.5 12h12L22 7H6"/>',
  bank: '<path d="M3 9.5 12 4l9 5.5z"/><path d="M5 10v8M9.5 10v8M14.5 10v8M19 10v8M3 21h18"/>',
  book: '<path d="M4 4.5A1.5 1.5 0 0 1 5.5 3H20v15H5.5A1.5 1.5 0 0 0 4 19.5z"/><path d="M4 19.5A1.5 1.5 0 0 0 5.5 21H20v-3"/>',
  list: '<path d="M9 6h11M9 12h11M9 18h11M4 6h.01M4 12h.01M4 18h.01"/>',
  monitor: '<rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8 20h8M12 16v4"/>',
  split: '<path d="M12 21v-9M12 12 5 5M12 12l7-7M5 9V5h4M15 5h4v4"/>',
  wallet: '<path d="M3 7a2 2 0 0 1 2-2h13v4"/><path d="M3 7v11a2 2 0 0 0 2 2h15V9H5a2 2 0 0 1-2-2z"/><path d="M16 14.5h.01"/>',
  chart: '<path d="M3 20h18"/><path d="M6 20v-8M11 20V5M16 20v-5M20 20V9"/>',
  fsearch: '<path d="M13 21H6V3h8l4 4v3"/><path d="M14 3v4h4"/><circle cx="16" cy="16" r="3"/><path d="m18.2 18.2 2.8 2.8"/>',
  percent: '<path d="M19 5 5 19"/><circle cx="7" cy="7" r="2.5"/><circle cx="17" cy="17" r="2.5"/>',
  target: '<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="5"/><circle cx="12" cy="12" r="1"/>',
  layers: '<path d="M12 3 2 8l10 5 10-5z"/><path d="m2 12.5 10 5 10-5"/><path d="m2 17 10 5 10-5"/>',
  zap: '<path d="M13 2 4 14h7l-1 8 9-12h-7z"/>',
  sliders: '<path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12"/><circle cx="16" cy="6" r="2"/><circle cx="10" cy="12" r="2"/><circle cx="18" cy="18" r="2"/>',
  key: '<circle cx="8" cy="15" r="4"/><path d="m11 12 9-9M16 7l3 3M14 9l2 2"/>',
  database: '<ellipse cx="12" cy="5.5" rx="8" ry="2.5"/><path d="M4 5.5v13c0 1.4 3.6 2.5 8 2.5s8-1.1 8-2.5v-13"/><path d="M4 12c0 1.4 3.6 2.5 8 2.5s8-1.1 8-2.5"/>',
  upload: '<path d="M12 15V3M7 8l5-5 5 5"/><path d="M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4"/>',
  shield: '<path d="M12 3 4 6v6c0 5 3.4 8.2 8 9 4.6-.8 8-4 8-9V6z"/><path d="m9 12 2 2 4-4"/>',
  user: '<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7"/>',
  help: '<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6M12 17v.01"/>',
  logout: '<path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4"/><path d="m16 17 5-5-5-5M21 12H9"/>',
  swap: '<path d="M4 8h14M14 4l4 4-4 4M20 16H6M10 12l-4 4 4 4"/>',
  search: '<circle cx="11" cy="11" r="7"/><path d="m16.5 16.5 4.5 4.5"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  bell: '<path d="M6 16v-5a6 6 0 0 1 12 0v5l2 2H4z"/><path d="M10 21h4"/>',
  menu: '<path d="M4 6h16M4 12h16M4 18h16"/>',
  check: '<path d="m5 12.5 4.5 4.5L19 7"/>',
  mail: '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="m3.5 6.5 8.5 6.5 8.5-6.5"/>',
  inbox: '<path d="M3 13h5l1.5 3h5l1.5-3h5"/><path d="M5.5 5h13L21 13v6H3v-6z"/>',
  repeat: '<path d="m17 2 4 4-4 4"/><path d="M3 11v-1a4 4 0 0 1 4-4h14"/><path d="m7 22-4-4 4-4"/><path d="M21 13v1a4 4 0 0 1-4 4H3"/>',
  send: '<path d="M21 3 10 14"/><path d="M21 3 14 21l-4-7-7-4z"/>',
  x: '<path d="M6 6l12 12M18 6 6 18"/>',
  down: '<path d="m6 9 6 6 6-6"/>',
  lock: '<rect x="4" y="11" width="16" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>',
  trend: '<path d="m3 17 6-6 4 4 8-8"/><path d="M15 7h6v6"/>',
  cal: '<rect x="3" y="5" width="18" height="16" rx="2"/><path d="M3 10h18M8 3v4M16 3v4"/>',
  coins: '<ellipse cx="9" cy="7" rx="6" ry="3"/><path d="M3 7v4c0 1.7 2.7 3 6 3s6-1.3 6-3V7"/><path d="M3 11v4c0 1.7 2.7 3 6 3"/><path d="M15 11.2c3.2.2 6 1.4 6 3v4c0 1.6-2.7 3-6 3-2.4 0-4.5-.7-5.5-1.8"/>',
};

/** An inline outline icon; an unknown name gives an empty one. */
function ico(name, extra) {
  const cls = extra ? 'i ' + esc(extra) : 'i';
  return '<svg class="' + cls + '" viewBox="0 0 24 24" aria-hidden="true" focusable="false">' +
    (Object.hasOwn(ICONS, name) ? ICONS[name] : '') + '</svg>';
}

/** The logo mark; its three parts take their colours from the style sheet. */
function logoMark(extra) {
  return '<svg class="logo' + (extra ? ' ' + esc(extra) : '') + '" viewBox="0 0 64 64" aria-hidden="true" focusable="false">' +
    '<rect class="lg1" x="2" y="2" width="60" height="60" rx="16"/>' +
    '<circle class="lg2" cx="30" cy="30" r="13"/>' +
    '<path class="lg3" d="M37 37 48 48"/></svg>';
}

/** The word mark: the product name in lower case with a small second line. */
function wordMark(line) {
  return '<span class="wm"><b>quendra</b><small>' + esc(line) + '</small></span>';
}

/**
 * The one door through which HTML text enters the page. Callers build the text from builders
 * and esc()-escaped values only.
 */
function unsafeSetHtml(el, html) {
  el.innerHTML = html;
}

// ---------------------------------------------------------------------------------------------
// Registries and UI state

/** Pages: key → function returning the page's HTML. */
const P = Object.create(null);
/** After-render hooks: key → function run once the page is in the document. */
const AFTER = Object.create(null);
/** Actions: name → function(data, element, event), named by data-act. */
const A = Object.create(null);

/** Key of the current page. */
let page = 'dash';
/** Transient choices of the pages (search texts, tabs, filters); never stored. */
let sub = {};

// ---------------------------------------------------------------------------------------------
// Permissions

const OWNER_PAGES = ['einstellungen', 'benutzer', 'automatik', 'einrichtung'];
const OWNER_ACTS = ['clearBackupDir', 'delFile', 'reset', 'editUser', 'delUser', 'resetPw',
  'newRecovery', 'rotateKey', 'installUpd', 'delMand'];
const RO_OK = ['filt', 'repTab', 'printDoc', 'printRem', 'printKb', 'printRep', 'printVat',
  'closePv', 'doPrint', 'savePdf', 'csvJ', 'csvS', 'csvK', 'backup', 'openKb', 'slips', 'logout',
  'belege', 'viewFile', 'dlFile', 'zipBelege', 'verify', 'helpTab', 'switchMand', 'impTab', 'burger',
  'lohnausweis', 'lwAll', 'qstReport', 'printJR', 'delMand', 'supReply', 'supClose', 'supReload',
  'dismissNews'];

function readOnly() {
  return Auth.role() === 'ro';
}

function allowed(action) {
  if (OWNER_ACTS.includes(action) && !Auth.can('owner')) return false;
  if (readOnly() && !RO_OK.includes(action)) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Builders (each returns HTML text)

/** Page head; `actions` is HTML. */
function head(title, subtitle, actions) {
  return '<div class="phead"><div><h1>' + esc(title) + '</h1>' +
    (subtitle ? '<p class="sub">' + esc(subtitle) + '</p>' : '') + '</div>' +
    (actions ? '<div class="acts">' + actions + '</div>' : '') + '</div>';
}

/**
 * A scrollable table. Header texts beginning with ">" are right-aligned, and so are their cells.
 * @param {string[]} headers texts
 * @param {string[][]} rows cells as HTML; a row's `cls` property becomes its style class
 * @param {string} [empty] text shown when there are no rows
 */
function tbl(headers, rows, empty) {
  const right = headers.map((h) => String(h).startsWith('>'));
  const th = headers.map((h, i) => (right[i] ? '<th class="r">' + esc(String(h).slice(1)) : '<th>' + esc(h)) + '</th>').join('');
  const body = rows.length
    ? rows.map((r) => '<tr' + (r.cls ? ' class="' + esc(r.cls) + '"' : '') + '>' + r.map((c, i) => (right[i] ? '<td class="r">' : '<td>') + (c ?? '') + '</td>').join('') + '</tr>').join('')
    : '<tr><td class="empty" colspan="' + headers.length + '">' + esc(empty || 'Keine Einträge') + '</td></tr>';
  return '<div class="tw"><table><thead><tr>' + th + '</tr></thead><tbody>' + body + '</tbody></table></div>';
}

/** A label with an input; `extra` is attribute text placed inside the input tag. */
function fld(id, label, value, type, extra) {
  return '<label class="fld" for="' + esc(id) + '"><span>' + esc(label) + '</span>' +
    '<input id="' + esc(id) + '" name="' + esc(id) + '" type="' + esc(type || 'text') + '" value="' + esc(value ?? '') + '"' +
    (extra ? ' ' + extra : '') + '></label>';
}

/** A label with a select; `options` is HTML (accOpts, vatOpts, conOpts or opt). */
function sel(id, label, options) {
  return '<label class="fld" for="' + esc(id) + '"><span>' + esc(label) + '</span>' +
    '<select id="' + esc(id) + '" name="' + esc(id) + '">' + options + '</select></label>';
}

/** One option. */
function opt(value, text, selected) {
  return '<option value="' + esc(value) + '"' + (selected ? ' selected' : '') + '>' + esc(text) + '</option>';
}

function accOpts(selected, filter) {
  return S.accounts.filter((a) => !filter || filter(a))
    .map((a) => opt(a.no, a.no + ' ' + a.name, String(a.no) === String(selected))).join('');
}

function vatOpts(selected, filter) {
  const saldo = S.settings.vatMethod === 'saldo';
  return Object.keys(VAT)
    .filter((k) => k === '' || ((!saldo || (VAT[k].t !== 'V' && VAT[k].t !== 'I')) && (!filter || filter(k, VAT[k]))))
    .map((k) => opt(k, VAT[k].n, k === (selected || ''))).join('');
}

function conOpts(selected, kind) {
  return opt('', '– wählen –', !selected) + (S.contacts || [])
    .filter((c) => !kind || c.t === kind || c.t === 'B')
    .map((c) => opt(c.id, c.name, c.id === selected)).join('');
}

/** The selected year, this calendar year and every year with entries; newest first. */
function years() {
  const set = new Set([Number(Y()), new Date().getFullYear()]);
  for (const e of S.entries) set.add(Number(String(e.date).slice(0, 4)));
  return [...set].filter((y) => y > 0).sort((a, b) => b - a);
}

function yearSel() {
  return '<label class="ysel"><span class="sr">Geschäftsjahr</span><select id="yearSel">' +
    years().map((y) => opt(y, y, y === Number(Y()))).join('') + '</select></label>';
}

function initials(name) {
  const w = String(name || '').trim().split(/\s+/).filter(Boolean);
  return w.length ? w.slice(0, 2).map((x) => x[0]).join('').toUpperCase() : '?';
}

/** Status word → pill style. */
const STAT = {
  entwurf: 'gr', offen: '', bezahlt: '', storniert: 'gr', angenommen: '', abgelehnt: 'red',
  verrechnet: 'gr', erfasst: 'amb', freigegeben: '', zugeordnet: '', verbucht: '',
};

function pill(text, style) {
  const s = style ?? (Object.hasOwn(STAT, text) ? STAT[text] : '');
  return '<span class="pill' + (s ? ' ' + esc(s) : '') + '">' + esc(text) + '</span>';
}

// ---------------------------------------------------------------------------------------------
// Rendering

/** Removes every control this user may not use, below root. */
function stripControls(root) {
  for (const el of root.querySelectorAll('[data-act]')) if (!allowed(el.dataset.act)) el.remove();
  if (!Auth.can('owner')) for (const el of root.querySelectorAll('[data-owner]')) el.remove();
  if (readOnly()) {
    for (const el of root.querySelectorAll('[data-rw]')) el.remove();
    for (const el of root.querySelectorAll('.bud')) el.disabled = true;
  }
}

function render() {
  renderNav();
  const main = $('main');
  let html;
  try {
    html = notices() + (P[page] || P.dash)();
  } catch (e) {
    console.error(e);
    html = notices() + head('Fehler', e.message);
  }
  unsafeSetHtml(main, html);
  for (const id of ['nav', 'topbar', 'main']) stripControls($(id));
  const ys = $('yearSel');
  if (ys) {
    ys.addEventListener('change', () => {
      S.ui.year = Number(ys.value);
      Store.save();
      render();
    });
  }
  if (AFTER[page]) AFTER[page]();
}

function notice(cls, html) {
  return '<div class="note' + (cls ? ' ' + cls : '') + '">' + html + '</div>';
}

function notices() {
  let out = '';
  if (Auth.sealBad && Auth.sealBad.length) {
    out += notice('red', '<b>Achtung: Das Protokoll stimmt nicht mit dem Siegel überein.</b> ' + esc(Auth.sealBad[0]) +
      '. Möglicherweise wurden Daten nachträglich verändert. <a href="#protokoll">Protokoll prüfen</a>');
  }
  if (Auth.ws && !Auth.sign) out += notice('', 'Sie arbeiten mit der Rolle «Nur lesen»: Änderungen werden nicht gespeichert.');
  if (readOnly()) out += notice('gr', 'Sie sind mit Leserechten angemeldet.');
  return out ? '<div class="notes">' + out + '</div>' : '';
}

/** Page key from the address fragment: the text after "#" up to the first "-". */
function pageKey() {
  return decodeURIComponent(location.hash.slice(1)).split('-')[0] || 'dash';
}

function go() {
  if (!Auth.key) return;
  document.body.classList.remove('navopen');
  const key = pageKey();
  page = P[key] && !(OWNER_PAGES.includes(key) && !Auth.can('owner')) ? key : 'dash';
  render();
  window.scrollTo(0, 0);
}

/** Opens a page; also when the address already names it. */
function openPage(key) {
  if (location.hash === '#' + key) go();
  else location.hash = key;
}

// ---------------------------------------------------------------------------------------------
// Side bar and top bar

function navCounts() {
  const t = today();
  return {
    kreditoren: (Array.isArray(S.inbox) ? S.inbox.length : 0) + (S.bills || []).filter((b) => b.status === 'erfasst').length,
    bank: (S.bank || []).filter((x) => x.st === 'offen').length,
    mahnwesen: (S.docs || []).filter((d) => d.kind === 'RE' && d.status === 'offen' && d.due && d.due < t).length,
  };
}

function renderNav() {
  const owner = Auth.can('owner');
  const counts = navCounts();
  const groups = NAV.map((g) => {
    const items = g.items.filter(([k]) => owner || !OWNER_PAGES.includes(k)).map(([k, t, i]) =>
      '<a href="#' + k + '"' + (k === page ? ' class="on" aria-current="page"' : '') + '>' + ico(i) +
      '<span>' + esc(t) + '</span>' + (counts[k] > 0 ? '<em class="badge">' + counts[k] + '</em>' : '') + '</a>').join('');
    return items ? '<div class="ng">' + (g.h ? '<h2>' + esc(g.h) + '</h2>' : '') + items + '</div>' : '';
  }).join('');
  const u = Auth.user || { name: S.settings.user, role: Auth.role() };
  unsafeSetHtml($('nav'),
    '<div class="brand">' + logoMark() + wordMark('Buchhaltung. Einfach. Digital.') + '</div>' +
    '<nav aria-label="Hauptnavigation">' + groups + '</nav>' +
    '<div class="me"><a class="av" href="#konto" title="Mein Konto">' + esc(initials(u.name)) + '</a>' +
    '<div class="who"><b>' + esc(u.name) + '</b><small>' + esc(ROLE_SHORT[u.role] || '') + '</small></div>' +
    '<button class="ib" type="button" data-act="switchMand" title="Firma wechseln" aria-label="Firma wechseln">' + ico('swap') + '</button>' +
    '<button class="ib" type="button" data-act="logout" title="Abmelden" aria-label="Abmelden">' + ico('logout') + '</button></div>');
  renderTop();
}

function taskMenu() {
  const tasks = typeof computeTasks === 'function' ? computeTasks() : [];
  const n = tasks.filter((t) => t.lvl).length;
  const list = tasks.length
    ? tasks.slice(0, 8).map((t) => '<a class="task ' + esc(t.lvl || '') + '" href="#' + esc(t.href) + '"><b>' + esc(t.title) +
      '</b><small>' + esc(t.sub) + '</small></a>').join('')
    : '<p class="none">Keine offenen Aufgaben – alles erledigt.</p>';
  return '<div class="pop"><button class="ib" type="button" data-pop aria-label="Aufgaben" title="Aufgaben">' + ico('bell') +
    (n ? '<em class="badge">' + n + '</em>' : '') + '</button><div class="pop-body tasks"><h3>Aufgaben</h3>' + list +
    '<a class="more" href="#dash">Alle Aufgaben in der Übersicht →</a></div></div>';
}

function newMenu() {
  const item = (act, icon, text, kind) => '<button type="button" data-act="' + act + '"' + (kind ? ' data-kind="' + kind + '"' : '') +
    '>' + ico(icon) + esc(text) + '</button>';
  return '<div class="pop"><button class="btn pri" type="button" data-pop>' + ico('plus') + '<span>Neu</span></button>' +
    '<div class="pop-body menu">' + item('newDoc', 'receipt', 'Rechnung', 'RE') + item('newDoc', 'file', 'Offerte', 'OF') +
    item('newBill', 'cart', 'Lieferantenrechnung') + item('newEntry', 'book', 'Buchung') +
    item('editTime', 'clock', 'Zeit erfassen') + item('editCon', 'user', 'Kontakt') + '</div></div>';
}

function renderTop() {
  const name = (Auth.mand || []).find((m) => m.id === Store.m)?.name || S.settings.name;
  unsafeSetHtml($('topbar'),
    '<button class="ib burger" type="button" data-act="burger" aria-label="Menü">' + ico('menu') + '</button>' +
    '<div class="search">' + ico('search') +
    '<input id="q" type="search" placeholder="Suchen: Kunde, Rechnung, Buchung …" aria-label="Suchen" autocomplete="off"' +
    ' role="combobox" aria-expanded="false" aria-controls="qHits">' +
    '<kbd>Strg K</kbd><div id="qHits" class="hits" role="listbox" hidden></div></div>' +
    '<div class="firm">' + ico('bank') + '<span>' + esc(name) + '</span></div>' +
    taskMenu() + (readOnly() ? '' : newMenu()));
  bindSearch($('q'));
}

/** Closes pop-up menus that do not contain the target, and the one whose pop-up part was hit. */
function closePops(target) {
  for (const p of document.querySelectorAll('.pop.open')) {
    if (!p.contains(target) || p.querySelector('.pop-body').contains(target)) p.classList.remove('open');
  }
}

// ---------------------------------------------------------------------------------------------
// Global search

/**
 * @typedef {{title: string, sub: string, open: () => void}} Hit
 * @returns {Hit[]}
 */
function searchAll(query) {
  const q = String(query || '').toLowerCase().trim();
  if (q.length < 2) return [];
  const has = (...xs) => xs.some((x) => x != null && String(x).toLowerCase().includes(q));
  const later = (act, data) => setTimeout(() => { if (A[act]) A[act](data); }, 50);
  const hits = [];
  for (const c of (S.contacts || []).filter((c) => has(c.name, c.city, c.email)).slice(0, 5)) {
    hits.push({ title: c.name, sub: 'Kontakt · ' + (c.city || ''), open: () => { openPage('kontakte'); later('editCon', { id: c.id }); } });
  }
  for (const d of (S.docs || []).filter((d) => has(d.no, contact(d.cid).name, d.title)).slice(0, 6)) {
    const inv = d.kind === 'RE';
    hits.push({
      title: d.no + ' · ' + contact(d.cid).name,
      sub: (inv ? 'Rechnung' : 'Offerte') + ' · ' + fmt(docTotals(d).gross),
      open: () => { openPage(inv ? 'rechnungen' : 'offerten'); later('printDoc', { id: d.id }); },
    });
  }
  for (const b of (S.bills || []).filter((b) => has(b.no, contact(b.cid).name, b.text)).slice(0, 4)) {
    hits.push({ title: b.no + ' · ' + contact(b.cid).name, sub: 'Kreditor · ' + fmt(b.a), open: () => openPage('kreditoren-alle') });
  }
  const entries = S.entries.filter((e) => has(e.text, e.ref) || String(e.no) === q).slice(-5).reverse();
  for (const e of entries) {
    hits.push({
      title: '#' + e.no + ' ' + e.text,
      sub: fd(e.date) + ' · ' + fmt(e.lines[0] ? e.lines[0].a : 0),
      open: () => { S.ui.year = Number(e.date.slice(0, 4)); sub.jq = e.text; openPage('journal'); },
    });
  }
  for (const a of S.accounts.filter((a) => String(a.no).startsWith(q) || a.name.toLowerCase().includes(q)).slice(0, 4)) {
    hits.push({ title: a.no + ' ' + a.name, sub: 'Konto', open: () => { sub.kb = a.no; openPage('kontoblatt'); } });
  }
  for (const [k, t] of Object.entries(PAGE_NAMES).filter(([, t]) => t.toLowerCase().includes(q)).slice(0, 3)) {
    hits.push({ title: t, sub: 'Seite', open: () => openPage(k) });
  }
  return hits.slice(0, 12);
}

function bindSearch(input) {
  const box = $('qHits');
  let hits = [];
  let mark = 0;
  let closeTimer = 0;
  const show = () => {
    box.hidden = !input.value.trim();
    input.setAttribute('aria-expanded', String(!box.hidden));
    unsafeSetHtml(box, hits.length
      ? hits.map((h, i) => '<div class="hit' + (i === mark ? ' on' : '') + '" role="option" data-i="' + i + '"' +
        (i === mark ? ' aria-selected="true"' : '') + '><b>' + esc(h.title) + '</b><small>' + esc(h.sub) + '</small></div>').join('')
      : '<p class="none">Keine Treffer</p>');
  };
  const clear = () => { input.value = ''; hits = []; show(); };
  const open = (h) => { clear(); input.blur(); h.open(); };
  input.addEventListener('input', () => { hits = searchAll(input.value); mark = 0; show(); });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (hits.length) mark = (mark + (e.key === 'ArrowDown' ? 1 : hits.length - 1)) % hits.length;
      show();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (hits[mark]) open(hits[mark]);
    } else if (e.key === 'Escape') {
      e.stopPropagation();
      clear();
    }
  });
  box.addEventListener('pointerdown', (e) => {
    const el = e.target.closest('.hit');
    if (!el) return;
    e.preventDefault();
    open(hits[Number(el.dataset.i)]);
  });
  input.addEventListener('blur', () => { clearTimeout(closeTimer); closeTimer = setTimeout(() => { box.hidden = true; }, 180); });
  input.addEventListener('focus', () => { if (input.value.trim()) show(); });
}

// ---------------------------------------------------------------------------------------------
// Dialogs

/**
 * Shows one dialog. `body` and `o.extra` are HTML.
 * @param {string} title
 * @param {string} body
 * @param {(() => (boolean|void|Promise<boolean|void>))} [onSave]
 * @param {{extra?: string, saveText?: string, sm?: boolean}} [o]
 */
function modal(title, body, onSave, o = {}) {
  const m = $('modal');
  unsafeSetHtml(m, '<div class="ov" data-act="ovClose"><form class="dlg' + (o.sm ? ' sm' : '') +
    '" role="dialog" aria-modal="true" aria-labelledby="dlgT"><h2 id="dlgT">' + esc(title) + '</h2>' +
    '<div class="dlg-body">' + body + '</div><div class="dlg-foot">' + (o.extra || '') +
    '<button class="btn ghost" type="button" data-act="close">Abbrechen</button>' +
    (onSave ? '<button class="btn pri" type="submit">' + esc(o.saveText || 'Speichern') + '</button>' : '') +
    '</div></form></div>');
  stripControls(m);
  const form = m.querySelector('form');
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    if (!onSave) return;
    try {
      if ((await onSave()) === false) return;
    } catch (err) {
      // The user's input was refused: say why and keep everything typed.
      toast(err.message, true);
      return;
    }
    closeModal();
    Store.save();
    render();
  });
  const first = form.querySelector('input:not([type=hidden]), select, textarea');
  if (first) first.focus();
}

function closeModal() {
  unsafeSetHtml($('modal'), '');
}

/** A confirmation; `text` is plain text. An asynchronous action runs on without being awaited. */
function ask(text, action, okText) {
  modal('Bitte bestätigen', '<p>' + esc(text) + '</p>', () => {
    const r = action();
    if (r && typeof r.catch === 'function') r.catch(failed);
  }, { sm: true, saveText: okText || 'Ja, ausführen' });
}

/** Reports a failed action: the cause to the console, the message to the user. */
function failed(err) {
  console.error(err);
  toast(err && err.message ? err.message : String(err), true);
}

// ---------------------------------------------------------------------------------------------
// Events

A.burger = () => document.body.classList.toggle('navopen');

document.addEventListener('click', (e) => {
  const target = /** @type {Element} */ (e.target);
  closePops(target);
  const popBtn = target.closest('[data-pop]');
  if (popBtn) popBtn.parentElement.classList.toggle('open');
  if (target.closest('#nav a') || (!target.closest('#nav') && !target.closest('[data-act=burger]'))) {
    document.body.classList.remove('navopen');
  }
  const el = target.closest('[data-act]');
  if (!el) return;
  const act = el.dataset.act;
  if (act === 'ovClose') {
    if (target === el) closeModal();
    return;
  }
  if (act === 'close') {
    closeModal();
    return;
  }
  if (!A[act]) return;
  if (el.tagName === 'A') e.preventDefault();
  if (!allowed(act)) {
    toast('Dafür fehlt Ihnen die Berechtigung', true);
    return;
  }
  try {
    const r = A[act]({ ...el.dataset }, el, e);
    if (r && typeof r.catch === 'function') r.catch(failed);
  } catch (err) {
    failed(err);
  }
});

document.addEventListener('keydown', (e) => {
  if ((e.ctrlKey || e.metaKey) && (e.key === 'k' || e.key === 'K')) {
    const q = $('q');
    if (q && !$('app').hidden) {
      e.preventDefault();
      q.focus();
    }
  } else if (e.key === 'Escape') {
    if ($('pv').classList.contains('on')) {
      if (A.closePv) A.closePv({});
      else $('pv').classList.remove('on');
    } else closeModal();
  }
});

window.addEventListener('hashchange', go);
