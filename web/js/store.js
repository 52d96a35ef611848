// Store: the one way to persistent data, over one of two backends chosen once by probe(): the
// host's API (store-host.js) or the browser's storage (store-browser.js). It knows nothing of
// bookkeeping or keys: the signed-in session hands it what it needs to seal and sign.
'use strict';

/**
 * A backend of the store: the host's API or the browser's storage. `m` is a company id.
 * @typedef {object} Ablage
 * @property {() => Promise<Mandant[]>} mandanten
 * @property {(name: string) => Promise<string>} createMand
 * @property {(m: string, name: string) => Promise<void>} rename
 * @property {(id: string, final?: boolean) => Promise<void>} deleteMand
 * @property {() => Promise<{folder: string, name: string, deleted: string}[]>} trash
 * @property {(folder: string, action: string) => Promise<string|undefined>} trashAct
 * @property {(m: string) => Promise<Umschlag|null>} load
 * @property {(m: string, text: string, head: string) => Promise<void>} write
 * @property {(m: string, id: string, bytes: Uint8Array) => Promise<void>} putFile
 * @property {(m: string, id: string) => Promise<Uint8Array>} getFile
 * @property {(m: string, id: string) => Promise<void>} delFile
 * @property {(m: string) => Promise<{t: string, n: number, h: string}[]>} seals
 */

/**
 * What the signed-in session gives the store at sign-in.
 * @typedef {object} Sitzung
 * @property {() => boolean} canSave   false while this session may not write (read-only role)
 * @property {() => Promise<string>} seal  the envelope text of the open document
 * @property {() => string} head       the audit-chain head the host seals with each write
 * @property {() => (CryptoKey|null)} signer  the key that signs the next request, if any
 * @property {() => void} written      a write went through (a replaced key's signer may go)
 */

const Store = (() => {
  /** @type {Sitzung|null} */
  let session = null;
  /** Browser storage until probe() finds the host. @type {Ablage} */
  let backend = BrowserStore;

  const store = {
    server: false,
    dir: '',
    version: '',
    backupDir: '',
    m: 'standard',
    token: '',
    tokenError: false,
    busy: false,
    dirty: false,
    /** @type {Promise<boolean>|null} */
    pending: null,
    pinging: false,
    /** The last write failed: the stored document is older than the open one. */
    unsaved: false,

    /** Takes the session token out of the address and remembers it for this tab. */
    init() {
      let t = null;
      try {
        t = new URLSearchParams(location.search).get('t');
      } catch (e) { /* no address to read */ }
      if (t) {
        try { sessionStorage.setItem('qd_t', t); } catch (e) { /* blocked storage: token lives in memory */ }
        try { history.replaceState(null, '', location.pathname + location.hash); } catch (e) { /* ignore */ }
      }
      try { store.token = t || sessionStorage.getItem('qd_t') || ''; } catch (e) { store.token = t || ''; }
      try { store.m = localStorage.getItem('qd_last_m') || 'standard'; } catch (e) { store.m = 'standard'; }
    },

    /** Decides the mode once: the host's backend when it answers "info", else the browser's. */
    async probe() {
      if (location.protocol === 'file:') return;
      try {
        const res = await store.api('info');
        if (res.status === 401) {
          store.tokenError = true;
          return;
        }
        if (!res.ok) return;
        const j = await res.json();
        backend = hostStore(store.api, store.signed);
        store.server = true;
        store.dir = j.dir || '';
        store.version = j.version || '';
        store.backupDir = j.backupDir || '';
      } catch (e) { /* no host: browser mode */ }
    },

    /**
     * Hands the store the signed-in session (null at sign-out): from then on it seals and signs
     * with it.
     * @param {Sitzung|null} s
     */
    attach(s) {
      session = s;
    },

    /** A call of the host's API with the session token. */
    api(path, o = {}) {
      return fetch('api/' + path, {
        method: o.method || 'GET',
        headers: { ...o.headers, 'X-QD-Token': store.token },
        body: o.body,
        cache: 'no-store',
      });
    },

    /** Like api, signed with the session's write key when it holds one. */
    async signed(path, o = {}) {
      const key = session && session.signer();
      if (!key) return store.api(path, o);
      const method = o.method || 'GET';
      const ts = String(Date.now());
      const body = o.body == null ? new Uint8Array(0) : typeof o.body === 'string' ? utf8(o.body) : o.body;
      const bh = await shaBytes(body);
      const msg = utf8(method + '\n/api/' + path + '\n' + ts + '\n' + bh);
      const sig = await crypto.subtle.sign({ name: 'ECDSA', hash: 'SHA-256' }, key, msg);
      // The bytes hashed are the bytes sent: a large envelope is encoded once, not again by fetch.
      return store.api(path, { ...o, method, body: o.body == null ? undefined : body, headers: { ...o.headers, 'X-QD-Ts': ts, 'X-QD-Sig': b64(sig) } });
    },

    /**
     * The company list [{id, name}]. Throws when it cannot be read: an empty list would send the
     * user to the first start.
     * @returns {Promise<Mandant[]>}
     */
    mandanten: () => backend.mandanten(),
    /** Creates a company and returns its id; its document comes with the first save. */
    createMand: (name) => backend.createMand(name),
    /** Renames the open company. */
    rename: (name) => backend.rename(store.m, name),
    /** Deletes a company into the trash, or for good when final. */
    deleteMand: (id, final) => backend.deleteMand(id, final),
    /** The deleted companies [{folder, name, deleted}], newest first. */
    trash: () => backend.trash(),
    /** Restores ("restore", returns the company id) or purges ("purge") a trash entry. */
    trashAct: (folder, action) => backend.trashAct(folder, action),
    /**
     * The envelope of the open company, or null when it has none.
     * @returns {Promise<Umschlag|null>}
     */
    load: () => backend.load(store.m),
    /** Stores an encrypted receipt file. */
    putFile: (id, bytes) => backend.putFile(store.m, id, bytes),
    /** The stored bytes of a receipt file. */
    getFile: (id) => backend.getFile(store.m, id),
    /** Deletes a receipt file. */
    delFile: (id) => backend.delFile(store.m, id),
    /** The host's seals of the open company's audit chain; empty in browser mode. */
    seals: () => backend.seals(store.m),

    /**
     * Stores an envelope text for the open company; throws the backend's refusal. `head` is the
     * audit-chain head of the document in it, when that is not the open one (a loaded backup).
     * @param {string} text
     * @param {string} [head]
     */
    async write(text, head) {
      await backend.write(store.m, text, head ?? (session ? session.head() : ''));
      if (session) session.written();
    },

    /**
     * Saves the open document now. One write runs at a time; changes made meanwhile go out in
     * one more write. Resolves to false when the write failed (the user has been told), true
     * when the document is stored or this session stores nothing.
     * @returns {Promise<boolean>}
     */
    flush() {
      if (!session || !session.canSave()) return Promise.resolve(true);
      if (store.busy) {
        store.dirty = true;
        return store.pending;
      }
      store.busy = true;
      store.pending = (async () => {
        try {
          do {
            store.dirty = false;
            await store.write(await session.seal());
          } while (store.dirty);
          store.unsaved = false;
          return true;
        } catch (e) {
          console.error('Speichern fehlgeschlagen:', e);
          store.unsaved = true;
          const msg = !store.server
            ? 'Speichern im Browser nicht möglich – bitte Backup herunterladen.'
            : /Schreibberechtigung/.test(e.message) ? e.message : 'Speichern fehlgeschlagen – läuft Quendra noch?';
          toast(msg, true);
          return false;
        } finally {
          store.busy = false;
        }
      })();
      return store.pending;
    },

    /** Saves in the background; every page calls this after a change. Resolves as flush does. */
    save() {
      return store.flush();
    },
  };

  return store;
})();
