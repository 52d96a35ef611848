// The page "MWST-Abrechnung": the statement of one period with the figures of the federal tax
// administration's form (effective method) or the net tax rate, its printout, and the settlement.
// The figures come from mwst.calc.js.
'use strict';

defPage({
  key: 'mwst',
  title: 'MWST',
  group: 'Auswertung',
  icon: 'percent',
  owner: false,
  render: mwstPage,
});

/** The periods the method offers: the net tax rate is settled by half-years. */
const vatKeys = () => (vatSaldo() ? ['S1', 'S2', 'J'] : Object.keys(PER));

/**
 * The chosen period of the selected year: sub.vp when the method offers it, else today's quarter
 * (today's half-year under the net tax rate).
 * @returns {MwstPeriode}
 */
function vatChosen() {
  const month = Number(today().slice(5, 7));
  const def = vatSaldo() ? (month <= 6 ? 'S1' : 'S2') : 'Q' + Math.ceil(month / 3);
  return vatPeriod(vatKeys().includes(sub.vp) ? sub.vp : def, Number(Y()));
}

/** "01.01.2025 – 31.03.2025". */
const vatSpan = (p) => fd(p.from) + ' – ' + fd(p.to);

/** @param {MwstPeriode} p */
function vpSel(p) {
  return '<label class="ysel"><span class="sr">Periode</span><select id="vpSel" data-change="vpSel">' +
    vatKeys().map((k) => opt(k, PER[k][2], k === p.key)).join('') + '</select></label>';
}

/**
 * Header actions: year, period, print, and the settlement button or the mark of the booked run.
 * @param {MwstPeriode} p
 */
function vatActs(p) {
  const run = S.vatRuns.find((r) => r.label === p.label);
  return yearSel() + vpSel(p) + '<button class="btn" type="button" data-act="printVat">Drucken</button>' +
    (run ? pill('verbucht ' + fd(run.date))
      : '<button class="btn pri" type="button" data-act="bookVat" data-l="' + esc(p.label) + '" aria-haspopup="dialog">' +
        ico('check') + '<span>Abrechnung verbuchen</span></button>');
}

/** @param {MwstPeriode} p */
function vatPeriodLine(p) {
  const no = S.settings.vatNo;
  return '<p class="muted vper">Periode ' + vatSpan(p) + (no ? ' · ' + esc(no) : '') + '</p>';
}

/** A table row with its style class. */
const vatRow = (cells, cls) => Object.assign(cells, { cls });

function mwstPage() {
  const p = vatChosen();
  if (vatSaldo()) return mwstSaldo(p);
  const { report, red } = vatScan(p.from, p.to);
  const f = vatFigures(report, red);
  const paid = vatCash() ? 'vereinnahmte' : 'vereinbarte';
  const rows = [['200', 'Total ' + paid + ' Entgelte (netto)', fmt(f.z200), '']];
  if (f.z235) rows.push(['235', 'Entgeltsminderungen (Skonti auf Konto 3800)', fmt(f.z235), '']);
  for (const code of codesOf(report, 'U')) {
    for (const [z, label, base, tax] of vatRows(report, code, p.to)) rows.push([String(z), esc(label), fmt(base), fmt(tax)]);
  }
  rows.push(
    vatRow(['399', 'Total geschuldete Steuer', '', fmt(f.z399)], 'sec'),
    ['400', 'Vorsteuer auf Material- und Dienstleistungsaufwand', '', fmt(f.z400)],
    ['405', 'Vorsteuer auf Investitionen und übrigem Betriebsaufwand', '', fmt(f.z405)],
    vatRow(f.pay >= 0 ? ['500', 'Zu bezahlender Betrag', '', fmt(f.pay)] : ['510', 'Guthaben der steuerpflichtigen Person', '', fmt(-f.pay)], 'tot'));
  const note = 'Die Werte übertragen Sie ins ESTV-Portal (ePortal). Beim Verbuchen werden 2200 und 1170/1171 auf das ' +
    'Abrechnungskonto 2201 umgebucht; die Zahlung wird beim Bankabgleich automatisch erkannt.' + (vatCash()
    ? ' Nach vereinnahmtem Entgelt zählen Rechnungen erst mit dem Zahlungseingang bzw. -ausgang. Die MWST auf offenen ' +
      'Debitoren und Kreditoren bleibt bis zur Zahlung auf 2200 bzw. 1170/1171 stehen.' : '');
  return head('MWST-Abrechnung', 'Effektive Methode · ' + vatBasisTxt(), vatActs(p)) + vatPeriodLine(p) +
    '<div class="vat">' + tbl(['Ziffer', 'Bezeichnung', '>Umsatz/Basis', '>Steuer'], rows) + '</div>' +
    '<p class="muted">' + note + '</p>';
}

/**
 * The net-tax-rate statement of a half-year or year.
 * @param {MwstPeriode} p
 */
function mwstSaldo(p) {
  const s = saldoCalc(vatReport(p.from, p.to));
  const paid = vatCash() ? 'vereinnahmte' : 'vereinbarte';
  const rows = [
    ['Total ' + paid + ' Entgelte (inkl. MWST)', fmt(s.g1 + s.g2 + s.ex), '', ''],
    ['Abzüglich steuerbefreite Leistungen (Export)', fmt(s.ex), '', ''],
    ['Leistungen zum Saldosteuersatz 1', fmt(s.g1), s.rate1 + ' %', fmt(s.tax1)],
  ];
  if (s.g2) rows.push(['Leistungen zum Saldosteuersatz 2 (Umsätze zum reduzierten Satz)', fmt(s.g2), s.rate2 + ' %', fmt(s.tax2)]);
  rows.push(vatRow(['Zu bezahlender Betrag', '', '', fmt(s.tax)], 'tot'));
  return head('MWST-Abrechnung', 'Saldosteuersatz-Methode · ' + vatBasisTxt() + ' · Abrechnung halbjährlich', vatActs(p)) +
    (s.rate1 ? '' : notice('red', 'Bitte in den Einstellungen den bewilligten Saldosteuersatz erfassen.')) +
    (s.pre ? notice('red', 'In dieser Periode gibt es Buchungen mit Vorsteuer-Code. Bei der Saldosteuersatz-Methode bitte ohne Vorsteuer buchen.') : '') +
    vatPeriodLine(p) + '<div class="vat">' + tbl(['Bezeichnung', '>Umsatz inkl. MWST', '>Satz', '>Steuer'], rows) + '</div>' +
    '<p class="muted">Auf Rechnungen weisen Sie weiterhin den gesetzlichen Satz aus. Beim Verbuchen wird die Differenz zwischen ' +
    'fakturierter MWST (' + fmt(s.u) + ') und Saldosteuer auf Konto 3809 gebucht. Bei der Saldosteuersatz-Methode gibt es keinen Vorsteuerabzug.</p>';
}

/** The statement on screen on letter paper, with signature lines. */
function printVat() {
  const p = vatChosen();
  const method = (vatSaldo() ? 'Saldosteuersatz' : 'Effektiv') + ', ' + vatBasisTxt();
  showPrint(letterPage({
    title: 'MWST-Abrechnung',
    sub: 'Periode ' + vatSpan(p),
    meta: [['MWST-Nr.', S.settings.vatNo], ['Methode', method], ['Periode', vatSpan(p)], ['Erstellt am', fd(today())]],
    body: '<div class="vat">' + screenTable() + '</div>',
    sign: true,
  }), 'MWST-Abrechnung ' + p.label);
}

defAct('vpSel', 'read', (d, el) => {
  sub.vp = /** @type {HTMLSelectElement} */ (el).value;
  render();
});
defAct('printVat', 'read', () => printVat());

// The figures are computed anew for the question and again for the booking; a period settled
// before is refused before asking.
defAct('bookVat', 'write', (d) => {
  const p = vatPeriodOf(d.l);
  if (!p) throw new Error('Unbekannte MWST-Periode: ' + d.l);
  checkUnsettled(p);
  const { report, red } = vatScan(p.from, p.to);
  ask(vatSaldo()
    ? 'MWST ' + p.label + ' nach Saldosteuersatz verbuchen (Steuer CHF ' + fmt(saldoCalc(report).tax) + ')?'
    : 'MWST ' + p.label + ' verbuchen (Zahllast CHF ' + fmt(vatFigures(report, red).pay) + ')?', () => { vatSettle(p.key, p.y); }, 'Verbuchen');
});
