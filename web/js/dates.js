// Dates as ISO text yyyy-mm-dd. Arithmetic runs on local noon so no DST shift moves the day.
'use strict';

/**
 * @param {Date} dt
 * @returns {string}
 */
function isoOf(dt) {
  const y = String(dt.getFullYear()).padStart(4, '0');
  const m = String(dt.getMonth() + 1).padStart(2, '0');
  const d = String(dt.getDate()).padStart(2, '0');
  return `${y}-${m}-${d}`;
}

/** Local noon of year y, month index m (may overflow), day d; years below 100 stay as they are. */
function noonOf(y, m, d) {
  const dt = new Date(2000, 0, 1, 12);
  dt.setFullYear(y, m, d);
  return dt;
}

/**
 * Today's local date.
 * @returns {string}
 */
function today() {
  return isoOf(new Date());
}

/**
 * 2024-05-07 -> 07.05.2024
 * @param {string} d
 * @returns {string}
 */
function fd(d) {
  return d ? String(d).split('-').reverse().join('.') : '';
}

/** German month names, for dates written out in letters. */
const MONATE = ['Januar', 'Februar', 'März', 'April', 'Mai', 'Juni', 'Juli', 'August', 'September', 'Oktober', 'November', 'Dezember'];

/**
 * The long date of letters: 2024-05-07 -> 7. Mai 2024; empty text for an empty date.
 * @param {string} d
 * @returns {string}
 */
function fdl(d) {
  if (!d) return '';
  const [y, m, day] = String(d).split('-').map(Number);
  return day + '. ' + MONATE[m - 1] + ' ' + y;
}

/**
 * Whole days from date a to date b (negative when b comes first).
 * @param {string} a
 * @param {string} b
 * @returns {number}
 */
function daysBetween(a, b) {
  const at = (d) => { const [y, m, day] = String(d).split('-').map(Number); return noonOf(y, m - 1, day).getTime(); };
  return Math.round((at(b) - at(a)) / 86400000);
}

const FMT_TIME = new Intl.DateTimeFormat('de-CH', {
  year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
});

/**
 * An ISO time in Swiss German local form: 2026-03-31T17:04:05Z -> 31.3.2026, 19:04:05 (in Zurich);
 * empty when the time is missing or unreadable.
 * @param {unknown} t
 * @returns {string}
 */
function fdt(t) {
  const dt = t ? new Date(String(t)) : null;
  return dt && !isNaN(dt.getTime()) ? FMT_TIME.format(dt) : '';
}

/**
 * The date n days after d (n may be negative).
 * @param {string} d
 * @param {number} n
 * @returns {string}
 */
function addDays(d, n) {
  const [y, m, day] = String(d).split('-').map(Number);
  return isoOf(noonOf(y, m - 1, day + Number(n)));
}

/**
 * The date n months after d; the day is clamped to the end of the target month.
 * @param {string} d
 * @param {number} n
 * @returns {string}
 */
function addMonths(d, n) {
  const [y, m, day] = String(d).split('-').map(Number);
  const target = m - 1 + Number(n);
  const last = noonOf(y, target + 1, 0).getDate();
  return isoOf(noonOf(y, target, Math.min(day, last)));
}

/**
 * 2024-05 -> Mai 2024
 * @param {string} mo yyyy-mm
 * @returns {string}
 */
function monthName(mo) {
  return MONATE[Number(mo.slice(5, 7)) - 1] + ' ' + mo.slice(0, 4);
}

/**
 * The first and last day of year y.
 * @param {number|string} y
 * @returns {[string, string]}
 */
function yr(y) {
  return [`${y}-01-01`, `${y}-12-31`];
}

/**
 * The selected business year.
 * @returns {number}
 */
function Y() {
  return S.ui.year;
}
