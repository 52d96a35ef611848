// The vault: encryption of the company document with WebCrypto only, and the recovery code.
// The formats written here are read back by every later version; change them only by adding a
// new envelope format number.
'use strict';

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
  /** @type {KeyUsage[]} */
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
      const ct = await subtle.encrypt(gcm(iv), Auth.key, utf8(JSON.stringify(S)));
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
