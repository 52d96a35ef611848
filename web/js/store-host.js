// The host as the store's backend: every call goes to its API under "api/", every change signed
// with the company's write key where the session holds one. Only envelopes and encrypted bytes
// pass through here.
'use strict';

/**
 * The host backend over the two calls the store gives it: `api` (token only) and `signed`.
 * @param {(path: string, o?: object) => Promise<Response>} api
 * @param {(path: string, o?: object) => Promise<Response>} signed
 * @returns {Ablage}
 */
function hostStore(api, signed) {
  const enc = encodeURIComponent;
  const JSON_TYPE = { 'Content-Type': 'application/json' };

  // A failed connection as a missing answer; the cause goes to the console.
  const net = (req) => req.catch((e) => { console.warn('Verbindung zum Host:', e); return null; });

  // The response when it succeeded, else an error with the host's message or the fallback.
  // A network failure (res null) counts as a failure without message.
  async function must(res, fallback) {
    if (res && res.ok) return res;
    let msg = '';
    try {
      msg = res ? (await res.json()).error || '' : '';
    } catch (e) { /* no JSON: use the fallback */ }
    throw new Error(msg || (typeof fallback === 'function' ? fallback(res) : fallback));
  }

  /** A list the host answers; any failure gives an empty one. */
  async function listFrom(req) {
    try {
      const res = await req;
      if (!res.ok) return [];
      const v = await res.json();
      return Array.isArray(v) ? v : [];
    } catch (e) {
      return [];
    }
  }

  return {
    /** @returns {Promise<Mandant[]>} */
    async mandanten() {
      // Unlike the other lists, a failure is told: an empty company list opens the first start.
      const fail = 'Die Firmenliste konnte nicht gelesen werden – läuft Quendra noch?';
      const res = await must(await net(api('mandanten')), fail);
      const v = await res.json().catch(() => null);
      if (!Array.isArray(v)) throw new Error(fail);
      return v;
    },

    async createMand(name) {
      const res = await must(await net(api('mandanten', { method: 'POST', headers: JSON_TYPE, body: JSON.stringify({ name }) })),
        'Firma konnte nicht angelegt werden.');
      return (await res.json()).id;
    },

    async rename(m, name) {
      await signed('mandanten', { method: 'POST', headers: JSON_TYPE, body: JSON.stringify({ id: m, name }) })
        .catch((e) => console.warn('Umbenennen:', e));
    },

    async deleteMand(id, final) {
      const q = 'mandanten?m=' + enc(id) + (final ? '&endgueltig=1' : '');
      await must(await net(signed(q, { method: 'DELETE' })), 'Löschen fehlgeschlagen');
    },

    async trash() {
      return listFrom(api('mandanten/papierkorb'));
    },

    async trashAct(folder, action) {
      const res = await must(await net(api('mandanten/papierkorb', {
        method: 'POST', headers: JSON_TYPE, body: JSON.stringify({ folder, action }),
      })), 'Fehlgeschlagen');
      return res.status === 204 ? undefined : (await res.json()).id;
    },

    async load(m) {
      const res = await net(api('data?m=' + enc(m)));
      if (!res || !res.ok) throw new Error('Laden fehlgeschlagen');
      const text = (await res.text()).trim();
      if (!text) return null;
      try {
        return JSON.parse(text);
      } catch (e) {
        // Never read a damaged document as "no data": setup would then write over it.
        console.error('Gespeicherte Daten nicht lesbar:', e);
        throw new Error('Laden fehlgeschlagen');
      }
    },

    /** Stores an envelope; `head` is the audit-chain head the host seals. */
    async write(m, text, head) {
      const res = await signed('data?m=' + enc(m), {
        method: 'PUT', headers: { ...JSON_TYPE, 'X-QD-Head': head }, body: text,
      });
      await must(res, (r) => 'HTTP ' + r.status);
    },

    async putFile(m, id, bytes) {
      await must(await net(signed('files/' + m + '/' + id, { method: 'PUT', body: bytes })), 'Upload fehlgeschlagen');
    },

    async getFile(m, id) {
      const res = await net(api('files/' + m + '/' + id));
      if (!res || !res.ok) throw new Error('Beleg nicht gefunden');
      return new Uint8Array(await res.arrayBuffer());
    },

    async delFile(m, id) {
      await must(await net(signed('files/' + m + '/' + id, { method: 'DELETE' })), 'Löschen fehlgeschlagen');
    },

    async seals(m) {
      return listFrom(api('seal?m=' + enc(m)));
    },
  };
}
