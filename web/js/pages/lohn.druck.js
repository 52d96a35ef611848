// Payroll printouts: payslips, the withholding-tax statement per canton, and the salary
// certificate laid out like form 11. Amounts come from the stored run rows only.
'use strict';

const MINUS = '\u2212';

/** A percentage as people write it: 5.3 %, 7.25 %. */
function pctText(x) {
  return String(Number(x) || 0) + ' %';
}

/** The lines of an address typed in one line ("Strasse 1, 8000 Zürich") or in several. */
function addressLines(street) {
  return String(street || '').split(/,\s*|\r?\n/).map((s) => s.trim()).filter(Boolean);
}

/** A deduction: minus sign unless it is 0. */
function minus(x) {
  return x ? MINUS + fmt(x) : fmt(0);
}

/** The body table of a printout: cells are text; a header beginning with ">" right-aligns its column. */
function printRows(head, rows) {
  const right = head.map((h) => h.startsWith('>'));
  const cell = (tag, text, i) => '<' + tag + (right[i] ? ' class="r"' : '') + '>' + esc(text) + '</' + tag + '>';
  return '<table class="pt"><thead><tr>' + head.map((h, i) => cell('th', right[i] ? h.slice(1) : h, i)).join('') +
    '</tr></thead><tbody>' + rows.map((r) => '<tr>' + r.map((c, i) => cell('td', c, i)).join('') + '</tr>').join('') +
    '</tbody></table>';
}

/** A block of sums under a table; the last pair is the total row. */
function sumRows(pairs) {
  return '<table class="psum"><tbody>' + pairs.map(([label, value], i) =>
    '<tr' + (i === pairs.length - 1 ? ' class="tot"' : '') + '><td>' + esc(label) + '</td><td class="r">' + esc(value) + '</td></tr>').join('') +
    '</tbody></table>';
}

/**
 * The payslip of one row of a run; percentages from the rates of the run's month, amounts as stored.
 * @param {Lohnlauf} run
 * @param {Lohnzeile} row
 */
function slipPage(run, row) {
  const e = S.employees.find((x) => x.id === row.emp) || /** @type {Mitarbeiter} */ ({});
  const p = payRates(run.month);
  const capped = (label, rate, subject) => label + ' ' + pctText(rate) + (subject < row.g ? ' auf ' + fmt(subject) + ' (Höchstlohn)' : '');
  const lines = [];
  if (row.ml13) lines.push(['Monatslohn', fmt(row.base)], ['13. Monatslohn', fmt(row.ml13)]);
  lines.push(['Bruttolohn', fmt(row.g)],
    ['AHV/IV/EO ' + pctText(p.ahv), minus(row.an.ahv)],
    [capped('ALV', p.alv, row.alvB), minus(row.an.alv)],
    [capped('NBU', p.nbu, row.uvgB), minus(row.an.nbu)]);
  if (row.an.bvg) lines.push(['Pensionskasse BVG', minus(row.an.bvg)]);
  if (row.qst) lines.push(['Quellensteuer ' + row.kanton + ', Tarif ' + row.tarif + ', ' + pctText(row.qr), minus(row.qst)]);
  const sums = [['Bruttolohn', fmt(row.g)], ['Total Abzüge', minus(r2(row.dan + row.qst))]];
  if (row.sp) sums.push(['Pauschalspesen', fmt(row.sp)]);
  sums.push(['Auszahlung CHF', fmt(row.net)]);
  return letterPage({
    title: 'Lohnabrechnung',
    sub: monthName(run.month),
    meta: [['Monat', monthName(run.month)], ['Auszahlung am', fd(run.month + '-25')], ['Mitarbeiter/in', row.name],
      ['AHV-Nr.', row.ahv], ['Funktion', e.fn], ['IBAN', e.iban ? fmtIban(e.iban) : '']],
    to: [row.name, ...addressLines(e.street)],
    body: printRows(['Lohnart', '>Betrag CHF'], lines) + sumRows(sums) +
      '<p class="pnote">Arbeitgeberbeiträge (nicht vom Lohn abgezogen): CHF ' + esc(fmt(row.dag)) +
      '. Bitte prüfen Sie diese Abrechnung und melden Sie Unstimmigkeiten innert 30 Tagen.</p>',
  });
}

/**
 * One statement page per canton for a period's withholding-tax data.
 * @param {ReturnType<typeof qstData>} d
 * @param {string} caption the period's caption
 */
function qstPages(d, caption) {
  const st = S.settings;
  const geb = (id) => fd((S.employees.find((x) => x.id === id) || {}).geb || '');
  return d.kantone.map((k) => letterPage({
    title: 'Quellensteuer-Abrechnung',
    sub: 'Kanton ' + k.kanton + ' · ' + caption,
    meta: [['Arbeitgeber', st.name], ['UID', st.uid], ['Kanton', k.kanton], ['Periode', caption], ['Erstellt am', fd(today())]],
    body: printRows(['Name', 'AHV-Nr.', 'Geburtsdatum', 'Monat', 'Tarif', '>Lohn', '>Satz', '>Quellensteuer'],
      k.rows.map((r) => [r.name, r.ahv, geb(r.emp), r.month.slice(5) + '.' + r.month.slice(0, 4), r.tarif, fmt(r.g), pctText(r.qr), fmt(r.qst)])) +
      sumRows([['Total Quellensteuer', fmt(k.qst)], ['Bezugsprovision ' + pctText(d.qprov), minus(k.prov)], ['Zu überweisen CHF', fmt(k.pay)]]),
    sign: true,
  })).join('');
}

// ---------------------------------------------------------------------------------------------
// Salary certificate (form 11)

/** A tick box of the form; ticked boxes carry an X. */
function lwBox(on) {
  return '<span class="lw-box">' + (on ? 'X' : '') + '</span>';
}

/**
 * The amount rows of the form: [number, label HTML, sign, value, kind] where kind is "sub" for an
 * indented row and "tot" for a total row.
 */
function lwRows(d) {
  return [
    ['1.', 'Lohn soweit nicht unter Ziffer 2–7 aufzuführen / Rente', '', d.z1],
    ['2.', 'Gehaltsnebenleistungen'],
    ['2.1', 'Verpflegung, Unterkunft', '', null, 'sub'],
    ['2.2', 'Privatanteil Geschäftsfahrzeug', '', null, 'sub'],
    ['2.3', 'Andere', '', null, 'sub'],
    ['3.', 'Unregelmässige Leistungen'],
    ['4.', 'Kapitalleistungen'],
    ['5.', 'Beteiligungsrechte gemäss Beiblatt'],
    ['6.', 'Verwaltungsratsentschädigungen'],
    ['7.', 'Andere Leistungen'],
    ['8.', 'Bruttolohn total / Rente', '', d.z8, 'tot'],
    ['9.', 'Beiträge AHV/IV/EO/ALV/NBU', MINUS, d.z9],
    ['10.', 'Berufliche Vorsorge 2. Säule'],
    ['10.1', 'Ordentliche Beiträge', MINUS, d.z10, 'sub'],
    ['10.2', 'Beiträge für den Einkauf', MINUS, null, 'sub'],
    ['11.', '<b>Nettolohn / Rente</b> – in die Steuererklärung übertragen', '=', d.z11, 'tot'],
    ['12.', 'Quellensteuerabzug', '', d.z12],
    ['13.', 'Spesenvergütungen – nicht im Bruttolohn (Ziffer 8) enthalten'],
    ['13.1.1', 'Effektive Spesen: Reise, Verpflegung, Übernachtung', '', null, 'sub'],
    ['13.1.2', 'Effektive Spesen: Übrige', '', null, 'sub'],
    ['13.2.1', 'Pauschalspesen: Repräsentation', '', null, 'sub'],
    ['13.2.2', 'Pauschalspesen: Auto', '', null, 'sub'],
    ['13.2.3', 'Pauschalspesen: Übrige', '', d.z132, 'sub'],
    ['13.3', 'Beiträge an die Weiterbildung', '', null, 'sub'],
    ['14.', 'Weitere Gehaltsnebenleistungen'],
  ];
}

/** One amount row; 0 stays blank except on total rows. */
function lwRow([no, label, sign, value, kind]) {
  const tot = kind === 'tot';
  const shown = value == null || (!value && !tot) ? '' : fmt(value);
  return '<tr' + (kind ? ' class="' + kind + '"' : '') + '><td class="no">' + no + '</td><td>' + label +
    '</td><td class="sg">' + (shown ? sign : '') + '</td><td class="r">' + shown + '</td></tr>';
}

/**
 * Employee e's salary certificate for year y as one A4 page; empty text without runs in y.
 * @param {Mitarbeiter} e
 * @param {number|string} y
 */
function lwPage(e, y) {
  const d = lwData(e, y);
  if (!d) return '';
  const st = S.settings;
  // Each part of the employer's address breaks only at the commas between the parts.
  const firm = [st.name, st.street, [st.zip, st.city].filter(Boolean).join(' '), st.phone].filter(Boolean)
    .map((x) => '<span class="nw">' + esc(x) + '</span>').join(', ');
  const field = (letter, label, value) => '<div class="lw-f">' + (letter ? '<b>' + letter + '</b>' : '') +
    '<small>' + esc(label) + '</small><span>' + esc(value) + '</span></div>';
  // The form has no heading of its own; this one names the preview and the PDF file.
  return '<div class="page lw"><h1 class="sr">Lohnausweis ' + esc(y) + ' ' + esc(e.name) + '</h1>' +
    '<div class="lw-top"><div class="lw-kind"><span class="lw-tick">' + lwBox(true) + '<b>A</b> Lohnausweis</span>' +
    '<span class="lw-tick">' + lwBox(false) + '<b>B</b> Rentenbescheinigung</span></div><div class="lw-form">Formular 11</div></div>' +
    '<div class="lw-ids">' + field('C', 'AHV-Nr.', e.ahv || '') + field('', 'Geburtsdatum', fd(e.geb || '')) +
    field('D', 'Jahr', String(y)) + field('E', 'von – bis', fd(d.von) + ' – ' + fd(d.bis)) + '</div>' +
    '<div class="lw-fg"><span class="lw-tick">' + lwBox(e.lwF) + '<b>F</b> Unentgeltliche Beförderung zwischen Wohn- und Arbeitsort</span>' +
    '<span class="lw-tick">' + lwBox(e.lwG) + '<b>G</b> Kantinenverpflegung / Lunch-Checks</span></div>' +
    '<div class="lw-h"><b>H</b><div>' + [e.name, ...addressLines(e.street)].map(esc).join('<br>') + '</div></div>' +
    '<table class="lw-amt"><thead><tr><th colspan="3"></th><th class="r">CHF</th></tr></thead><tbody>' +
    lwRows(d).map(lwRow).join('') +
    '<tr class="rem"><td class="no">15.</td><td colspan="3">Bemerkungen<div class="lw-bem">' + esc(e.lwBem || '') + '</div></td></tr>' +
    '</tbody></table>' +
    '<div class="lw-i"><b>I</b><div class="lw-f"><small>Ort und Datum</small><span>' +
    esc([st.city, fd(today())].filter(Boolean).join(', ')) + '</span></div>' +
    '<div class="lw-f"><small>Die Richtigkeit und Vollständigkeit bestätigt – inkl. genauer Adresse und Telefonnummer des Arbeitgebers</small>' +
    '<span>' + firm + (st.uid ? '<br>UID ' + esc(st.uid) : '') + '</span></div>' +
    '<div class="lw-f lw-sig"><small>Unterschrift</small><span></span></div></div>' +
    '<p class="lw-note">Erstellt mit Quendra aus ' + d.months + ' Lohnlauf/Lohnläufen ' + esc(y) +
    '. Bitte vor der Abgabe mit den Lohnkonten abgleichen.</p></div>';
}

/**
 * The certificates of every employee paid in year y, one page each, under one heading that names
 * the preview and the PDF file for all of them, not for the first person; empty text without any.
 * @param {number|string} y
 */
function lwAllPages(y) {
  const pages = S.employees.map((e) => lwPage(e, y)).join('');
  return pages && '<h1 class="sr">Lohnausweise ' + esc(y) + '</h1>' + pages;
}
