// One employee's year worked out here from the published Swiss rates, independently of the app's
// code, and compared with the app's twelve runs, its bookings and its salary certificate.
//
// Federal rates 2024 (AHV/IV/EO information centre; unemployment insurance; accident insurance):
// AHV 4.35 % + IV 0.70 % + EO 0.25 % = 5.30 % from each side on the whole wage; ALV 1.1 % from each
// side on the wage up to CHF 148'200 a year; UVG insures at most CHF 148'200 a year. NBU, BU and FAK
// are the company's own insurer and fund rates, set below like any company sets them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { plain } from './harness.mjs';
import { company, hire, months, runMonths } from './lohn.fixture.mjs';

const AHV = 4.35 + 0.7 + 0.25;
const ALV = 1.1;
const ALV_MAX = 148200;
const UVG_MAX = 148200;
const COMPANY = { nbu: 1.35, fak: 1.025, bu: 0.11 };

/** rate % of an amount in whole cents, halves up: integers only, rates to a thousandth of a percent. */
function pct(cents, rate) {
  const k = Math.round(rate * 1000);
  return Math.floor((2 * cents * k + 100000) / 200000);
}

/** The year, month by month, in cents: wage raise in July, 13th wage in December. */
function expectedYear({ wageH1, wageH2, bvgAN, bvgAG, spesen, qstRate }) {
  const out = [];
  const used = { alv: 0, uvg: 0 };
  // The yearly ceiling pro rata to the months so far, less what earlier months used.
  const subject = (g, key, max, m) => {
    const s = Math.min(g, Math.max(0, (max * 100 * m) / 12 - used[key]));
    used[key] += s;
    return s;
  };
  for (let m = 1; m <= 12; m++) {
    const base = (m <= 6 ? wageH1 : wageH2) * 100;
    // Employed all year (entry in an earlier year): the December 13th wage is a full month's wage.
    const ml13 = m === 12 ? base : 0;
    const g = base + ml13;
    const alvB = subject(g, 'alv', ALV_MAX, m);
    const uvgB = subject(g, 'uvg', UVG_MAX, m);
    const an = { ahv: pct(g, AHV), alv: pct(alvB, ALV), nbu: pct(uvgB, COMPANY.nbu), bvg: Math.round(bvgAN * 100) };
    const ag = { ahv: pct(g, AHV), alv: pct(alvB, ALV), fak: pct(g, COMPANY.fak), bu: pct(uvgB, COMPANY.bu), bvg: Math.round(bvgAG * 100) };
    const dan = an.ahv + an.alv + an.nbu + an.bvg;
    const qst = pct(g, qstRate);
    out.push({ g, ml13, alvB, uvgB, an, ag, dan, dag: ag.ahv + ag.alv + ag.fak + ag.bu + ag.bvg, qst, net: g - dan - qst + spesen * 100 });
  }
  return out;
}

const chf = (cents) => cents / 100;

test('a year recomputed from the published rates matches the twelve runs and the certificate', () => {
  const lea = { wageH1: 11500, wageH2: 13200, bvgAN: 615.4, bvgAG: 738.5, spesen: 250, qstRate: 9.87 };
  const ctx = company();
  ctx.probe = COMPANY;
  ctx.run('Object.assign(S.settings.pay, probe)');
  hire(ctx, { id: 'lea', name: 'Lea Brunner', geb: '1986-08-14', ein: '2019-04-01', gross: lea.wageH1, ml13: 'dez',
    bvgAN: lea.bvgAN, bvgAG: lea.bvgAG, spesen: lea.spesen, qstTarif: 'C1Y', qstKanton: 'ZH', qstRate: lea.qstRate });
  for (const mo of months(2024)) {
    if (mo === '2024-07') ctx.run(`S.employees[0].gross = ${lea.wageH2}`);
    runMonths(ctx, [mo]);
  }

  const want = expectedYear(lea);
  const rows = plain(ctx.run('S.payruns')).map((r) => r.rows[0]);
  assert.equal(rows.length, 12);
  rows.forEach((r, i) => {
    const w = want[i];
    const got = { g: r.g, ml13: r.ml13, alvB: r.alvB, uvgB: r.uvgB, an: r.an, ag: r.ag, dan: r.dan, dag: r.dag, qst: r.qst, net: r.net };
    assert.deepEqual(got, {
      g: chf(w.g), ml13: chf(w.ml13), alvB: chf(w.alvB), uvgB: chf(w.uvgB),
      an: { ahv: chf(w.an.ahv), alv: chf(w.an.alv), nbu: chf(w.an.nbu), bvg: chf(w.an.bvg) },
      ag: { ahv: chf(w.ag.ahv), alv: chf(w.ag.alv), fak: chf(w.ag.fak), bu: chf(w.ag.bu), bvg: chf(w.ag.bvg) },
      dan: chf(w.dan), dag: chf(w.dag), qst: chf(w.qst), net: chf(w.net),
    }, `month ${i + 1}`);
  });

  // The year against the published percentages: the ceiling is used exactly, AHV is 5.3 % of the
  // year's wage up to the monthly roundings.
  const total = (f) => want.reduce((s, w) => s + f(w), 0);
  assert.equal(total((w) => w.alvB), ALV_MAX * 100, 'ALV subject wage of the year = the ceiling');
  assert.equal(total((w) => w.an.alv), 163020, 'ALV of the year = 1.1 % of 148’200');
  assert.ok(Math.abs(total((w) => w.an.ahv) - total((w) => w.g) * 0.053) <= 6, 'AHV ≈ 5.3 % of the year');

  const z1 = total((w) => w.g);
  const z9 = total((w) => w.an.ahv + w.an.alv + w.an.nbu);
  const z10 = total((w) => w.an.bvg);
  assert.deepEqual(plain(ctx.run('lwData(S.employees[0], 2024)')), {
    z1: chf(z1), z8: chf(z1), z9: chf(z9), z10: chf(z10), z11: chf(z1 - z9 - z10), z12: chf(total((w) => w.qst)),
    z132: chf(12 * lea.spesen * 100), von: '2024-01-01', bis: '2024-12-31', months: 12,
  });
  assert.equal(z1, (6 * 11500 + 7 * 13200) * 100);

  // The books carry the same year.
  const b = plain(ctx.run('balances("2024-01-01", "2024-12-31")'));
  assert.deepEqual([b['5000'], b['5700'], b['5820'], -b['1020'], -b['2270'], -b['2279']], [
    chf(z1), chf(total((w) => w.dag)), chf(12 * lea.spesen * 100), chf(total((w) => w.net)),
    chf(total((w) => w.dan + w.dag)), chf(total((w) => w.qst))]);
});
