'use strict';
// Signed-in state and the vault: encryption of the company document with WebCrypto only.
// The formats written here are read back by every later version; change them only by adding a
// new envelope format number.

/**
 * Signed-in state, memory only. Every key here dies with the page.
 * @type {{key: CryptoKey|null, keys: object[], rec: object|null, user: object|null, vault: object|null,
 *   fails: number, mand: object[], ws: object|null, wk: CryptoKey|null, sign: CryptoKey|null,
 *   signOld: CryptoKey|null, sealBad: object[]|null, role(): string, can(r: string): boolean}}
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

const B64_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const B64_OUT = Uint8Array.from(B64_CHARS, (c) => c.charCodeAt(0));
const B64_IN = new Int16Array(256).fill(-1);
for (let i = 0; i < 64; i++) B64_IN[B64_OUT[i]] = i;

// Both directions work on byte arrays: a document of many megabytes is encoded in one pass,
// where btoa on built-up strings takes seconds.

/** Standard base64 with padding of bytes (ArrayBuffer or a typed array). */
function b64(data) {
  const u = ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : new Uint8Array(data);
  const out = new Uint8Array(Math.ceil(u.length / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < u.length; i += 3) {
    const n = (u[i] << 16) | (u[i + 1] << 8) | u[i + 2];
    out[o++] = B64_OUT[n >> 18];
    out[o++] = B64_OUT[(n >> 12) & 63];
    out[o++] = B64_OUT[(n >> 6) & 63];
    out[o++] = B64_OUT[n & 63];
  }
  if (i < u.length) {
    const n = (u[i] << 16) | ((i + 1 < u.length ? u[i + 1] : 0) << 8);
    out[o++] = B64_OUT[n >> 18];
    out[o++] = B64_OUT[(n >> 12) & 63];
    out[o++] = i + 1 < u.length ? B64_OUT[(n >> 6) & 63] : 61;
    out[o++] = 61;
  }
  return new TextDecoder().decode(out);
}

/** Bytes of a standard base64 text with padding; throws on anything else. */
function unb64(text) {
  const s = String(text);
  if (s.length % 4) throw new Error('Ungültiges Base64');
  const pad = s.endsWith('==') ? 2 : s.endsWith('=') ? 1 : 0;
  const out = new Uint8Array((s.length / 4) * 3 - pad);
  // Characters beyond the table give undefined, which the sign test below does not catch.
  const v = (i) => { const c = s.charCodeAt(i); return c < 256 ? B64_IN[c] : -1; };
  const full = pad ? s.length - 4 : s.length;
  let o = 0;
  for (let i = 0; i < full; i += 4) {
    const n = (v(i) << 18) | (v(i + 1) << 12) | (v(i + 2) << 6) | v(i + 3);
    if (n < 0) throw new Error('Ungültiges Base64');
    out[o++] = n >> 16;
    out[o++] = (n >> 8) & 255;
    out[o++] = n & 255;
  }
  if (pad) {
    // "A" stands in for the padding characters.
    const n = (v(full) << 18) | (v(full + 1) << 12) | ((pad === 2 ? 0 : v(full + 2)) << 6);
    if (n < 0) throw new Error('Ungültiges Base64');
    out[o++] = n >> 16;
    if (pad === 1) out[o++] = (n >> 8) & 255;
  }
  return out;
}

/** n bytes from the platform's cryptographic random source. */
function rnd(n) {
  return crypto.getRandomValues(new Uint8Array(n));
}

const RC_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

/** A new recovery code: 24 characters in six groups of four joined by "-". */
function recCode() {
  // 256 is a multiple of 32, so byte % 32 picks every character equally often.
  const chars = Array.from(rnd(24), (b) => RC_ALPHABET[b % 32]).join('');
  return normRc(chars);
}

/** A recovery code as typed, in the grouped form it was derived from. */
function normRc(text) {
  return String(text).toUpperCase().replace(/[^A-Z0-9]/g, '').replace(/(.{4})(?=.)/g, '$1-');
}

const Vault = (() => {
  const subtle = crypto.subtle;
  const ITER = 600000;
  const AES = { name: 'AES-GCM', length: 256 };
  const ECDH = { name: 'ECDH', namedCurve: 'P-256' };
  const ECDSA = { name: 'ECDSA', namedCurve: 'P-256' };
  const AES_USES = ['encrypt', 'decrypt', 'wrapKey', 'unwrapKey'];
  const gcm = (iv) => ({ name: 'AES-GCM', iv: typeof iv === 'string' ? unb64(iv) : iv });

  // Only the coordinates: other platforms may write ext and key_ops differently.
  const importPub = (jwk) =>
    subtle.importKey('jwk', { kty: 'EC', crv: 'P-256', x: jwk.x, y: jwk.y }, ECDH, true, []);

  // The ECDH shared x-coordinate is the AES key itself, without a further derivation step.
  const ecdhKey = async (priv, pubJwk, use) =>
    subtle.deriveKey({ name: 'ECDH', public: await importPub(pubJwk) }, priv, AES, false, [use]);

  /** Wraps an AES key for the holder of pubJwk through a new ephemeral key pair. */
  async function wrapFor(pubJwk, key) {
    const eph = await subtle.generateKey(ECDH, false, ['deriveKey']);
    const iv = rnd(12);
    const w = await subtle.wrapKey('raw', key, await ecdhKey(eph.privateKey, pubJwk, 'wrapKey'), gcm(iv));
    return { box: { iv: b64(iv), w: b64(w) }, eph: await subtle.exportKey('jwk', eph.publicKey) };
  }

  async function unwrapWith(priv, box, ephJwk) {
    const kw = await ecdhKey(priv, ephJwk, 'unwrapKey');
    return subtle.unwrapKey('raw', unb64(box.w), kw, gcm(box.iv), AES, true, AES_USES);
  }

  const vault = {
    /** The signed-in user's ECDH private key from the last open; never extractable. */
    priv: null,

    /** The password key: PBKDF2-SHA-256 of the secret, for wrapping only. */
    async kek(secret, salt, iterations) {
      const base = await subtle.importKey('raw', new TextEncoder().encode(secret), 'PBKDF2', false, ['deriveKey']);
      return subtle.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, base, AES, false, ['wrapKey', 'unwrapKey']);
    },

    /** A new random AES-256-GCM key (data key or write-wrap key). */
    newKey() {
      return subtle.generateKey(AES, true, AES_USES);
    },

    /** A new format-3 key entry for the secret holding the data key; the caller adds uid and login. */
    async entry(secret, dataKey) {
      const pair = await subtle.generateKey(ECDH, true, ['deriveKey']);
      const salt = rnd(16);
      const iv = rnd(12);
      const kek = await vault.kek(secret, salt, ITER);
      const w = await subtle.wrapKey('pkcs8', pair.privateKey, kek, gcm(iv));
      const e = {
        v: 3,
        pub: await subtle.exportKey('jwk', pair.publicKey),
        priv: { salt: b64(salt), iv: b64(iv), iter: ITER, w: b64(w) },
      };
      await vault.grant(e, dataKey);
      return e;
    },

    /** Gives a data key to an entry using only its public key. */
    async grant(entry, dataKey) {
      const { box, eph } = await wrapFor(entry.pub, dataKey);
      entry.dk = box;
      entry.eph = eph;
    },

    /** The write-wrap key for an entry, like grant. */
    async grantW(entry, wk) {
      const { box, eph } = await wrapFor(entry.pub, wk);
      entry.wk = box;
      entry.weph = eph;
    },

    /** The data key from an entry (format 2 or 3); throws on a wrong secret. */
    async open(secret, entry) {
      if (entry.v !== 3) {
        const kek = await vault.kek(secret, unb64(entry.salt), entry.iter);
        return subtle.unwrapKey('raw', unb64(entry.w), kek, gcm(entry.iv), AES, true, AES_USES);
      }
      const p = entry.priv;
      const kek = await vault.kek(secret, unb64(p.salt), p.iter);
      const priv = await subtle.unwrapKey('pkcs8', unb64(p.w), kek, gcm(p.iv), ECDH, false, ['deriveKey']);
      const key = await unwrapWith(priv, entry.dk, entry.eph);
      vault.priv = priv;
      return key;
    },

    /** The write-wrap key from an entry with the private key held from the last open, or nothing. */
    async openW(entry) {
      if (!entry || !entry.wk || !entry.weph || !vault.priv) return undefined;
      try {
        return await unwrapWith(vault.priv, entry.wk, entry.weph);
      } catch (e) {
        console.warn('Schreibschlüssel nicht lesbar:', e);
        return undefined;
      }
    },

    /** A new write key: {wk, sign, ws}. */
    async newWriter() {
      const wk = await vault.newKey();
      const pair = await subtle.generateKey(ECDSA, true, ['sign', 'verify']);
      const iv = rnd(12);
      const w = await subtle.wrapKey('pkcs8', pair.privateKey, wk, gcm(iv));
      const j = await subtle.exportKey('jwk', pair.publicKey);
      const ws = { v: 1, pub: { kty: j.kty, crv: j.crv, x: j.x, y: j.y }, iv: b64(iv), w: b64(w) };
      return { wk, sign: await vault.openSigner(ws, wk), ws };
    },

    /** The signer of a write-key record, or nothing when it cannot be opened. */
    async openSigner(ws, wk) {
      if (!ws || !wk) return undefined;
      try {
        return await subtle.unwrapKey('pkcs8', unb64(ws.w), wk, gcm(ws.iv), ECDSA, false, ['sign']);
      } catch (e) {
        console.warn('Schreibschlüssel-Datensatz nicht lesbar:', e);
        return undefined;
      }
    },

    /** The envelope text of the open document S, with a fresh nonce. */
    async seal() {
      if (!Auth.key) throw new Error('Kein Datenschlüssel geöffnet.');
      const iv = rnd(12);
      const ct = await subtle.encrypt(gcm(iv), Auth.key, new TextEncoder().encode(JSON.stringify(S)));
      const head = { quendra: 3, app: 'QUENDRA', saved: new Date().toISOString(), keys: Auth.keys, rec: Auth.rec, iv: b64(iv) };
      // ct is joined in as text: base64 needs no escaping, and a second pass over many
      // megabytes in JSON.stringify would cost as much as the encryption.
      let text = JSON.stringify(head).slice(0, -1) + ',"ct":"' + b64(ct) + '"';
      if (Auth.ws) text += ',"ws":' + JSON.stringify(Auth.ws);
      return text + '}';
    },

    /** The document inside an envelope; throws on a wrong key or damaged data. */
    async decrypt(env, key) {
      const pt = await subtle.decrypt(gcm(env.iv), key, unb64(env.ct));
      return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(pt));
    },

    /**
     * Sign-in with login and password: {key, entry, doc}. Every failure gives the one sign-in
     * message, so an unknown login and a wrong password look alike.
     */
    unlock(env, login, password) {
      const name = String(login).trim().toLowerCase();
      const entry = env && Array.isArray(env.keys) ? env.keys.find((k) => k && k.login === name) : null;
      return openDoc(env, entry, password, 'Benutzername oder Passwort falsch.');
    },

    /** Sign-in with the recovery code: {key, entry, doc}. */
    recover(env, code) {
      return openDoc(env, env && env.rec, normRc(code), 'Wiederherstellungsschlüssel ist falsch.');
    },
  };

  // Opening at sign-in. Nothing is handed out unless the whole document decrypted.
  async function openDoc(env, entry, secret, message) {
    if (!env || !(env.quendra >= 2)) throw new Error('Für diese Firma sind keine Daten vorhanden.');
    try {
      if (!entry) throw new Error('kein Schlüsseleintrag');
      const key = await vault.open(secret, entry);
      const doc = await vault.decrypt(env, key);
      return { key, entry, doc };
    } catch (e) {
      vault.priv = null;
      console.warn('Öffnen fehlgeschlagen:', e);
      throw new Error(message);
    }
  }

  return vault;
})();

// ---------------------------------------------------------------------------------------------
// Users, roles, sign-in and the write key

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

/** Forgets every key and the document. */
function dropKeys() {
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

// ---------------------------------------------------------------------------------------------
// The gate: full-window screens before sign-in

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function gate(html) {
  $('app').hidden = true;
  const g = $('gate');
  g.hidden = false;
  unsafeSetHtml(g, '<div class="gate"><section class="hero">' +
    '<div class="hero-top">' + logoMark() + wordMark('accounting') + '</div>' +
    '<div class="hero-mid"><h2>Buchhaltung. Einfach. Digital.</h2>' +
    '<p>Die Buchhaltung für Schweizer KMU – mit QR-Rechnung, MWST, Bankabgleich und Automatik, die Routinearbeit selbst erledigt.</p>' +
    '<ul><li>' + ico('lock') + 'Verschlüsselt mit AES-256 – nur Sie haben den Schlüssel</li>' +
    '<li>' + ico('zap') + 'Bankbuchungen, Mahnungen und Abo-Rechnungen automatisch</li>' +
    '<li>' + ico('receipt') + 'Swiss QR-Rechnung, MWST und Jahresabschluss</li></ul></div>' +
    '<div class="hero-foot"><span>' + ico('shield') + 'Daten bleiben auf Ihrem Gerät</span><span>' + ico('check') +
    'GeBüV-konforme Aufbewahrung</span></div></section>' +
    '<section class="gform"><div class="gbox"><div class="gsmall">' + logoMark() + wordMark('accounting') + '</div>' +
    html + '</div></section></div>');
  const first = g.querySelector('input:not([type=checkbox]):not([type=hidden]), select');
  if (first) first.focus();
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

/** Runs fn on a click of the element with this id. */
function onTap(id, fn) {
  const el = $(id);
  if (el) el.addEventListener('click', (e) => { e.preventDefault(); fn(); });
}

/** Runs fn on submit of the screen's form, one submit at a time. */
function onSubmit(fn) {
  const form = $('gate').querySelector('form');
  let busy = false;
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    if (busy) return;
    busy = true;
    const btn = form.querySelector('button[type=submit]');
    if (btn) btn.disabled = true;
    try {
      await fn();
    } finally {
      busy = false;
      if (btn && btn.isConnected) btn.disabled = false;
    }
  });
}

function screenHead(title, line) {
  return '<h1>' + esc(title) + '</h1>' + (line ? '<p class="gsub">' + esc(line) + '</p>' : '');
}

function msgLine(text) {
  return '<p id="gMsg" class="gmsg" role="alert">' + esc(text || '') + '</p>';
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

function link(id, text) {
  return '<a href="#" id="' + id + '">' + esc(text) + '</a>';
}

async function startScreen(message) {
  if (Store.tokenError) {
    gate('<p class="gmsg">Diese Sitzung ist ungültig. Bitte schliessen Sie das Fenster und starten Sie Quendra neu.</p>');
    return;
  }
  Auth.mand = await Store.mandanten();
  if (!Auth.mand.length) {
    let old = null;
    try { old = await Store.load(); } catch { /* unreadable counts as none */ }
    if (old && old.accounts) {
      S = old;
      setupScreen('legacy');
    } else {
      setupScreen('first');
    }
    return;
  }
  if (!Auth.mand.some((m) => m.id === Store.m)) Store.m = Auth.mand[0].id;
  loginScreen(message);
}

function setupScreen(mode) {
  const sample = mode !== 'legacy' && typeof seed === 'function';
  gate(screenHead(mode === 'new' ? 'Neue Firma anlegen' : 'Willkommen bei Quendra', mode === 'new'
    ? 'Jede Firma (Mandant) hat eigene Daten, eigene Benutzer und eine eigene Verschlüsselung.'
    : 'Erstellen Sie das Konto der Inhaberin oder des Inhabers. Ihre Buchhaltung wird verschlüsselt gespeichert.') +
    '<form class="gf">' +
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
  onTap('gBack', () => startScreen());
  onTap('gTrash', () => trashScreen());
  onSubmit(() => createCompany(mode));
}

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
    '<div class="row"><button class="btn" type="button" id="gCopy">Kopieren</button>' +
    '<button class="btn" type="button" id="gPrint">Drucken</button></div>' +
    '<form class="gf"><label class="chk"><input id="gKept" type="checkbox"> Ich habe den Schlüssel sicher aufbewahrt.</label>' +
    '<button class="btn pri wide" type="submit" id="gNext" disabled>Weiter</button></form>');
  onTap('gCopy', async () => {
    try {
      await navigator.clipboard.writeText(code);
      toast('Kopiert');
    } catch {
      toast('Kopieren nicht möglich – bitte abschreiben', true);
    }
  });
  onTap('gPrint', () => printRecovery(code));
  $('gKept').addEventListener('change', () => { $('gNext').disabled = !$('gKept').checked; });
  onSubmit(async () => {
    unsafeSetHtml($('print'), '');
    if (first) await enterApp();
    else {
      ungate();
      render();
    }
  });
}

/** Puts the recovery sheet into the print container and opens the print dialog at once. */
function printRecovery(code) {
  const firm = (Auth.mand || []).find((m) => m.id === Store.m)?.name || (S && S.settings.name) || '';
  unsafeSetHtml($('print'), '<div class="page letter"><h1>Wiederherstellungsschlüssel</h1><p class="sub">Quendra – vertraulich</p>' +
    '<dl><dt>Firma</dt><dd>' + esc(firm) + '</dd><dt>Erstellt am</dt><dd>' +
    esc(new Date().toLocaleDateString('de-CH')) + '</dd></dl><div class="rcode">' + esc(code) + '</div>' +
    '<p>Mit diesem Schlüssel setzen Sie ein vergessenes Passwort zurück. Bewahren Sie dieses Blatt sicher und getrennt vom ' +
    'Computer auf, zum Beispiel im Tresor. Wer den Schlüssel hat, kann auf Ihre Buchhaltung zugreifen.</p></div>');
  window.print();
}

function loginScreen(message) {
  gate(screenHead('Willkommen zurück', 'Melden Sie sich an, um fortzufahren.') +
    '<form class="gf">' + mandSel() +
    fld('gLogin', 'Benutzername', '', 'text', 'autocomplete="username" autocapitalize="none" spellcheck="false"') +
    fld('gPw', 'Passwort', '', 'password', 'autocomplete="current-password"') +
    msgLine(message) + '<button class="btn pri wide" type="submit">Anmelden</button>' +
    '<p class="glinks">' + link('gForgot', 'Passwort vergessen?') + link('gNew', '+ Weitere Firma anlegen') +
    link('gTrash', 'Gelöschte Firmen') + '</p></form>');
  onTap('gForgot', () => forgotScreen());
  onTap('gNew', () => setupScreen('new'));
  onTap('gTrash', () => trashScreen());
  onSubmit(signIn);
}

/** Wait before an attempt after more than two failures: 2, 4, 8, 16, then 30 seconds. */
function loginDelay(fails) {
  return fails > 2 ? Math.min(30, 2 ** (fails - 2)) * 1000 : 0;
}

async function signIn() {
  const login = val('gLogin').toLowerCase();
  const pw = $('gPw').value;
  gateMsg('Wird geprüft …', true);
  pickMand();
  await sleep(loginDelay(Auth.fails));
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
    Auth.key = key;
    Auth.keys = env.keys;
    Auth.rec = env.rec || null;
    Auth.user = user;
    Auth.fails = 0;
    S = doc;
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
    '<form class="gf">' + mandSel() +
    fld('gCode', 'Wiederherstellungsschlüssel', '', 'text', 'autocomplete="off" autocapitalize="characters" spellcheck="false" class="mono"') +
    fld('gLogin', 'Benutzername', '', 'text', 'autocomplete="username" autocapitalize="none" spellcheck="false"') +
    fld('gPw', 'Neues Passwort (mind. 10 Zeichen)', '', 'password', 'autocomplete="new-password"') +
    msgLine() + '<button class="btn pri wide" type="submit">Zurücksetzen</button>' +
    '<p class="glinks">' + link('gBack', '← Zurück zur Anmeldung') + '</p></form>');
  onTap('gBack', () => startScreen());
  onSubmit(resetWithCode);
}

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
    Auth.key = key;
    Auth.keys = env.keys || [];
    Auth.rec = env.rec;
    Auth.user = user;
    Auth.fails = 0;
    S = doc;
    await openWriter(env.rec, env);
    await setPassword(user, pw);
    delete user.mustChange;
    await ensureWriter();
    log('Passwort per Wiederherstellungsschlüssel zurückgesetzt', user.login);
    await Store.flush();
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
    '<form class="gf">' + fld('gPw', 'Neues Passwort (mind. 10 Zeichen)', '', 'password', 'autocomplete="new-password"') +
    fld('gPw2', 'Wiederholen', '', 'password', 'autocomplete="new-password"') +
    msgLine() + '<button class="btn pri wide" type="submit">Speichern</button></form>');
  onSubmit(async () => {
    const pw = $('gPw').value;
    const err = pwRule(pw) || (pw !== $('gPw2').value ? 'Die Passwörter stimmen nicht überein.' : '') ||
      (!Auth.sign ? 'Mit der Rolle «Nur lesen» kann kein Passwort gespeichert werden.' : '');
    if (err) return gateMsg(err);
    gateMsg('Verschlüssle …', true);
    try {
      await setPassword(Auth.user, pw);
      delete Auth.user.mustChange;
      log('Passwort geändert', Auth.user.login);
      await Store.flush();
      await enterApp();
    } catch (e) {
      console.error(e);
      gateMsg('Fehler: ' + e.message);
    }
  });
}

async function trashScreen(message) {
  const list = await Store.trash();
  const when = (t) => {
    const d = t ? new Date(t) : null;
    return d && !isNaN(d) ? d.toLocaleString('de-CH', { dateStyle: 'medium', timeStyle: 'short' }) : '–';
  };
  const rows = list.map((t, i) => '<li><div><b>' + esc(t.name) + '</b><small>gelöscht am ' + esc(when(t.deleted)) + '</small></div>' +
    '<div class="row"><button class="btn" type="button" data-tr="restore" data-i="' + i + '">Wiederherstellen</button>' +
    '<button class="btn danger" type="button" data-tr="purge" data-i="' + i + '">Endgültig löschen</button></div></li>').join('');
  gate(screenHead('Gelöschte Firmen', 'Gelöschte Firmen liegen im Papierkorb, bis Sie sie endgültig entfernen. Bewahren Sie Geschäftsbücher 10 Jahre auf (GeBüV).') +
    (rows ? '<ul class="trash">' + rows + '</ul>' : '<p class="gnote">Der Papierkorb ist leer.</p>') + msgLine(message) +
    '<p class="glinks">' + link('gBack', (Auth.mand || []).length ? '← Zurück zur Anmeldung' : '← Zurück') + '</p>');
  onTap('gBack', () => startScreen());
  for (const b of $('gate').querySelectorAll('[data-tr]')) {
    b.addEventListener('click', () => trashAct(list[Number(b.dataset.i)], b.dataset.tr));
  }
}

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

// ---------------------------------------------------------------------------------------------
// Inside the application

/** Brings an older document up to the current structure; each step only when missing. */
function upgradeDoc() {
  S.files = S.files || {};
  S.articles = S.articles || [];
  S.times = S.times || [];
  const addAcc = (no, name, t) => { if (!S.accounts.some((a) => String(a.no) === no)) S.accounts.push({ no, name, t }); };
  addAcc('9100', 'Eröffnungsbilanz', 'P');
  addAcc('2279', 'Quellensteuer', 'P');
  S.qstRuns = S.qstRuns || [];
  if (!S.settings.payOwn) {
    const row = rateAt('lohn');
    const pay = S.settings.pay || {};
    S.settings.payOwn = {};
    for (const k of ['ahv', 'alv', 'alvMax', 'uvgMax']) {
      if (pay[k] !== undefined && pay[k] !== null && pay[k] !== '' && Number(pay[k]) !== Number(row[k])) S.settings.payOwn[k] = true;
    }
  }
  S.annex = S.annex || {};
  S.settings.vatBasis = S.settings.vatBasis || 'vereinbart';
  addAcc('3809', 'MWST Saldosteuersatz-Differenz', 'E');
}

async function enterApp() {
  ungate();
  S.ui = S.ui || { year: new Date().getFullYear() };
  Store.seals().then((seals) => {
    if (!Auth.key) return;
    const bad = sealCheck(seals);
    Auth.sealBad = bad.length ? bad : null;
    if (bad.length) render();
  });
  upgradeDoc();
  armIdle();
  startPing();
  if (S.setup && S.setup.auto && Auth.can('owner') && P.einrichtung) {
    S.setup.auto = false;
    Store.save();
    location.hash = 'einrichtung';
  }
  go();
}

/** Keep-alive: the host ends itself when the pings stop. Once per page life, server mode only. */
function startPing() {
  if (!Store.server || Store.pinging) return;
  Store.pinging = true;
  setInterval(() => { Store.api('ping').catch(() => {}); }, 15000);
}

let idleTimer = 0;
let idleMs = 0;

function rearmIdle() {
  if (!Auth.key || !idleMs) return;
  clearTimeout(idleTimer);
  idleTimer = setTimeout(lockNow, idleMs);
}

/** Drops the keys and reloads after lockMin minutes without a click, key, pointer move or scroll. */
function armIdle() {
  if (!idleMs) {
    for (const ev of ['click', 'keydown', 'pointermove', 'scroll']) {
      window.addEventListener(ev, rearmIdle, { capture: true, passive: true });
    }
  }
  idleMs = (Number(S.settings.lockMin) || 15) * 60000;
  rearmIdle();
}

function lockNow() {
  dropKeys();
  location.reload();
}
