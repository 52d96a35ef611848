// A company that writes invoices, on the real scripts: the fixture of the printing and dunning
// tests, and of the QR-bill read back from the host's PDF.
import { existsSync, readFileSync } from 'node:fs';
import { WEB, loadScripts, shellScripts, shellElements } from '../web/harness.mjs';

const FONTS = new URL('../../node_modules/@fontsource/', import.meta.url).pathname;

/**
 * The application's own files as the page fetches them from the host: web/ and the type faces,
 * which the host serves from the npm packages it embeds.
 */
export async function ownFetch(path) {
  const font = String(path).match(/^fonts\/(.+)$/);
  const file = font ? ['inter', 'space-grotesk'].map((p) => FONTS + p + '/files/' + font[1]).find(existsSync) : WEB + path;
  if (!file) return { ok: false, status: 404 };
  const bytes = readFileSync(file);
  return { ok: true, status: 200, text: async () => bytes.toString('utf8'), arrayBuffer: async () => new Uint8Array(bytes).buffer };
}

export const HOSTILE = '<img src=x onerror="alert(1)">';
export const QR_IBAN = 'CH4431999123000889012';
export const IBAN = 'CH9300762011623852957';

/**
 * A company in Zürich with a QR-IBAN, business year 2024, today 2024-06-30; a Swiss customer
 * "Muster AG" (c1), a German one (c2) and one with a hostile name (c3).
 */
export function company({ iban = QR_IBAN } = {}) {
  const ctx = loadScripts(shellScripts(), { addEventListener() {}, scrollTo() {}, fetch: ownFetch });
  shellElements(ctx);
  ctx.run('S = blank(); S.ui.year = 2024; today = () => "2024-06-30"');
  ctx.run('Auth.user = { id: "u1", name: "Test", login: "test", role: "owner", active: true }');
  ctx.iban = iban;
  ctx.hostile = HOSTILE;
  ctx.run(`Object.assign(S.settings, { name: 'Muster Handwerk GmbH', street: 'Werkstrasse 5', zip: '8005', city: 'Zürich', iban,
    vatNo: 'CHE-123.456.789 MWST', fee: 20 })`);
  ctx.run(`S.contacts.push(
    { id: 'c1', no: nextContactNo(), name: 'Muster AG', t: 'K', street: 'Bahnhofstrasse 1', zip: '8001', city: 'Zürich', country: 'CH' },
    { id: 'c2', no: nextContactNo(), name: 'Beispiel GmbH', t: 'K', contact: 'Frau Weber', street: 'Hauptstrasse 9', zip: '10115', city: 'Berlin', country: 'DE' },
    { id: 'c3', no: nextContactNo(), name: hostile, t: 'K', street: 'Weg 1', zip: '3000', city: 'Bern' })`);
  /** A booked invoice (or a quote) dated 2024-03-01, due after 30 days, with items [q, p, v]. */
  ctx.doc = (extra = {}, items = [[1, 1000, 'U81']]) => {
    ctx.wanted = { extra, items };
    return ctx.run(`(() => {
      const d = { id: uid(), kind: 'RE', cid: 'c1', date: '2024-03-01', due: '2024-03-31', cur: 'CHF', rate: 1, title: 'Umbau Büro',
        text: '', kst: '', paid: 0, items: wanted.items.map(([q, p, v]) => ({ d: 'Arbeit', q, p, v, acc: '3400' })), ...wanted.extra };
      d.no = nextNo(d.kind);
      S.docs.push(d);
      if (d.kind === 'RE') bookDoc(d); else d.status = 'offen';
      return d;
    })()`);
  };
  ctx.print = (d, rem) => ctx.run('printDoc')(d, rem, true);
  return ctx;
}

/** Text of HTML: tags dropped, entities of the escaper undone, blanks squeezed. */
export const text = (html) => html.replace(/<[^>]*>/g, ' ').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
  .replace(/&#39;/g, "'").replace(/&amp;/g, '&').replace(/\s+/g, ' ').trim();

