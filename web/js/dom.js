// Text and page elements: escaping, element look-up, toasts, downloads and CSV text.
'use strict';

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/**
 * Text made safe for HTML content and double-quoted attributes.
 * @param {unknown} s
 * @returns {string}
 */
function esc(s) {
  return s == null ? '' : String(s).replace(/[&<>"']/g, (c) => ESC[c]);
}

/**
 * The one door through which HTML text enters the page. Callers build the text from builders
 * and esc()-escaped values only.
 * @param {Element} el
 * @param {string} html
 */
function unsafeSetHtml(el, html) {
  el.innerHTML = html;
}

/**
 * The element with that id. Typed as an input, the common case: the other elements share its
 * HTMLElement part.
 * @returns {HTMLInputElement}
 * @param {string} id
 */
function $(id) {
  return /** @type {HTMLInputElement} */ (document.getElementById(id));
}

/**
 * An input's value, trimmed; empty when there is no such element.
 * @param {string} id
 * @returns {string}
 */
function val(id) {
  const e = $(id);
  return e && e.value != null ? String(e.value).trim() : '';
}

let toastTimer = null;

/**
 * Shows a message in the toast bar; err makes it red.
 * @param {unknown} msg
 * @param {boolean} [err]
 */
function toast(msg, err) {
  const t = $('toast');
  if (!t) return;
  t.textContent = String(msg ?? '');
  t.classList.add('on');
  t.classList.toggle('err', !!err);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => t.classList.remove('on', 'err'), 3200);
}

/**
 * Offers text or bytes as a file download.
 * @param {string} name
 * @param {BlobPart} content
 * @param {string} [type]
 */
function dl(name, content, type) {
  const url = URL.createObjectURL(new Blob([content], { type: type || 'text/plain' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 800);
}

/** One CSV cell; quoted when it holds ; " or a line break (a bare CR breaks rows in Excel too). */
function csvCell(c) {
  const s = c == null ? '' : String(c);
  return /[;"\n\r]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

/**
 * CSV text for Excel in de-CH: BOM, ";" between cells, CR LF between rows.
 * @param {unknown[][]} rows
 * @returns {string}
 */
function csv(rows) {
  return '\uFEFF' + rows.map((row) => row.map(csvCell).join(';')).join('\r\n');
}
