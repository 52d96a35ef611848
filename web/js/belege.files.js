// Receipt files: each encrypted in the page with a key of its own before it is stored (on the
// host or in IndexedDB), filed to an entry, invoice or creditor invoice, viewed, saved, removed
// while its period is open, and archived per year as an uncompressed ZIP for the fiduciary.
// Also reads the text layer of PDF invoices and recognises payment data in it.
'use strict';

const MAX_MB = 50;
const MAX_BYTES = MAX_MB * 1048576;

/** What the receipt picker offers. */
const BELEG_TYPES = '.pdf,image/*,.xml,.csv,.xlsx,.docx';

/** A new receipt file id: letters and digits of two record ids. */
function newFileId() {
  return (uid() + uid()).replace(/[^A-Za-z0-9]/g, '');
}

/**
 * Encrypts, stores and registers one file for the record (kind, id); returns the file id. The
 * caller saves the document.
 * @param {File} file
 * @param {'entry'|'doc'|'bill'|'inbox'} kind
 * @param {string} id
 * @returns {Promise<string>}
 */
async function attachFile(file, kind, id) {
  if (file.size > MAX_BYTES) throw new Error(file.name + ': grösser als ' + MAX_MB + ' MB');
  const fid = newFileId();
  const plain = new Uint8Array(await file.arrayBuffer());
  const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, true, ['encrypt', 'decrypt']);
  const iv = rnd(12);
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, plain));
  await Store.putFile(fid, sealed);
  const sha = await shaBytes(plain);
  S.files = S.files || {};
  S.files[fid] = {
    name: String(file.name).slice(0, 150),
    type: file.type || 'application/octet-stream',
    size: file.size,
    k: b64(await crypto.subtle.exportKey('raw', key)),
    iv: b64(iv),
    created: new Date().toISOString(),
    by: userName(),
    ref: { kind, id },
    sha,
  };
  const info = refInfo(kind, id);
  log('Beleg abgelegt', S.files[fid].name + ' → ' + (info ? info.label : ''), { fp: sha });
  return fid;
}

/** The display name of the signed-in user. */
function userName() {
  return (Auth.user && Auth.user.name) || S.settings.user || '';
}

/**
 * The plaintext of a stored receipt, decrypted and checked against its hash.
 * @param {string} fid
 * @returns {Promise<{f: Datei, bytes: Uint8Array<ArrayBuffer>}>}
 */
async function openFile(fid) {
  const f = S.files && S.files[fid];
  if (!f) throw new Error('Beleg nicht gefunden');
  const sealed = await Store.getFile(fid);
  const key = await crypto.subtle.importKey('raw', /** @type {Uint8Array<ArrayBuffer>} */ (unb64(f.k)), 'AES-GCM', false, ['decrypt']);
  const iv = /** @type {Uint8Array<ArrayBuffer>} */ (unb64(f.iv));
  const bytes = new Uint8Array(await crypto.subtle.decrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, /** @type {Uint8Array<ArrayBuffer>} */ (sealed)));
  if (f.sha && (await shaBytes(bytes)) !== f.sha) throw new Error('Beleg wurde verändert (Prüfsumme stimmt nicht)!');
  return { f, bytes };
}

/**
 * A stored receipt as a Blob of its media type.
 * @param {string} fid
 * @returns {Promise<Blob>}
 */
async function readFile(fid) {
  const { f, bytes } = await openFile(fid);
  return new Blob([bytes], { type: f.type });
}

/**
 * The receipts of a record as [file id, record] pairs, in filing order.
 * @param {string} kind
 * @param {string} id
 * @returns {[string, Datei][]}
 */
function fileList(kind, id) {
  return Object.entries(S.files || {}).filter(([, f]) => f.ref && f.ref.kind === kind && f.ref.id === id);
}

/** The number of receipts of a record. */
function belegCount(kind, id) {
  return fileList(kind, id).length;
}

/**
 * The receipt button of a list row: "Beleg (n)", or a faint "Beleg +" while there is none.
 * @param {string} kind
 * @param {string} id
 * @returns {string}
 */
function belegBtn(kind, id) {
  const n = belegCount(kind, id);
  return '<button class="btn sm' + (n ? '' : ' ghost faint') + '" type="button" data-act="belege" data-kind="' + esc(kind) +
    '" data-id="' + esc(id) + '" title="Belege" aria-haspopup="dialog">' + (n ? 'Beleg (' + n + ')' : 'Beleg +') + '</button>';
}

/**
 * Label, date and reference number of the record a receipt belongs to; nothing for inbox
 * receipts and vanished records.
 * @param {string} kind
 * @param {string} id
 * @returns {{label: string, date: string, no: string}|undefined}
 */
function refInfo(kind, id) {
  if (kind === 'entry') {
    const e = entry(id);
    return e && { label: 'Buchung #' + e.no + ' – ' + e.text, date: e.date, no: 'B' + e.no };
  }
  if (kind === 'bill') {
    const b = S.bills.find((x) => x.id === id);
    return b && { label: 'Kreditor ' + b.no + ' – ' + contact(b.cid).name, date: b.date, no: b.no };
  }
  if (kind === 'doc') {
    const d = S.docs.find((x) => x.id === id);
    return d && { label: (d.kind === 'RE' ? 'Rechnung ' : 'Offerte ') + d.no + ' – ' + contact(d.cid).name, date: d.date, no: d.no };
  }
  return undefined;
}

/**
 * True when the receipt's record lies in a locked period; inbox receipts and vanished records never are.
 * @param {Datei} f
 */
function fileLocked(f) {
  const info = f.ref ? refInfo(f.ref.kind, f.ref.id) : undefined;
  return !!info && locked(info.date);
}

// ---------------------------------------------------------------------------------------------
// The receipt dialog of a record

defAct('belege', 'read', (d) => belegDialog(d.kind, d.id));

/**
 * @param {string} kind
 * @param {string} id
 */
function belegDialog(kind, id) {
  const info = refInfo(kind, id);
  // The buttons go below the file name, so that the table fits a phone without scrolling.
  const rows = fileList(kind, id).map(([fid, f]) => [
    '<span class="fname">' + esc(f.name) + '</span><div class="rowacts below">' + fileBtn('viewFile', fid, 'Ansehen') +
      fileBtn('dlFile', fid, 'Speichern') + (fileLocked(f) ? '' : fileBtn('delFile', fid, 'Entfernen', ' danger', true)) + '</div>',
    esc(Math.round(f.size / 1024) + ' KB'), fd(String(f.created).slice(0, 10)) + '<small class="under">' + esc(f.by) + '</small>',
  ]);
  modal('Belege', (info ? '<p class="note">' + esc(info.label) + '</p>' : '') +
    '<div class="belegtbl">' + tbl(['Datei', '>Grösse', 'Abgelegt'], rows, 'Noch keine Belege') + '</div>' +
    '<label class="drop" id="bZone" data-rw><input type="file" multiple accept="' + BELEG_TYPES + '" data-change="belegAdd" data-kind="' +
      esc(kind) + '" data-id="' + esc(id) + '" hidden>' + ico('upload') + '<span>Dateien hierher ziehen oder <u>auswählen</u> (PDF, Bilder, max. ' +
      MAX_MB + ' MB)</span></label>' +
    '<p class="muted small">Belege werden verschlüsselt gespeichert und 10 Jahre aufbewahrt (GeBüV). ' +
    'Nach der Festschreibung können sie nicht mehr entfernt werden.</p>', null);
  const zone = $('bZone');
  if (!zone) return;
  zone.addEventListener('dragover', (e) => { e.preventDefault(); zone.classList.add('over'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
    // The zone is there only for users who may write (data-rw), like the picker in it.
    const files = e.dataTransfer ? [...e.dataTransfer.files] : [];
    if (files.length) fileAll(files, kind, id).catch(failed);
  });
}

/** A small button of a receipt row. */
function fileBtn(act, fid, text, cls = '', dialog = false) {
  return '<button class="btn sm' + cls + '" type="button" data-act="' + act + '" data-id="' + esc(fid) + '"' +
    (dialog ? ' aria-haspopup="dialog"' : '') + '>' + esc(text) + '</button>';
}

defAct('belegAdd', 'write', async (d, el) => {
  const input = /** @type {HTMLInputElement} */ (el);
  const files = [...(input.files || [])];
  input.value = '';
  await fileAll(files, d.kind, d.id);
});

/**
 * Files the chosen files one after the other; a failure is shown and the others go on. Saves and
 * reopens the dialog when at least one was filed.
 * @param {File[]} files
 * @param {string} kind
 * @param {string} id
 */
async function fileAll(files, kind, id) {
  let n = 0;
  for (const file of files) {
    try {
      await attachFile(file, /** @type {Datei['ref']['kind']} */ (kind), id);
      n++;
    } catch (e) {
      failed(e);
    }
  }
  if (!n) return;
  await Store.flush();
  toast(n + ' Beleg(e) abgelegt');
  render();
  runAct('belege', { kind, id }, $('main'), null);
}

// ---------------------------------------------------------------------------------------------
// Viewing, saving, removing

/** The address of the receipt shown in the preview, released when the next one is shown. */
let shownUrl = '';

defAct('viewFile', 'read', async (d) => {
  const blob = await readFile(d.id);
  const f = S.files[d.id];
  if (shownUrl) URL.revokeObjectURL(shownUrl);
  shownUrl = URL.createObjectURL(blob);
  const body = f.type.startsWith('image/')
    ? '<img class="pvimg" src="' + shownUrl + '" alt="' + esc(f.name) + '">'
    : f.type === 'application/pdf'
      ? '<iframe class="pvpdf" src="' + shownUrl + '" title="' + esc(f.name) + '"></iframe>'
      : '<p class="note">Vorschau nicht möglich. Bitte «Speichern» verwenden.</p>';
  unsafeSetHtml($('pv'), '<div class="pvbar"><b class="pvtitle">' + esc(f.name) + '</b><span class="pvgap"></span>' +
    fileBtn('dlFile', d.id, 'Speichern') + '<button class="btn pri" type="button" data-act="closePv">Schliessen</button></div>' +
    '<div class="pvfile">' + body + '</div>');
  $('pv').classList.add('on');
  log('Beleg angesehen', f.name);
  Store.save();
});

defAct('dlFile', 'read', async (d) => {
  const blob = await readFile(d.id);
  dl(S.files[d.id].name, blob, blob.type);
});

defAct('delFile', 'owner', (d) => {
  const f = S.files && S.files[d.id];
  if (!f) throw new Error('Beleg nicht gefunden');
  if (fileLocked(f)) throw new Error('Periode festgeschrieben – Beleg kann nicht entfernt werden');
  const ref = f.ref;
  ask('Beleg «' + f.name + '» entfernen?', async () => {
    await Store.delFile(d.id);
    delete S.files[d.id];
    log('Beleg entfernt', f.name);
    await Store.save();
    setTimeout(() => runAct('belege', ref, $('main'), null), 50);
  }, 'Entfernen');
});

defAct('dropInbox', 'write', (d) => {
  const x = (S.inbox || []).find((e) => e.id === d.id);
  if (!x) throw new Error('Beleg nicht mehr im Belegeingang');
  ask('«' + x.name + '» verwerfen? Die Datei wird gelöscht.', async () => {
    await Store.delFile(x.fid);
    delete S.files[x.fid];
    S.inbox = (S.inbox || []).filter((e) => e !== x);
    log('Belegeingang verworfen', x.name);
    await Store.save();
    render();
  }, 'Verwerfen');
});

// ---------------------------------------------------------------------------------------------
// ZIP archive (stored, no compression), written file by file

/**
 * CRC-32 tables of the reflected polynomial 0xEDB88320: the byte table first, then three more
 * that carry it over one, two and three further bytes, so that four bytes go in one step.
 */
const CRC = (() => {
  const t = new Int32Array(1024);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  for (let n = 0; n < 256; n++) {
    for (let k = 256; k < 1024; k += 256) t[k + n] = (t[k - 256 + n] >>> 8) ^ t[t[k - 256 + n] & 0xff];
  }
  return t;
})();

/**
 * CRC-32 (ISO 3309, ITU-T V.42) of bytes.
 * @param {Uint8Array} bytes
 * @returns {number}
 */
function crc32(bytes) {
  let c = -1;
  let i = 0;
  for (const end = bytes.length - (bytes.length & 3); i < end; i += 4) {
    c ^= bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24);
    c = CRC[768 + (c & 0xff)] ^ CRC[512 + ((c >>> 8) & 0xff)] ^ CRC[256 + ((c >>> 16) & 0xff)] ^ CRC[c >>> 24];
  }
  for (; i < bytes.length; i++) c = CRC[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

/** The format's limits without its 64-bit extension. */
const ZIP_MAX = { bytes: 0xffffffff, entries: 0xffff };

/** Local time as MS-DOS time and date. */
function dosTime(t) {
  return {
    time: t.getHours() * 2048 + t.getMinutes() * 32 + Math.floor(t.getSeconds() / 2),
    date: (t.getFullYear() - 1980) * 512 + (t.getMonth() + 1) * 32 + t.getDate(),
  };
}

/**
 * A stored ZIP written member by member. Each member goes into a Blob as it is added, so the page
 * holds the bytes of one file at a time; the archive is the chain of those Blobs.
 * @param {Date} [when] the one time stamp of every member
 */
function zipWriter(when = new Date()) {
  const { time, date } = dosTime(when);
  /** @type {Blob[]} */
  const members = [];
  /** @type {Uint8Array<ArrayBuffer>[]} */
  const dir = [];
  let offset = 0;
  let dirSize = 0;
  return {
    /**
     * @param {string} name
     * @param {Uint8Array<ArrayBuffer>} data
     */
    add(name, data) {
      const n = /** @type {Uint8Array<ArrayBuffer>} */ (utf8(name));
      if (members.length === ZIP_MAX.entries || offset + 30 + n.length + data.length > ZIP_MAX.bytes) {
        throw new Error('Archiv zu gross für das ZIP-Format (höchstens 4 GB und 65535 Dateien)');
      }
      const crc = crc32(data);
      const local = new DataView(new ArrayBuffer(30));
      [[0, 0x04034b50, 4], [4, 20, 2], [6, 0x0800, 2], [8, 0, 2], [10, time, 2], [12, date, 2], [14, crc, 4],
        [18, data.length, 4], [22, data.length, 4], [26, n.length, 2], [28, 0, 2]].forEach(([at, v, size]) => put(local, at, v, size));
      const central = new DataView(new ArrayBuffer(46 + n.length));
      [[0, 0x02014b50, 4], [4, 20, 2], [6, 20, 2], [8, 0x0800, 2], [10, 0, 2], [12, time, 2], [14, date, 2], [16, crc, 4],
        [20, data.length, 4], [24, data.length, 4], [28, n.length, 2], [30, 0, 2], [32, 0, 2], [34, 0, 2], [36, 0, 2],
        [38, 0, 4], [42, offset, 4]].forEach(([at, v, size]) => put(central, at, v, size));
      new Uint8Array(central.buffer).set(n, 46);
      members.push(new Blob([local, n, data]));
      dir.push(new Uint8Array(central.buffer));
      offset += 30 + n.length + data.length;
      dirSize += central.byteLength;
    },
    /** The archive: members, central directory, end record. */
    blob() {
      if (offset + dirSize + 22 > ZIP_MAX.bytes) throw new Error('Archiv zu gross für das ZIP-Format (höchstens 4 GB und 65535 Dateien)');
      const end = new DataView(new ArrayBuffer(22));
      [[0, 0x06054b50, 4], [4, 0, 2], [6, 0, 2], [8, dir.length, 2], [10, dir.length, 2], [12, dirSize, 4], [16, offset, 4],
        [20, 0, 2]].forEach(([at, v, size]) => put(end, at, v, size));
      return new Blob([...members, ...dir, end], { type: 'application/zip' });
    },
  };
}

/** Writes a little-endian number of 2 or 4 bytes. */
function put(view, at, v, size) {
  if (size === 2) view.setUint16(at, v, true);
  else view.setUint32(at, v, true);
}

/**
 * An uncompressed ZIP archive of the files, as a Blob of type application/zip.
 * @param {{name: string, data: Uint8Array<ArrayBuffer>}[]} files
 * @returns {Blob}
 */
function zip(files) {
  const z = zipWriter();
  for (const f of files) z.add(f.name, f.data);
  return z.blob();
}

// ---------------------------------------------------------------------------------------------
// The yearly receipt archive

defAct('zipBelege', 'read', () => belegArchiv(Y()));

/** Receipts fetched ahead while the archive adds one: the host's answers overlap the page's work. */
const ARCHIVE_AHEAD = 3;

/**
 * The archive name of a receipt. Characters that file systems refuse become "_"; so does "/",
 * which would otherwise put a member outside its folder when unpacked.
 * @param {{date: string, no: string}} info
 * @param {Datei} f
 */
function archiveName(info, f) {
  return 'belege/' + (info.date + '_' + info.no + '_' + f.name).replace(/[\\/:*?"<>|]/g, '_');
}

/**
 * Builds and downloads the archive of the year y: its receipts, the journal as CSV, a read-me.
 * @param {number} y
 */
async function belegArchiv(y) {
  toast('Archiv wird erstellt …');
  const [from, to] = yr(y);
  const todo = [];
  for (const [fid, f] of Object.entries(S.files || {})) {
    const info = f.ref ? refInfo(f.ref.kind, f.ref.id) : undefined;
    if (info && info.date >= from && info.date <= to) todo.push({ fid, f, info });
  }
  const z = zipWriter();
  let n = 0;
  // The next receipts are fetched and decrypted while this one is added: ARCHIVE_AHEAD + 1 at
  // most in memory at once, whatever the year holds.
  /** @type {(i: number) => Promise<{bytes?: Uint8Array<ArrayBuffer>, error?: Error}>} */
  const open = (i) => openFile(todo[i].fid).then((r) => ({ bytes: r.bytes }), (error) => ({ error }));
  const ahead = todo.slice(0, ARCHIVE_AHEAD + 1).map((_, i) => open(i));
  for (let i = 0; i < todo.length; i++) {
    const got = await ahead[i];
    delete ahead[i];
    if (i + ARCHIVE_AHEAD + 1 < todo.length) ahead[i + ARCHIVE_AHEAD + 1] = open(i + ARCHIVE_AHEAD + 1);
    const { f, info } = todo[i];
    if (!got || !got.bytes) {
      console.error(got && got.error);
      toast(f.name + ': ' + (got && got.error ? got.error.message : ''), true);
      continue;
    }
    z.add(archiveName(info, f), got.bytes);
    n++;
  }
  z.add('journal_' + y + '.csv', /** @type {Uint8Array<ArrayBuffer>} */ (utf8(journalCsv(y))));
  z.add('LIESMICH.txt', /** @type {Uint8Array<ArrayBuffer>} */ (utf8(liesmich(y))));
  dl('quendra_belege_' + y + '.zip', z.blob(), 'application/zip');
  log('Belegarchiv erstellt', y + ': ' + n + ' Belege');
  Store.save();
}

/**
 * The journal of year y as CSV, one row per line with an amount; the first row of an entry names
 * its receipt files.
 * @param {number} y
 */
function journalCsv(y) {
  const [from, to] = yr(y);
  const names = new Map();
  for (const f of Object.values(S.files || {})) {
    if (f.ref && f.ref.kind === 'entry') names.set(f.ref.id, [...(names.get(f.ref.id) || []), f.name]);
  }
  const rows = [['Nr', 'Datum', 'Beleg', 'Text', 'Soll', 'Haben', 'Betrag', 'MWST', 'Kostenstelle', 'Belegdateien']];
  const entries = S.entries.filter((e) => e.date >= from && e.date <= to).sort((a, b) => a.no - b.no);
  for (const e of entries) {
    let first = true;
    for (const l of e.lines) {
      if (!l.a) continue;
      rows.push([e.no, fd(e.date), e.ref || '', e.text + (l.tx ? ' (MWST)' : ''), l.s, l.h, l.a.toFixed(2), l.v || l.tx || '',
        l.kst || '', first ? (names.get(e.id) || []).join(', ') : '']);
      first = false;
    }
  }
  return csv(rows);
}

/** The archive's read-me: year, company, who made it when, the audit chain's check number. */
function liesmich(y) {
  const h = S.log.length ? S.log[0].h || '' : '';
  return ['Quendra – Belegarchiv ' + y, S.settings.name, 'Erstellt ' + new Date().toLocaleString('de-CH') + ' von ' + userName(),
    'Prüfnummer Protokoll: ' + h.slice(0, 16)].join('\r\n') + '\r\n';
}

// ---------------------------------------------------------------------------------------------
// PDF text and invoice recognition

/** @type {Promise<any>|null} PDF.js, loaded on first use */
let pdfjs = null;

/** PDF.js as a module beside the page, with its worker. */
function loadPdfjs() {
  if (!pdfjs) {
    const base = document.baseURI;
    const src = new URL('vendor/pdfjs/pdf.min.mjs', base).href;
    pdfjs = import(src).then((lib) => {
      lib.GlobalWorkerOptions.workerSrc = new URL('vendor/pdfjs/pdf.worker.min.mjs', base).href;
      return lib;
    }, (e) => {
      pdfjs = null;
      console.error('PDF.js:', e);
      throw new Error('PDF-Einlesen ist nur in der Desktop-App verfügbar.');
    });
  }
  return pdfjs;
}

/**
 * The text layer of the first six pages of a PDF: items joined by a blank, or a line feed where
 * an item ends its line; a line feed after each page.
 * @param {Blob} file
 * @returns {Promise<string>}
 */
async function pdfText(file) {
  const lib = await loadPdfjs();
  const doc = await lib.getDocument({ data: new Uint8Array(await file.arrayBuffer()), isEvalSupported: false }).promise;
  try {
    let out = '';
    for (let p = 1; p <= Math.min(doc.numPages, 6); p++) {
      const content = await (await doc.getPage(p)).getTextContent();
      for (const item of content.items) if ('str' in item) out += item.str + (item.hasEOL ? '\n' : ' ');
      out += '\n';
    }
    return out;
  } finally {
    doc.destroy();
  }
}

/** An amount as printed: 1 to 3 digits, groups of three after a blank or apostrophe, two decimals. */
const AMOUNT = "\\d{1,3}(?:[ '\u2019]\\d{3})*[.,]\\d{2}";

const BILL_RE = {
  iban: /\b(?:CH|LI)\d{2}(?:\s?[0-9A-Z]{4}){4}\s*[0-9A-Z]\b/,
  qrr: /\b\d{2}(?:\s?\d{5}){5}\b/g,
  scor: /\bRF\d{2}(?:\s?[0-9A-Z]{1,4}){1,6}/,
  betrag: new RegExp('Betrag[^]{0,40}?(' + AMOUNT + ')'),
  total: new RegExp('(?:Total|Gesamtbetrag|Rechnungsbetrag|zu bezahlen)\\D{0,30}(' + AMOUNT + ')', 'i'),
  no: /Rechnung(?:s?-?(?:nr|nummer|no)\.?)?\s*[:#]?\s*([A-Za-z0-9][A-Za-z0-9/-]{2,20})/iy,
  date: /\b(\d{1,2})\.(\d{1,2})\.(20\d\d)\b/,
};

/**
 * The invoice number: the first capture after a "Rechnung" that holds a digit. Each "Rechnung"
 * is tried, so a heading "Rechnung" above "Rechnungsnr. …" does not hide the number.
 * @param {string} t
 */
function billNo(t) {
  for (const at of t.matchAll(/Rechnung/gi)) {
    BILL_RE.no.lastIndex = /** @type {number} */ (at.index);
    const m = BILL_RE.no.exec(t);
    if (m && /\d/.test(m[1])) return m[1];
  }
  return undefined;
}

/**
 * Payment data recognised in the text of a supplier invoice; each field only when found.
 * @param {string} text
 * @returns {Erkannt}
 */
function parseBill(text) {
  const t = String(text || '').replace(/\u00a0/g, ' ');
  /** @type {Erkannt} */
  const out = {};
  const iban = BILL_RE.iban.exec(t);
  if (iban) out.iban = iban[0].replace(/\s/g, '');
  for (const m of t.matchAll(BILL_RE.qrr)) {
    const d = m[0].replace(/\s/g, '');
    if (d.length === 27 && d[26] === mod10(d.slice(0, 26))) {
      out.ref = d;
      break;
    }
  }
  const scor = out.ref ? null : BILL_RE.scor.exec(t);
  if (scor) out.ref = scor[0].replace(/\s/g, '');
  const amount = BILL_RE.betrag.exec(t) || BILL_RE.total.exec(t);
  if (amount) out.amount = Number(amount[1].replace(/[ '\u2019]/g, '').replace(',', '.'));
  if (out.iban) {
    const lines = t.split('\n').map((l) => l.trim()).filter(Boolean);
    const at = lines.findIndex((l) => l.replace(/\s/g, '').includes(/** @type {string} */ (out.iban)));
    if (at >= 0 && at + 1 < lines.length) out.name = lines[at + 1].split(/\s{2,}/)[0];
  }
  const no = billNo(t);
  if (no) out.no = no;
  const date = BILL_RE.date.exec(t);
  if (date) out.date = date[3] + '-' + date[2].padStart(2, '0') + '-' + date[1].padStart(2, '0');
  return out;
}
