// Money: amounts in CHF rounded to the cent, shown in de-CH, read from inputs.
'use strict';

/**
 * Rounds to the cent, a half toward positive infinity, as the amount reads in decimal: the
 * number's 15-significant-digit form drops the binary noise (1.005 is stored as 1.00499…, and
 * on large amounts no fixed nudge covers it). Anything that is not a finite number counts as 0.
 * Exact for amounts below 10^13 CHF, where a double still holds the cent.
 * @param {unknown} x
 * @returns {number}
 */
function r2(x) {
  const v = Number(x);
  if (!Number.isFinite(v)) return 0;
  const t = v * 100;
  const low = Math.floor(t);
  // Away from a half the binary value rounds as its decimal form does: the two differ by less
  // than the tolerance (the 15th digit and one step of the multiplication).
  if (Math.abs(t - low - 0.5) > Math.abs(t) * 1e-14 + 1e-9) return Math.round(t) / 100 + 0; // + 0 turns -0 into 0
  // Near a half: a half when both read the same in 15 digits, else the doubles compare as the
  // decimals do (they differ by several steps).
  const half = (low + 0.5) / 100;
  const up = half.toPrecision(15) === v.toPrecision(15) || v > half;
  return (up ? low + 1 : low) / 100 + 0;
}

const FMT_CHF = new Intl.NumberFormat('de-CH', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/**
 * An amount as users see it: 1’234.50 (U+2019 grouping, whatever the platform's ICU prints).
 * @param {unknown} n
 * @returns {string}
 */
function fmt(n) {
  return FMT_CHF.format(r2(n)).replace(/'/g, '\u2019');
}

/**
 * The amount typed into an input: accepts 1'234,50 and 1’234.50 alike; 0 when nothing parses.
 * @param {string} id
 * @returns {number}
 */
function num(id) {
  const text = val(id).replace(/['\u2019]/g, '').replace(',', '.');
  const m = /^[+-]?(\d+\.?\d*|\.\d+)/.exec(text);
  return m ? r2(m[0]) : 0;
}

/**
 * The VAT contained in a gross amount at a rate in percent.
 * @param {number} gross
 * @param {number} rate
 * @returns {number}
 */
function vatOf(gross, rate) {
  return r2((gross * rate) / (100 + rate));
}
