// The gate: full-window screens before sign-in (first start, setup, recovery code, sign-in,
// forgotten password, forced password change, trash of deleted companies).
'use strict';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Shows a screen. Focus goes to `field` when given, else to the first text field or select, else
 * to the heading.
 * @param {string} html
 * @param {string} [field] selector
 */
function gate(html, field) {
  $('app').hidden = true;
  const g = $('gate');
  g.hidden = false;
  unsafeSetHtml(g, '<div class="gate"><aside class="hero" aria-label="Über Quendra">' +
    '<div class="hero-top">' + logoMark() + wordMark('accounting') + '</div>' +
    '<div class="hero-mid"><h2>Buchhaltung. Einfach. Digital.</h2>' +
    '<p>Die Buchhaltung für Schweizer KMU – mit QR-Rechnung, MWST, Bankabgleich und Automatik, die Routinearbeit selbst erledigt.</p>' +
    '<ul><li>' + ico('lock') + 'Verschlüsselt mit AES-256 – nur Sie haben den Schlüssel</li>' +
    '<li>' + ico('zap') + 'Bankbuchungen, Mahnungen und Abo-Rechnungen automatisch</li>' +
    '<li>' + ico('receipt') + 'Swiss QR-Rechnung, MWST und Jahresabschluss</li></ul></div>' +
    '<div class="hero-foot"><span>' + ico('shield') + 'Daten bleiben auf Ihrem Gerät</span><span>' + ico('check') +
    'GeBüV-konforme Aufbewahrung</span></div></aside>' +
    '<main class="gform"><div class="gbox"><div class="gsmall">' + logoMark() + wordMark('accounting') + '</div>' +
    html + '</div></main></div>');
  focusScreen(g, field || 'input:not([type=checkbox]):not([type=hidden]), select');
}

function ungate() {
  const g = $('gate');
  unsafeSetHtml(g, '');
  g.hidden = true;
  $('app').hidden = false;
}

/** Shows a text in the screen's message line; `ok` marks progress rather than an error. */
function gateMsg(text, ok) {
  const m = $('gMsg');
  if (!m) return;
  m.textContent = text;
  m.className = 'gmsg' + (ok ? ' ok' : '');
}

function screenHead(title, line) {
  return '<h1>' + esc(title) + '</h1>' + (line ? '<p class="gsub">' + esc(line) + '</p>' : '');
}

/**
 * The screen's message line; `ok` marks a notice rather than an error.
 * @param {string} [text]
 * @param {boolean} [ok]
 */
function msgLine(text, ok) {
  return '<p id="gMsg" class="gmsg' + (ok ? ' ok' : '') + '" role="alert">' + esc(text || '') + '</p>';
}

/** Company choice: a select with several companies, a line with one. */
function mandSel() {
  const list = Auth.mand || [];
  if (list.length > 1) return sel('gMand', 'Firma', list.map((m) => opt(m.id, m.name, m.id === Store.m)).join(''));
  const one = list.find((m) => m.id === Store.m) || list[0];
  return one ? '<p class="gfirm">' + ico('bank') + '<span>' + esc(one.name) + '</span></p>' : '';
}

/** Takes the company chosen on the screen. */
function pickMand() {
  const s = $('gMand');
  if (s && s.value) Store.m = s.value;
}

/** A link of the screens; its id names the action it runs. */
function link(id, text) {
  return '<a href="#" id="' + id + '" data-act="' + id + '">' + esc(text) + '</a>';
}

// The screens' actions. They run before anyone is signed in (or, for the forced password change
// and the recovery code, for a writer), where every rule but 'read' is the same; 'write' keeps
// them from a read-only session.
defAct('gStart', 'write', () => startScreen());
defAct('gNew', 'write', () => setupScreen('new'));
defAct('gTrash', 'write', () => trashScreen());
defAct('gForgot', 'write', () => forgotScreen());
defAct('gBack', 'write', () => startScreen());

async function startScreen(message) {
  if (Store.tokenError) {
    gate('<p class="gmsg">Diese Sitzung ist ungültig. Bitte schliessen Sie das Fenster und starten Sie Quendra neu.</p>');
    return;
  }
  try {
    Auth.mand = await Store.mandanten();
  } catch (e) {
    // Never the first-start screen: a new company would be set up beside the unread ones.
    console.error(e);
    gate(screenHead('Willkommen bei Quendra') + msgLine(e.message) +
      '<button class="btn pri wide" type="button" data-act="gStart">Erneut versuchen</button>');
    return;
  }
  if (!Auth.mand.length) {
    /** @type {object|null} */
    let old = null;
    try { old = await Store.load(); } catch { /* unreadable counts as none */ }
    // An old version stored the document itself, unencrypted.
    if (old && 'accounts' in old) {
      S = /** @type {Firma} */ (old);
      setupScreen('legacy');
    } else {
      setupScreen('first');
    }
    return;
  }
  if (!Auth.mand.some((m) => m.id === Store.m)) Store.m = Auth.mand[0].id;
  const lock = takeLock();
  if (lock && !message) loginScreen(lockText(lock.min), lock.login);
  else loginScreen(message);
}

function setupScreen(mode) {
  const sample = mode !== 'legacy' && typeof seed === 'function';
  gate(screenHead(mode === 'new' ? 'Neue Firma anlegen' : 'Willkommen bei Quendra', mode === 'new'
    ? 'Jede Firma (Mandant) hat eigene Daten, eigene Benutzer und eine eigene Verschlüsselung.'
    : 'Erstellen Sie das Konto der Inhaberin oder des Inhabers. Ihre Buchhaltung wird verschlüsselt gespeichert.') +
    '<form class="gf" data-act="gCreate" data-mode="' + esc(mode) + '">' +
    (mode === 'legacy'
      ? '<p class="gnote">Bestehende Daten wurden gefunden. Sie werden übernommen und ab jetzt verschlüsselt gespeichert.</p>'
      : fld('gFirma', 'Firmenname', '', 'text', 'required autocomplete="organization"')) +
    fld('gName', 'Ihr Name', '', 'text', 'autocomplete="name"') +
    fld('gLogin', 'Benutzername', '', 'text', 'required autocomplete="username" autocapitalize="none" spellcheck="false"') +
    fld('gPw', 'Passwort (mind. 10 Zeichen)', '', 'password', 'autocomplete="new-password"') +
    fld('gPw2', 'Passwort wiederholen', '', 'password', 'autocomplete="new-password"') +
    (sample ? '<label class="chk"><input id="gSample" type="checkbox"' + (mode === 'first' ? ' checked' : '') +
      '> Mit Beispieldaten starten (zum Ausprobieren)</label>' : '') +
    msgLine() + '<button class="btn pri wide" type="submit">Konto erstellen</button>' +
    '<p class="glinks">' + (mode === 'new' ? link('gBack', '← Zurück zur Anmeldung') : '') +
    (mode === 'first' ? link('gTrash', 'Gelöschte Firma wiederherstellen') : '') + '</p></form>');
}

defAct('gCreate', 'write', (d) => createCompany(d.mode));

/** @param {string} mode "first", "legacy" or "new" */
async function createCompany(mode) {
  const pw = $('gPw').value;
  const login = val('gLogin');
  const firm = mode === 'legacy' ? '' : val('gFirma');
  const err = pwRule(pw) ||
    (pw !== $('gPw2').value ? 'Die Passwörter stimmen nicht überein.' : '') ||
    (!LOGIN_RE.test(login) ? 'Benutzername: 2–40 Zeichen (Buchstaben, Zahlen, . _ - @).' : '');
  if (err) return gateMsg(err);
  gateMsg('Verschlüssle …', true);
  const legacy = mode === 'legacy' ? S : null;
  const withSample = !!($('gSample') && $('gSample').checked);
  try {
    const name = legacy ? (legacy.settings && legacy.settings.name) || 'Meine Firma' : firm;
    const id = await Store.createMand(name);
    Store.m = id;
    remember(id);
    Auth.mand = await Store.mandanten();
    Auth.key = await Vault.newKey();
    Auth.keys = [];
    if (!legacy) {
      if (withSample) {
        seed();
      } else {
        S = blank();
        S.settings.name = name;
        S.setup = { step: 0, done: {}, auto: true };
      }
    }
    /** @type {Benutzer} */
    const owner = {
      id: uid(), name: val('gName') || login.toLowerCase(), login: login.toLowerCase(), role: 'owner',
      active: true, created: new Date().toISOString(),
    };
    S.users = [owner];
    S.settings.user = owner.name;
    Auth.user = owner;
    await setPassword(owner, pw);
    const code = recCode();
    Auth.rec = await Vault.entry(code, Auth.key);
    log('Ersteinrichtung', 'Konto ' + owner.login + ' erstellt, Daten verschlüsselt');
    Auth.ws = Auth.wk = Auth.sign = Auth.signOld = null;
    Store.attach(storeSession);
    await ensureWriter();
    // Written directly so that a refusal reaches this screen: the code must not be shown for
    // a company whose data was never stored.
    await Store.write(await Vault.seal());
    recoveryScreen(code, true);
  } catch (e) {
    console.error(e);
    dropKeys();
    if (legacy) S = legacy;
    gateMsg('Fehler: ' + e.message);
  }
}

function recoveryScreen(code, first) {
  gate(screenHead('Ihr Wiederherstellungsschlüssel') +
    '<p>Damit können Sie ein vergessenes Passwort zurücksetzen. Ohne Passwort und ohne diesen Schlüssel sind Ihre Daten ' +
    '<b>nicht wiederherstellbar</b> – auch nicht durch den Support.</p>' +
    '<div class="rcode" id="gCode">' + esc(code) + '</div>' +
    '<p class="gnote">Drucken Sie ihn aus oder speichern Sie ihn in einem Passwortmanager. Er wird nur jetzt angezeigt.</p>' +
    '<div class="row"><button class="btn" type="button" id="gCopy" data-act="gCopy">Kopieren</button>' +
    '<button class="btn" type="button" id="gPrint" data-act="gPrint">Drucken</button></div>' +
    '<form class="gf" data-act="gNext"' + (first ? ' data-first="1"' : '') + '>' +
    '<label class="chk"><input id="gKept" type="checkbox" data-change="gKept"> Ich habe den Schlüssel sicher aufbewahrt.</label>' +
    '<button class="btn pri wide" type="submit" id="gNext" disabled>Weiter</button></form>');
}

/** The code as the recovery screen shows it; it is kept nowhere else. */
const shownCode = () => $('gCode').textContent;

defAct('gCopy', 'write', async () => {
  try {
    await navigator.clipboard.writeText(shownCode());
    toast('Kopiert');
  } catch {
    toast('Kopieren nicht möglich – bitte abschreiben', true);
  }
});
defAct('gPrint', 'write', () => printRecovery(shownCode()));
defAct('gKept', 'write', () => { $('gNext').disabled = !$('gKept').checked; });
defAct('gNext', 'write', async (d) => {
  unsafeSetHtml($('print'), '');
  if (d.first) await enterApp();
  else {
    ungate();
    render();
  }
});

/**
 * Puts the recovery sheet into the print container and opens the print dialog at once: no
 * preview, and no PDF through the host, so the key never leaves this browser.
 */
function printRecovery(code) {
  const firm = (Auth.mand || []).find((m) => m.id === Store.m)?.name || S.settings.name;
  unsafeSetHtml($('print'), letterPage({
    title: 'Wiederherstellungsschlüssel', sub: 'Quendra – vertraulich',
    meta: [['Firma', firm], ['Erstellt am', new Date().toLocaleDateString('de-CH')]],
    body: '<div class="rcode">' + esc(code) + '</div>' +
      '<p>Mit diesem Schlüssel setzen Sie ein vergessenes Passwort zurück. Bewahren Sie dieses Blatt sicher und getrennt vom ' +
      'Computer auf, zum Beispiel im Tresor. Wer den Schlüssel hat, kann auf Ihre Buchhaltung zugreifen.</p>',
  }));
  doPrint();
}

/**
 * @param {string} [message] for the message line
 * @param {string} [login] filled in (after the idle lock); the password field takes the focus
 */
function loginScreen(message, login) {
  gate(screenHead('Willkommen zurück', 'Melden Sie sich an, um fortzufahren.') +
    '<form class="gf" data-act="gSignIn">' + mandSel() +
    fld('gLogin', 'Benutzername', login || '', 'text', 'required autocomplete="username" autocapitalize="none" spellcheck="false"') +
    fld('gPw', 'Passwort', '', 'password', 'required autocomplete="current-password"') +
    msgLine(message, !!login) + '<button class="btn pri wide" type="submit">Anmelden</button>' +
    '<p class="glinks">' + link('gForgot', 'Passwort vergessen?') + link('gNew', '+ Weitere Firma anlegen') +
    link('gTrash', 'Gelöschte Firmen') + '</p></form>', login ? '#gPw' : '');
}

defAct('gSignIn', 'write', () => signIn());

/** Wait before an attempt after more than two failures: 2, 4, 8, 16, then 30 seconds. */
function loginDelay(fails) {
  return fails > 2 ? Math.min(30, 2 ** (fails - 2)) * 1000 : 0;
}

/** The wait's line: how many seconds remain. */
function waitText(secs) {
  return 'Zu viele Fehlversuche – nächster Versuch in ' + secs + (secs === 1 ? ' Sekunde …' : ' Sekunden …');
}

/** Waits ms (whole seconds), counting down on the message line. */
async function countDown(ms) {
  for (let s = ms / 1000; s > 0; s--) {
    gateMsg(waitText(s), true);
    await sleep(1000);
  }
}

async function signIn() {
  const login = val('gLogin').toLowerCase();
  const pw = $('gPw').value;
  pickMand();
  await countDown(loginDelay(Auth.fails));
  gateMsg('Wird geprüft …', true);
  let env;
  let opened;
  try {
    env = await readVault();
    opened = await Vault.unlock(env, login, pw);
  } catch (e) {
    Auth.fails++;
    return gateMsg(e.message);
  }
  const { key, entry, doc } = opened;
  const user = (doc.users || []).find((u) => u.id === entry.uid);
  if (!user || !user.active) return gateMsg('Dieses Konto ist deaktiviert.');
  try {
    beginSession(key, env, user, doc);
    await openWriter(entry, env);
    if (entry.v !== 3) {
      await setPassword(user, pw);
      await openWriter(Auth.keys.find((k) => k.uid === user.id), env);
    }
    remember(Store.m);
    if (canWrite()) {
      user.last = new Date().toISOString();
      log('Anmeldung', user.login);
      await ensureWriter();
      await Store.flush();
    }
    if (user.mustChange && canWrite()) changePwScreen(true);
    else await enterApp();
  } catch (e) {
    console.error(e);
    dropKeys();
    Auth.fails++;
    gateMsg('Benutzername oder Passwort falsch.');
  }
}

function forgotScreen() {
  gate(screenHead('Passwort zurücksetzen', 'Geben Sie den Wiederherstellungsschlüssel ein, den Sie bei der Einrichtung erhalten haben.') +
    '<form class="gf" data-act="gRecover">' + mandSel() +
    fld('gCode', 'Wiederherstellungsschlüssel', '', 'text', 'required autocomplete="off" autocapitalize="characters" spellcheck="false" class="mono"') +
    fld('gLogin', 'Benutzername', '', 'text', 'required autocomplete="username" autocapitalize="none" spellcheck="false"') +
    fld('gPw', 'Neues Passwort (mind. 10 Zeichen)', '', 'password', 'autocomplete="new-password"') +
    msgLine() + '<button class="btn pri wide" type="submit">Zurücksetzen</button>' +
    '<p class="glinks">' + link('gBack', '← Zurück zur Anmeldung') + '</p></form>');
}

defAct('gRecover', 'write', () => resetWithCode());

async function resetWithCode() {
  const pw = $('gPw').value;
  const login = val('gLogin').toLowerCase();
  const err = pwRule(pw);
  if (err) return gateMsg(err);
  gateMsg('Wird geprüft …', true);
  pickMand();
  let env;
  try {
    env = await readVault();
  } catch (e) {
    return gateMsg(e.message);
  }
  let opened;
  try {
    opened = await Vault.recover(env, val('gCode'));
  } catch (e) {
    return gateMsg(e.message);
  }
  const { key, doc } = opened;
  const user = (doc.users || []).find((u) => u.login === login && u.active);
  if (!user) return gateMsg('Benutzer nicht gefunden oder deaktiviert.');
  try {
    beginSession(key, env, user, doc);
    await openWriter(env.rec, env);
    await setPassword(user, pw);
    delete user.mustChange;
    await ensureWriter();
    log('Passwort per Wiederherstellungsschlüssel zurückgesetzt', user.login);
    await mustSave();
    remember(Store.m);
    await enterApp();
  } catch (e) {
    console.error(e);
    dropKeys();
    gateMsg('Wiederherstellungsschlüssel ist falsch.');
  }
}

function changePwScreen(forced) {
  gate(screenHead('Neues Passwort festlegen') +
    (forced ? '<p class="gnote">Ihr Passwort wurde zurückgesetzt. Bitte wählen Sie ein eigenes Passwort.</p>' : '') +
    '<form class="gf" data-act="gNewPw">' + fld('gPw', 'Neues Passwort (mind. 10 Zeichen)', '', 'password', 'autocomplete="new-password"') +
    fld('gPw2', 'Wiederholen', '', 'password', 'autocomplete="new-password"') +
    msgLine() + '<button class="btn pri wide" type="submit">Speichern</button></form>');
}

defAct('gNewPw', 'write', async () => {
  const pw = $('gPw').value;
  const err = pwRule(pw) || (pw !== $('gPw2').value ? 'Die Passwörter stimmen nicht überein.' : '') ||
    (!Auth.sign ? 'Mit der Rolle «Nur lesen» kann kein Passwort gespeichert werden.' : '');
  if (err) return gateMsg(err);
  gateMsg('Verschlüssle …', true);
  try {
    await setPassword(Auth.user, pw);
    delete Auth.user.mustChange;
    log('Passwort geändert', Auth.user.login);
    await mustSave();
    await enterApp();
  } catch (e) {
    console.error(e);
    gateMsg('Fehler: ' + e.message);
  }
});

/** Waits for the save; throws when it failed, so the screen stays and says so. */
async function mustSave() {
  if (!(await Store.flush())) throw new Error('Speichern fehlgeschlagen');
}

/** The trash entries the trash screen shows, in the order of its buttons. */
let trashItems = [];

async function trashScreen(message) {
  const list = await Store.trash();
  trashItems = list;
  const when = (t) => {
    const d = t ? new Date(t) : null;
    return d && !isNaN(d.getTime()) ? d.toLocaleString('de-CH', { dateStyle: 'medium', timeStyle: 'short' }) : '–';
  };
  const rows = list.map((t, i) => '<li><div><b>' + esc(t.name) + '</b><small>gelöscht am ' + esc(when(t.deleted)) + '</small></div>' +
    '<div class="row"><button class="btn" type="button" data-act="gTrashAct" data-tr="restore" data-i="' + i + '">Wiederherstellen</button>' +
    '<button class="btn danger" type="button" data-act="gTrashAct" data-tr="purge" data-i="' + i + '">Endgültig löschen</button></div></li>').join('');
  gate(screenHead('Gelöschte Firmen', 'Gelöschte Firmen liegen im Papierkorb, bis Sie sie endgültig entfernen. Bewahren Sie Geschäftsbücher 10 Jahre auf (GeBüV).') +
    (rows ? '<ul class="trash">' + rows + '</ul>' : '<p class="gnote">Der Papierkorb ist leer.</p>') + msgLine(message) +
    '<p class="glinks">' + link('gBack', (Auth.mand || []).length ? '← Zurück zur Anmeldung' : '← Zurück') + '</p>');
}

defAct('gTrashAct', 'write', (d) => trashAct(trashItems[Number(d.i)], d.tr));

async function trashAct(item, action) {
  try {
    if (action === 'purge') {
      const typed = prompt('«' + item.name + '» endgültig löschen? Das kann nicht rückgängig gemacht werden.\n\nZur Bestätigung LÖSCHEN eingeben:');
      if (typed !== 'LÖSCHEN') return;
      await Store.trashAct(item.folder, 'purge');
      return trashScreen('Endgültig gelöscht.');
    }
    const id = await Store.trashAct(item.folder, 'restore');
    Store.m = id;
    remember(id);
    Auth.mand = await Store.mandanten();
    loginScreen('Firma wiederhergestellt – bitte anmelden.');
  } catch (e) {
    gateMsg(e.message);
  }
}
