// Bookkeeping pages on the real scripts: journal rows and edits, chart of accounts, account sheet,
// depreciation of fixed assets and accruals, each on a small document built with blank() and post().
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { test } from 'node:test';
import { loadScripts, plain, shellElements, shellScripts } from './harness.mjs';

/** The page scripts with a fresh document of business year 2024, signed in as the owner. */
function books() {
  const ctx = loadScripts(shellScripts(), { addEventListener() {}, scrollTo() {} });
  shellElements(ctx);
  ctx.run(`S = blank(); S.ui.year = 2024; Auth.user = {id: 'u1', name: 'Test', login: 'test', role: 'owner', active: true}`);
  /** A page's HTML with the rows its long table draws after the page. */
  ctx.page = (name) => ctx.run(`tblLater = []; ${name}() + tblLater.join('')`);
  /** Runs code in the context with `args` bound as the global `arg`. */
  ctx.call = (code, args) => { ctx.arg = args; return ctx.run(code); };
  ctx.S = () => plain(ctx.run('S'));
  return ctx;
}

const sha = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

/**
 * The audit chain and every entry's fingerprint checked with node's own SHA-256: each record
 * chains to its predecessor, and each entry's newest logged fingerprint matches its content.
 */
function verify(ctx) {
  const d = ctx.S();
  let prev = ctx.run('CHAIN_SEED');
  for (const r of [...d.log].reverse()) {
    assert.equal(r.h, sha([prev, r.t, r.u, r.a, r.d, r.eid ?? '', r.fp ?? ''].join('|')), 'chain at ' + r.a);
    prev = r.h;
  }
  for (const e of d.entries) {
    const lines = e.lines.map((l) => [l.s, l.h, l.a, l.v ?? '', l.tx ?? '', l.kst ?? '']);
    const fp = sha(JSON.stringify([e.no, e.date, e.text, e.ref ?? null, lines]));
    assert.equal(d.log.find((r) => r.eid === e.id).fp, fp, 'fingerprint of #' + e.no);
  }
}

/** Text of the HTML a page function returns, tags removed, blanks collapsed. */
const textOf = (html) => html.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim();

/** Rows of the page's table (a long table's blocks included), each a list of cell texts. */
function rowsOf(html) {
  return [...html.matchAll(/<tr\b[^>]*>(.*?)<\/tr>/g)].filter((m) => m[1].includes('<td')).map((m) =>
    [...m[1].matchAll(/<td\b[^>]*>(.*?)<\/td>/g)].map((c) => textOf(c[1])));
}

test('depreciation: straight-line and declining balance, pro rata in the purchase year, never twice', () => {
  const ctx = books();
  const cases = [
    // asset, years → expected depreciation when each year is booked in turn
    ['3000 over 3 years from January', { date: '2024-01-15', cost: 3000, method: 'lin', years: 3 }, [2024, 2025, 2026, 2027], [1000, 1000, 1000, 0]],
    ['3000 over 3 years from July', { date: '2024-07-01', cost: 3000, method: 'lin', years: 3 }, [2024, 2025, 2026, 2027, 2028], [500, 1000, 1000, 500, 0]],
    ['10000 at 40 % from January', { date: '2024-01-10', cost: 10000, method: 'deg', rate: 40 }, [2024, 2025, 2026], [4000, 2400, 1440]],
    ['bought in December', { date: '2024-12-31', cost: 1200, method: 'lin', years: 1 }, [2024, 2025, 2026], [100, 1100, 0]],
    ['years before purchase', { date: '2024-03-01', cost: 1000, method: 'lin', years: 5 }, [2020, 2023], [0, 0]],
  ];
  for (const [name, asset, years, want] of cases) {
    ctx.arg = { id: 'a', name, acc: '1520', rate: 40, years: 5, booked: {}, ...asset };
    const got = years.map((y) => {
      const d = ctx.run(`depr(arg, ${y})`);
      if (d) ctx.arg.booked[y] = d;
      return d;
    });
    assert.deepEqual(got, want, name);
  }
  ctx.arg = { date: '2024-01-01', cost: 900, method: 'lin', years: 3, booked: { 2024: 300, 2025: 300, 2026: 300 } };
  assert.equal(ctx.run('bookVal(arg)'), 0);
  assert.equal(ctx.run('depr(arg, 2027)'), 0, 'nothing pending at book value 0');

  // Booking: 6800 against the asset account on 31 December; a second run books nothing.
  ctx.run(`S.assets.push({id: 'x', name: 'Laptop', acc: '1520', date: '2024-07-01', cost: 3000, method: 'lin', years: 3, rate: 40, booked: {}},
    {id: 'y', name: 'Auto', acc: '1530', date: '2024-01-10', cost: 10000, method: 'deg', years: 5, rate: 40, booked: {}})`);
  assert.match(ctx.page('anlagenPage'), /Abschreibungen 2024 buchen \(4’500\.00\)/);
  ctx.run('bookDepreciation(2024)');
  const d = ctx.S();
  assert.deepEqual(d.entries.map((e) => [e.date, e.text, e.src, e.srcId, e.lines.map((l) => [l.s, l.h, l.a])]), [
    ['2024-12-31', 'Abschreibung Laptop', 'AN', 'x', [['6800', '1520', 500]]],
    ['2024-12-31', 'Abschreibung Auto', 'AN', 'y', [['6800', '1530', 4000]]],
  ]);
  assert.deepEqual(d.assets.map((a) => a.booked), [{ 2024: 500 }, { 2024: 4000 }]);
  assert.equal(d.log[0].a, 'Abschreibungen gebucht');
  assert.equal(d.log[0].d, '2024');
  const page = ctx.page('anlagenPage');
  assert.doesNotMatch(page, /data-act="bookDepr"/, 'the button is gone');
  assert.deepEqual(rowsOf(page).map((r) => r.slice(3)), [
    ['linear 3 J.', '3’000.00', '500.00 ✓', '2’500.00'],
    ['degressiv 40 %', '10’000.00', '4’000.00 ✓', '6’000.00'],
  ]);
  ctx.run('bookDepreciation(2024)');
  assert.equal(ctx.S().entries.length, 2, 'booking twice books nothing');
});

test('depreciation stops at a refusal and keeps what was booked before it', () => {
  const ctx = books();
  ctx.run(`S.accounts.push({no: '1599', name: 'Alt', t: 'A'});
    S.assets.push({id: 'a', name: 'Gut', acc: '1520', date: '2024-01-01', cost: 1200, method: 'lin', years: 4, rate: 40, booked: {}},
      {id: 'b', name: 'Kaputt', acc: '1598', date: '2024-01-01', cost: 800, method: 'lin', years: 4, rate: 40, booked: {}},
      {id: 'c', name: 'Später', acc: '1599', date: '2024-01-01', cost: 400, method: 'lin', years: 4, rate: 40, booked: {}})`);
  assert.throws(() => ctx.run('bookDepreciation(2024)'), /^Error: Unbekanntes Konto: 1598$/);
  const d = ctx.S();
  assert.deepEqual(d.entries.map((e) => e.text), ['Abschreibung Gut']);
  assert.deepEqual(d.assets.map((a) => a.booked), [{ 2024: 300 }, {}, {}]);
  assert.notEqual(d.log[0].a, 'Abschreibungen gebucht');
});

test('an asset bought against the bank with I81 in 2024 leaves its net cost on the asset account', () => {
  const ctx = books();
  for (const cost of [1000, 1234.56, 0.07, 2499.95, 18000.1]) {
    ctx.run('S = blank(); S.ui.year = 2024');
    ctx.arg = { name: 'Server', acc: '1520', date: '2024-05-20', cost, method: 'lin', years: 4, rate: 0, gegen: '1020', vat: 'I81' };
    const a = plain(ctx.run('addAsset(arg)'));
    const gross = Math.round(cost * 1.081 * 100) / 100;
    const d = ctx.S();
    const [e] = d.entries;
    assert.deepEqual([e.text, e.src, e.srcId, e.lines[0].s, e.lines[0].h, e.lines[0].a, e.lines[0].v], ['Kauf Server', 'AN', a.id, '1520', '1020', gross, 'I81']);
    const b = plain(ctx.run('balances("", "")'));
    assert.ok(Math.abs(b['1520'] - cost) <= 0.01, `${cost}: asset account ${b['1520']}`);
    assert.equal(Math.round((b['1171'] + b['1520']) * 100), Math.round(gross * 100), `${cost}: input tax on 1171`);
    assert.equal(b['1020'], -gross);
    assert.deepEqual([a.years, a.rate, a.booked], [4, 40, {}], 'an empty rate becomes 40');
    assert.deepEqual([d.log[0].a, d.log[0].d], ['Anlage erfasst', 'Server']);
  }
  ctx.run('S = blank()');
  ctx.arg = { name: 'Tisch', acc: '1510', date: '2024-02-01', cost: 500, method: 'deg', years: 0, rate: 25, gegen: '', vat: 'I81' };
  ctx.run('addAsset(arg)');
  assert.deepEqual([ctx.S().entries.length, ctx.S().assets[0].years], [0, 5], 'without a counter account nothing is posted');
  for (const [name, cost] of [['', 100], ['Drucker', 0], ['Drucker', -5]]) {
    ctx.arg = { name, acc: '1520', date: '2024-02-01', cost, method: 'lin', years: 3, rate: 40, gegen: '1020', vat: '' };
    assert.throws(() => ctx.run('addAsset(arg)'), /^Error: Bezeichnung und Wert erfassen$/);
  }
  ctx.run('S.settings.lockDate = "2024-06-30"');
  ctx.arg = { name: 'Alt', acc: '1520', date: '2024-02-01', cost: 100, method: 'lin', years: 3, rate: 40, gegen: '1020', vat: 'I81' };
  assert.throws(() => ctx.run('addAsset(arg)'), /festgeschrieben/);
  assert.equal(ctx.S().assets.length, 1, 'a refused purchase records no asset');
});

test('an accrual over the year end posts on 31 December and reverses on 1 January', () => {
  const ctx = books();
  ctx.run(`addAccrual({typ: 'TA', acc: '6500', date: '2024-12-31', a: 1200, text: 'Jahresabo', back: true});
    addAccrual({typ: 'TP', acc: '6000', date: '2024-12-31', a: 300.5, text: '', back: false})`);
  const d = ctx.S();
  assert.deepEqual(d.entries.map((e) => [e.date, e.text, e.src, e.lines.map((l) => [l.s, l.h, l.a])]), [
    ['2024-12-31', 'Jahresabo', 'AB', [['1300', '6500', 1200]]],
    ['2025-01-01', 'Rückbuchung: Jahresabo', 'AB', [['6500', '1300', 1200]]],
    ['2024-12-31', 'Abgrenzung', 'AB', [['6000', '2300', 300.5]]],
  ]);
  assert.deepEqual(d.accruals.map((x) => [x.typ, x.acc, x.date, x.a, x.text, x.rev]), [
    ['TA', '6500', '2024-12-31', 1200, 'Jahresabo', '2025-01-01'],
    ['TP', '6000', '2024-12-31', 300.5, 'Abgrenzung', ''],
  ]);
  assert.equal(d.entries[0].srcId, d.accruals[0].id);
  assert.deepEqual(d.log.filter((r) => r.a === 'Abgrenzung').map((r) => r.d), ['Abgrenzung 300.50', 'Jahresabo 1’200.00']);
  const b24 = plain(ctx.run('balances(...yr(2024))'));
  assert.deepEqual([b24['1300'], b24['6500'], b24['2300']], [1200, -1200, -300.5]);
  assert.equal(plain(ctx.run('balances("", "")'))['1300'], 0, 'the reversal clears 1300 in the new year');
  assert.deepEqual(rowsOf(ctx.page('abgrenzungenPage')), [
    ['31.12.2024', 'Aktive (1300)', '6500 Verwaltungsaufwand', 'Jahresabo', '1’200.00', '01.01.2025'],
    ['31.12.2024', 'Passive (2300)', '6000 Raumaufwand', 'Abgrenzung', '300.50', ''],
  ]);
  ctx.run('S.ui.year = 2025');
  assert.deepEqual(rowsOf(ctx.page('abgrenzungenPage')), [['Keine Abgrenzungen in diesem Jahr']]);
  assert.throws(() => ctx.run(`addAccrual({typ: 'TA', acc: '6500', date: '2024-12-31', a: 0, text: 'x', back: true})`), /^Error: Betrag fehlt$/);
  assert.equal(ctx.S().entries.length, 3);
});

test('editing an entry keeps id and number, logs the old lines, and the chain and fingerprints verify', () => {
  const ctx = books();
  ctx.run(`post('2024-03-01', 'Miete März', [{s: '6000', h: '1020', a: 1800}], {ref: 'M-3'});
    post('2024-03-05', 'Beratung', [{s: '1100', h: '3400', a: 1081, v: 'U81', kst: 'Projekt'}])`);
  const old = ctx.S().entries[1];
  const seq = ctx.S().seq.entry;
  ctx.run(`reviseEntry(entry(S.entries[1].id), '2024-03-06', 'Beratung April', 'B-7', {s: '1100', h: '3400', a: 2162, v: 'U81', kst: 'Projekt'})`);
  const d = ctx.S();
  const e = d.entries[1];
  assert.equal(d.entries.length, 2);
  assert.equal(d.seq.entry, seq, 'the counter stays');
  assert.deepEqual([e.id, e.no, e.created, e.src], [old.id, old.no, old.created, '']);
  assert.deepEqual([e.date, e.text, e.ref], ['2024-03-06', 'Beratung April', 'B-7']);
  assert.deepEqual(e.lines, [
    { s: '1100', h: '3400', a: 2162, v: 'U81', kst: 'Projekt', net: 2000 },
    { s: '3400', h: '2200', a: 162, tx: 'U81', base: 2000, r: 8.1 }]);
  assert.match(e.changed, /^\d{4}-\d\d-\d\dT/);
  assert.deepEqual(d.log.map((r) => r.a), ['Buchung geändert', 'Buchung erfasst', 'Buchung erfasst']);
  assert.deepEqual([d.log[0].d, d.log[0].eid], ['#2 vorher ' + JSON.stringify(old.lines), e.id]);
  verify(ctx);
  ctx.run(`post('2024-03-07', 'Nächste', [{s: '1000', h: '1020', a: 5}])`);
  assert.equal(ctx.S().entries[2].no, 3, 'the next entry takes the next number');
  verify(ctx);
});

test('a refused edit changes neither the entry, nor the counter, nor the log', () => {
  const ctx = books();
  ctx.run(`post('2024-01-10', 'Alt', [{s: '6000', h: '1020', a: 100}]);
    post('2024-08-10', 'Neu', [{s: '6000', h: '1020', a: 200}]);
    S.settings.lockDate = '2024-06-30'`);
  const before = JSON.stringify(ctx.S());
  const cases = [
    ['into a locked date', 1, '2024-06-30', { s: '6000', h: '1020', a: 300 }, 'Periode bis 30.06.2024 ist festgeschrieben'],
    ['of a locked entry', 0, '2024-08-01', { s: '6000', h: '1020', a: 300 }, 'Festgeschrieben'],
    ['to an unknown account', 1, '2024-08-11', { s: '6001', h: '1020', a: 300 }, 'Unbekanntes Konto: 6001'],
    ['to an amount of 0', 1, '2024-08-11', { s: '6000', h: '1020', a: 0 }, 'Betrag fehlt'],
    ['without date', 1, '', { s: '6000', h: '1020', a: 1 }, 'Datum fehlt'],
  ];
  for (const [name, i, date, line, msg] of cases) {
    ctx.arg = line;
    assert.throws(() => ctx.run(`reviseEntry(S.entries[${i}], ${JSON.stringify(date)}, 'Geändert', '', arg)`), { message: msg }, name);
    assert.equal(JSON.stringify(ctx.S()), before, name);
  }
  ctx.run(`post('2024-09-01', 'Rechnung', [{s: '1100', h: '3400', a: 50}], {src: 'RE'}); storno(S.entries[1])`);
  for (const i of [2, 1, 3]) {
    assert.throws(() => ctx.run(`reviseEntry(S.entries[${i}], '2024-09-02', 'x', '', {s: '6000', h: '1020', a: 1})`),
      /^Error: Nur eigene, nicht stornierte Buchungen lassen sich ändern$/, 'entry ' + i);
  }
});

test('journal rows: one per line with an amount, tax lines marked, reversals dimmed, buttons by origin and lock', () => {
  const ctx = books();
  ctx.run(`post('2024-02-01', 'Beratung <b>Müller</b>', [{s: '1100', h: '3400', a: 1081, v: 'U81', kst: 'Web'}], {ref: 'B-1'});
    post('2024-02-02', 'Export', [{s: '1100', h: '3400', a: 500, v: 'U0'}]);
    post('2024-02-03', 'Rechnung RE-2024-001', [{s: '1100', h: '3400', a: 200}], {src: 'RE', ref: 'RE-2024-001'});
    post('2024-02-04', 'Falsch', [{s: '6000', h: '1020', a: 99}]);
    storno(S.entries[3], '2024-02-05');
    post('2023-12-31', 'Vorjahr', [{s: '6000', h: '1020', a: 1}]);
    post('2024-01-05', 'Gesperrt', [{s: '6000', h: '1020', a: 7}]);
    S.settings.lockDate = '2024-01-31'`);
  const html = ctx.page('journalPage');
  assert.match(html, /<p class="sub">Alle Buchungen 2024 · festgeschrieben bis 31\.01\.2024<\/p>/);
  assert.deepEqual(rowsOf(html), [
    ['5', '05.02.2024', '', 'Storno #4: Falsch', '1020', '6000', '', '99.00', 'Beleg +'],
    ['4', '04.02.2024', '', 'Falsch', '6000', '1020', '', '99.00', 'Beleg +'],
    ['3', '03.02.2024', 'RE-2024-001', 'Rechnung RE-2024-001', '1100', '3400', '', '200.00', 'Beleg + Storno'],
    ['2', '02.02.2024', '', 'Export', '1100', '3400', 'U0', '500.00', 'Beleg + Ändern Storno'],
    ['1', '01.02.2024', 'B-1', 'Beratung <b>Müller</b> Web', '1100', '3400', 'U81', '1’081.00', 'Beleg + Ändern Storno'],
    ['', '', '', 'MWST', '3400', '2200', 'U81', '81.00', ''],
    ['7', '05.01.2024', '', 'Gesperrt', '6000', '1020', '', '7.00', 'Beleg + fest Storno'],
  ].map((r) => r.map((c) => c.replace(/</g, '&lt;').replace(/>/g, '&gt;'))));
  assert.match(html, /<tr class="dim"><td>4<\/td>/, 'the reversed entry is dimmed');
  assert.doesNotMatch(html, /<tr class="dim"><td>5<\/td>/, 'its reversal is not');
  // Buttons that open a dialog say so; the invoice entry's "Storno" only shows a toast.
  const dialogs = [...html.matchAll(/data-act="(\w+)" data-id="[^"]*"( aria-haspopup="dialog")?/g)].map((m) => m[1] + (m[2] ? '+' : ''));
  assert.deepEqual(dialogs, ['stornoEntry', 'editEntry+', 'stornoEntry+', 'editEntry+', 'stornoEntry+', 'stornoEntry+']);

  ctx.run(`toast = (m, err) => { lastToast = [m, !!err]; }; var lastToast = null`);
  ctx.run(`A.stornoEntry({id: S.entries[2].id})`);
  assert.deepEqual(plain(ctx.run('lastToast')), ['Bitte über die Rechnung bzw. den Kreditor stornieren', true]);
  assert.equal(ctx.S().entries.length, 7);
});

test('journal search over number, text, reference, accounts and amounts; 501 matches show 500 and the note', () => {
  const ctx = books();
  ctx.run(`for (let i = 1; i <= 501; i++) post('2024-' + String(1 + (i % 12)).padStart(2, '0') + '-10', 'Spesen ' + i, [{s: '5820', h: '1000', a: 1000 + i}]);
    post('2024-06-01', 'Miete Juni', [{s: '6000', h: '1020', a: 1800}], {ref: 'MI-6'});
    post('2025-01-02', 'Spesen nächstes Jahr', [{s: '5820', h: '1000', a: 1}])`);
  const count = (q) => {
    ctx.run(`sub.jq = ${JSON.stringify(q)}`);
    return plain(ctx.run('journalList().map((e) => e.no)'));
  };
  assert.equal(count('').length, 502);
  assert.deepEqual(count('mi-6'), [502]);
  assert.deepEqual(count('1’800.00'), [502]);
  assert.deepEqual(count('6000 1020'), [502]);
  assert.deepEqual(count('SPESEN 50'), [501, 500, 50]);
  assert.deepEqual(count('1’001.00'), [1]);
  assert.deepEqual(count('#3'), [], 'the number is matched as text, without "#"');
  ctx.run('sub.jq = "spesen"');
  const html = ctx.page('journalPage');
  assert.equal(rowsOf(html).length, 500);
  assert.match(html, /Es werden die neuesten 500 von 501 Buchungen angezeigt – Suche verwenden\./);
  const shown = rowsOf(html).map((r) => r[1]);
  assert.deepEqual(shown.slice(0, 2), ['10.12.2024', '10.12.2024'], 'newest first');
  assert.deepEqual(rowsOf(html).slice(0, 2).map((r) => r[0]), ['491', '479'], 'same date: higher number first');
  ctx.run('sub.jq = "spesen 5"');
  assert.doesNotMatch(ctx.page('journalPage'), /neuesten 500/);
  // The cached search text follows an edit.
  ctx.run(`reviseEntry(S.entries[501], '2024-06-01', 'Büromiete', 'MI-6', {s: '6000', h: '1020', a: 1900})`);
  assert.deepEqual(count('büromiete 1’900'), []);
  assert.deepEqual(count('büromiete'), [502]);
  assert.deepEqual(count('1’900.00'), [502]);
});

test('chart of accounts: balance sheet accounts cumulative, income and expense for the year, natural signs', () => {
  const ctx = books();
  ctx.run(`post('2023-06-01', 'Darlehen', [{s: '1020', h: '2450', a: 5000}]);
    post('2023-07-01', 'Miete Vorjahr', [{s: '6000', h: '1020', a: 900}]);
    post('2024-03-01', 'Miete', [{s: '6000', h: '1020', a: 1000}]);
    post('2024-04-01', 'Honorar', [{s: '1020', h: '3400', a: 200}]);
    S.accounts.push({no: '4444', name: '<img src=x onerror=alert(1)>', t: 'X'})`);
  const rows = rowsOf(ctx.page('kontenPage'));
  const row = (no) => rows.find((r) => r[0] === no);
  assert.deepEqual(row('1020'), ['1020', 'Bank', 'Aktiven', '3’300.00', 'Bearbeiten']);
  assert.deepEqual(row('2450'), ['2450', 'Darlehen', 'Passiven', '5’000.00', 'Bearbeiten']);
  assert.deepEqual(row('6000'), ['6000', 'Raumaufwand', 'Aufwand', '1’000.00', 'Bearbeiten']);
  assert.deepEqual(row('3400'), ['3400', 'Dienstleistungserlöse', 'Ertrag', '200.00', 'Bearbeiten']);
  assert.deepEqual(row('4444').slice(0, 2), ['4444', '&lt;img src=x onerror=alert(1)&gt;']);
  assert.deepEqual(rows.map((r) => r[0]).slice(0, 3), ['1000', '1020', '1060'], 'sorted by number');
  assert.ok(rows.findIndex((r) => r[0] === '4444') < rows.findIndex((r) => r[0] === '5000'));
  ctx.run(`post('2024-05-01', 'Überzogen', [{s: '6000', h: '1020', a: 4000}])`);
  assert.match(ctx.page('kontenPage'), /<span class="neg">-700\.00<\/span>/);
  assert.match(ctx.page('kontenPage'), /Schweizer KMU-Kontenrahmen · Saldi 2024/);
});

test('account numbers: 3 to 6 digits, unique, a name; delete only while no line uses the account', () => {
  const ctx = books();
  const cases = [
    ['12', 'Zwei', 'Kontonummer: 3–6 Ziffern'],
    ['1234567', 'Sieben', 'Kontonummer: 3–6 Ziffern'],
    ['12a4', 'Buchstabe', 'Kontonummer: 3–6 Ziffern'],
    ['', 'Leer', 'Kontonummer: 3–6 Ziffern'],
    ['4711', '', 'Bezeichnung fehlt'],
    ['1020', 'Bank 2', 'Konto existiert bereits'],
    ['100', 'Hundert', ''],
    ['123456', 'Sechsstellig', ''],
  ];
  for (const [no, name, msg] of cases) {
    ctx.arg = [no, name];
    if (msg) assert.throws(() => ctx.run('saveAccount(undefined, arg[0], arg[1], "E")'), { message: msg }, no);
    else ctx.run('saveAccount(undefined, arg[0], arg[1], "E")');
  }
  const d = ctx.S();
  assert.deepEqual(d.accounts.slice(-2), [{ no: '100', name: 'Hundert', t: 'E' }, { no: '123456', name: 'Sechsstellig', t: 'E' }]);
  assert.deepEqual(d.log.slice(0, 2).map((r) => [r.a, r.d]), [['Konto erstellt', '123456'], ['Konto erstellt', '100']]);
  ctx.run(`saveAccount(acc('100'), '100', 'Hundert neu', 'A')`);
  assert.deepEqual(ctx.S().accounts.find((a) => a.no === '100'), { no: '100', name: 'Hundert neu', t: 'A' });
  assert.deepEqual([ctx.S().log[0].a, ctx.S().log[0].d], ['Konto geändert', '100']);

  ctx.run(`post('2024-01-01', 'Gebraucht', [{s: '100', h: '1020', a: 1}])`);
  assert.equal(ctx.run('accountUsed("100")'), true);
  assert.equal(ctx.run('accountUsed("123456")'), false);
  assert.throws(() => ctx.run('deleteAccount("100")'), /^Error: Konto hat Buchungen und bleibt bestehen$/);
  ctx.run('deleteAccount("123456")');
  assert.equal(ctx.run('acc("123456")'), undefined);
  assert.deepEqual([ctx.S().log[0].a, ctx.S().log[0].d], ['Konto gelöscht', '123456']);
});

test('account sheet: opening balance, running balance, counter accounts, tax lines, liabilities negative', () => {
  const ctx = books();
  ctx.run(`post('2023-12-20', 'Einlage', [{s: '1020', h: '2800', a: 20000}]);
    post('2024-02-10', 'Laptop', [{s: '1520', h: '1020', a: 2162, v: 'I81'}]);
    post('2024-01-15', 'Miete', [{s: '6000', h: '1020', a: 1800}]);
    post('2024-01-15', 'Honorar', [{s: '1020', h: '3400', a: 1081, v: 'U81'}]);
    post('2025-01-02', 'Nächstes Jahr', [{s: '6000', h: '1020', a: 5}])`);
  const html = ctx.page('kontoblattPage');
  assert.match(html, /<h1>Kontoblatt<\/h1><p class="sub">1020 Bank · 2024<\/p>/);
  assert.deepEqual(rowsOf(html), [
    ['', '01.01.2024', 'Eröffnungssaldo', '', '', '', '20’000.00'],
    ['3', '15.01.2024', 'Miete', '6000', '', '1’800.00', '18’200.00'],
    ['4', '15.01.2024', 'Honorar', '3400', '1’081.00', '', '19’281.00'],
    ['2', '10.02.2024', 'Laptop', '1520', '', '2’162.00', '17’119.00'],
  ]);
  assert.match(html, /<tr class="sec">/);
  ctx.run('sub.kb = "1520"');
  assert.deepEqual(rowsOf(ctx.page('kontoblattPage')).slice(1), [
    ['2', '10.02.2024', 'Laptop', '1020', '2’162.00', '', '2’162.00'],
    ['2', '10.02.2024', 'Laptop (MWST)', '1171', '', '162.00', '2’000.00'],
  ]);
  ctx.run('sub.kb = "2800"');
  assert.deepEqual(rowsOf(ctx.page('kontoblattPage')), [['', '01.01.2024', 'Eröffnungssaldo', '', '', '', '-20’000.00']]);
  ctx.run('sub.kb = "3400"');
  assert.deepEqual(rowsOf(ctx.page('kontoblattPage')), [
    ['4', '15.01.2024', 'Honorar', '1020', '', '1’081.00', '-1’081.00'],
    ['4', '15.01.2024', 'Honorar (MWST)', '2200', '81.00', '', '-1’000.00'],
  ], 'income accounts start at 0 each year');
  ctx.run('sub.kb = "8900"');
  assert.deepEqual(rowsOf(ctx.page('kontoblattPage')), [['Keine Bewegungen']]);
  ctx.run('sub.kb = "9999"');
  assert.match(ctx.page('kontoblattPage'), /<p class="sub">1000 Kasse · 2024<\/p>/, 'an unknown account falls back to the first');
  ctx.run('sub.kb = ""');
  assert.match(ctx.page('kontoblattPage'), /<p class="sub">1020 Bank · 2024<\/p>/);
});

test('letter page: letterhead, meta facts, title and footer; every value escaped, the accent colour only as hex', () => {
  const ctx = books();
  ctx.run(`Object.assign(S.settings, {name: 'Muster & <Co> GmbH', street: 'Bahnhofstr. 1', zip: '8001', city: 'Zürich',
    email: 'info@muster.ch', uid: 'CHE-123.456.789', iban: 'ch9300762011623852957', accent: 'red;background:url(x)'})`);
  const html = ctx.run(`letterPage({title: 'Kontoblatt', sub: '1020 <Bank>', meta: [['Konto', '1020'], ['Leer', ''], ['Jahr', 2024]], body: '<table></table>'})`);
  assert.match(html, /^<div class="page letter" style="--acc:#059669">/);
  assert.match(html, /<div class="lh-name">Muster &amp; &lt;Co&gt; GmbH<\/div>/);
  assert.match(html, /<div class="lh-r">Bahnhofstr\. 1<br>8001 Zürich<br>info@muster\.ch<\/div>/);
  assert.match(html, /<dl class="lmeta"><dt>Konto<\/dt><dd>1020<\/dd><dt>Jahr<\/dt><dd>2024<\/dd><\/dl>/);
  assert.match(html, /<h1 class="ltitle">Kontoblatt<\/h1><p class="lsub">1020 &lt;Bank&gt;<\/p><div class="lbody"><table><\/table><\/div>/);
  assert.match(html, /<footer class="lfoot">Muster &amp; &lt;Co&gt; GmbH · Bahnhofstr\. 1, 8001 Zürich · UID CHE-123\.456\.789 · IBAN CH93 0076 2011 6238 5295 7<\/footer><\/div>$/);
  ctx.run(`S.settings.accent = '#1D4ED8'; S.settings.uid = ''; S.settings.vatNo = 'CHE-1 MWST'`);
  const two = ctx.run(`letterPage({title: 'X', to: ['Kunde AG', '', 'Weg 2'], sign: true})`);
  assert.match(two, /style="--acc:#1D4ED8"/);
  assert.match(two, /<div class="lto"><small>Muster &amp; &lt;Co&gt; GmbH · Bahnhofstr\. 1 · 8001 Zürich<\/small><div>Kunde AG<\/div><div>Weg 2<\/div><\/div>/);
  assert.match(two, /<div class="lsign"><div>Ort, Datum<\/div><div>Unterschrift<\/div><\/div>/);
  assert.match(two, /· CHE-1 MWST ·/);
});

test('search hits: the newest five entries by text, reference or number, and four accounts by number or name', () => {
  const ctx = books();
  ctx.run(`for (let i = 1; i <= 8; i++) post('2023-01-0' + i, 'Bäckerei Lieferung ' + i, [{s: '6000', h: '1020', a: i * 10}], {ref: 'BK-' + i});
    post('2024-02-01', 'Miete', [{s: '6000', h: '1020', a: 1800}], {ref: 'R-33'})`);
  const hits = (page, q) => {
    ctx.q = q;
    return plain(ctx.run(`${page}Search(q, (...xs) => xs.some((x) => x != null && String(x).toLowerCase().includes(q))).map((h) => h.title + ' | ' + h.sub)`));
  };
  assert.deepEqual(hits('journal', 'bäckerei'), [8, 7, 6, 5, 4].map((i) => `#${i} Bäckerei Lieferung ${i} | 0${i}.01.2023 · ${i * 10}.00`));
  assert.deepEqual(hits('journal', 'bk-2'), ['#2 Bäckerei Lieferung 2 | 02.01.2023 · 20.00']);
  assert.deepEqual(hits('journal', '9'), ['#9 Miete | 01.02.2024 · 1’800.00'], 'the number equals the query');
  assert.deepEqual(hits('journal', '33'), ['#9 Miete | 01.02.2024 · 1’800.00'], 'through the reference');
  assert.deepEqual(hits('konten', '10'), ['1000 Kasse | Konto', '1020 Bank | Konto', '1060 Wertschriften | Konto']);
  assert.deepEqual(hits('konten', 'mwst'), ['1170 Vorsteuer MWST Material/DL | Konto', '1171 Vorsteuer MWST Investitionen/übr. BA | Konto',
    '2200 Geschuldete MWST | Konto', '2201 Abrechnungskonto MWST | Konto']);
  ctx.q = 'miete';
  ctx.run(`journalSearch(q, (...xs) => xs.some((x) => String(x).toLowerCase().includes(q)))[0].open()`);
  assert.deepEqual([ctx.run('S.ui.year'), ctx.run('sub.jq'), ctx.run('location.hash')], [2024, 'Miete', 'journal']);
  ctx.run(`kontenSearch('1020')[0].open()`);
  assert.deepEqual([ctx.run('sub.kb'), ctx.run('location.hash')], ['1020', 'kontoblatt']);
});
