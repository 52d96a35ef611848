// Every form checks its fields in German at the field: the browser's own check (required, number,
// date, range, step, length, pattern) still blocks the submit, but instead of its bubble the field
// gets a message below it, tied to it with aria-describedby, and the first wrong field the focus.
'use strict';

/**
 * The field's name as its label shows it, without a hint in brackets ("Passwort (mind. 10 Zeichen)").
 * @param {HTMLInputElement} el
 * @returns {string}
 */
function fieldName(el) {
  const label = el.labels && el.labels[0];
  const text = (label && (label.querySelector('span') || label).textContent) || el.getAttribute('aria-label') || '';
  return text.replace(/\s*\([^)]*\)\s*$/, '').trim();
}

/** A number as the user reads it: 1’000.5 (U+2019 grouping, as fmt). */
function numText(x) {
  return Number(x).toLocaleString('de-CH', { maximumFractionDigits: 10 }).replace(/'/g, '\u2019');
}

/**
 * What a step allows: decimal places for 0.01, 0.1, 1; else the step itself.
 * @param {string} step
 */
function stepText(step) {
  const places = -Math.log10(Number(step));
  if (places === 0) return 'Bitte eine ganze Zahl eingeben.';
  if (places > 0 && Number.isInteger(places)) return 'Höchstens ' + places + (places === 1 ? ' Nachkommastelle.' : ' Nachkommastellen.');
  return 'Nur Schritte von ' + numText(step) + '.';
}

/**
 * The German message for a field the browser found wrong.
 * @param {HTMLInputElement} el
 * @returns {string}
 */
function fieldMessage(el) {
  const v = el.validity;
  const date = el.type === 'date';
  const name = fieldName(el);
  if (v.valueMissing) {
    if (el.type === 'checkbox') return 'Bitte bestätigen.';
    if (el.tagName === 'SELECT') return name ? name + ': bitte auswählen.' : 'Bitte auswählen.';
    return name ? name + ' fehlt.' : 'Bitte ausfüllen.';
  }
  if (v.badInput) return date ? 'Bitte ein vollständiges Datum eingeben.' : el.type === 'number' ? 'Bitte eine Zahl eingeben.' : 'Ungültige Eingabe.';
  if (v.typeMismatch) return el.type === 'email' ? 'Bitte eine gültige E-Mail-Adresse eingeben.' : 'Bitte eine gültige Adresse eingeben.';
  if (v.rangeUnderflow) return date ? 'Frühestens ' + fd(el.min) + '.' : 'Mindestens ' + numText(el.min) + '.';
  if (v.rangeOverflow) return date ? 'Spätestens ' + fd(el.max) + '.' : 'Höchstens ' + numText(el.max) + '.';
  if (v.stepMismatch) return stepText(el.step);
  if (v.tooShort) return 'Mindestens ' + el.minLength + ' Zeichen.';
  if (v.tooLong) return 'Höchstens ' + el.maxLength + ' Zeichen.';
  if (v.patternMismatch) return el.title || 'Das Format stimmt nicht.';
  // A message the page set with setCustomValidity is its own, already German.
  return el.validationMessage;
}

let fieldSeq = 0;

/**
 * Shows a message below the field (below its label when the label wraps it) and ties it to it.
 * @param {HTMLInputElement} el
 * @param {string} text
 */
function showFieldError(el, text) {
  if (!el.id) el.id = 'fld' + ++fieldSeq;
  const id = el.id + '-err';
  let msg = $(id);
  if (!msg) {
    msg = /** @type {HTMLInputElement} */ (/** @type {unknown} */ (document.createElement('p')));
    msg.id = id;
    msg.className = 'ferr';
    (el.closest('label') || el).after(msg);
    const by = (el.getAttribute('aria-describedby') || '').split(' ').filter(Boolean);
    el.setAttribute('aria-describedby', [...by, id].join(' '));
  }
  msg.textContent = text;
  el.setAttribute('aria-invalid', 'true');
}

/**
 * Removes the field's message once the user changes it.
 * @param {HTMLInputElement} el
 */
function clearFieldError(el) {
  const id = el.id + '-err';
  const msg = el.id && $(id);
  if (!msg) return;
  msg.remove();
  const by = (el.getAttribute('aria-describedby') || '').split(' ').filter((x) => x && x !== id);
  if (by.length) el.setAttribute('aria-describedby', by.join(' '));
  else el.removeAttribute('aria-describedby');
  el.removeAttribute('aria-invalid');
}

// The browser fires "invalid" on each wrong field of a submitted form, in order; cancelling it
// keeps the bubble away.
document.addEventListener('invalid', (e) => {
  const el = /** @type {HTMLInputElement} */ (e.target);
  e.preventDefault();
  showFieldError(el, fieldMessage(el));
  if (el.form && el.form.querySelector(':invalid') === el) el.focus();
}, true);

for (const type of ['input', 'change']) {
  document.addEventListener(type, (e) => clearFieldError(/** @type {HTMLInputElement} */ (e.target)));
}
