'use strict';

// =============================================================================================
// Printing: letter pages with the company's letterhead, the print preview, and PDF through the
// host. Every printout of the application (account sheet, reports, documents) goes through here.

/** An IBAN in groups of four: CH93 0076 2011 6238 5295 7. */
function fmtIban(i) {
  const s = String(i ?? '').replace(/\s+/g, '').toUpperCase();
  return s.replace(/(.{4})(?=.)/g, '$1 ');
}

/** The accent colour of letter pages; only a hex colour reaches the style attribute. */
function accent() {
  const c = String(S.settings.accent || '');
  return /^#[0-9a-fA-F]{3,8}$/.test(c) ? c : '#059669';
}

/** Letterhead: logo or company name on the left, address and contact data on the right. */
function invHead() {
  const s = S.settings;
  const logo = s.logo ? '<img class="lh-logo" src="' + esc(s.logo) + '" alt="' + esc(s.name) + '">' : '';
  const place = [s.zip, s.city].filter(Boolean).join(' ');
  const lines = [logo ? '<b>' + esc(s.name) + '</b>' : '', esc(s.street), esc(place), esc(s.phone), esc(s.email), esc(s.web)]
    .filter(Boolean);
  return '<header class="lh"><div class="lh-l">' + (logo || '<div class="lh-name">' + esc(s.name) + '</div>') + '</div>' +
    '<div class="lh-r">' + lines.join('<br>') + '</div></header>';
}

/** Footer line of a page; `qr` raises it above the QR-bill strip. */
function invFoot(qr) {
  const s = S.settings;
  const parts = [
    s.name, [s.street, [s.zip, s.city].filter(Boolean).join(' ')].filter(Boolean).join(', '),
    s.uid ? 'UID ' + s.uid : s.vatNo, s.iban ? 'IBAN ' + fmtIban(s.iban) : '', s.bank,
  ].filter(Boolean);
  return '<footer class="lfoot' + (qr ? ' qr' : '') + '">' + parts.map(esc).join(' · ') + '</footer>';
}

/**
 * One A4 letter page. `body` is HTML; every other value is text.
 * @param {{title: string, sub?: string, meta?: [string, any][], to?: string[], body?: string, sign?: boolean}} o
 */
function letterPage(o) {
  const s = S.settings;
  const meta = (o.meta || []).filter(([, v]) => v != null && v !== '');
  let top = '';
  if (meta.length || o.to) {
    const sender = [s.name, s.street, [s.zip, s.city].filter(Boolean).join(' ')].filter(Boolean).join(' · ');
    const to = o.to ? '<div class="lto"><small>' + esc(sender) + '</small>' +
      o.to.filter(Boolean).map((l) => '<div>' + esc(l) + '</div>').join('') + '</div>' : '';
    const dl = meta.length ? '<dl class="lmeta">' + meta.map(([k, v]) => '<dt>' + esc(k) + '</dt><dd>' + esc(v) + '</dd>').join('') + '</dl>' : '';
    top = '<div class="ltop">' + dl + to + '</div>';
  }
  const sign = o.sign ? '<div class="lsign"><div>Ort, Datum</div><div>Unterschrift</div></div>' : '';
  return '<div class="page letter" style="--acc:' + accent() + '">' + invHead() + top +
    '<h1 class="ltitle">' + esc(o.title) + '</h1>' + (o.sub ? '<p class="lsub">' + esc(o.sub) + '</p>' : '') +
    '<div class="lbody">' + (o.body || '') + '</div>' + sign + invFoot(false) + '</div>';
}

/** The first table area of the page, copied without its controls, for printing. */
function screenTable() {
  const area = document.querySelector('#main .tw');
  if (!area) return '';
  fillLater(area, true);
  const copy = /** @type {HTMLElement} */ (area.cloneNode(true));
  // A long table comes in blocks with fixed columns: it prints as one table sized by the page.
  const [first, ...more] = copy.querySelectorAll('table');
  if (more.length) {
    const body = document.createElement('tbody');
    for (const t of more) body.append(...t.querySelectorAll('tbody > tr'));
    first.append(body);
    copy.replaceChildren(first);
  }
  for (const el of copy.querySelectorAll('button, select, input, .pill, colgroup')) el.remove();
  for (const row of copy.querySelectorAll('tr')) {
    const last = row.lastElementChild;
    if (last && !last.textContent.trim()) last.textContent = '';
  }
  for (const t of copy.querySelectorAll('table')) t.classList.add('pt');
  return copy.innerHTML;
}

/** Shows printable pages in the preview and keeps them in the print area. */
function showPrint(html) {
  unsafeSetHtml($('print'), html);
  const h1 = /<h1\b[^>]*>([^<]*)/.exec(html);
  const no = />[^<]*?\b((?:RE|OF)-\d{4}-\d+)/.exec(html);
  const buttons = Store.server
    ? '<button class="btn" type="button" data-act="doPrint">Drucken</button>' +
      '<button class="btn pri" type="button" data-act="savePdf">PDF speichern</button>'
    : '<button class="btn pri" type="button" data-act="doPrint">Drucken / PDF</button>';
  // The heading and number are cut from HTML text that was escaped when the page was built.
  unsafeSetHtml($('pv'), '<div class="pvbar"><button class="ib" type="button" data-act="closePv" aria-label="Schliessen" title="Schliessen">' +
    ico('x') + '</button><b class="pvtitle">' + (h1 && h1[1].trim() ? h1[1] : 'Vorschau') + '</b>' +
    (no ? '<span class="muted">' + no[1] + '</span>' : '') + '<span class="pvgap"></span>' + buttons + '</div>' +
    '<div class="pvpages">' + html + '</div>');
  $('pv').classList.add('on');
}

function closePv() {
  unsafeSetHtml($('pv'), '');
  unsafeSetHtml($('print'), '');
  $('pv').classList.remove('on');
}

function doPrint() {
  try {
    window.print();
  } catch (e) {
    console.error(e);
    toast('Drucken wird hier nicht unterstützt – Datei im Browser öffnen.', true);
  }
}

/** @type {Promise<string>|null} */
let printCss = null;

/** A complete HTML document around printable pages, with the application's style sheet inline. */
async function fullHtml(inner) {
  if (!printCss) {
    printCss = fetch('css/styles.css').then((r) => {
      if (!r.ok) throw new Error('Stylesheet: HTTP ' + r.status);
      return r.text();
    });
    printCss.catch(() => { printCss = null; });
  }
  const css = await printCss;
  return '<!DOCTYPE html><html lang="de-CH"><head><meta charset="utf-8"><style>' + css + '</style></head>' +
    '<body><div id="print" style="display:block">' + inner + '</div></body></html>';
}

/** The previewed pages as a PDF rendered by the host, offered as a download. */
async function savePdf() {
  toast('PDF wird erstellt …');
  const inner = $('print').innerHTML;
  const res = await Store.api('pdf', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ html: await fullHtml(inner) }),
  }).catch((e) => { console.error('PDF:', e); return null; });
  if (!res || !res.ok) {
    let msg = '';
    try { msg = res ? (await res.json()).error || '' : ''; } catch (e) { /* no JSON answer */ }
    throw new Error(msg || 'PDF fehlgeschlagen');
  }
  const title = $('print').querySelector('h1')?.textContent || '';
  const name = title.replace(/[^A-Za-z0-9_äöüÄÖÜ .-]/g, '_').trim() || 'Dokument';
  dl(name + '.pdf', new Uint8Array(await res.arrayBuffer()), 'application/pdf');
}
