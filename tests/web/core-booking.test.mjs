// Booking core: VAT split, refusals, numbering, reversals, balances and the audit chain.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { loadScripts, plain, scriptsUpTo } from './harness.mjs';

/** A fresh context with a new company document. */
function company(extra) {
  const ctx = loadScripts(scriptsUpTo('js/booking.js'), extra);
  ctx.run('S = blank()');
  ctx.S = () => ctx.run('S');
  return ctx;
}
const nodeSha = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

test('expand splits VAT into main, tax and zero-rate marker lines', () => {
  const ctx = company();
  const cases = [
    ['U81 turnover', '2024-03-01', { s: '1100', h: '3400', a: 1081, v: 'U81' }, [
      { s: '1100', h: '3400', a: 1081, v: 'U81', kst: '', net: 1000 },
      { s: '3400', h: '2200', a: 81, tx: 'U81', base: 1000, r: 8.1 }]],
    ['V81 input tax', '2024-03-01', { s: '6500', h: '1020', a: 108.1, v: 'V81', kst: 'K1' }, [
      { s: '6500', h: '1020', a: 108.1, v: 'V81', kst: 'K1', net: 100 },
      { s: '1170', h: '6500', a: 8.1, tx: 'V81', base: 100, r: 8.1 }]],
    ['V26 input tax to 1170', '2024-03-01', { s: '4200', h: '2000', a: 102.6, v: 'V26' }, [
      { s: '4200', h: '2000', a: 102.6, v: 'V26', kst: '', net: 100 },
      { s: '1170', h: '4200', a: 2.6, tx: 'V26', base: 100, r: 2.6 }]],
    ['I81 investment to 1171', '2024-03-01', { s: '1520', h: '1020', a: 2162, v: 'I81' }, [
      { s: '1520', h: '1020', a: 2162, v: 'I81', kst: '', net: 2000 },
      { s: '1171', h: '1520', a: 162, tx: 'I81', base: 2000, r: 8.1 }]],
    ['U81 on the last day of 7.7 %', '2023-12-31', { s: '1100', h: '3400', a: 1077, v: 'U81' }, [
      { s: '1100', h: '3400', a: 1077, v: 'U81', kst: '', net: 1000 },
      { s: '3400', h: '2200', a: 77, tx: 'U81', base: 1000, r: 7.7 }]],
    ['U81 on the first day of 8.1 %', '2024-01-01', { s: '1100', h: '3400', a: 1077, v: 'U81' }, [
      { s: '1100', h: '3400', a: 1077, v: 'U81', kst: '', net: 996.3 },
      { s: '3400', h: '2200', a: 80.7, tx: 'U81', base: 996.3, r: 8.1 }]],
    ['U0 export', '2024-03-01', { s: '1100', h: '3400', a: 500, v: 'U0' }, [
      { s: '1100', h: '3400', a: 500, v: 'U0', kst: '' },
      { s: '3400', h: '3400', a: 0, tx: 'U0', base: 500 }]],
    ['no code', '2024-03-01', { s: '6000', h: '1020', a: '1500.004' }, [
      { s: '6000', h: '1020', a: 1500, kst: '' }]],
    ['unknown code is dropped', '2024-03-01', { s: 6000, h: 1020, a: 10, v: 'X99' }, [
      { s: '6000', h: '1020', a: 10, kst: '' }]],
  ];
  for (const [name, date, line, want] of cases) {
    ctx.probe = [line];
    assert.deepEqual(plain(ctx.run(`expand(probe, ${JSON.stringify(date)})`)), want, name);
  }
  ctx.probe = [{ s: '1000', h: '1020', a: 0 }, { s: '1000', h: '1020', a: 0.004 }, { s: '1000', h: '1020', a: 5 }];
  assert.deepEqual(plain(ctx.run('expand(probe, "2024-01-01")')), [{ s: '1000', h: '1020', a: 5, kst: '' }]);
});

test('post refuses in the documented order and leaves the document unchanged', () => {
  const ctx = company();
  ctx.run('S.settings.lockDate = "2023-12-31"');
  const ok = { s: '1000', h: '1020', a: 10 };
  const cases = [
    ['', [ok], 'Datum fehlt'],
    ['2023-12-31', [{ s: '9999', h: '1020', a: 10 }], 'Periode bis 31.12.2023 ist festgeschrieben'],
    ['2024-01-05', [ok, { s: '9999', h: '8888', a: 1 }], 'Unbekanntes Konto: 9999'],
    ['2024-01-05', [{ s: '1000', h: '8888', a: 1 }], 'Unbekanntes Konto: 8888'],
    ['2024-01-05', [{ s: '1020', h: '1020', a: 1 }, { s: '9999', h: '1020', a: 1 }], 'Soll und Haben dürfen nicht gleich sein'],
    ['2024-01-05', [{ s: '1000', h: '1020', a: 0 }, { s: '1000', h: '1020', a: 'abc' }], 'Betrag fehlt'],
    ['2024-01-05', [], 'Betrag fehlt'],
  ];
  const before = JSON.stringify(ctx.S());
  for (const [date, lines, message] of cases) {
    ctx.probe = { date, lines };
    assert.throws(() => ctx.run('post(probe.date, "Test", probe.lines)'), (e) => e.message === message, message);
  }
  assert.equal(JSON.stringify(ctx.S()), before);
});

test('entry numbers count up, are never reused and skip nothing after a refusal', () => {
  const ctx = company();
  const a = ctx.run('post("2024-01-05", "Erste", [{s: "1000", h: "1020", a: 0}, {s: "1000", h: "1020", a: 20}], null)');
  assert.equal(a.no, 1);
  assert.equal(a.lines.length, 1, 'the zero line is dropped');
  assert.throws(() => ctx.run('post("2024-01-05", "Leer", [{s: "1000", h: "1020", a: 0}])'), /Betrag fehlt/);
  const b = ctx.run('post("2024-01-06", "Zweite", [{s: "1000", h: "1020", a: 5}], {ref: "Q-1", src: "BK", srcId: "t9"})');
  assert.equal(b.no, 2);
  assert.deepEqual(Object.keys(b), ['id', 'no', 'date', 'text', 'lines', 'ref', 'src', 'srcId', 'created']);
  assert.deepEqual([b.ref, b.src, b.srcId], ['Q-1', 'BK', 't9']);
  assert.deepEqual([a.ref, a.src, a.srcId], ['', '', '']);
  assert.match(b.created, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  const r = ctx.run('storno(S.entries[1])');
  assert.equal(r.no, 3);
  // A journal that shrank (e.g. a restored export) still continues from the counter.
  ctx.run('S.entries.length = 1');
  assert.equal(ctx.run('post("2024-01-07", "Vierte", [{s: "1000", h: "1020", a: 1}]).no'), 4);
  assert.equal(ctx.run('S.seq.entry'), 4);
  assert.equal(ctx.run('entry(S.entries[0].id).text'), 'Erste');
  assert.equal(ctx.run('entry("nope")'), undefined);
});

test('storno swaps the lines, negates a marker base and respects the lock date', () => {
  const ctx = company();
  const e = ctx.run('post("2023-06-30", "Export", [{s: "1100", h: "3400", a: 500, v: "U0", kst: "P1"}], {ref: "RE-1"})');
  ctx.run('S.settings.lockDate = "2023-12-31"');
  assert.throws(() => ctx.run('storno(S.entries[0], "2023-12-01")'), (x) => x.message === 'Datum festgeschrieben');
  assert.equal(ctx.run('S.entries.length'), 1);
  const r = ctx.run('storno(S.entries[0])');
  assert.equal(r.date, ctx.today(), 'a locked entry is reversed today');
  assert.deepEqual(plain(r.lines), [
    { s: '3400', h: '1100', a: 500, v: 'U0', kst: 'P1' },
    { s: '3400', h: '3400', a: 0, tx: 'U0', base: -500 }]);
  assert.equal(r.text, 'Storno #1: Export');
  assert.deepEqual([r.ref, r.src, r.srcId, r.no], ['RE-1', 'ST', e.id, 2]);
  assert.equal(ctx.run('S.entries[0].storno'), r.id);
  assert.deepEqual(plain(ctx.run('S.log[0]')).a, 'Storno');
  assert.equal(ctx.run('S.log[0].d'), '#1 storniert durch #2');
  assert.equal(ctx.run('S.log[0].eid'), r.id);
  assert.equal(ctx.run('S.log[0].fp'), ctx.fpEntry(r));

  const u = ctx.run('post("2024-02-01", "Honorar", [{s: "1100", h: "3400", a: 1081, v: "U81"}])');
  const ru = ctx.run('storno(S.entries[2])');
  assert.equal(ru.date, '2024-02-01', 'an open entry is reversed on its own date');
  assert.deepEqual(plain(ru.lines[1]), { s: '2200', h: '3400', a: 81, tx: 'U81', base: 1000, r: 8.1 });
  assert.equal(u.storno, ru.id);
  assert.deepEqual(plain(ctx.balances()), { 1100: 0, 2200: 0, 3400: 0 });
});

test('balances over open and closed bounds, shown and result', () => {
  const ctx = company();
  ctx.run(`
    post("2023-12-31", "Vorjahr", [{s: "1020", h: "2800", a: 20000}]);
    post("2024-01-01", "Honorar", [{s: "1100", h: "3400", a: 1081, v: "U81"}]);
    post("2024-06-30", "Büro", [{s: "6500", h: "1020", a: 108.1, v: "V81"}]);
    post("2024-12-31", "Export", [{s: "1100", h: "3400", a: 500, v: "U0"}]);
    post("2025-01-01", "Miete", [{s: "6000", h: "1020", a: 0.1}, {s: "6000", h: "1020", a: 0.2}]);
  `);
  const year = plain(ctx.balances('2024-01-01', '2024-12-31'));
  assert.deepEqual(year, { 1100: 1581, 3400: -1500, 2200: -81, 6500: 100, 1020: -108.1, 1170: 8.1 });
  const upTo = plain(ctx.balances('', '2024-12-31'));
  assert.deepEqual(upTo, { ...year, 1020: 19891.9, 2800: -20000 }, 'open start adds the earlier years');
  const from = plain(ctx.balances('2024-07-01', ''));
  assert.deepEqual(from, { 1100: 500, 3400: -500, 6000: 0.3, 1020: -0.3 }, 'open end; the marker line moves nothing');
  assert.equal(ctx.balances(undefined, undefined)['6000'], 0.3);
  assert.equal(ctx.shown('2200', -81), 81);
  assert.equal(ctx.shown('3400', -1500), 1500);
  assert.equal(ctx.shown('1020', -108.1), -108.1);
  assert.equal(ctx.shown('7777', -5), -5, 'unknown accounts are shown as they are');
  assert.ok(Object.is(ctx.shown('2200', 0), 0));
  assert.equal(ctx.result('2024-01-01', '2024-12-31'), 1400);
  assert.equal(ctx.result('2025-01-01', '2025-12-31'), -0.3);
});

test('balances add many cents exactly, even next to a large balance', () => {
  const ctx = company();
  ctx.run(`S.entries.push({date: "2024-01-01", lines: [{s: "1020", h: "2450", a: 1000000000000}]});
    for (let i = 0; i < 10000; i++) S.entries.push({date: "2024-01-02", lines: [{s: "1020", h: "3200", a: 0.07}]})`);
  assert.deepEqual(plain(ctx.balances()), { 1020: 1000000000700, 2450: -1000000000000, 3200: -700 });
});

test('locked compares ISO dates as text against the lock date', () => {
  const ctx = company();
  assert.equal(ctx.locked('2000-01-01'), false, 'nothing locked without a lock date');
  ctx.run('S.settings.lockDate = "2023-12-31"');
  for (const [d, want] of [['2023-12-30', true], ['2023-12-31', true], ['2024-01-01', false], ['', false]]) {
    assert.equal(ctx.locked(d), want, d);
  }
});

test('the audit chain links every record to the one before it', () => {
  const ctx = company();
  ctx.run('log("Einstellungen geändert")');
  ctx.run('post("2024-01-05", "Kasse \\"A\\"", [{s: "1000", h: "1020", a: 1234.5}])');
  ctx.run('log("Export", 42, {eid: "e1"})');
  const recs = plain(ctx.run('S.log'));
  assert.equal(recs.length, 3);
  const seed = ctx.run('CHAIN_SEED');
  assert.ok(seed.length > 0);
  const [c, b, a] = recs;
  assert.deepEqual(Object.keys(a), ['t', 'u', 'a', 'd', 'h']);
  assert.deepEqual(Object.keys(b), ['t', 'u', 'a', 'd', 'eid', 'fp', 'h']);
  assert.equal(a.d, '');
  assert.equal(a.u, 'Inhaber/in');
  assert.equal(b.a, 'Buchung erfasst');
  assert.equal(b.d, '#1 Kasse "A" (1\u2019234.50)');
  assert.equal(c.d, '42');
  assert.match(a.t, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(a.h, nodeSha([seed, a.t, a.u, a.a, '', '', ''].join('|')));
  assert.equal(b.h, nodeSha([a.h, b.t, b.u, b.a, b.d, b.eid, b.fp].join('|')));
  assert.equal(c.h, nodeSha([b.h, c.t, c.u, c.a, c.d, 'e1', ''].join('|')));
  assert.equal(ctx.pruefnr(), `${c.h.slice(0, 4)} ${c.h.slice(4, 8)} ${c.h.slice(8, 12)} ${c.h.slice(12, 16)}`);

  // A logged entry whose text is changed afterwards no longer matches its fingerprint.
  ctx.run('S.entries[0].text += "."');
  assert.notEqual(ctx.run('fpEntry(S.entries[0])'), b.fp);
});

test('the chain restarts from the seed after a record without hash, and pruefnr is empty then', () => {
  const ctx = company();
  assert.equal(ctx.pruefnr(), '');
  ctx.run('S.log.unshift({t: "2020-01-01T00:00:00.000Z", u: "Alt", a: "Alt", d: ""})');
  assert.equal(ctx.pruefnr(), '');
  const r = plain(ctx.run('log("Neu", "x")'));
  assert.equal(r.h, nodeSha([ctx.run('CHAIN_SEED'), r.t, r.u, 'Neu', 'x', '', ''].join('|')));
});

test('log names the signed-in user, else the settings user', () => {
  const ctx = company({ Auth: { user: { name: 'Anna Muster' } } });
  assert.equal(ctx.run('log("Anmeldung", "anna").u'), 'Anna Muster');
  ctx.run('Auth.user = null');
  ctx.run('S.settings.user = "Beat"');
  assert.equal(ctx.run('log("X").u'), 'Beat');
  const noAuth = company();
  assert.equal(noAuth.run('log("X").u'), 'Inhaber/in');
});
