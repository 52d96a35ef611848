// Money: amounts in CHF rounded to the cent, shown in de-CH, read from inputs.
'use strict';

const R2_NUDGE = 100 * Number.EPSILON;

/**
 * Rounds to the cent; halves go up. The nudge makes 1.005 (stored as 1.00499…) round to 1.01.
 * Anything that is not a finite number counts as 0.
 */
function r2(x) {
  const v = Number(x);
  if (!Number.isFinite(v)) return 0;
  return Math.round(v * 100 + R2_NUDGE) / 100 + 0; // + 0 turns -0 into 0
}

const FMT_CHF = new Intl.NumberFormat('de-CH', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** An amount as users see it: 1’234.50 (U+2019 grouping, whatever the platform's ICU prints). */
function fmt(n) {
  return FMT_CHF.format(r2(n)).replace(/'/g, '\u2019');
}

/** The amount typed into an input: accepts 1'234,50 and 1’234.50 alike; 0 when nothing parses. */
function num(id) {
  const text = val(id).replace(/['\u2019]/g, '').replace(',', '.');
  const m = /^[+-]?(\d+\.?\d*|\.\d+)/.exec(text);
  return m ? r2(m[0]) : 0;
}

/** The VAT contained in a gross amount at a rate in percent. */
function vatOf(gross, rate) {
  return r2((gross * rate) / (100 + rate));
}
