// Annual accounts on the real scripts: balance sheet, income statement, balance list, notes and
// year-end closing, on a fixture company posted through post() and storno().
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { plain } from './harness.mjs';
import { buildCompany, company } from './fixtures/statements-company.mjs';


/** Statement rows as compact text lines: kind, label, current, previous. */
function lines(ctx, code) {
  return plain(ctx.run(`(${code}).map((r) => [r.k, r.label, r.cur == null ? '' : fmt(r.cur), r.prev == null ? '' : fmt(r.prev)].join(' | ') + (r.bold ? ' | bold' : ''))`));
}

test('a year without entries: section, computed and total rows at 0.00, balanced', () => {
  const ctx = company();
  assert.deepEqual(lines(ctx, 'bilanz(2025).rows'), [
    'sec | Aktiven |  | ',
    'tot | Total Aktiven | 0.00 | ',
    'sec | Passiven |  | ',
    'acc | Ergebnisse Vorjahre (nicht verteilt) | 0.00 | 0.00',
    'acc | Jahresergebnis 2025 | 0.00 | 0.00 | bold',
    'tot | Total Passiven | 0.00 | ',
  ]);
  assert.equal(ctx.run('bilanz(2025).diff'), 0);
  assert.deepEqual(lines(ctx, 'erfolg(2025)'), ['tot | Jahresergebnis (+ Gewinn / – Verlust) | 0.00 | 0.00']);
  assert.deepEqual(plain(ctx.run('saldenliste(2025)')), []);
  ctx.run('S.ui.year = 2025');
  assert.match(ctx.run('P.berichte()'), /<p class="muted">Bilanz ist ausgeglichen\.<\/p>/);
});

test('balance sheet of the fixture: accounts by number, last year only still listed, results on the liabilities side', () => {
  const ctx = company();
  buildCompany(ctx);
  assert.deepEqual(lines(ctx, 'bilanz(2025).rows'), [
    'sec | Aktiven |  | ',
    'acc | 1020 Bank | 19’970.35 | 19’220.35',
    'acc | 1060 Wertschriften | 0.00 | 5’000.00',
    'acc | 1100 Forderungen aus L+L (Debitoren) | 6’986.00 | 5’405.00',
    'acc | 1170 Vorsteuer MWST Material/DL | 92.50 | 92.50',
    'acc | 1171 Vorsteuer MWST Investitionen/übr. BA | 162.00 | 0.00',
    'acc | 1520 Büromaschinen, IT | 1’600.00 | 0.00',
    'tot | Total Aktiven | 28’810.85 | ',
    'sec | Passiven |  | ',
    'acc | 2000 Verbindlichkeiten aus L+L (Kreditoren) | 5’026.40 | 2’864.40',
    'acc | 2200 Geschuldete MWST | 1’232.55 | 1’175.00',
    'acc | 2270 Sozialversicherungen | 400.00 | 0.00',
    'acc | 2800 Grund-/Stammkapital | 20’000.00 | 20’000.00',
    'acc | Ergebnisse Vorjahre (nicht verteilt) | 5’678.45 | 4’000.00',
    'acc | Jahresergebnis 2025 | -3’526.55 | 1’678.45 | bold',
    'tot | Total Passiven | 28’810.85 | ',
  ]);
  assert.equal(ctx.run('bilanz(2025).diff'), 0);
});

test('income statement of the fixture: groups in order, sums above their accounts, 3809 in group 3, zero groups left out, 9800 in its own group', () => {
  const ctx = company();
  buildCompany(ctx);
  assert.deepEqual(lines(ctx, 'erfolg(2025)'), [
    'sec | Betriebsertrag aus Lieferungen und Leistungen | 1’523.45 | 5’000.00',
    'acc | 3200 Handelserlöse | 500.00 | 0.00',
    'acc | 3400 Dienstleistungserlöse | 1’000.00 | 5’000.00',
    'acc | 3809 MWST Saldosteuersatz-Differenz | 23.45 | 0.00',
    'sec | Material- und Warenaufwand | 0.00 | -2’000.00',
    'acc | 4200 Einkauf Handelswaren | 0.00 | -2’000.00',
    'sec | Personalaufwand | -4’400.00 | 0.00',
    'acc | 5000 Lohnaufwand | -4’000.00 | 0.00',
    'acc | 5700 Sozialversicherungsaufwand | -400.00 | 0.00',
    'sec | Übriger Betriebsaufwand, Abschreibungen, Finanzerfolg | -400.00 | -509.15',
    'acc | 6600 Werbeaufwand | 0.00 | -500.00',
    'acc | 6800 Abschreibungen | -400.00 | 0.00',
    'acc | 6950 Finanzertrag | 0.00 | 3.20',
    'acc | 6960 Kursdifferenzen | 0.00 | -12.35',
    'sec | Ausserordentlicher Erfolg und Steuern | 0.00 | -812.40',
    'acc | 8900 Direkte Steuern | 0.00 | -812.40',
    'sec | Übriger Ertrag/Aufwand | -250.00 | 0.00',
    'acc | 9800 Ausserordentlicher Aufwand Vorjahre | -250.00 | 0.00',
    'tot | Jahresergebnis (+ Gewinn / – Verlust) | -3’526.55 | 1’678.45',
  ]);
  // The statement always adds up to the result the balance sheet shows, in both years.
  const total = plain(ctx.run('erfolg(2025).at(-1)'));
  assert.deepEqual([total.cur, total.prev], [ctx.run('result("2025-01-01", "2025-12-31")'), ctx.run('result("2024-01-01", "2024-12-31")')]);
});

test('balance list: stocks to the year end, flows of the year, normal side positive, zeros left out', () => {
  const ctx = company();
  buildCompany(ctx);
  const list = plain(ctx.run('saldenliste(2025).map((r) => r.no + " " + fmt(r.v))'));
  assert.deepEqual(list, ['1020 19’970.35', '1100 6’986.00', '1170 92.50', '1171 162.00', '1520 1’600.00', '2000 5’026.40',
    '2200 1’232.55', '2270 400.00', '2800 20’000.00', '3200 500.00', '3400 1’000.00', '3809 23.45', '5000 4’000.00',
    '5700 400.00', '6800 400.00', '9800 250.00']);
  ctx.run('S.ui.year = 2025; sub.rep = "sl"');
  assert.match(ctx.run('P.berichte()'), /<th>Konto<\/th><th class="r">Saldo<\/th>.*<td>1020 Bank<\/td><td class="r">19’970.35<\/td>/);
});

test('an unbalanced ledger shows its difference instead of refusing', () => {
  const ctx = company();
  // An old entry on an account that is no longer in the chart.
  ctx.run(`S.entries.push({ id: 'x', no: 1, date: '2025-05-01', text: 'alt', lines: [{ s: '1020', h: '1999', a: 12.5 }] });
    S.ui.year = 2025`);
  assert.equal(ctx.run('bilanz(2025).diff'), 12.5);
  assert.match(ctx.run('P.berichte()'), /<p class="err">Differenz Aktiven\/Passiven: 12.50<\/p>/);
});

test('full-time-equivalent classes from the employees of the year', () => {
  const ctx = company();
  const staff = (n, extra = {}) => Array.from({ length: n }, (_, i) => ({ id: 'e' + i, ...extra }));
  const cases = [
    [staff(0), 'n10'], [staff(10), 'n10'], [staff(11), 'n50'], [staff(50), 'n50'], [staff(51), 'n250'],
    [staff(250), 'n250'], [staff(251), 'u250'],
    // Entered after the year, left before it, entered on its last day, left on its first day.
    [[...staff(10), { ein: '2026-01-01' }, { aus: '2024-12-31' }], 'n10'],
    [[...staff(10), { ein: '2025-12-31' }], 'n50'],
    [[...staff(10), { ein: '2020-01-01', aus: '2025-01-01' }], 'n50'],
  ];
  for (const [emps, want] of cases) {
    ctx.emps = emps;
    ctx.run('S.employees = emps');
    assert.equal(ctx.run('annexOf(2025).fte'), want, `${emps.length} employees`);
  }
});

test('printable notes: company sentence, previous-year sentence, amounts, numbering without gaps, escaped', () => {
  const ctx = company();
  ctx.run(`S.settings.name = 'Alpenblick <Handels> GmbH'; S.settings.city = 'Zürich'; S.settings.legalForm = 'GmbH';
    S.settings.uid = 'CHE-123.456.789'`);
  const paras = () => plain(ctx.run(`[...annexHtml(2025).matchAll(/<h3>(.*?)<\\/h3><p>(.*?)<\\/p>/g)].map((m) => m[1] + ' :: ' + m[2])`));
  assert.deepEqual(paras(), [
    '1. Angaben zum Unternehmen :: Alpenblick &lt;Handels&gt; GmbH, mit Sitz in Zürich (UID CHE-123.456.789)',
    '2. Angewandte Grundsätze :: Die vorliegende Jahresrechnung wurde gemäss den Vorschriften des Schweizer Rechnungslegungsrechts (32. Titel des Obligationenrechts, Art. 957–962 OR) erstellt.',
    '3. Anzahl Vollzeitstellen :: Die Anzahl Vollzeitstellen im Jahresdurchschnitt lag im Berichtsjahr sowie im Vorjahr nicht über 10.',
  ]);
  assert.match(ctx.run('annexHtml(2025)'), /^<div class="annex"><h3>1\. /);

  ctx.run(`S.annex[2025] = { rf: '', sitz: '', fte: 'n50', fteVJ: 'n10', grund: 'Eigene <Grundsätze>',
    stres: 1234.5, erl: '', vors: 0, event: 'Bürgschaft "Müller" & Co.', weitere: 'Keine' }`);
  assert.deepEqual(paras(), [
    '1. Angaben zum Unternehmen :: Alpenblick &lt;Handels&gt; GmbH (UID CHE-123.456.789)',
    '2. Angewandte Grundsätze :: Eigene &lt;Grundsätze&gt;',
    '3. Anzahl Vollzeitstellen :: Die Anzahl Vollzeitstellen im Jahresdurchschnitt lag im Berichtsjahr über 10, aber nicht über 50 (Vorjahr: nicht über 10).',
    '4. Nettoauflösung stiller Reserven (sofern dadurch das Ergebnis wesentlich günstiger dargestellt wird) :: CHF 1’234.50',
    '5. Verbindlichkeiten gegenüber Vorsorgeeinrichtungen :: CHF 0.00',
    '6. Eventualverbindlichkeiten :: Bürgschaft &quot;Müller&quot; &amp; Co.',
    '7. Weitere Angaben :: Keine',
  ]);
  // A legal form the company name already ends with is not said twice; one inside a word is.
  const firm = () => /<h3>1\. Angaben zum Unternehmen<\/h3><p>(.*?)<\/p>/.exec(ctx.run('annexHtml(2025)'))[1];
  for (const [name, rf, want] of [['Alpenblick GmbH', 'GmbH', 'Alpenblick GmbH'], ['Muster ag', 'AG', 'Muster ag'],
    ['Bag', 'AG', 'Bag, AG'], ['Huber Holz', 'Einzelunternehmen', 'Huber Holz, Einzelunternehmen']]) {
    ctx.run(`S.settings.name = ${JSON.stringify(name)}; S.annex[2025].rf = ${JSON.stringify(rf)}`);
    assert.equal(firm(), want + ' (UID CHE-123.456.789)', name);
  }
  // The same class in both years reads as one sentence; another year keeps its own defaults.
  ctx.run(`S.annex[2025].fteVJ = 'n50'`);
  assert.match(ctx.run('annexHtml(2025)'), /lag im Berichtsjahr sowie im Vorjahr über 10, aber nicht über 50\./);
  assert.equal(ctx.run('annexOf(2024).grund'), ctx.run('GRUND'));
});

/** Puts values into the notes form's fields (the harness DOM holds only what a test registers). */
function fillAnnex(ctx, values) {
  const ids = ['anxRf', 'anxSitz', 'anxFte', 'anxFteVJ', 'anxGrund', ...plain(ctx.run('ANX.map(([k]) => "anx_" + k)'))];
  for (const id of ids) ctx.el(id).value = values[id] ?? '';
}

test('saving the notes: principles required, fields trimmed, empty disclosures dropped, amounts rounded, logged', () => {
  const ctx = company();
  ctx.run('S.ui.year = 2025; sub.rep = "anh"');
  fillAnnex(ctx, { anxRf: ' AG ', anxFte: 'n10', anxGrund: '   ' });
  assert.throws(() => ctx.run('saveAnnex()'), { message: 'Die angewandten Grundsätze müssen angegeben werden' });
  assert.deepEqual(plain(ctx.run('S.annex')), {});
  assert.equal(ctx.run('S.log.length'), 0);

  fillAnnex(ctx, { anxRf: ' AG ', anxSitz: 'Bern', anxFte: 'n50', anxGrund: ' Grundsätze ', anx_stres: '1234.567', anx_leas: ' ', anx_nach: ' Brand im Lager ' });
  ctx.run('saveAnnex()');
  assert.deepEqual(plain(ctx.run('S.annex[2025]')),
    { rf: 'AG', sitz: 'Bern', fte: 'n50', fteVJ: '', grund: 'Grundsätze', stres: 1234.57, nach: 'Brand im Lager' });
  assert.deepEqual(plain(ctx.run('[S.log[0].a, S.log[0].d]')), ['Anhang gespeichert', '2025']);
  assert.equal(ctx.run('$("toast").textContent'), 'Anhang gespeichert');

  // Saving again replaces the record: a cleared disclosure is gone.
  fillAnnex(ctx, { anxFte: 'n50', anxGrund: 'Grundsätze' });
  ctx.run('saveAnnex()');
  assert.deepEqual(plain(ctx.run('Object.keys(S.annex[2025])')), ['rf', 'sitz', 'fte', 'fteVJ', 'grund']);
});

test('notes form: saved values and defaults, every field disabled and no save button for read-only users', () => {
  const ctx = company();
  ctx.run(`S.ui.year = 2025; sub.rep = 'anh'; S.annex[2025] = { rf: 'GmbH', sitz: 'Chur <GR>', fte: 'n250', fteVJ: '', grund: 'G', leas: 5000 }`);
  const html = ctx.run('P.berichte()');
  assert.match(html, /<input id="anxSitz" name="anxSitz" type="text" value="Chur &lt;GR&gt;">/);
  assert.match(html, /<option value="n250" selected>über 50, aber nicht über 250<\/option>/);
  assert.match(html, /<span>Vollzeitstellen Vorjahr 2024<\/span><select id="anxFteVJ" name="anxFteVJ"><option value="" selected>– wie Berichtsjahr –<\/option>/);
  assert.match(html, /<span>Restbetrag der Verbindlichkeiten .* fällig \(CHF\)<\/span><input id="anx_leas" name="anx_leas" type="number" value="5000" step="0.01">/);
  assert.match(html, /<textarea id="anx_erl" name="anx_erl" rows="2"><\/textarea>/);
  assert.match(html, /<form id="anxForm" class="card anx" data-act="saveAnnex">.*<fieldset>/);
  assert.equal(ctx.run('ANX.length'), 15);

  const ro = company('ro');
  ro.run(`S.ui.year = 2025; sub.rep = 'anh'`);
  assert.match(ro.run('annexForm(2025)'), /^<form id="anxForm" class="card anx"><p .*<fieldset disabled>/);
  assert.match(ro.run('annexForm(2025)'), /type="submit" data-rw>Anhang speichern/);
});

test('closing 2025: asks, locks up to 2025-12-31, logs, posts nothing; later postings follow the lock', () => {
  const ctx = company();
  buildCompany(ctx);
  ctx.run(`S.ui.year = 2025; asked = null; ask = (text, action, ok) => { asked = [text, ok]; action(); }`);
  const entries = ctx.run('S.entries.length');
  assert.match(ctx.run('P.berichte()'), /data-act="closeYear" aria-haspopup="dialog"><svg.*<\/svg>Jahr 2025 abschliessen<\/button>/);
  ctx.run('A.closeYear({})');
  assert.deepEqual(plain(ctx.run('asked')), ['Geschäftsjahr 2025 abschliessen? Alle Buchungen bis 31.12.2025 werden festgeschrieben (GeBüV) und können nur noch durch Stornobuchungen im neuen Jahr korrigiert werden.', 'Abschliessen']);
  assert.equal(ctx.run('S.settings.lockDate'), '2025-12-31');
  assert.deepEqual(plain(ctx.run('[S.log[0].a, S.log[0].d]')), ['Jahresabschluss', '2025']);
  assert.equal(ctx.run('S.entries.length'), entries);

  assert.throws(() => ctx.run(`post('2025-12-31', 'Nachtrag', [{ s: '6000', h: '1020', a: 10 }])`),
    { message: 'Periode bis 31.12.2025 ist festgeschrieben' });
  ctx.run(`post('2026-01-01', 'Neues Jahr', [{ s: '6000', h: '1020', a: 10 }])`);
  assert.equal(ctx.run('S.entries.length'), entries + 1);

  // The marker replaces the button; a closed year is not closed again, nor an earlier one.
  const html = ctx.run('P.berichte()');
  assert.match(html, /<span class="pill">abgeschlossen<\/span>/);
  assert.doesNotMatch(html, /closeYear/);
  for (const y of [2025, 2024]) {
    ctx.run(`S.ui.year = ${y}; asked = null`);
    assert.throws(() => ctx.run('A.closeYear({})'), { message: `Das Geschäftsjahr ${y} ist bereits abgeschlossen` });
    assert.equal(ctx.run('asked'), null);
  }
  assert.equal(ctx.run('S.settings.lockDate'), '2025-12-31');
});

test('the page: head, tabs, tables per tab; read-only users keep printing but cannot close', () => {
  const ctx = company();
  buildCompany(ctx);
  ctx.run('S.ui.year = 2025');
  const html = ctx.run('P.berichte()');
  assert.match(html, /<h1>Bilanz &amp; Erfolgsrechnung<\/h1><p class="sub">Jahresabschluss 2025 mit Vorjahresvergleich<\/p>/);
  assert.match(html, /<select id="yearSel"[^>]*>.*data-act="printJR">Jahresrechnung komplett<.*data-act="printRep">Drucken \/ PDF<.*data-act="closeYear"/);
  const tabs = [...html.matchAll(/data-act="repTab" data-v="(\w+)" aria-selected="(\w+)"[^>]*>([^<]+)</g)].map((m) => m.slice(1).join(' '));
  assert.deepEqual(tabs, ['bil true Bilanz', 'er false Erfolgsrechnung', 'anh false Anhang', 'sl false Saldenliste']);
  assert.match(html, /<th>Bilanz per 31.12.2025<\/th><th class="r">2025<\/th><th class="r">2024<\/th>/);
  assert.match(html, /<tr class="sec"><td>Aktiven<\/td><td class="r"><\/td><td class="r"><\/td><\/tr>/);
  assert.match(html, /<tr><td><b>Jahresergebnis 2025<\/b><\/td><td class="r"><b>-3’526.55<\/b><\/td><td class="r">1’678.45<\/td><\/tr>/);
  assert.match(html, /<tr class="tot"><td>Total Passiven<\/td><td class="r">28’810.85<\/td><td class="r"><\/td><\/tr>/);

  ctx.run('A.repTab({ v: "er" })');
  assert.equal(ctx.run('sub.rep'), 'er');
  assert.match(ctx.run('P.berichte()'), /<th>Erfolgsrechnung 2025 \(Ertrag \+, Aufwand –\)<\/th><th class="r">2025<\/th><th class="r">2024<\/th>/);

  const ro = company('ro');
  for (const [act, ok] of [['repTab', true], ['printRep', true], ['printJR', true], ['closeYear', false], ['saveBud', false], ['copyBud', false]]) {
    assert.equal(ro.run(`allowed(${JSON.stringify(act)})`), ok, act);
  }
});

test('printed statements: letter tables from the statement rows, meta block with status and check number', () => {
  const ctx = company();
  buildCompany(ctx);
  const html = ctx.run('printTable(bilanzHead(2025), bilanz(2025).rows)');
  assert.match(html, /^<table class="pt"><thead><tr><th>Bilanz per 31.12.2025<\/th><th class="r">2025<\/th><th class="r">2024<\/th><\/tr><\/thead><tbody><tr class="sec"><td>Aktiven<\/td>/);
  assert.match(html, /<tr><td>1060 Wertschriften<\/td><td class="r">0.00<\/td><td class="r">5’000.00<\/td><\/tr>/);
  assert.match(html, /<tr class="tot"><td>Total Passiven<\/td><td class="r">28’810.85<\/td><td class="r"><\/td><\/tr><\/tbody><\/table>$/);
  assert.match(ctx.run('printTable(erfolgHead(2025), erfolg(2025))'), /<th>Erfolgsrechnung 2025 \(Ertrag \+, Aufwand –\)<\/th>/);

  const meta = () => plain(ctx.run('[repMeta(2025, true), repMeta(2025, false)]'));
  const check = ctx.run('pruefnr()');
  assert.match(check, /^[0-9a-f]{4} [0-9a-f]{4} [0-9a-f]{4} [0-9a-f]{4}$/);
  assert.deepEqual(meta(), [
    [['Geschäftsjahr', '2025'], ['Erstellt am', ctx.run('fd(today())')], ['Status', 'provisorisch'], ['Prüfnummer', check]],
    [['Geschäftsjahr', '2025'], ['Erstellt am', ctx.run('fd(today())')], ['Status', 'provisorisch']],
  ]);
  ctx.run(`S.settings.lockDate = '2026-03-31'`);
  assert.equal(meta()[1][2][1], 'abgeschlossen');
});

test('printing: the open tab on one letter page, the complete annual accounts on three, named for the file', () => {
  const ctx = company();
  buildCompany(ctx);
  ctx.run('S.ui.year = 2025');
  /** Each letter page of the print area: title, subtitle, meta keys, signature lines. */
  const pages = () => plain(ctx.run(`$('print').innerHTML.split('<div class="page letter"').slice(1).map((p) => [
    /<h1 class="ltitle">(.*?)<\\/h1>/.exec(p)[1], /<p class="lsub">(.*?)<\\/p>/.exec(p)[1],
    [...p.matchAll(/<dt>(.*?)<\\/dt>/g)].map((m) => m[1]).join(','), p.includes('class="lsign"')])`));
  const named = () => plain(ctx.run(`[$('print').dataset.title, /<b class="pvtitle">(.*?)<\\/b>/.exec($('pv').innerHTML)[1]]`));
  const meta = 'Geschäftsjahr,Erstellt am,Status,Prüfnummer';

  for (const [tab, page, name] of [
    ['bil', ['Bilanz', 'per 31.12.2025', meta, true], 'Bilanz 2025'],
    ['er', ['Erfolgsrechnung', 'Geschäftsjahr 2025', meta, true], 'Erfolgsrechnung 2025'],
    ['sl', ['Saldenliste', 'per 31.12.2025', meta, false], 'Saldenliste 2025'],
    ['anh', ['Anhang zur Jahresrechnung', 'Geschäftsjahr 2025', 'Geschäftsjahr,Erstellt am,Status', true], 'Anhang 2025'],
  ]) {
    ctx.run(`sub.rep = '${tab}'; A.printRep({})`);
    assert.deepEqual(pages(), [page], tab);
    assert.deepEqual(named(), [name, name], tab);
  }

  ctx.run('A.printJR({})');
  assert.deepEqual(pages(), [
    ['Bilanz', 'per 31.12.2025', meta, false],
    ['Erfolgsrechnung', 'Geschäftsjahr 2025', meta, false],
    ['Anhang zur Jahresrechnung', 'Geschäftsjahr 2025', 'Geschäftsjahr,Erstellt am,Status', true],
  ]);
  assert.deepEqual(named(), ['Jahresrechnung 2025', 'Jahresrechnung 2025']);
  const print = ctx.run(`$('print').innerHTML`);
  assert.match(print, /<table class="pt"><thead><tr><th>Bilanz per 31.12.2025<\/th>/);
  assert.match(print, /<th>Erfolgsrechnung 2025 \(Ertrag \+, Aufwand –\)<\/th>.*<td>9800 Ausserordentlicher Aufwand Vorjahre<\/td>/);
  assert.match(print, /<h3>3\. Anzahl Vollzeitstellen<\/h3>/);
  // Without saved notes the defaults print, and the user is told so first.
  assert.equal(ctx.run('$("toast").textContent'), 'Hinweis: Der Anhang 2025 ist noch nicht erfasst – es werden Standardangaben gedruckt.');
  ctx.run(`$('toast').textContent = ''; S.annex[2025] = annexOf(2025); A.printJR({})`);
  assert.equal(ctx.run('$("toast").textContent'), '');
});
