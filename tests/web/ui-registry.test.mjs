// Pages and actions register themselves: refusals at load, the role rules of every registered
// action against the permission lists, and one dispatcher with one role check for click, submit
// and change.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadScripts, plain, shellScripts } from './harness.mjs';

// The permission lists and the navigation as the product defines them; the code fills its tables
// from the registrations, so these are the independent reference.
const OWNER_ACTS = ['clearBackupDir', 'delFile', 'reset', 'editUser', 'delUser', 'resetPw', 'newRecovery', 'rotateKey',
  'installUpd', 'delMand'];
const RO_OK = ['filt', 'repTab', 'printDoc', 'printRem', 'printKb', 'printRep', 'printVat', 'closePv', 'doPrint', 'savePdf',
  'csvJ', 'csvS', 'csvK', 'backup', 'openKb', 'slips', 'logout', 'belege', 'viewFile', 'dlFile', 'zipBelege', 'verify',
  'helpTab', 'switchMand', 'impTab', 'burger', 'lohnausweis', 'lwAll', 'qstReport', 'printJR', 'delMand', 'supReply',
  'supClose', 'supReload', 'dismissNews'];
// Handlers once bound to their element for every role, now actions open to read-only users too.
const OPEN_HANDLERS = {
  setYear: 'the year select: read-only users read other years',
  changePw: 'the own password form: read-only users are told why nothing can be saved',
  protFind: 'the audit log filter: auditors search the log',
  protAll: 'the audit log filter cleared',
  protCsv: 'the audit log export: auditors take the log along',
  skip: 'the skip link to the main content: every role reads the page',
  vpSel: 'the VAT period select: auditors read every period',
};
const OWNER_PAGES = ['einstellungen', 'benutzer', 'automatik', 'einrichtung'];
const NAV = [
  ['', [['dash', 'Übersicht', 'home'], ['automatik', 'Automatik', 'zap']]],
  ['Verkauf', [['kontakte', 'Kontakte', 'users'], ['offerten', 'Offerten', 'file'], ['rechnungen', 'Rechnungen', 'receipt'],
    ['mahnwesen', 'Mahnwesen', 'alert'], ['zeit', 'Zeiterfassung', 'clock'], ['artikel', 'Artikel', 'box']]],
  ['Einkauf', [['kreditoren', 'Kreditoren', 'cart'], ['bank', 'Bank & Abgleich', 'bank']]],
  ['Buchhaltung', [['journal', 'Journal', 'book'], ['konten', 'Kontenplan', 'list'], ['anlagen', 'Anlagen', 'monitor'],
    ['abgrenzungen', 'Abgrenzungen', 'split'], ['lohn', 'Lohn', 'wallet']]],
  ['Auswertung', [['berichte', 'Bilanz & ER', 'chart'], ['kontoblatt', 'Kontoblatt', 'fsearch'], ['mwst', 'MWST', 'percent'],
    ['budget', 'Budget', 'target'], ['kst', 'Kostenstellen', 'layers']]],
  ['System', [['einstellungen', 'Einstellungen', 'sliders'], ['benutzer', 'Benutzer', 'users'],
    ['daten', 'Daten & Treuhänder', 'database'], ['import', 'Import', 'upload'], ['protokoll', 'Protokoll', 'shield'],
    ['hilfe', 'Hilfe', 'help']]],
];
const OUTSIDE_NAV = { konto: 'Mein Konto', einrichtung: null };

// The shell's own rules: the page files of the sales, purchasing and later Parts register their
// pages with their own tests; these tests register the pages they need themselves.
const SHELL = shellScripts().filter((f) => !f.startsWith('js/pages/') || /\/(dashboard|system)\.js$/.test(f));

/** Every script of the page, a fresh document, signed in with the given role. */
function shell(role = 'owner', scripts = SHELL) {
  const ctx = loadScripts(scripts, { addEventListener() {}, scrollTo() {} });
  ctx.run('S = blank()');
  ctx.user = { id: 'u1', name: 'Test', login: 'test', role, active: true };
  ctx.run('Auth.user = user');
  ctx.el('toast');
  return ctx;
}

test('a faulty registration fails at load and registers nothing', () => {
  const page = (fields) => `defPage({ key: 'probe', title: 'Probe', owner: false, render: () => '', ${fields} })`;
  const refused = [
    ["defAct('probe', undefined, () => 1)", 'Aktion probe: Rolle fehlt oder unbekannt (owner, write oder read)'],
    ["defAct('probe', 'admin', () => 1)", 'Aktion probe: Rolle fehlt oder unbekannt (owner, write oder read)'],
    ["defAct('probe', 'Write', () => 1)", 'Aktion probe: Rolle fehlt oder unbekannt (owner, write oder read)'],
    ["defAct('probe', 'write')", 'Aktion probe: Funktion fehlt'],
    ["defAct('logout', 'read', () => 1)", 'Aktion logout: doppelt registriert'],
    ["defAct('close', 'read', () => 1)", 'Aktion close: doppelt registriert'],
    ["defAct('pro-be', 'read', () => 1)", 'Aktion pro-be: Name fehlt oder ungültig'],
    ["defPage({ key: 'dash', title: 'Übersicht', group: '', icon: 'home', owner: false, render: () => '' })", 'Seite dash: doppelt registriert'],
    ["defPage({ key: 'konto', title: 'Konto', owner: false, render: () => '' })", 'Seite konto: doppelt registriert'],
    ["defPage({ key: 'probe', title: 'Probe', render: () => '' })", 'Seite probe: owner muss true oder false sein'],
    ["defPage({ key: 'probe', title: 'Probe', owner: 1, render: () => '' })", 'Seite probe: owner muss true oder false sein'],
    ["defPage({ key: 'probe', title: 'Probe', owner: false })", 'Seite probe: render fehlt'],
    ["defPage({ key: 'probe', owner: false, render: () => '' })", 'Seite probe: Titel fehlt'],
    ["defPage({ key: 'pro-be', title: 'Probe', owner: false, render: () => '' })", 'Seite pro-be: Schlüssel fehlt oder ungültig'],
    [page('afer: () => 1'), 'Seite probe: unbekanntes Feld afer'],
    [page('after: 1'), 'Seite probe: after ist keine Funktion'],
    [page("group: 'System', icon: 'help'"), 'Seite probe: steht nicht in der Navigation'],
    [page('count: () => 1'), 'Seite probe: Symbol und Zähler nur für Seiten der Navigation'],
    [page('search: () => []'), 'Seite probe: hat keinen Platz in der Suche'],
    ["defPage({ key: 'journal', title: 'Journal', icon: 'book', owner: false, render: () => '' })",
      'Seite journal: gehört in die Navigationsgruppe «Buchhaltung»'],
    ["defPage({ key: 'journal', title: 'Journal', group: 'Auswertung', icon: 'book', owner: false, render: () => '' })",
      'Seite journal: gehört in die Navigationsgruppe «Buchhaltung»'],
    ["defPage({ key: 'journal', title: 'Journal', group: 'Buchhaltung', owner: false, render: () => '' })",
      'Seite journal: Symbol fehlt oder unbekannt'],
    ["defPage({ key: 'journal', title: 'Journal', group: 'Buchhaltung', icon: 'buch', owner: false, render: () => '' })",
      'Seite journal: Symbol fehlt oder unbekannt'],
  ];
  const ctx = shell();
  const before = plain(ctx.run('[Object.keys(P), Object.keys(A), OWNER_ACTS, RO_OK, OWNER_PAGES, NAV]'));
  for (const [code, message] of refused) assert.throws(() => ctx.run(code), { message }, code);
  assert.deepEqual(plain(ctx.run('[Object.keys(P), Object.keys(A), OWNER_ACTS, RO_OK, OWNER_PAGES, NAV]')), before);
  assert.equal(ctx.run("allowed('probe')"), false);
});

test('every registered action carries the rule of the permission lists, every page its place', () => {
  const ctx = shell('owner', shellScripts());
  const rules = plain(ctx.run('RULE'));
  assert.ok(Object.keys(rules).length >= 5, 'the loaded pages register their actions');
  for (const [name, rule] of Object.entries(rules)) {
    const want = OWNER_ACTS.includes(name) ? 'owner' : RO_OK.includes(name) || Object.hasOwn(OPEN_HANDLERS, name) ? 'read' : 'write';
    assert.equal(rule, want, name);
  }
  // The tables the shell checks are exactly what the registrations say.
  const names = (rule) => Object.keys(rules).filter((n) => rules[n] === rule).sort();
  assert.deepEqual(plain(ctx.run('OWNER_ACTS')).sort(), names('owner'));
  assert.deepEqual(plain(ctx.run('RO_OK')).sort(), names('read'));

  const pages = plain(ctx.run('Object.keys(P)'));
  assert.ok(pages.includes('dash') && pages.includes('konto'));
  const owners = plain(ctx.run('OWNER_PAGES'));
  for (const key of pages) assert.equal(owners.includes(key), OWNER_PAGES.includes(key), key);
  const nav = plain(ctx.run('NAV.map((g) => [g.h, g.items])'));
  assert.deepEqual(nav, NAV.map(([h, items]) => [h, items.filter(([k]) => pages.includes(k))]));
  for (const key of pages.filter((k) => Object.hasOwn(OUTSIDE_NAV, k) && OUTSIDE_NAV[k])) {
    assert.equal(ctx.run(`PAGE_NAMES[${JSON.stringify(key)}]`), OUTSIDE_NAV[key]);
  }
  for (const key of pages) {
    assert.ok(Object.hasOwn(OUTSIDE_NAV, key) || NAV.some(([, items]) => items.some(([k]) => k === key)), `${key} has a place`);
  }
});

test('the role rules per role; an action put into A by hand without a rule never runs', () => {
  const matrix = [
    // rule, owner, acc, ro
    ['owner', true, false, false],
    ['write', true, true, false],
    ['read', true, true, true],
  ];
  for (const [i, role] of ['owner', 'acc', 'ro'].entries()) {
    const ctx = shell(role);
    assert.equal(ctx.run('readOnly()'), role === 'ro');
    for (const [rule, ...may] of matrix) {
      ctx.run(`defAct('probe_${rule}'.replace('_', ''), '${rule}', () => 1)`);
      assert.equal(ctx.run(`allowed('probe${rule}')`), may[i], `${role} ${rule}`);
    }
    ctx.run('A.byHand = () => 1');
    assert.equal(ctx.run("allowed('byHand')"), false, role);
    assert.equal(ctx.run("allowed('nichts')"), false, role);
  }
});

/** A DOM element stand-in for the dispatcher: dataset, parent chain and the selectors it uses. */
function node(tag, data = {}, parent = null) {
  const el = {
    tagName: tag.toUpperCase(), dataset: { ...data }, parent, disabled: false, removed: false, kids: [],
    closest(sel) {
      for (let e = el; e; e = e.parent) if (e.matches(sel)) return e;
      return null;
    },
    matches(sel) {
      const m = /^\[data-(\w+)(?:=(\w+))?\]$/.exec(sel);
      if (m) return m[1] in el.dataset && (m[2] === undefined || el.dataset[m[1]] === m[2]);
      if (sel === 'button[type=submit]') return el.tagName === 'BUTTON' && el.type === 'submit';
      return false;
    },
    querySelectorAll(sel) {
      const all = [];
      const walk = (e) => { for (const k of e.kids) { if (k.matches(sel)) all.push(k); walk(k); } };
      walk(el);
      return all;
    },
    remove() { el.removed = true; },
    parentElement: parent,
  };
  if (parent) parent.kids.push(el);
  return el;
}

/** Fires an event of the type at target through the document's listeners; resolves when they are done. */
async function fire(ctx, type, target) {
  const ev = { type, target, prevented: false, preventDefault() { ev.prevented = true; } };
  await Promise.all((ctx.document.listeners[type] || []).map((fn) => fn(ev)));
  return ev;
}

test('click, submit and change run their action through one role check', async () => {
  for (const role of ['acc', 'ro']) {
    const ctx = shell(role);
    ctx.ran = [];
    ctx.run(`defAct('probe', 'write', (d, el) => { ran.push([d, el.tagName]); return new Promise((r) => setTimeout(r, 20)); })`);
    const toast = ctx.document.getElementById('toast');
    const root = node('main');
    const button = node('button', { act: 'probe', id: '7' }, root);
    const form = node('form', { act: 'probe', no: '3' }, root);
    const inner = node('input', {}, form);
    const submit = node('button', {}, form);
    submit.type = 'submit';
    const select = node('select', { change: 'probe' }, root);

    const click = await fire(ctx, 'click', button);
    await fire(ctx, 'click', inner);
    const first = fire(ctx, 'submit', form);
    assert.equal(submit.disabled, true, 'the submit button waits while the action runs');
    const second = await fire(ctx, 'submit', form);
    const sub = await first;
    assert.equal(submit.disabled, false);
    await fire(ctx, 'change', select);
    assert.ok(sub.prevented && second.prevented, 'the browser never submits the form itself');
    assert.equal(click.prevented, false, 'a button keeps its own behaviour');
    if (role === 'acc') {
      assert.deepEqual(plain(ctx.ran), [
        [{ act: 'probe', id: '7' }, 'BUTTON'],
        [{ act: 'probe', no: '3' }, 'FORM'],
        [{ change: 'probe' }, 'SELECT'],
      ], 'one run per click, one per submit (the second came while it ran), none for a click inside the form');
    } else {
      assert.deepEqual(plain(ctx.ran), []);
      assert.equal(toast.textContent, 'Dafür fehlt Ihnen die Berechtigung');
    }
  }
});

test('a failing action shows its message; an action nobody registered is ignored', async () => {
  const ctx = shell('acc');
  ctx.run(`defAct('kaputt', 'write', async () => { throw new Error('Betrag fehlt'); })`);
  const errors = [];
  ctx.console = { ...console, error: (e) => errors.push(e.message) };
  await fire(ctx, 'click', node('button', { act: 'kaputt' }));
  const toast = ctx.document.getElementById('toast');
  assert.equal(toast.textContent, 'Betrag fehlt');
  assert.equal(toast.classList.contains('err'), true);
  toast.textContent = '';
  await fire(ctx, 'click', node('button', { act: 'gibtsnicht' }));
  await fire(ctx, 'submit', node('form', {}));
  assert.equal(toast.textContent, '');
  assert.deepEqual(errors, ['Betrag fehlt']);
});

test('controls a user may not use are taken away; the dialog\'s own stay for everybody', () => {
  const ctx = shell('ro');
  ctx.run(`defAct('probeW', 'write', () => 1); defAct('probeR', 'read', () => 1)`);
  const root = node('div');
  const els = {
    overlay: node('div', { act: 'ovClose' }, root),
    cancel: node('button', { act: 'close' }, root),
    dialog: node('form', { act: 'dlgSave' }, root),
    write: node('button', { act: 'probeW' }, root),
    writeForm: node('form', { act: 'probeW' }, root),
    read: node('button', { act: 'probeR' }, root),
    unknown: node('button', { act: 'gibtsnicht' }, root),
    field: node('select', { change: 'probeW' }, root),
    readField: node('select', { change: 'probeR' }, root),
    ownerOnly: node('div', { owner: '' }, root),
    rw: node('div', { rw: '' }, root),
  };
  ctx.root = root;
  ctx.run('stripControls(root)');
  const state = Object.fromEntries(Object.entries(els).map(([k, e]) => [k, e.removed ? 'weg' : e.disabled ? 'gesperrt' : 'da']));
  assert.deepEqual(state, {
    overlay: 'da', cancel: 'da', dialog: 'da', write: 'weg', writeForm: 'weg', read: 'da', unknown: 'weg',
    field: 'gesperrt', readField: 'da', ownerOnly: 'weg', rw: 'weg',
  });
});

test('the "Neu" menu offers the registered actions the user may run, in its fixed order', () => {
  for (const [role, want] of [['acc', ['newEntry', 'editCon']], ['ro', []]]) {
    const ctx = shell(role);
    assert.equal(ctx.run('newMenu()'), '', 'nothing registered: no menu');
    ctx.run(`defAct('editCon', 'write', () => 1); defAct('newEntry', 'write', () => 1)`);
    const html = ctx.run('newMenu()');
    assert.deepEqual([...html.matchAll(/data-act="(\w+)"/g)].map((m) => m[1]), want, role);
  }
});
