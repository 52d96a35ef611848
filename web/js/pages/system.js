// System pages, one section each: the own account with the session actions; the audit log with
// its integrity check.
'use strict';

// ---------------------------------------------------------------------------------------------
// Own account, logout and company change

defPage({
  key: 'konto',
  title: 'Mein Konto',
  owner: false,
  render: kontoPage,
});

function kontoPage() {
  const u = Auth.user;
  const min = Number(S.settings.lockMin) || 15;
  return head('Mein Konto', (u ? u.name : '') + ' · ' + (u ? ROLE_SHORT[u.role] : '')) +
    '<form class="card form" id="pwForm" data-act="changePw"><h2>Passwort ändern</h2>' +
    fld('kOld', 'Bisheriges Passwort', '', 'password', 'autocomplete="current-password" required') +
    fld('kNew', 'Neues Passwort (mind. 10 Zeichen)', '', 'password', 'autocomplete="new-password" required') +
    fld('kNew2', 'Wiederholen', '', 'password', 'autocomplete="new-password" required') +
    '<div class="row"><button class="btn pri" type="submit">Ändern</button></div></form>' +
    '<p class="muted">Ihre Sitzung wird nach ' + esc(min) + ' Minuten ohne Aktivität automatisch gesperrt.</p>';
}

// Read-only users reach it too: they are told why nothing can be saved.
defAct('changePw', 'read', (d, form) => changeOwnPassword(/** @type {HTMLFormElement} */ (form)));

/**
 * The signed-in user's password change: the old password must open the user's own key entry.
 * @param {HTMLFormElement} form
 */
async function changeOwnPassword(form) {
  if (!Auth.sign) {
    throw new Error('Mit der Rolle «Nur lesen» kann Quendra nichts speichern – auch kein neues Passwort. Bitte die Inhaberin/den Inhaber, Ihr Passwort zurückzusetzen.');
  }
  const entry = Auth.keys.find((k) => k.uid === Auth.user.id);
  try {
    await Vault.open($('kOld').value, entry);
  } catch {
    throw new Error('Bisheriges Passwort ist falsch');
  }
  const pw = $('kNew').value;
  const rule = pwRule(pw);
  if (rule) throw new Error(rule);
  if (pw !== $('kNew2').value) throw new Error('Die Passwörter stimmen nicht überein');
  const before = Auth.keys;
  await setPassword(Auth.user, pw);
  log('Passwort geändert', Auth.user.login);
  if (!(await Store.flush())) {
    // The old password stays the one that opens the books; the log says so too.
    Auth.keys = before;
    log('Passwort nicht geändert', Auth.user.login + ': Speichern fehlgeschlagen');
    throw new Error('Das neue Passwort konnte nicht gespeichert werden – es gilt weiter das bisherige.');
  }
  form.reset();
  toast('Passwort geändert');
}

/**
 * Logout and company change end the session alike; the company is chosen again on sign-in. When
 * the changes cannot be saved the user decides whether to leave without them.
 */
async function logout() {
  log('Abmeldung', Auth.user ? Auth.user.login : '');
  if (await Store.flush()) return leave();
  modal('Abmelden', '<p>Die letzten Änderungen konnten nicht gespeichert werden. Beim Abmelden gehen sie verloren.</p>',
    () => { leave(); return false; }, { sm: true, saveText: 'Ohne Speichern abmelden' });
}

function leave() {
  dropKeys();
  history.replaceState(null, '', location.pathname);
  location.reload();
}
defAct('logout', 'read', logout);
defAct('switchMand', 'read', logout);

// ---------------------------------------------------------------------------------------------
// Audit log and integrity check. The chain check recomputes the hash chain of the log and every
// entry's fingerprint; the seal check compares the chain with the seals the host wrote on each
// save (also in the background after sign-in); the check number is the short form of the newest
// chain hash.

/** The page shows the newest this many records (of those the filter lets through). */
const PROT_ROWS = 500;
/** The result lists this many deviations; its count names them all. */
const PROT_LIST = 50;
/** The check works in slices of about this many milliseconds, the page drawing in between. */
const PROT_SLICE_MS = 25;
/** Records or entries checked between two looks at the clock. */
const PROT_STEP = 256;

/**
 * @typedef {object} Kettenpruefung  result of the chain check
 * @property {string[]} bad           the deviations, as texts for the user
 * @property {number} logOk           chained records whose hash is right
 * @property {number} legacyLog       records from before the chain
 * @property {number} entriesOk       entries whose fingerprint is the logged one
 * @property {number} entriesOld      entries without a logged fingerprint
 * @property {Set<Protokoll>} marked  the records a deviation concerns, marked in the table
 * @typedef {{t: string, n: number, h: string}} Siegel  a seal the host wrote on a save
 * @typedef {{chain: Kettenpruefung, sealBad: string[], seals: number, nr: string, t: string}} Pruefung
 *   one run of the integrity check: both halves, the seals compared, the check number after it
 */

defPage({
  key: 'protokoll',
  title: 'Protokoll',
  group: 'System',
  icon: 'shield',
  owner: false,
  render: protokollPage,
});

/** The log, newest first, through the page's filter; the check number; the last check's result. */
function protokollPage() {
  const f = protFilter();
  const recs = f ? S.log.filter(f) : S.log;
  /** @type {Pruefung|undefined} */
  const last = sub.prLast;
  const marked = last ? last.chain.marked : new Set();
  const rows = recs.slice(0, PROT_ROWS).map((r) => [
    esc(fdt(r.t)),
    esc(r.u),
    esc(r.a) + (marked.has(r) ? ' ' + pill('Abweichung', 'red') : ''),
    esc(r.d),
  ]);
  return head('Protokoll', 'Lückenlose Aufzeichnung aller Änderungen, gesichert mit einer Hash-Kette',
    '<button class="btn" type="button" data-act="protCsv">Exportieren (CSV)</button>' +
    '<button class="btn pri" type="button" data-act="verify" aria-haspopup="dialog">' + ico('shield') + 'Integrität prüfen</button>') +
    '<p class="note pnr">Aktuelle Prüfnummer: <span class="mono">' + esc(pruefnr() || '–') + '</span> – notieren Sie sie ' +
    'beim Jahresabschluss. Ändert jemand nachträglich Protokoll oder Buchungen, stimmt die Kette nicht mehr.</p>' +
    (last ? '<div class="card"><h2>Letzte Integritätsprüfung · ' + esc(fdt(last.t)) + '</h2>' + protResult(last) + '</div>' : '') +
    protFilterForm(!!f) +
    '<div class="plog">' + tbl(['Zeit', 'Benutzer', 'Aktion', 'Details'], rows, f ? 'Keine passenden Einträge' : 'Keine Einträge') + '</div>' +
    (recs.length > PROT_ROWS ? '<p class="muted">Neueste ' + PROT_ROWS + ' von ' + recs.length + ' Einträgen.</p>' : '');
}

function protFilterForm(active) {
  return '<form class="card filt" data-act="protFind">' +
    fld('prQ', 'Suchen', sub.prQ || '', 'search', 'placeholder="Benutzer, Aktion oder Details"') +
    fld('prVon', 'Von', sub.prVon || '', 'date') +
    fld('prBis', 'Bis', sub.prBis || '', 'date') +
    '<div class="row"><button class="btn" type="submit">Filtern</button>' +
    (active ? '<button class="btn ghost" type="button" data-act="protAll">Alle zeigen</button>' : '') + '</div></form>';
}

const PROT_DAY = /^\d{4}-\d\d-\d\d$/;

/**
 * The page's filter as a test of a record, or null when none is set: a text contained in user,
 * action or details (any case), and the local days from and to.
 * @returns {((r: Protokoll) => boolean)|null}
 */
function protFilter() {
  const q = String(sub.prQ || '').toLowerCase();
  // Records carry UTC times; a local day starts at a UTC instant that compares as text.
  const dayStart = (d) => {
    const dt = PROT_DAY.test(d) ? new Date(d + 'T00:00:00') : null;
    return dt && !isNaN(dt.getTime()) ? dt.toISOString() : '';
  };
  const from = dayStart(sub.prVon);
  const to = sub.prBis ? dayStart(addDays(sub.prBis, 1)) : '';
  if (!q && !from && !to) return null;
  return (r) => (!from || String(r.t) >= from) && (!to || String(r.t) < to) &&
    (!q || [r.u, r.a, r.d].some((x) => String(x ?? '').toLowerCase().includes(q)));
}

defAct('protFind', 'read', () => {
  sub.prQ = val('prQ');
  sub.prVon = val('prVon');
  sub.prBis = val('prBis');
  render();
});
defAct('protAll', 'read', () => {
  sub.prQ = sub.prVon = sub.prBis = '';
  render();
});

/** The export's columns: as shown, then the stored values the chain is computed from. */
const PROT_CSV = ['Zeit', 'Benutzer', 'Aktion', 'Details', 'Zeitstempel (UTC)', 'Buchungs-ID', 'Fingerabdruck', 'Hash'];

// Every record the filter lets through, newest first, not only the rows on the page.
defAct('protCsv', 'read', () => {
  const f = protFilter();
  const rows = (f ? S.log.filter(f) : S.log).map((r) => [fdt(r.t), r.u, r.a, r.d, r.t, r.eid, r.fp, r.h]);
  dl('protokoll_' + today() + '.csv', csv([PROT_CSV, ...rows]), 'text/csv');
});

/**
 * The chain check, step by step: walks the log from the oldest record to the newest, then the
 * entries, and yields the share of the work done every PROT_STEP items. Works on the log and
 * journal as they are when it starts.
 * @returns {Generator<number, Kettenpruefung, void>}
 */
function* integrityWalk() {
  const log = S.log.slice();
  const entries = S.entries.slice();
  const total = log.length + entries.length || 1;
  /** @type {string[]} */
  const bad = [];
  /** @type {Set<Protokoll>} */
  const marked = new Set();
  let logOk = 0;
  let legacyLog = 0;
  let entriesOk = 0;
  let entriesOld = 0;
  // Entry id → the newest record that logged its fingerprint.
  /** @type {Map<string, Protokoll>} */
  const logged = new Map();
  const named = (r) => r.a + ' (' + fdt(r.t) + ')';
  let prev = CHAIN_SEED;
  let started = false;
  for (let i = log.length - 1; i >= 0; i--) {
    if (i % PROT_STEP === 0) yield (log.length - i) / total;
    const r = log[i] || /** @type {Protokoll} */ ({});
    if (!r.h) {
      // Records from before the chain existed come first; after its start none may lack a hash.
      if (!started) legacyLog++;
      else {
        bad.push('Protokolleintrag ohne Fingerabdruck: ' + named(r));
        marked.add(r);
      }
      continue;
    }
    started = true;
    if (chainHash(prev, r) === r.h) logOk++;
    else {
      bad.push('Protokoll verändert bei: ' + named(r));
      marked.add(r);
    }
    // The next record chains onto the stored hash, so one changed record is one deviation.
    prev = r.h;
    if (r.eid && r.fp) logged.set(r.eid, r);
  }
  const ids = new Set();
  for (let i = 0; i < entries.length; i++) {
    if (i % PROT_STEP === 0) yield (log.length + i) / total;
    const e = entries[i] || /** @type {Buchung} */ ({});
    ids.add(e.id);
    const r = logged.get(e.id);
    if (!r) entriesOld++;
    else if (fpEntry(e) === r.fp) entriesOk++;
    else {
      bad.push('Buchung #' + e.no + ' vom ' + fd(e.date) + ' wurde ausserhalb von Quendra verändert');
      marked.add(r);
    }
  }
  for (const [id, r] of logged) {
    if (ids.has(id)) continue;
    // The text names no entry; the record that logged it is marked in the table.
    bad.push('Eine protokollierte Buchung fehlt (gelöscht)');
    marked.add(r);
  }
  return { bad, logOk, legacyLog, entriesOk, entriesOld, marked };
}

/**
 * The chain check in one go.
 * @returns {Kettenpruefung}
 */
function verifyIntegrity() {
  const walk = integrityWalk();
  for (;;) {
    const step = walk.next();
    if (step.done) return step.value;
  }
}

/**
 * The chain check in slices, the page drawing and taking input in between. `onStep` gets the
 * share done after each slice; when it answers false the check stops and gives null.
 * @param {(share: number) => boolean} onStep
 * @returns {Promise<Kettenpruefung|null>}
 */
async function verifyInSlices(onStep) {
  const walk = integrityWalk();
  let sliceStart = Date.now();
  for (;;) {
    const step = walk.next();
    if (step.done) return step.value;
    if (Date.now() - sliceStart >= PROT_SLICE_MS) {
      if (!onStep(/** @type {number} */ (step.value))) return null;
      await nextTask();
      sliceStart = Date.now();
    }
  }
}

/**
 * Differences between the audit chain and the host's seals, as texts for the user. A seal holds
 * the number of chained records and the newest hash at one save: a shorter chain or another hash
 * at that position means the log was cut or rewritten.
 * @param {Siegel[]} seals
 * @returns {string[]}
 */
function sealCheck(seals) {
  const chain = S.log.filter((r) => r && r.h).map((r) => r.h).reverse();
  const out = [];
  for (const s of seals) {
    const d = fdt(s.t);
    if (s.n > chain.length) out.push('Protokoll gekürzt: Am ' + d + ' waren es ' + s.n + ' Einträge, jetzt ' + chain.length);
    else if (chain[s.n - 1] !== s.h) out.push('Protokoll nachträglich verändert (Siegel vom ' + d + ' stimmt nicht)');
  }
  return out;
}

/**
 * Fetches the host's seals and compares them with the chain; the differences go to Auth.sealBad,
 * which the notice strip shows. Sign-in runs it in the background, the integrity check in turn.
 * Without the host, or when the seals cannot be read, the list is empty and nothing differs.
 * @returns {Promise<{seals: Siegel[], bad: string[]}>}
 */
async function compareSeals() {
  const seals = await Store.seals();
  // Signed out meanwhile: nothing to compare, nothing to show.
  if (!Auth.key || !S) return { seals, bad: [] };
  const bad = sealCheck(seals);
  Auth.sealBad = bad.length ? bad : null;
  return { seals, bad };
}

defAct('verify', 'read', integrityCheck);

/**
 * The integrity check: both halves, with the progress in the dialog; closing the dialog drops
 * it. The result is logged (so the check number shown is that of the new record), shown in the
 * dialog, kept on the page for this page life, and saved.
 */
async function integrityCheck() {
  modal('Integritätsprüfung', '<p>Protokoll und Buchungen werden geprüft …</p>' +
    '<div class="prog" id="prProg" role="progressbar" aria-label="Fortschritt" aria-valuemin="0" aria-valuemax="100"' +
    ' aria-valuenow="0"><i id="prBar"></i></div>');
  const chain = await verifyInSlices(protProgress);
  if (!chain) return;
  const { seals, bad } = await compareSeals();
  const n = chain.bad.length + bad.length;
  const rec = log('Integritätsprüfung', n ? n + ' Abweichung(en)' : 'in Ordnung');
  sub.prLast = { chain, sealBad: bad, seals: seals.length, nr: pruefnr(), t: rec.t };
  modal('Integritätsprüfung', protResult(sub.prLast));
  render();
  Store.save();
}

/** Shows the share done; false once the dialog was closed. */
function protProgress(share) {
  const bar = $('prBar');
  if (!bar) return false;
  const pct = String(Math.round(share * 100));
  bar.style.width = pct + '%';
  $('prProg').setAttribute('aria-valuenow', pct);
  return true;
}

/**
 * A check's result: the banner with the first deviations, what was checked, the check number.
 * @param {Pruefung} p
 */
function protResult(p) {
  const all = p.chain.bad.concat(p.sealBad);
  const c = p.chain;
  const before = c.legacyLog || c.entriesOld
    ? ' ' + c.legacyLog + ' Protokolleinträge und ' + c.entriesOld + ' Buchungen stammen aus der Zeit vor der Hash-Kette.'
    : '';
  return (all.length
    ? '<div class="note red"><b>' + all.length + ' Abweichung(en) gefunden.</b> Die Daten wurden möglicherweise manipuliert.</div>' +
      '<ul class="devs">' + all.slice(0, PROT_LIST).map((t) => '<li>' + esc(t) + '</li>').join('') + '</ul>'
    : '<div class="note"><b>Alles in Ordnung.</b> Protokoll und Buchungen sind unverändert.</div>') +
    '<p class="muted">' + c.logOk + ' Protokolleinträge und ' + c.entriesOk + ' Buchungen geprüft.' + before + '</p>' +
    '<p class="muted">Prüfnummer: <span class="mono">' + esc(p.nr) + '</span>' +
    (p.seals ? ' · ' + p.seals + ' Siegel der Desktop-App geprüft' : '') + '</p>';
}
