// System pages, one section each: the own account with the session actions; the audit log with
// its integrity check; the data page with backups, exports, start over and deletion.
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
const PROT_SLICE_MS = 50;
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
 * journal of doc as they are when it starts.
 * @param {Firma} doc
 * @returns {Generator<number, Kettenpruefung, void>}
 */
function* integrityWalk(doc) {
  const log = doc.log.slice();
  const entries = doc.entries.slice();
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
 * The chain check in one go, of the open document or another one (a backup before it is loaded).
 * @param {Firma} [doc]
 * @returns {Kettenpruefung}
 */
function verifyIntegrity(doc = S) {
  const walk = integrityWalk(doc);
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
  const walk = integrityWalk(S);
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

// ---------------------------------------------------------------------------------------------
// Data page: where the books are stored, downloading and loading a backup, the host's external
// backup folder, the CSV exports for the fiduciary, starting over and deleting the company.

defPage({
  key: 'daten',
  title: 'Daten & Treuhänder',
  group: 'System',
  icon: 'database',
  owner: false,
  render: datenPage,
});

const NO_BACKUP = 'Keine gültige Quendra-Datei';

function datenPage() {
  const y = Y();
  const card = (title, body, owner) => '<div class="card"' + (owner ? ' data-owner' : '') + '><h2>' + esc(title) + '</h2>' + body + '</div>';
  const where = Store.server
    ? '<p class="note">Ihre Daten werden automatisch gespeichert in:<br><b class="mono path">' + esc(Store.dir) + '</b><br>' +
      'Die Daten sind verschlüsselt. Täglich wird im Unterordner «backups» eine Kopie abgelegt. Bewahren Sie Backups 10 Jahre auf (GeBüV).</p>'
    : '<p class="note">Ihre Daten liegen nur in diesem Browser. Laden Sie regelmässig ein Backup herunter und bewahren Sie es 10 Jahre auf (GeBüV).</p>';
  const extern = Store.server
    ? '<p class="muted">Zusätzlich jeden Tag eine verschlüsselte Kopie aller Firmen und Belege in einen weiteren Ordner legen – z. B. USB-Stick, NAS oder OneDrive.</p>' +
      '<form class="row end" data-act="saveBackupDir">' +
      fld('bDir', 'Ordner', Store.backupDir, 'text', 'placeholder="z. B. E:\\ oder C:\\Users\\Name\\OneDrive" autocomplete="off" spellcheck="false"') +
      '<button class="btn pri" type="submit">Speichern</button>' +
      (Store.backupDir ? '<button class="btn" type="button" data-act="clearBackupDir">Ausschalten</button>' : '') + '</form>'
    : '<p class="muted">In der Desktop-App verfügbar.</p>';
  return head('Daten & Treuhänder', 'Backup, Import und Export für Treuhänder und Revision') +
    '<div class="datacards">' +
    card('Datensicherung', where + '<div class="row">' +
      '<button class="btn pri" type="button" data-act="backup">' + ico('download') + 'Backup herunterladen</button>' +
      '<label class="btn" data-owner>' + ico('upload') + 'Backup laden' +
      '<input class="sr" type="file" accept=".json,application/json" data-change="loadBackup"></label></div>') +
    card('Externes Backup', extern, true) +
    card('Für Treuhänder', '<p class="muted">Journal und Saldenliste als CSV – lesbar in Excel, Abacus, Banana, Bexio oder Topal.</p>' +
      '<div class="row">' +
      '<button class="btn" type="button" data-act="csvJ">Journal ' + esc(y) + ' (CSV)</button>' +
      '<button class="btn" type="button" data-act="csvS">Saldenliste ' + esc(y) + ' (CSV)</button>' +
      '<button class="btn" type="button" data-act="csvK">Kontakte (CSV)</button>' +
      '<button class="btn" type="button" data-act="zipBelege">Belegarchiv ' + esc(y) + ' (ZIP)</button></div>') +
    card('Neu beginnen', '<p class="muted">Beispieldaten entfernen und mit einer leeren Buchhaltung starten (Kontenplan bleibt).</p>' +
      '<button class="btn danger" type="button" data-act="reset" aria-haspopup="dialog">Leere Buchhaltung starten</button>', true) +
    card('Firma löschen', '<p class="muted">Entfernt «' + esc(S.settings.name) + '» mit allen Buchungen, Belegen und Benutzern aus Quendra. ' +
      'Die Firma kommt in den Papierkorb und kann bei der Anmeldung unter «Gelöschte Firmen» wiederhergestellt werden.</p>' +
      '<button class="btn danger" type="button" data-act="delMand" aria-haspopup="dialog">Firma löschen</button>', true) +
    '</div>';
}

// ---- Backup download and load

defAct('backup', 'read', async () => {
  log('Backup erstellt', 'verschlüsselt');
  dl('quendra_backup_' + today() + '.json', await Vault.seal(), 'application/json');
  Store.save();
  toast('Verschlüsseltes Backup heruntergeladen');
});

defAct('loadBackup', 'write', async (d, el) => {
  const input = /** @type {HTMLInputElement} */ (el);
  const file = input.files && input.files[0];
  input.value = '';
  if (file) await loadBackup(file.name, await file.text());
});

/**
 * A chosen backup file: an encrypted envelope replaces the stored document as it is, a plain
 * company document the books of the open one. Either is checked before it is offered.
 * @param {string} name
 * @param {string} text
 */
async function loadBackup(name, text) {
  let data;
  try {
    data = JSON.parse(text);
  } catch (e) {
    console.warn('Backup nicht lesbar:', e);
    throw new Error(NO_BACKUP);
  }
  if (data && typeof data === 'object' && Number(data.quendra) >= 2) return offerEnvelope(text, envelopeOf(data));
  if (data && Array.isArray(data.accounts) && Array.isArray(data.entries)) return offerDocument(name, checkedDocument(data));
  throw new Error(NO_BACKUP);
}

const B64 = /^[A-Za-z0-9+/]+={0,2}$/;
const B64URL = /^[A-Za-z0-9_-]{43}$/;

/**
 * The envelope when it has the form this application writes and the host will keep: format 2 or
 * later, nonce and ciphertext, key entries to sign in with, and a write key when the open
 * company has one (the host refuses a document without it).
 * @param {any} env
 * @returns {Umschlag}
 */
function envelopeOf(env) {
  const entries = Array.isArray(env.keys) ? env.keys : [];
  const ok = Number.isInteger(env.quendra) && typeof env.iv === 'string' && B64.test(env.iv) &&
    typeof env.ct === 'string' && B64.test(env.ct) && entries.length > 0 && entries.every((k) => k && typeof k === 'object');
  if (!ok) throw new Error(NO_BACKUP);
  const pub = env.ws && env.ws.pub;
  if (Auth.ws && !(pub && B64URL.test(pub.x) && B64URL.test(pub.y))) {
    throw new Error('Dieses Backup enthält keinen Schreibschlüssel und kann nicht geladen werden.');
  }
  return env;
}

/**
 * A company document whose audit chain and entries are intact; else the first deviations.
 * @param {any} doc
 * @returns {Firma}
 */
function checkedDocument(doc) {
  if (!doc || !Array.isArray(doc.accounts) || !Array.isArray(doc.entries) || !Array.isArray(doc.log) || !doc.settings) {
    throw new Error(NO_BACKUP);
  }
  const bad = verifyIntegrity(doc).bad;
  if (bad.length) {
    throw new Error('Das Backup ist nicht unversehrt: ' + bad[0] + (bad.length > 1 ? ' (und ' + (bad.length - 1) + ' weitere Abweichungen)' : ''));
  }
  return doc;
}

/**
 * The document inside an envelope: with the open company's data key, else with the password the
 * signed-in user has in the backup (a backup from before a key renewal).
 * @param {Umschlag} env
 * @param {string} [password]
 * @returns {Promise<Firma>}
 */
async function openEnvelope(env, password) {
  if (password == null) return Vault.decrypt(env, Auth.key);
  // Signing in to the backup must not change the keys of the open session.
  const keep = Vault.priv;
  try {
    return (await Vault.unlock(env, Auth.user.login, password)).doc;
  } finally {
    Vault.priv = keep;
  }
}

/**
 * Asks before an encrypted backup replaces the stored document; a backup the open key does not
 * open asks for the password that opens it. Its books are checked first either way.
 * @param {string} text
 * @param {Umschlag} env
 */
async function offerEnvelope(text, env) {
  let doc = null;
  try {
    doc = await openEnvelope(env);
  } catch (e) {
    console.info('Backup mit anderem Datenschlüssel:', e);
  }
  const question = '<p>Verschlüsseltes Backup laden? Alle aktuellen Daten und Benutzer werden ersetzt. ' +
    'Danach melden Sie sich mit den Zugangsdaten aus dem Backup an.</p>';
  if (doc) {
    const checked = checkedDocument(doc);
    modal('Bitte bestätigen', question + backupFacts(checked), () => { restoreEnvelope(text, checked).catch(failed); closeModal(); return false; },
      { sm: true, saveText: 'Laden' });
    return;
  }
  modal('Bitte bestätigen', question +
    '<p class="note">Dieses Backup ist mit einem anderen Schlüssel verschlüsselt. Zur Prüfung Ihr Passwort aus dem Backup eingeben.</p>' +
    fld('blPw', 'Passwort im Backup', '', 'password', 'autocomplete="off" required'), async () => {
    let opened;
    try {
      opened = await openEnvelope(env, $('blPw').value);
    } catch {
      throw new Error('Passwort ist falsch');
    }
    const checked = checkedDocument(opened);
    closeModal();
    restoreEnvelope(text, checked).catch(failed);
    return false;
  }, { sm: true, saveText: 'Laden' });
}

/**
 * What the backup holds, for the confirmation.
 * @param {Firma} doc
 */
function backupFacts(doc) {
  const newest = doc.log[0];
  return '<p class="muted">' + esc((doc.settings && doc.settings.name) || '') + ' · ' + doc.entries.length + ' Buchungen' +
    (newest ? ' · Stand ' + esc(fdt(newest.t)) : '') + ' · Prüfnummer <span class="mono">' +
    esc(newest && newest.h ? newest.h.slice(0, 16).match(/.{1,4}/g).join(' ') : '–') + '</span></p>';
}

/**
 * Stores the backup's envelope as it is in place of the company's document, then reloads: the
 * open document is never saved again. The host seals the backup's own chain head.
 * @param {string} text
 * @param {Firma} doc
 */
async function restoreEnvelope(text, doc) {
  // A save under way ends first; without the data key no other can start, and the write key
  // still signs this one write.
  if (Store.busy) await Store.pending;
  Auth.key = null;
  try {
    await Store.write(text, auditHead(doc));
  } catch (e) {
    console.error('Backup nicht gespeichert:', e);
    toast(e.message, true);
    setTimeout(leave, 2500);
    return;
  }
  leave();
}

/**
 * Asks before a plain company document replaces the books; the users stay.
 * @param {string} name
 * @param {Firma} doc
 */
function offerDocument(name, doc) {
  ask('Unverschlüsseltes Backup laden? Die Buchhaltungsdaten werden ersetzt, die Benutzer bleiben.', () => {
    doc.users = S.users;
    doc.ui = doc.ui || S.ui;
    S = doc;
    upgradeDoc();
    log('Backup geladen', name);
  }, 'Laden');
}

// ---- External backup folder (host only)

defAct('saveBackupDir', 'write', () => setBackupDir(val('bDir').trim()));
defAct('clearBackupDir', 'owner', () => setBackupDir(''));

/**
 * Sets or clears the host's external backup folder; the host checks it and makes the first copy
 * of every company before it answers.
 * @param {string} path
 */
async function setBackupDir(path) {
  let res;
  try {
    res = await Store.signed('backupdir?m=' + encodeURIComponent(Store.m), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ path }),
    });
  } catch (e) {
    console.error('Backup-Ordner:', e);
    throw new Error('Der Backup-Ordner konnte nicht gespeichert werden – läuft Quendra noch?');
  }
  const answer = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(answer.error || 'Der Backup-Ordner konnte nicht gespeichert werden (HTTP ' + res.status + ').');
  Store.backupDir = answer.backupDir || '';
  log('Externes Backup', Store.backupDir || 'ausgeschaltet');
  Store.save();
  render();
  toast(Store.backupDir ? 'Backup-Ordner gespeichert – erste Kopie erstellt' : 'Externes Backup ausgeschaltet');
}

// ---- CSV exports for the fiduciary: amounts with two decimals and a point

/** @param {number} a */
const csvAmount = (a) => r2(a).toFixed(2);

/**
 * The journal of year y: one row per line with an amount, entries by number.
 * @param {number} y
 * @returns {unknown[][]}
 */
function journalRows(y) {
  const from = y + '-01-01';
  const to = y + '-12-31';
  /** @type {unknown[][]} */
  const rows = [['Nr', 'Datum', 'Beleg', 'Text', 'Soll', 'Haben', 'Betrag', 'MWST', 'Kostenstelle']];
  const entries = S.entries.filter((e) => e.date >= from && e.date <= to).sort((a, b) => a.no - b.no);
  for (const e of entries) {
    for (const l of e.lines) {
      if (!r2(l.a)) continue;
      rows.push([e.no, fd(e.date), e.ref, e.text + (l.tx ? ' (MWST)' : ''), l.s, l.h, csvAmount(l.a), l.v || l.tx || '', l.kst || '']);
    }
  }
  return rows;
}

/**
 * The balance list of year y as shown: balance-sheet accounts up to its end, income and expense
 * accounts over the year.
 * @param {number} y
 * @returns {unknown[][]}
 */
function balanceRows(y) {
  const upTo = balances('', y + '-12-31');
  const inYear = balances(y + '-01-01', y + '-12-31');
  return [['Konto', 'Bezeichnung', 'Typ', 'Saldo'], ...S.accounts.map((a) => {
    const b = a.t === 'A' || a.t === 'P' ? upTo : inYear;
    return [a.no, a.name, TYPES[a.t] || '', csvAmount(shown(a.no, b[a.no] || 0))];
  })];
}

/** @returns {unknown[][]} */
function contactRows() {
  return [['Nr', 'Name', 'Typ', 'Strasse', 'PLZ', 'Ort', 'Land', 'E-Mail', 'Telefon', 'IBAN', 'UID'],
    ...S.contacts.map((c) => [c.no, c.name, c.t, c.street, c.zip, c.city, c.country, c.email, c.phone, c.iban, c.uid])];
}

defAct('csvJ', 'read', () => dl('journal_' + Y() + '.csv', csv(journalRows(Y())), 'text/csv'));
defAct('csvS', 'read', () => dl('saldenliste_' + Y() + '.csv', csv(balanceRows(Y())), 'text/csv'));
defAct('csvK', 'read', () => dl('kontakte.csv', csv(contactRows()), 'text/csv'));

// ---- Start over and delete the company

defAct('reset', 'owner', () => ask('Alle Buchungen, Belege und Kontakte löschen? Laden Sie vorher ein Backup herunter.', startOver, 'Alles löschen'));

/** Empty books that keep the settings (without lock date), the chart of accounts and the users. */
function startOver() {
  const fresh = blank();
  fresh.settings = { ...S.settings, lockDate: '' };
  fresh.accounts = S.accounts;
  fresh.users = S.users;
  S = fresh;
  log('Neustart', 'Leere Buchhaltung');
}

defAct('delMand', 'owner', () => {
  const listed = Auth.mand.find((m) => m.id === Store.m);
  const name = listed ? listed.name : S.settings.name;
  modal('Firma löschen',
    '<p>Die Firma <b>' + esc(name) + '</b> wird mit allen Buchungen, Belegen und Benutzern aus Quendra entfernt und in den Papierkorb verschoben.</p>' +
    '<p class="note">Geschäftsbücher und Belege müssen 10 Jahre aufbewahrt werden (Art. 958f OR, GeBüV). ' +
    'Laden Sie vorher ein Backup herunter, wenn Sie die Firma endgültig löschen wollen.</p>' +
    '<p><button class="btn" type="button" data-act="backup">' + ico('download') + 'Backup herunterladen</button></p>' +
    fld('dmName', 'Zur Bestätigung den Firmennamen eingeben', '', 'text', 'placeholder="' + esc(name) + '" autocomplete="off"') +
    fld('dmPw', 'Ihr Passwort', '', 'password', 'autocomplete="current-password"') +
    '<label class="chk"><input type="checkbox" id="dmFinal"> Endgültig löschen (nicht in den Papierkorb – kann nicht rückgängig gemacht werden)</label>',
    () => deleteCompany(name), { saveText: 'In den Papierkorb' });
  $('modal').querySelector('button[type=submit]').classList.add('red');
});

/**
 * The deletion once the name and the password are confirmed: logged and saved, then the host
 * moves the company into the trash (or removes it for good), then back to the sign-in.
 * @param {string} name
 */
async function deleteCompany(name) {
  if (val('dmName').trim() !== String(name).trim()) throw new Error('Der Firmenname stimmt nicht überein');
  try {
    await Vault.open($('dmPw').value, Auth.keys.find((k) => k.uid === Auth.user.id));
  } catch {
    throw new Error('Passwort ist falsch');
  }
  const final = /** @type {HTMLInputElement} */ ($('dmFinal')).checked;
  closeModal();
  log('Firma gelöscht', name);
  await Store.flush();
  // Nothing of the open document is saved any more; the write key signs the deletion.
  Auth.key = null;
  try {
    await Store.deleteMand(Store.m, final);
    try { localStorage.removeItem('qd_last_m'); } catch { /* storage blocked: nothing remembered */ }
    toast(final ? 'Firma endgültig gelöscht' : 'Firma in den Papierkorb verschoben');
  } catch (e) {
    console.error('Firma nicht gelöscht:', e);
    toast(e.message, true);
  }
  setTimeout(leave, 1200);
  return false;
}
