// Date helpers across month ends, leap years and time zones. Node applies a changed
// process.env.TZ at once, so every zone runs in this one process; each run checks that the zone
// really took effect.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, scriptsUpTo } from './harness.mjs';

const ZONES = [
  ['UTC', 0], ['Europe/Zurich', -60], ['Pacific/Pago_Pago', 660], ['Pacific/Kiritimati', -840],
  ['America/Sao_Paulo', 180], ['Australia/Lord_Howe', -660], ['America/St_Johns', 210],
];

const ADD_DAYS = [
  ['2024-12-31', 1, '2025-01-01'], ['2025-01-01', -1, '2024-12-31'], ['2024-02-28', 1, '2024-02-29'],
  ['2023-02-28', 1, '2023-03-01'], ['2024-03-30', 1, '2024-03-31'], ['2024-03-31', 1, '2024-04-01'],
  ['2024-10-26', 2, '2024-10-28'], ['2024-01-31', 30, '2024-03-01'], ['2024-01-01', 366, '2025-01-01'],
  ['2024-05-07', 0, '2024-05-07'], ['2024-03-10', -10, '2024-02-29'], ['2018-11-03', 2, '2018-11-05'],
];

const ADD_MONTHS = [
  ['2024-01-31', 1, '2024-02-29'], ['2023-01-31', 1, '2023-02-28'], ['2024-03-31', -1, '2024-02-29'],
  ['2024-01-15', 1, '2024-02-15'], ['2024-12-31', 1, '2025-01-31'], ['2024-11-30', 3, '2025-02-28'],
  ['2024-05-31', 1, '2024-06-30'], ['2024-01-31', -13, '2022-12-31'], ['2024-02-29', 12, '2025-02-28'],
  ['2024-08-31', 6, '2025-02-28'], ['2024-10-31', 0, '2024-10-31'], ['2000-02-29', 48, '2004-02-29'],
];

function localIso(dt) {
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return `${p(dt.getFullYear(), 4)}-${p(dt.getMonth() + 1)}-${p(dt.getDate())}`;
}

for (const [zone, januaryOffset] of ZONES) {
  test(`date helpers in ${zone}`, () => {
    const saved = process.env.TZ;
    process.env.TZ = zone;
    try {
      assert.equal(new Date(2024, 0, 1, 12).getTimezoneOffset(), januaryOffset, 'zone took effect');
      const { addDays, addMonths, today } = loadScripts(scriptsUpTo('js/booking.js'));
      for (const [d, n, want] of ADD_DAYS) assert.equal(addDays(d, n), want, `addDays(${d}, ${n})`);
      for (const [d, n, want] of ADD_MONTHS) assert.equal(addMonths(d, n), want, `addMonths(${d}, ${n})`);
      const before = localIso(new Date());
      const t = today();
      assert.ok(t === before || t === localIso(new Date()), `today() ${t} is the local date`);
    } finally {
      if (saved === undefined) delete process.env.TZ; else process.env.TZ = saved;
    }
  });
}

test('fd, monthName, yr and Y', () => {
  const ctx = loadScripts(scriptsUpTo('js/booking.js'));
  assert.equal(ctx.fd('2024-05-07'), '07.05.2024');
  assert.equal(ctx.fd(''), '');
  assert.equal(ctx.fd(undefined), '');
  for (const [mo, want] of [['2024-01', 'Januar 2024'], ['2024-03', 'März 2024'], ['2025-12', 'Dezember 2025']]) {
    assert.equal(ctx.monthName(mo), want);
  }
  assert.equal(JSON.stringify(ctx.yr(2024)), '["2024-01-01","2024-12-31"]');
  ctx.run('S = blank(); S.ui.year = 2023');
  assert.equal(ctx.Y(), 2023);
});
