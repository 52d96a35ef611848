// Browser storage as the store's backend when no host serves the page: the company list, the
// trash and the envelopes in localStorage, receipt files in IndexedDB. Only envelopes and
// encrypted bytes are kept.
'use strict';

const BrowserStore = (() => {
  const DOC_KEY = 'quendra_v1';

  const docKey = (id) => (id === 'standard' ? DOC_KEY : DOC_KEY + '_' + id);

  /** A stored list; unreadable text counts as empty, blocked storage throws. */
  function readList(key) {
    const text = localStorage.getItem(key);
    try {
      const v = JSON.parse(text || '[]');
      return Array.isArray(v) ? v : [];
    } catch (e) {
      return [];
    }
  }
  const writeList = (key, list) => localStorage.setItem(key, JSON.stringify(list));

  // A company id that names no listed company and no stored document.
  function newId(list) {
    for (;;) {
      const id = 'm' + uid().toLowerCase().replace(/[^a-z0-9]/g, '');
      if (!list.some((c) => c.id === id) && localStorage.getItem(docKey(id)) === null) return id;
    }
  }

  const bytesOf = (v) => (ArrayBuffer.isView(v) ? new Uint8Array(v.buffer, v.byteOffset, v.byteLength) : new Uint8Array(v));

  // One IndexedDB operation on the receipt store; resolves when its transaction is complete.
  function idb(mode, op) {
    return new Promise((resolve, reject) => {
      const open = indexedDB.open('quendra_belege', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('f');
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const db = open.result;
        let req;
        try {
          const tx = db.transaction('f', mode);
          req = op(tx.objectStore('f'));
          tx.oncomplete = () => { db.close(); resolve(req.result); };
          tx.onerror = tx.onabort = () => { db.close(); reject(tx.error || req.error); };
        } catch (e) {
          db.close();
          reject(e);
        }
      };
    });
  }

  // Browser mode keys receipts by company id: they follow their company into the trash (keyed by
  // the trash folder) and back under whatever id the restore gives, and go when it is purged.
  function moveFiles(from, to) {
    if (typeof indexedDB === 'undefined') return Promise.resolve();
    return idb('readwrite', (f) => {
      const req = f.openCursor(IDBKeyRange.bound(from + '/', from + '/\uffff'));
      req.onsuccess = () => {
        const c = req.result;
        if (!c) return;
        if (to) f.put(c.value, to + c.key.slice(from.length));
        c.delete();
        c.continue();
      };
      return req;
    }).catch((e) => console.warn('Belege von ' + from + ' nicht verschoben:', e));
  }

  return {
    /** @returns {Promise<Mandant[]>} */
    async mandanten() {
      let list;
      try {
        list = readList('qd_mandanten');
        if (!list.length && localStorage.getItem(DOC_KEY) !== null) {
          list = [{ id: 'standard', name: 'Meine Firma' }];
          writeList('qd_mandanten', list);
        }
        return list.filter((c) => c && localStorage.getItem(docKey(c.id)) !== null);
      } catch (e) {
        console.error('Firmenliste nicht lesbar:', e);
        throw new Error('Die Firmenliste konnte im Browser nicht gelesen werden.');
      }
    },

    async createMand(name) {
      const list = readList('qd_mandanten');
      // "standard" only while it would overwrite nothing.
      const id = !list.length && localStorage.getItem(DOC_KEY) === null ? 'standard' : newId(list);
      list.push({ id, name });
      writeList('qd_mandanten', list);
      return id;
    },

    async rename(m, name) {
      const list = readList('qd_mandanten');
      for (const c of list) if (c.id === m) c.name = name;
      writeList('qd_mandanten', list);
    },

    async deleteMand(id, final) {
      const list = readList('qd_mandanten');
      let folder = null;
      if (!final) {
        const now = new Date();
        const c = list.find((x) => x.id === id);
        const trash = readList('qd_trash');
        folder = id + '_' + now.toISOString().replace(/\D/g, '').slice(0, 14);
        trash.unshift({ folder, id, name: c ? c.name : id, deleted: now.toISOString(), data: localStorage.getItem(docKey(id)) });
        // The trash is written first: when storage is full nothing has been removed yet.
        writeList('qd_trash', trash);
      }
      localStorage.removeItem(docKey(id));
      writeList('qd_mandanten', list.filter((x) => x.id !== id));
      await moveFiles(id, folder);
    },

    async trash() {
      return readList('qd_trash').map(({ folder, name, deleted }) => ({ folder, name, deleted }));
    },

    async trashAct(folder, action) {
      if (action !== 'restore' && action !== 'purge') throw new Error('Unbekannte Aktion.');
      const trash = readList('qd_trash');
      const i = trash.findIndex((x) => x.folder === folder);
      if (i < 0) throw new Error('Eintrag nicht gefunden');
      const [e] = trash.splice(i, 1);
      if (action === 'purge') {
        writeList('qd_trash', trash);
        await moveFiles(folder, null);
        return undefined;
      }
      const list = readList('qd_mandanten');
      const taken = list.some((c) => c.id === e.id) || localStorage.getItem(docKey(e.id)) !== null;
      const id = taken ? newId(list) : e.id;
      // Document first, trash last: a full storage fails before anything is lost.
      if (typeof e.data === 'string') localStorage.setItem(docKey(id), e.data);
      list.push({ id, name: e.name });
      writeList('qd_mandanten', list);
      writeList('qd_trash', trash);
      await moveFiles(folder, id);
      return id;
    },

    async load(m) {
      try {
        return JSON.parse(localStorage.getItem(docKey(m)) || 'null');
      } catch (e) {
        return null;
      }
    },

    async write(m, text) {
      localStorage.setItem(docKey(m), text);
    },

    async putFile(m, id, bytes) {
      // Added, never put: a stored receipt is not overwritten, as on the host.
      await idb('readwrite', (f) => f.add(bytes, m + '/' + id)).catch((e) => {
        if (e && e.name === 'ConstraintError') throw new Error('Beleg existiert bereits und wird nicht überschrieben.');
        throw e;
      });
    },

    async getFile(m, id) {
      const v = await idb('readonly', (f) => f.get(m + '/' + id));
      if (v == null) throw new Error('Beleg nicht gefunden');
      return bytesOf(v);
    },

    async delFile(m, id) {
      await idb('readwrite', (f) => f.delete(m + '/' + id));
    },

    async seals() {
      return [];
    },
  };
})();
