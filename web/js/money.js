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

/**
 * An amount as users see it: 1’234.50, negatives with a leading "-". Written out instead of the
 * platform's de-CH formatter, which prints the same (the tests compare the two) several times
 * slower: journals and account sheets format every amount of a year.
 * @param {unknown} n
 * @returns {string}
 */
function fmt(n) {
  const s = r2(n).toFixed(2);
  const neg = s.charCodeAt(0) === 45;
  const int = neg ? s.slice(1, -3) : s.slice(0, -3);
  if (int.length <= 3) return s;
  let out = int.slice(0, ((int.length - 1) % 3) + 1);
  for (let p = out.length; p < int.length; p += 3) out += '\u2019' + int.slice(p, p + 3);
  return (neg ? '-' : '') + out + s.slice(-3);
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
