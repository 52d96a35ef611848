// Withholding tax by canton and period with the collection commission, and the salary certificate.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { plain } from './harness.mjs';
import { company, hire, months, runMonths } from './lohn.fixture.mjs';

/** Two taxed employees in ZH and BE and one without tax, run in the given months. */
function taxed(beWage, runs = ['2024-02', '2024-03']) {
  const ctx = company();
  hire(ctx, { id: 'z', name: 'Zora Zürcher', gross: 5000, ml13: 'mon', qstTarif: 'A0N', qstKanton: 'ZH', qstRate: 7.5 });
  hire(ctx, { id: 'b', name: 'Beat Berner', gross: beWage, qstTarif: 'B1Y', qstKanton: 'BE', qstRate: 5 });
  hire(ctx, { id: 'n', name: 'Nora Niemand', gross: 7000 });
  ctx.run('S.settings.pay.qprov = 2');
  runMonths(ctx, runs);
  return ctx;
}

test('the 17 periods of a year: months, quarters, the year', () => {
  const ctx = company();
  const per = plain(ctx.run('QPER(2024)'));
  assert.equal(per.length, 17);
  assert.deepEqual(per[0], ['2024-01', 'Januar 2024', '2024-01', '2024-01']);
  assert.deepEqual(per[2], ['2024-03', 'März 2024', '2024-03', '2024-03']);
  assert.deepEqual(per[11], ['2024-12', 'Dezember 2024', '2024-12', '2024-12']);
  assert.deepEqual(per[12], ['2024-Q1', '1. Quartal 2024', '2024-01', '2024-03']);
  assert.deepEqual(per[15], ['2024-Q4', '4. Quartal 2024', '2024-10', '2024-12']);
  assert.deepEqual(per[16], ['2024', 'Jahr 2024', '2024-01', '2024-12']);
});

test('withholding tax per canton: each page rounds its commission and the booking is their sum', () => {
  const cases = [
    // [BE wage, canton figures [canton, tax, commission, to pay], booked commission]
    ['2 % of 406.25 and 300.00', 6000, [['BE', 300, 6, 294], ['ZH', 406.25, 8.13, 398.12]], 14.13],
    ['2 % of 406.25 and 306.25: 8.13 + 6.13, not 2 % of the total', 6125, [['BE', 306.25, 6.13, 300.12], ['ZH', 406.25, 8.13, 398.12]], 14.26],
  ];
  for (const [name, beWage, pages, booked] of cases) {
    const ctx = taxed(beWage);
    const d = plain(ctx.run('qstData("2024-03", "2024-03")'));
    assert.deepEqual(d.kantone.map((k) => [k.kanton, k.qst, k.prov, k.pay]), pages, name);
    assert.deepEqual(d.rows.map((r) => [r.kanton, r.name, r.month]), [['BE', 'Beat Berner', '2024-03'], ['ZH', 'Zora Zürcher', '2024-03']]);
    assert.equal(d.prov, booked, name);
    const e = plain(ctx.run('bookQstProv("2024-03")'));
    assert.deepEqual([e.date, e.text, e.src, e.lines.map((l) => [l.s, l.h, l.a])],
      ['2024-03-31', 'Bezugsprovision Quellensteuer März 2024', 'LO', [['2279', '3600', booked]]], name);
    assert.deepEqual(plain(ctx.run('S.qstRuns')), [{ label: '2024-03', date: '2024-03-31', qst: d.qst, prov: booked }]);
    assert.deepEqual(plain(ctx.run('S.log[0]')).a, 'Quellensteuer-Abrechnung verbucht');
    assert.deepEqual(plain(ctx.run('S.log[0]')).d, 'März 2024');
  }
});

test('rows of a quarter sort by canton, name and month', () => {
  const ctx = taxed(6000, ['2024-03', '2024-01', '2024-02']);
  const d = plain(ctx.run('qstData("2024-01", "2024-03")'));
  assert.deepEqual(d.rows.map((r) => r.kanton + ' ' + r.name + ' ' + r.month), [
    'BE Beat Berner 2024-01', 'BE Beat Berner 2024-02', 'BE Beat Berner 2024-03',
    'ZH Zora Zürcher 2024-01', 'ZH Zora Zürcher 2024-02', 'ZH Zora Zürcher 2024-03']);
  assert.deepEqual([d.qst, d.prov, d.pay], [2118.75, 42.38, 2076.37]); // BE 900 → 18.00, ZH 1218.75 → 24.38
});

test('booking the commission: a month and its quarter are different keys, the same key only once', () => {
  const ctx = taxed(6000);
  ctx.run('bookQstProv("2024-03")');
  assert.equal(plain(ctx.run('bookQstProv("2024-Q1")')).lines[0].a, 28.25); // Feb and Mar: BE 12.00 + ZH 16.25
  const before = JSON.stringify(ctx.run('[S.entries, S.qstRuns, S.log]'));
  const refusals = [
    ['2024-Q1', 'Bezugsprovision für 1. Quartal 2024 ist bereits verbucht'],
    ['2024-13', 'Unbekannte Periode'], ['2024-Q5', 'Unbekannte Periode'], ['abcd', 'Unbekannte Periode'],
    ['', 'Unbekannte Periode'], [undefined, 'Unbekannte Periode'],
  ];
  for (const [key, message] of refusals) {
    ctx.probe = key;
    assert.throws(() => ctx.run('bookQstProv(probe)'), (e) => e.message === message, String(key));
  }
  ctx.run('S.settings.lockDate = "2024-06-30"');
  assert.throws(() => ctx.run('bookQstProv("2024-02")'), /Periode bis 30.06.2024 ist festgeschrieben/);
  assert.equal(JSON.stringify(ctx.run('[S.entries, S.qstRuns, S.log]')), before, 'refusals change nothing');
  assert.deepEqual(plain(ctx.run('S.qstRuns')).map((q) => q.label), ['2024-03', '2024-Q1']);
});

test('with a commission of 0 % nothing is booked or recorded', () => {
  const ctx = taxed(6000);
  ctx.run('S.settings.pay.qprov = 0');
  assert.equal(ctx.run('bookQstProv("2024-03")'), undefined);
  assert.deepEqual(plain(ctx.run('[S.qstRuns.length, S.entries.filter((e) => e.text.startsWith("Bezug")).length]')), [0, 0]);
  assert.deepEqual(plain(ctx.run('qstData("2024-03", "2024-03")')).kantone.map((k) => k.pay), [300, 406.25]);
});

test('salary certificate figures: the year from the stored rows, E from entry to exit', () => {
  const ctx = company();
  hire(ctx, { id: 'io', name: 'In Out', gross: 6000, ml13: 'dez', ein: '2024-07-15', aus: '2024-10-20', bvgAN: 200, spesen: 100 });
  hire(ctx, { id: 'old', name: 'Lange dabei', gross: 4000, ein: '2015-02-01' });
  hire(ctx, { id: 'none', name: 'Nie bezahlt', gross: 4000, ein: '2025-01-01' });
  runMonths(ctx, months(2024, 1, 3));
  // Hired in April without an entry date: the first run tells the start.
  hire(ctx, { id: 'apr', name: 'Ab April', gross: 5000, qstTarif: 'A0N', qstKanton: 'ZH', qstRate: 10 });
  runMonths(ctx, months(2024, 4, 12));
  const lw = (id) => plain(ctx.run(`lwData(S.employees.find((e) => e.id === '${id}'), 2024)`));

  // Four months: 6000 × 3 + 8000 with the 13th wage pro rata.
  const io = lw('io');
  const z9 = (318 + 66 + 72) * 3 + (424 + 88 + 96);
  assert.deepEqual(io, { z1: 26000, z8: 26000, z9, z10: 800, z11: 26000 - z9 - 800, z12: 0, z132: 400,
    von: '2024-07-15', bis: '2024-10-20', months: 4 });
  const apr = lw('apr');
  assert.deepEqual([apr.von, apr.bis, apr.months, apr.z1, apr.z12], ['2024-04-01', '2024-12-31', 9, 45000, 4500]);
  assert.equal(apr.z11, 45000 - apr.z9, 'withholding tax does not reduce field 11');
  assert.deepEqual([lw('old').von, lw('old').bis, lw('old').months], ['2024-01-01', '2024-12-31', 12]);
  assert.equal(lw('none'), null);
  assert.equal(ctx.run(`lwPage(S.employees.find((e) => e.id === 'none'), 2024)`), '');
  assert.equal(ctx.run('lwData(S.employees[0], 2023)'), null);
  // All certificates: one page per person paid, under a heading of their own.
  const all = ctx.run('lwAllPages(2024)');
  assert.equal(all.split('<div class="page lw">').length - 1, 3);
  assert.ok(all.startsWith('<h1 class="sr">Lohnausweise 2024</h1>'), 'the preview and file are not named after the first person');
  assert.equal(ctx.run('lwAllPages(2023)'), '');
});

test('the certificate page: form 11 fields with their amounts, ticked boxes, remarks as text', () => {
  const ctx = company();
  ctx.run(`Object.assign(S.settings, {name: 'Muster & Co AG', street: 'Bahnhofstrasse 1', zip: '8001', city: 'Zürich',
    phone: '044 123 45 67', uid: 'CHE-123.456.789'})`);
  hire(ctx, { id: 'a', name: 'Anna <Meier>', ahv: '756.1234.5678.97', geb: '1990-04-02', street: 'Seeweg 3, 8400 Winterthur',
    gross: 6500, bvgAN: 280, bvgAG: 280, spesen: 200, lwF: true, lwG: false, lwBem: 'Zeile <1>\nZeile 2' });
  runMonths(ctx, months(2024, 1, 2));
  const html = ctx.run('lwPage(S.employees[0], 2024)');
  assert.ok(!html.includes('<Meier>') && !html.includes('<1>'), 'user text escaped');
  assert.match(html, /<h1 class="sr">Lohnausweis 2024 Anna &lt;Meier&gt;<\/h1>/, 'names preview and file');
  assert.match(html, /Anna &lt;Meier&gt;<br>Seeweg 3<br>8400 Winterthur/);
  assert.match(html, /<div class="lw-bem">Zeile &lt;1&gt;\nZeile 2<\/div>/);
  assert.match(html, /<span class="lw-box">X<\/span><b>A<\/b> Lohnausweis/);
  assert.match(html, /<span class="lw-box"><\/span><b>B<\/b> Rentenbescheinigung/);
  assert.match(html, /<span class="lw-box">X<\/span><b>F<\/b>/);
  assert.match(html, /<span class="lw-box"><\/span><b>G<\/b>/);
  assert.match(html, /01\.01\.2024 – 31\.12\.2024/);
  assert.match(html.replace(/<(?!br>)[^>]+>/g, ''), /Muster &amp; Co AG, Bahnhofstrasse 1, 8001 Zürich, 044 123 45 67<br>UID CHE-123.456.789/);
  assert.match(html, /<span class="nw">8001 Zürich<\/span>/, 'postcode and town stay on one line');
  assert.match(html, /Erstellt mit Quendra aus 2 Lohnlauf\/Lohnläufen 2024\. Bitte vor der Abgabe mit den Lohnkonten abgleichen\./);
  const amount = (no) => {
    const m = new RegExp(`<td class="no">${no.replace(/\./g, '\\.')}</td><td>.*?</td><td class="sg">([^<]*)</td><td class="r">([^<]*)</td>`).exec(html);
    return m && [m[1], m[2]];
  };
  const want = {
    '1.': ['', '13’000.00'], '2.1': ['', ''], '7.': ['', ''], '8.': ['', '13’000.00'], '9.': ['\u2212', '988.00'],
    '10.1': ['\u2212', '560.00'], '10.2': ['', ''], '11.': ['=', '11’452.00'], '12.': ['', ''], '13.2.3': ['', '400.00'],
    '13.3': ['', ''], '14.': ['', ''],
  };
  for (const [no, w] of Object.entries(want)) assert.deepEqual(amount(no), w, no);
  // Total rows show 0.00; other rows stay blank at 0.
  ctx.run('S.employees[0].bvgAN = 0; S.employees[0].spesen = 0');
  ctx.run('S.payruns[0].rows[0].g = 0; S.payruns[1].rows[0].g = 0');
  const zero = ctx.run('lwPage(S.employees[0], 2024)');
  assert.match(zero, /<td class="no">8\.<\/td><td>Bruttolohn total \/ Rente<\/td><td class="sg"><\/td><td class="r">0\.00<\/td>/);
  assert.match(zero, /<td class="no">1\.<\/td><td>[^<]*<\/td><td class="sg"><\/td><td class="r"><\/td>/);
});
