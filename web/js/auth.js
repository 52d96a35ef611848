// Signed-in state, roles, the password rule, users' key entries and the company's write key.
'use strict';

/**
 * Signed-in state, memory only. Every key here dies with the page.
 * @type {{key: CryptoKey|null, keys: Schluessel[], rec: Schluessel|null, user: Benutzer|null, vault: Umschlag|null,
 *   fails: number, mand: Mandant[], ws: Schreibschluessel|null, wk: CryptoKey|null, sign: CryptoKey|null,
 *   signOld: CryptoKey|null, sealBad: string[]|null, role(): Rolle, can(r: Rolle): boolean}}
 */
const Auth = {
  key: null,
  keys: [],
  rec: null,
  user: null,
  vault: null,
  fails: 0,
  mand: [],
  ws: null,
  wk: null,
  sign: null,
  signOld: null,
  sealBad: null,
  role() { return this.user ? this.user.role : 'owner'; },
  can(r) { return this.role() === r; },
};

const ROLES = {
  owner: 'Inhaber/in – alle Rechte',
  acc: 'Buchhaltung – ohne Benutzer und Einstellungen',
  ro: 'Treuhänder/Revision – nur lesen und exportieren',
};
const ROLE_SHORT = { owner: 'Inhaber/in', acc: 'Buchhaltung', ro: 'Nur lesen' };

const LOGIN_RE = /^[a-zA-Z0-9._@-]{2,40}$/;

/** Empty text when the password is acceptable, else the reason. */
function pwRule(pw) {
  const p = String(pw ?? '');
  if (p.length < 10) return 'Das Passwort muss mindestens 10 Zeichen lang sein.';
  const low = p.toLowerCase();
  if ([...p].every((c) => c === p[0]) || ['0123456789', '1234567890', 'passwort', 'password'].some((s) => low.startsWith(s))) {
    return 'Dieses Passwort ist zu einfach.';
  }
  return '';
}

/** Users that hold the write-wrap key: active, not read-only, with a format-3 entry. */
function isWriter(user, entry) {
  return !!user && user.active && user.role !== 'ro' && !!entry && entry.v === 3;
}

/** Replaces the user's key entry by a new one for this password. Does not save. */
async function setPassword(user, pw) {
  const e = await Vault.entry(pw, Auth.key);
  if (Auth.wk && user.role !== 'ro') await Vault.grantW(e, Auth.wk);
  Auth.keys = Auth.keys.filter((k) => k.uid !== user.id);
  Auth.keys.push({ uid: user.id, login: user.login, ...e });
}

async function openWriter(entry, env) {
  Auth.ws = (env && env.ws) || null;
  Auth.wk = (await Vault.openW(entry)) || null;
  Auth.sign = (await Vault.openSigner(Auth.ws, Auth.wk)) || null;
  Auth.signOld = null;
}

function canWrite() {
  return !Auth.ws || !!Auth.sign;
}

/** Makes sure a write key exists and every writer and the recovery entry hold it. */
async function ensureWriter(force) {
  const role = Auth.role();
  if (Auth.ws && !Auth.wk) {
    if (role !== 'ro') toast('Ihr Benutzer hat noch keinen Schreibschlüssel. Bitte die Inhaberin/den Inhaber, sich einmal anzumelden.', true);
    return;
  }
  if (!Auth.ws && role === 'ro') return;
  const userOf = (k) => (S.users || []).find((u) => u.id === k.uid);
  const demoted = Auth.keys.some((k) => k.wk && !isWriter(userOf(k), k));
  let changed = false;
  if (!Auth.ws || force || demoted) {
    const renewed = !!Auth.ws && (force || demoted);
    const w = await Vault.newWriter();
    Auth.signOld = Auth.sign;
    Auth.ws = w.ws;
    Auth.wk = w.wk;
    Auth.sign = w.sign;
    for (const k of [...Auth.keys, Auth.rec]) {
      if (!k) continue;
      delete k.wk;
      delete k.weph;
    }
    if (renewed) log('Schreibschlüssel erneuert', 'Schreibrechte geändert');
    else log('Schreibschlüssel erstellt', 'Schutz der Schreibrechte aktiviert');
    changed = true;
  }
  for (const k of Auth.keys) {
    if (!k.wk && isWriter(userOf(k), k)) {
      await Vault.grantW(k, Auth.wk);
      changed = true;
    }
  }
  if (Auth.rec && Auth.rec.v === 3 && !Auth.rec.wk) {
    await Vault.grantW(Auth.rec, Auth.wk);
    changed = true;
  }
  if (changed) await Store.flush();
}

/** The envelope of the selected company, kept in Auth.vault. */
async function readVault() {
  const env = await Store.load();
  if (!env || !(Number(env.quendra) >= 2)) throw new Error('Für diese Firma sind keine Daten vorhanden.');
  Auth.vault = env;
  return env;
}

function remember(id) {
  try { localStorage.setItem('qd_last_m', id); } catch { /* storage blocked: the choice is not remembered */ }
}

/**
 * What the store may use of the signed-in session; it reads the keys as they are at each save.
 * @type {Sitzung}
 */
const storeSession = {
  // A session of a company with a write key but without its signer keeps changes in memory.
  canSave: () => !!Auth.key && !!S && (!Auth.ws || !!Auth.sign),
  seal: () => Vault.seal(),
  head: auditHead,
  // While a write key is replaced, the old one signs until the host has pinned the new one.
  signer: () => Auth.signOld || Auth.sign,
  written: () => { Auth.signOld = null; },
};

/**
 * Takes a user's opened document and keys as the signed-in state, and hands the store the
 * session to save with.
 * @param {CryptoKey} key the data key
 * @param {Umschlag} env the envelope the document came from
 * @param {Benutzer} user
 * @param {Firma} doc
 */
function beginSession(key, env, user, doc) {
  Auth.key = key;
  Auth.keys = env.keys || [];
  Auth.rec = env.rec || null;
  Auth.user = user;
  Auth.fails = 0;
  S = doc;
  Store.attach(storeSession);
}

/** Forgets every key and the document; nothing can be saved any more. */
function dropKeys() {
  Store.attach(null);
  Auth.key = null;
  Auth.keys = [];
  Auth.rec = null;
  Auth.user = null;
  Auth.vault = null;
  Auth.ws = null;
  Auth.wk = null;
  Auth.sign = null;
  Auth.signOld = null;
  S = null;
}
