// The application shell: navigation, top bar, notices, the page/action registries, the builders
// every page uses, dialogs, the click dispatcher and the role checks.
// Every text placed into HTML here passes through esc; HTML reaches the DOM only through
// unsafeSetHtml, whose callers own that promise.
'use strict';

/**
 * The navigation in its fixed order: groups, and in each the keys of its pages. `items` fills as
 * pages register ([key, title, icon]), so only pages that exist are shown.
 * @typedef {{h: string, keys: string[], items: [string, string, string][]}} NavGroup
 * @type {NavGroup[]}
 */
const NAV = /** @type {[string, string[]][]} */ ([
  ['', ['dash', 'automatik']],
  ['Verkauf', ['kontakte', 'offerten', 'rechnungen', 'mahnwesen', 'zeit', 'artikel']],
  ['Einkauf', ['kreditoren', 'bank']],
  ['Buchhaltung', ['journal', 'konten', 'anlagen', 'abgrenzungen', 'lohn']],
  ['Auswertung', ['berichte', 'kontoblatt', 'mwst', 'budget', 'kst']],
  ['System', ['einstellungen', 'benutzer', 'daten', 'import', 'protokoll', 'hilfe']],
]).map(([h, keys]) => ({ h, keys, items: [] }));

/** Page key → title of every registered page. */
const PAGE_NAMES = Object.create(null);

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
  download: '<path d="M12 3v12M7 10l5 5 5-5"/><path d="M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4"/>',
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

/**
 * An inline outline icon; an unknown name gives an empty one.
 * @param {string} name
 * @param {string} [extra]
 * @returns {string}
 */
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

// ---------------------------------------------------------------------------------------------
// Registries and UI state. Page files fill them through defPage and defAct, once each, at load.

/** Pages: key → function returning the page's HTML. */
const P = Object.create(null);
/** After-render hooks: key → function run once the page is in the document. */
const AFTER = Object.create(null);
/** Actions: name → function(data, element, event), named by data-act or data-change. */
const A = Object.create(null);
/** Action name → its role rule; an action without one never runs. */
const RULE = Object.create(null);
/** Navigation badges: page key → function giving the count (shown when above 0). */
const COUNT = Object.create(null);
/** Global search: page key → function(query, has) giving the page's hits, cut to its limit. */
const SEARCH = Object.create(null);
/** The order of the search groups; the page titles follow last. */
const SEARCH_ORDER = ['kontakte', 'rechnungen', 'kreditoren', 'journal', 'konten'];
/** Dispatcher actions of the dialogs; they need no rule and no page registers them. */
const BUILTIN = ['close', 'ovClose', 'dlgSave'];

/** Pages only the owner sees and opens. */
const OWNER_PAGES = [];
/** Actions only the owner may run. */
const OWNER_ACTS = [];
/** The only actions read-only users may run. */
const RO_OK = [];

/** Key of the current page. */
let page = 'dash';
/**
 * Transient choices of the pages (search texts, tabs, filters); never stored.
 * @type {Object<string, any>}
 */
let sub = {};

/**
 * @typedef {{title: string, sub: string, open: () => void}} Hit
 * @typedef {(...xs: unknown[]) => boolean} Has  true when one of the values contains the query
 * @typedef {object} PageDef
 * @property {string} key      address #key or #key-anything
 * @property {string} title    navigation text, search title
 * @property {string} [group]  navigation group heading ('' = the top group); only pages of the fixed
 *                             navigation order, which all give it
 * @property {string} [icon]   ICONS name; navigation pages only
 * @property {boolean} owner   true: only the owner sees and opens the page
 * @property {() => string} render       the page's HTML
 * @property {() => void} [after]        runs once the page is in the document
 * @property {() => number} [count]      navigation badge; navigation pages only
 * @property {(q: string, has: Has) => Hit[]} [search]  global-search hits, cut to the page's limit;
 *                             pages of SEARCH_ORDER only
 */

const PAGE_FIELDS = ['key', 'title', 'group', 'icon', 'owner', 'render', 'after', 'count', 'search'];
const RULES = ['owner', 'write', 'read'];

/** A load-time refusal of a page or action definition: the page file is wrong, not the user. */
function defError(what, why) {
  return new Error(what + ': ' + why);
}

const isFn = (f) => typeof f === 'function';

/**
 * Registers a page. Throws at load on a key taken twice, a missing or unknown field, or a
 * navigation place that does not match the fixed order.
 * @param {PageDef} d
 */
function defPage(d) {
  const key = d && d.key;
  const what = 'Seite ' + key;
  if (typeof key !== 'string' || !/^[a-z][a-zA-Z0-9]*$/.test(key)) throw defError(what, 'Schlüssel fehlt oder ungültig');
  if (Object.hasOwn(P, key)) throw defError(what, 'doppelt registriert');
  for (const f of Object.keys(d)) if (!PAGE_FIELDS.includes(f)) throw defError(what, 'unbekanntes Feld ' + f);
  if (typeof d.title !== 'string' || !d.title) throw defError(what, 'Titel fehlt');
  if (typeof d.owner !== 'boolean') throw defError(what, 'owner muss true oder false sein');
  if (!isFn(d.render)) throw defError(what, 'render fehlt');
  for (const f of ['after', 'count', 'search']) if (d[f] !== undefined && !isFn(d[f])) throw defError(what, f + ' ist keine Funktion');
  const g = NAV.find((x) => x.keys.includes(key));
  if (g ? d.group !== g.h : d.group !== undefined) {
    throw defError(what, g ? 'gehört in die Navigationsgruppe «' + g.h + '»' : 'steht nicht in der Navigation');
  }
  if (g && !Object.hasOwn(ICONS, d.icon)) throw defError(what, 'Symbol fehlt oder unbekannt');
  if (!g && (d.icon !== undefined || d.count)) throw defError(what, 'Symbol und Zähler nur für Seiten der Navigation');
  if (d.search && !SEARCH_ORDER.includes(key)) throw defError(what, 'hat keinen Platz in der Suche');

  P[key] = d.render;
  if (d.after) AFTER[key] = d.after;
  if (d.count) COUNT[key] = d.count;
  if (d.search) SEARCH[key] = d.search;
  if (d.owner) OWNER_PAGES.push(key);
  PAGE_NAMES[key] = d.title;
  if (g) {
    g.items.push([key, d.title, /** @type {string} */ (d.icon)]);
    g.items.sort((x, y) => g.keys.indexOf(x[0]) - g.keys.indexOf(y[0]));
  }
}

/**
 * Registers an action under its role rule: 'owner' (only the owner), 'write' (everybody but
 * read-only users) or 'read' (read-only users too). Throws at load without a valid rule or when
 * the name is taken, so a forgotten rule can never open an action to more roles.
 * @param {string} name
 * @param {'owner'|'write'|'read'} rule
 * @param {(data: Object<string, string>, el: any, ev: Event) => unknown} fn  `el`: the clicked
 *   element, the form or the field
 */
function defAct(name, rule, fn) {
  const what = 'Aktion ' + name;
  if (typeof name !== 'string' || !/^[A-Za-z][A-Za-z0-9]*$/.test(name)) throw defError(what, 'Name fehlt oder ungültig');
  if (Object.hasOwn(A, name) || BUILTIN.includes(name)) throw defError(what, 'doppelt registriert');
  if (!RULES.includes(rule)) throw defError(what, 'Rolle fehlt oder unbekannt (owner, write oder read)');
  if (!isFn(fn)) throw defError(what, 'Funktion fehlt');
  A[name] = fn;
  RULE[name] = rule;
  if (rule === 'owner') OWNER_ACTS.push(name);
  if (rule === 'read') RO_OK.push(name);
}

// ---------------------------------------------------------------------------------------------
// Permissions

function readOnly() {
  return Auth.role() === 'ro';
}

/**
 * Whether the signed-in user may run an action; never for one registered without a rule.
 * @param {string} action
 * @returns {boolean}
 */
function allowed(action) {
  if (!Object.hasOwn(RULE, action)) return false;
  if (OWNER_ACTS.includes(action) && !Auth.can('owner')) return false;
  if (readOnly() && !RO_OK.includes(action)) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Builders (each returns HTML text)

/**
 * Page head; `actions` is HTML.
 * @param {string} title
 * @param {string} [subtitle]
 * @param {string} [actions]
 * @returns {string}
 */
function head(title, subtitle, actions) {
  return '<div class="phead"><div><h1>' + esc(title) + '</h1>' +
    (subtitle ? '<p class="sub">' + esc(subtitle) + '</p>' : '') + '</div>' +
    (actions ? '<div class="acts">' + actions + '</div>' : '') + '</div>';
}

/** Which headers are right-aligned (">" in front), and the header row. */
function tblHead(headers) {
  const right = headers.map((h) => String(h).startsWith('>'));
  const th = headers.map((h, i) => (right[i] ? '<th class="r">' + esc(String(h).slice(1)) : '<th>' + esc(h)) + '</th>').join('');
  return { right, th: '<thead><tr>' + th + '</tr></thead>' };
}

/** One row; a row's `cls` property becomes its style class. */
function tblRow(r, right) {
  return '<tr' + (r.cls ? ' class="' + esc(r.cls) + '"' : '') + '>' +
    r.map((c, i) => (right[i] ? '<td class="r">' : '<td>') + (c ?? '') + '</td>').join('') + '</tr>';
}

const tblEmpty = (n, empty) => '<tr><td class="empty" colspan="' + n + '">' + esc(empty || 'Keine Einträge') + '</td></tr>';

/**
 * A scrollable table. Header texts beginning with ">" are right-aligned, and so are their cells.
 * @param {string[]} headers texts
 * @param {string[][]} rows cells as HTML; a row's `cls` property becomes its style class
 * @param {string} [empty] text shown when there are no rows
 */
function tbl(headers, rows, empty) {
  const h = tblHead(headers);
  const body = rows.length ? rows.map((r) => tblRow(r, h.right)).join('') : tblEmpty(headers.length, empty);
  // Focusable, so that a table wider than the window scrolls by keyboard too.
  return '<div class="tw" tabindex="0"><table>' + h.th + '<tbody>' + body + '</tbody></table></div>';
}

/** Rows per block of a long table, and the blocks drawn at once; the others follow. */
const TBL_BLOCK = 40;
const TBL_FIRST = 2;

/** The rows of long-table blocks not yet in the document, by number (see fillLater). */
let tblLater = [];

/**
 * A table for thousands of rows, as tbl but with fixed column widths. The first blocks of rows
 * are drawn with the page, the others one by one right after it (fillLater), and the browser lays
 * out only the blocks near the screen: a long list shows as fast as a screenful.
 * @param {string[]} headers texts, as for tbl
 * @param {string[]} cols column widths as CSS lengths written by the page; '' takes the rest
 * @param {string[][]} rows cells as HTML, as for tbl
 * @param {string} empty text shown when there are no rows
 * @param {string} minWidth below this width the table scrolls sideways (CSS length)
 */
function tblLong(headers, cols, rows, empty, minWidth) {
  const h = tblHead(headers);
  const colgroup = '<colgroup>' + cols.map((w) => '<col' + (w ? ' style="width:' + w + '"' : '') + '>').join('') + '</colgroup>';
  let body = '';
  for (let i = 0; i < rows.length; i += TBL_BLOCK) {
    const part = rows.slice(i, i + TBL_BLOCK);
    const html = '<table>' + colgroup + '<tbody>' + part.map((r) => tblRow(r, h.right)).join('') + '</tbody></table>';
    const size = ' style="contain-intrinsic-size:auto ' + part.length * 44 + 'px"';
    body += i < TBL_FIRST * TBL_BLOCK ? '<div class="blk"' + size + '>' + html + '</div>'
      : '<div class="blk" data-later="' + (tblLater.push(html) - 1) + '"' + size + '></div>';
  }
  if (!rows.length) body = '<table>' + colgroup + '<tbody>' + tblEmpty(headers.length, empty) + '</tbody></table>';
  return '<div class="tw long" tabindex="0"><div class="tl" style="min-width:' + minWidth + '"><table>' + colgroup + h.th + '</table>' + body + '</div></div>';
}

/**
 * Draws the waiting blocks of long tables below root: one per task, so input stays answered, or
 * with `now` all at once (before printing).
 * @param {Element} root
 * @param {boolean} [now]
 */
function fillLater(root, now) {
  const later = tblLater;
  const blocks = /** @type {HTMLElement[]} */ ([...root.querySelectorAll('[data-later]')]);
  const fill = (/** @type {HTMLElement} */ b) => {
    if (!b.isConnected || !b.dataset.later) return;
    unsafeSetHtml(b, later[Number(b.dataset.later)]);
    b.removeAttribute('data-later');
    stripControls(b);
  };
  if (now) {
    blocks.forEach(fill);
    return;
  }
  let i = 0;
  const step = () => {
    if (i >= blocks.length) return;
    fill(blocks[i++]);
    setTimeout(step, 0);
  };
  setTimeout(step, 0);
}

/**
 * A label with an input; `extra` is attribute text placed inside the input tag.
 * @param {string} id
 * @param {string} label
 * @param {unknown} [value]
 * @param {string} [type]
 * @param {string} [extra]
 * @returns {string}
 */
function fld(id, label, value, type, extra) {
  return '<label class="fld" for="' + esc(id) + '"><span>' + esc(label) + '</span>' +
    '<input id="' + esc(id) + '" name="' + esc(id) + '" type="' + esc(type || 'text') + '" value="' + esc(value ?? '') + '"' +
    (extra ? ' ' + extra : '') + '></label>';
}

/**
 * A label with a select; `options` is HTML (accOpts, vatOpts, conOpts or opt), `extra` attribute
 * text placed inside the select tag (data-change="…").
 * @param {string} id
 * @param {string} label
 * @param {string} options
 * @param {string} [extra]
 * @returns {string}
 */
function sel(id, label, options, extra) {
  return '<label class="fld" for="' + esc(id) + '"><span>' + esc(label) + '</span>' +
    '<select id="' + esc(id) + '" name="' + esc(id) + '"' + (extra ? ' ' + extra : '') + '>' + options + '</select></label>';
}

/**
 * One option.
 * @param {unknown} value
 * @param {unknown} text
 * @param {boolean} [selected]
 * @returns {string}
 */
function opt(value, text, selected) {
  return '<option value="' + esc(value) + '"' + (selected ? ' selected' : '') + '>' + esc(text) + '</option>';
}

/**
 * @param {string} [selected]
 * @param {(a: Konto) => boolean} [filter]
 * @returns {string}
 */
function accOpts(selected, filter) {
  return S.accounts.filter((a) => !filter || filter(a))
    .map((a) => opt(a.no, a.no + ' ' + a.name, String(a.no) === String(selected))).join('');
}

/**
 * @param {string} [selected]
 * @param {(code: string, v: MwstCode) => boolean} [filter]
 * @returns {string}
 */
function vatOpts(selected, filter) {
  const saldo = S.settings.vatMethod === 'saldo';
  return Object.keys(VAT)
    .filter((k) => k === '' || ((!saldo || (VAT[k].t !== 'V' && VAT[k].t !== 'I')) && (!filter || filter(k, VAT[k]))))
    .map((k) => opt(k, VAT[k].n, k === (selected || ''))).join('');
}

/**
 * @param {string} [selected]
 * @param {'K'|'L'} [kind]
 * @returns {string}
 */
function conOpts(selected, kind) {
  return opt('', '– wählen –', !selected) + (S.contacts || [])
    .filter((c) => !kind || c.t === kind || c.t === 'B')
    .map((c) => opt(c.id, c.name, c.id === selected)).join('');
}

/**
 * The selected year, this calendar year and every year with entries; newest first.
 * @returns {number[]}
 */
function years() {
  const set = new Set([Number(Y()), new Date().getFullYear()]);
  // Entries come mostly in date order: only a change of year costs a conversion (big books).
  let lo = '';
  let hi = '';
  for (const e of S.entries) {
    if (e.date >= lo && e.date < hi) continue;
    const y = Number(String(e.date).slice(0, 4));
    set.add(y);
    lo = String(y);
    hi = String(y + 1);
  }
  return [...set].filter((y) => y > 0).sort((a, b) => b - a);
}

/**
 * @returns {string}
 */
function yearSel() {
  return '<label class="ysel"><span class="sr">Geschäftsjahr</span><select id="yearSel" data-change="setYear">' +
    years().map((y) => opt(y, y, y === Number(Y()))).join('') + '</select></label>';
}

/**
 * @param {string} name
 * @returns {string}
 */
function initials(name) {
  const w = String(name || '').trim().split(/\s+/).filter(Boolean);
  return w.length ? w.slice(0, 2).map((x) => x[0]).join('').toUpperCase() : '?';
}

/** Status word → pill style. */
const STAT = {
  entwurf: 'gr', offen: '', bezahlt: '', storniert: 'gr', angenommen: '', abgelehnt: 'red',
  verrechnet: 'gr', erfasst: 'amb', freigegeben: '', zugeordnet: '', verbucht: '',
};

/**
 * @param {string} text
 * @param {string} [style]
 * @returns {string}
 */
function pill(text, style) {
  const s = style ?? (Object.hasOwn(STAT, text) ? STAT[text] : '');
  return '<span class="pill' + (s ? ' ' + esc(s) : '') + '">' + esc(text) + '</span>';
}

// ---------------------------------------------------------------------------------------------
// Rendering

/**
 * Takes from this user every control below root that they may not use: elements and forms whose
 * data-act is not allowed go, fields whose data-change is not allowed stay readable but disabled.
 * The dialogs' own controls stay for everybody.
 */
function stripControls(root) {
  for (const el of root.querySelectorAll('[data-act]')) {
    if (!BUILTIN.includes(el.dataset.act) && !allowed(el.dataset.act)) el.remove();
  }
  for (const el of root.querySelectorAll('[data-change]')) if (!allowed(el.dataset.change)) el.disabled = true;
  if (!Auth.can('owner')) for (const el of root.querySelectorAll('[data-owner]')) el.remove();
  if (readOnly()) {
    for (const el of root.querySelectorAll('[data-rw]')) el.remove();
    for (const el of root.querySelectorAll('.bud')) el.disabled = true;
  }
}

function render() {
  const had = document.activeElement;
  renderNav();
  const main = $('main');
  tblLater = [];
  let html;
  try {
    html = notices() + (P[page] || P.dash)();
  } catch (e) {
    console.error(e);
    html = notices() + head('Fehler', e.message);
  }
  unsafeSetHtml(main, html);
  for (const id of ['nav', 'topbar', 'main']) stripControls($(id));
  fillLater(main);
  if (AFTER[page]) AFTER[page]();
  if (had && !had.isConnected) refocus(had);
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

/** Whether the page exists and this user may open it. */
function mayOpen(key) {
  return Object.hasOwn(P, key) && (Auth.can('owner') || !OWNER_PAGES.includes(key));
}

function go() {
  if (!Auth.key) return;
  setNav(false);
  const key = pageKey();
  page = mayOpen(key) ? key : 'dash';
  // The address names the page shown, not one that does not exist or is closed to this user.
  if (page !== key) history.replaceState(null, '', '#dash');
  render();
  window.scrollTo(0, 0);
  focusScreen($('main'));
}

/**
 * Opens a page; also when the address already names it. With an action, runs it 50 ms later (once
 * the page is drawn) with the data given, under the same role check as a click.
 * @param {string} key
 * @param {string} [act]
 * @param {Object<string, string>} [data]
 */
function openPage(key, act, data) {
  if (location.hash === '#' + key) go();
  else location.hash = key;
  if (act) setTimeout(() => runAct(act, data || {}, $('main'), null), 50);
}

// ---------------------------------------------------------------------------------------------
// Side bar and top bar

/** A page's navigation badge: its count when above 0. */
function badge(key) {
  const n = COUNT[key] ? COUNT[key]() : 0;
  return n > 0 ? '<em class="badge">' + esc(n) + '</em>' : '';
}

function renderNav() {
  const owner = Auth.can('owner');
  const groups = NAV.map((g) => {
    const items = g.items.filter(([k]) => owner || !OWNER_PAGES.includes(k)).map(([k, t, i]) =>
      '<a href="#' + k + '"' + (k === page ? ' class="on" aria-current="page"' : '') + '>' + ico(i) +
      '<span>' + esc(t) + '</span>' + badge(k) + '</a>').join('');
    return items ? '<div class="ng">' + (g.h ? '<h2>' + esc(g.h) + '</h2>' : '') + items + '</div>' : '';
  }).join('');
  const u = Auth.user || { name: S.settings.user, role: Auth.role() };
  unsafeSetHtml($('nav'),
    '<div class="brand">' + logoMark() + wordMark('Buchhaltung. Einfach. Digital.') + '</div>' +
    '<nav aria-label="Hauptnavigation">' + groups + '</nav>' +
    '<div class="me"><a class="av" href="#konto" title="Mein Konto"><span aria-hidden="true">' + esc(initials(u.name)) +
    '</span><span class="sr">Mein Konto</span></a>' +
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
  return '<div class="pop"><button class="ib" type="button" data-pop aria-haspopup="dialog" aria-expanded="false"' +
    ' aria-controls="popTasks" aria-label="Aufgaben' + (n ? ': ' + n + ' offen' : '') + '" title="Aufgaben">' + ico('bell') +
    (n ? '<em class="badge" aria-hidden="true">' + n + '</em>' : '') + '</button>' +
    '<div class="pop-body tasks" id="popTasks" role="dialog" aria-labelledby="popTasksT"><h2 id="popTasksT">Aufgaben</h2>' + list +
    '<a class="more" href="#dash">Alle Aufgaben in der Übersicht →</a></div></div>';
}

/** The "Neu" menu in its fixed order: action, icon, text, kind. */
const NEW_MENU = [
  ['newDoc', 'receipt', 'Rechnung', 'RE'], ['newDoc', 'file', 'Offerte', 'OF'], ['newBill', 'cart', 'Lieferantenrechnung'],
  ['newEntry', 'book', 'Buchung'], ['editTime', 'clock', 'Zeit erfassen'], ['editCon', 'user', 'Kontakt'],
];

/** The "Neu" menu with the entries this user may run; nothing when there is none. */
function newMenu() {
  const items = NEW_MENU.filter(([act]) => allowed(act)).map(([act, icon, text, kind]) =>
    '<button type="button" role="menuitem" tabindex="-1" data-act="' + act + '"' + (kind ? ' data-kind="' + kind + '"' : '') + '>' +
    ico(icon) + esc(text) + '</button>');
  if (!items.length) return '';
  return '<div class="pop"><button class="btn pri" type="button" data-pop aria-haspopup="menu" aria-expanded="false"' +
    ' aria-controls="popNew">' + ico('plus') + '<span>Neu</span></button>' +
    '<div class="pop-body menu" id="popNew" role="menu" aria-label="Neu">' + items.join('') + '</div></div>';
}

function renderTop() {
  const name = (Auth.mand || []).find((m) => m.id === Store.m)?.name || S.settings.name;
  unsafeSetHtml($('topbar'),
    '<button class="ib burger" type="button" data-act="burger" aria-label="Menü" aria-controls="nav" aria-expanded="' +
    String(navOpen()) + '">' + ico('menu') + '</button>' +
    '<div class="search">' + ico('search') +
    '<input id="q" type="search" placeholder="Suchen: Kunde, Rechnung, Buchung …" aria-label="Suchen" autocomplete="off"' +
    ' role="combobox" aria-autocomplete="list" aria-expanded="false" aria-controls="qHits" aria-keyshortcuts="Control+K">' +
    '<kbd aria-hidden="true">Strg K</kbd><div id="qHits" class="hits" role="listbox" aria-label="Suchtreffer" hidden></div></div>' +
    '<div class="firm">' + ico('bank') + '<span>' + esc(name) + '</span></div>' +
    taskMenu() + (readOnly() ? '' : newMenu()));
  bindSearch($('q'));
}

// ---------------------------------------------------------------------------------------------
// Global search

/**
 * Hits of the global search: the pages' groups in SEARCH_ORDER, then page titles; at most 12.
 * @param {string} query
 * @returns {Hit[]}
 */
function searchAll(query) {
  const q = String(query || '').toLowerCase().trim();
  if (q.length < 2) return [];
  /** @type {Has} */
  const has = (...xs) => xs.some((x) => x != null && String(x).toLowerCase().includes(q));
  /** @type {Hit[]} */
  const hits = [];
  for (const k of SEARCH_ORDER) if (SEARCH[k]) hits.push(...SEARCH[k](q, has));
  const pages = Object.keys(PAGE_NAMES).filter((k) => mayOpen(k) && PAGE_NAMES[k].toLowerCase().includes(q));
  for (const k of pages.sort((a, b) => navPos(a) - navPos(b)).slice(0, 3)) {
    hits.push({ title: PAGE_NAMES[k], sub: 'Seite', open: () => openPage(k) });
  }
  return hits.slice(0, 12);
}

/** A page's place in the navigation order; pages outside it come after, in registration order. */
function navPos(key) {
  const i = NAV.flatMap((g) => g.keys).indexOf(key);
  return i < 0 ? Infinity : i;
}

function bindSearch(input) {
  const box = $('qHits');
  let hits = [];
  let mark = 0;
  let closeTimer = 0;
  // The field keeps the focus; aria-activedescendant names the marked hit to screen readers.
  const expand = (open) => {
    box.hidden = !open;
    input.setAttribute('aria-expanded', String(open));
    if (open && hits.length) input.setAttribute('aria-activedescendant', 'qHit' + mark);
    else input.removeAttribute('aria-activedescendant');
  };
  const show = () => {
    unsafeSetHtml(box, hits.length
      ? hits.map((h, i) => '<div class="hit' + (i === mark ? ' on' : '') + '" id="qHit' + i + '" role="option" data-i="' + i + '"' +
        ' aria-selected="' + (i === mark) + '"><b>' + esc(h.title) + '</b> <small>' + esc(h.sub) + '</small></div>').join('')
      : '<div class="none" role="option" aria-disabled="true" aria-selected="false">Keine Treffer</div>');
    expand(!!input.value.trim());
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
    const el = /** @type {HTMLElement} */ (/** @type {Element} */ (e.target).closest('.hit'));
    if (!el) return;
    e.preventDefault();
    open(hits[Number(el.dataset.i)]);
  });
  input.addEventListener('blur', () => { clearTimeout(closeTimer); closeTimer = setTimeout(() => expand(false), 180); });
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
  dlgSave = onSave || null;
  if (!m.firstElementChild) dlgOpener = document.activeElement;
  unsafeSetHtml(m, '<div class="ov" data-act="ovClose"><form data-act="dlgSave" class="dlg' + (o.sm ? ' sm' : '') +
    '" role="dialog" aria-modal="true" aria-labelledby="dlgT"><h2 id="dlgT">' + esc(title) + '</h2>' +
    '<div class="dlg-body">' + body + '</div><div class="dlg-foot">' + (o.extra || '') +
    '<button class="btn ghost" type="button" data-act="close">Abbrechen</button>' +
    (onSave ? '<button class="btn pri" type="submit">' + esc(o.saveText || 'Speichern') + '</button>' : '') +
    '</div></form></div>');
  stripControls(m);
  // Modal: the application behind takes no focus and no pointer.
  $('app').inert = true;
  focusScreen(m, 'input:not([type=hidden]), select, textarea');
}

/** The open dialog's save; it runs with the right of the action that opened the dialog. */
let dlgSave = null;
/** What had the focus when the dialog opened; it gets it back on closing. */
let dlgOpener = null;

/** Submit of the open dialog: close, save and draw again unless the save refused or said false. */
async function saveDialog() {
  if (!dlgSave) return;
  try {
    if ((await dlgSave()) === false) return;
  } catch (err) {
    // The user's input was refused: say why and keep everything typed.
    toast(err.message, true);
    return;
  }
  Store.save();
  render();
  closeModal();
}

function closeModal() {
  dlgSave = null;
  unsafeSetHtml($('modal'), '');
  $('app').inert = false;
  const back = dlgOpener;
  dlgOpener = null;
  refocus(back);
}

/**
 * A confirmation; `text` is plain text. An asynchronous action runs on without being awaited.
 * @param {string} text
 * @param {() => any} action
 * @param {string} [okText]
 */
function ask(text, action, okText) {
  modal('Bitte bestätigen', '<p>' + esc(text) + '</p>', () => {
    const r = action();
    if (r && typeof r.catch === 'function') r.catch(failed);
  }, { sm: true, saveText: okText || 'Ja, ausführen' });
}

/**
 * Reports a failed action: the cause to the console, the message to the user.
 * @param {any} err
 */
function failed(err) {
  console.error(err);
  toast(err && err.message ? err.message : String(err), true);
}

// ---------------------------------------------------------------------------------------------
// Events: one listener each for click, submit and change runs the action its element names.
//   <button data-act="x" data-id="…">   click runs A.x({act, id, …}, button, event)
//   <form data-act="x">                  submit runs A.x (never a click); one run at a time
//   <select data-change="x">             change runs A.x({change, …}, select, event)
// Each goes through the role check of runAct.

/**
 * Runs an action under the role check: refused with a toast when the user may not run it,
 * ignored when nothing is registered under the name. Failures go to the console and a toast.
 * @returns {Promise<void>}
 * @param {string} act
 * @param {Object<string, string>} data
 * @param {HTMLElement} el
 * @param {Event|null} ev
 */
async function runAct(act, data, el, ev) {
  if (!Object.hasOwn(A, act)) return;
  if (!allowed(act)) {
    toast('Dafür fehlt Ihnen die Berechtigung', true);
    return;
  }
  try {
    await A[act](data, el, ev);
  } catch (err) {
    failed(err);
  }
}

defAct('burger', 'read', () => setNav(!navOpen()));
defAct('skip', 'read', () => focusScreen($('main')));
defAct('setYear', 'read', (d, el) => {
  S.ui.year = Number(/** @type {HTMLSelectElement} */ (el).value);
  Store.save();
  render();
});

document.addEventListener('click', (e) => {
  const target = /** @type {Element} */ (e.target);
  const popBtn = target.closest('[data-pop]');
  closePops(target);
  if (popBtn) setPop(popBtn.parentElement, !popBtn.parentElement.classList.contains('open'));
  // A click beside the navigation overlay closes it; one on an item opens the page, which takes the focus.
  if (navOpen() && !target.closest('#nav, [data-act=burger]')) closeNav();
  else if (target.closest('#nav a')) setNav(false);
  const el = /** @type {HTMLElement} */ (target.closest('[data-act]'));
  // A form's action runs on submit, not on a click inside it.
  if (!el || el.tagName === 'FORM') return;
  const act = el.dataset.act;
  if (act === 'ovClose') {
    if (target === el) closeModal();
    return;
  }
  if (act === 'close') {
    closeModal();
    return;
  }
  if (!Object.hasOwn(A, act)) return;
  if (el.tagName === 'A') e.preventDefault();
  runAct(act, { ...el.dataset }, el, e);
});

/** Forms whose action is running; a second submit meanwhile is dropped. */
const submitting = new WeakSet();

document.addEventListener('submit', async (e) => {
  const form = /** @type {HTMLFormElement} */ (e.target);
  const act = form.dataset.act;
  if (!act) return;
  e.preventDefault();
  if (submitting.has(form)) return;
  submitting.add(form);
  const buttons = /** @type {HTMLButtonElement[]} */ ([...form.querySelectorAll('button[type=submit]')]).filter((b) => !b.disabled);
  for (const b of buttons) b.disabled = true;
  try {
    if (act === 'dlgSave') await saveDialog();
    else await runAct(act, { ...form.dataset }, form, e);
  } finally {
    submitting.delete(form);
    for (const b of buttons) b.disabled = false;
  }
});

document.addEventListener('change', (e) => {
  const el = /** @type {HTMLElement} */ (/** @type {Element} */ (e.target).closest('[data-change]'));
  if (el) runAct(el.dataset.change, { ...el.dataset }, el, e);
});

document.addEventListener('keydown', (e) => {
  if ((e.ctrlKey || e.metaKey) && (e.key === 'k' || e.key === 'K')) {
    const q = $('q');
    if (q && !$('app').hidden) {
      e.preventDefault();
      q.focus();
    }
  } else if (e.key === 'Escape') {
    closeTop(e);
  } else {
    menuKeys(e);
  }
});

// Tabbing out of an open pop-up closes it.
document.addEventListener('focusout', (e) => {
  const pop = /** @type {Element} */ (e.target).closest && /** @type {Element} */ (e.target).closest('.pop.open');
  const to = /** @type {Node|null} */ (e.relatedTarget);
  if (pop && to && !pop.contains(to)) setPop(pop, false);
});

window.addEventListener('hashchange', go);
