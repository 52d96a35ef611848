// The payroll page: employees, the monthly run with its preview, payslips, the withholding-tax
// statement and the salary certificates.
'use strict';

const ML13_TEXT = { '': '–', dez: 'Dezember', mon: 'monatlich' };

/** A button for an action; `attrs` gives further attributes (values escaped). */
function actBtn(act, text, cls = '', attrs = {}) {
  return '<button class="btn' + (cls ? ' ' + cls : '') + '" type="button" data-act="' + act + '"' +
    Object.entries(attrs).map(([k, v]) => ' ' + k + '="' + esc(v) + '"').join('') + '>' + esc(text) + '</button>';
}

/** Marks a control that opens a dialog, for assistive technology. */
const DIALOG = { 'aria-haspopup': 'dialog' };

/** The employee with that id. */
function employee(id) {
  return S.employees.find((e) => e.id === id);
}

function qstText(e) {
  return e.qstTarif ? e.qstTarif + ' · ' + e.qstKanton + ' · ' + pctText(e.qstRate) : '–';
}

function empRows() {
  const now = today();
  return S.employees.map((e) => [
    '<span class="nw">' + esc(e.name) + '</span>' + (e.aus && e.aus < now ? ' ' + pill('ausgetreten', 'gr') : ''),
    '<span class="nw">' + esc(e.ahv) + '</span>', esc(e.fn), fmt(e.gross), ML13_TEXT[e.ml13 || ''], fmt(e.bvgAN), esc(qstText(e)), fmt(calcPay(e).net),
    // The two buttons stack when the window is too narrow for them side by side.
    '<span class="cell-acts wrap">' + actBtn('lohnausweis', 'Lohnausweis', 'sm', { 'data-id': e.id }) +
      actBtn('editEmp', 'Bearbeiten', 'sm', { 'data-id': e.id, ...DIALOG }) + '</span>',
  ]);
}

function runRows() {
  const total = (run, f) => fmt(run.rows.reduce((s, r) => s + f(r), 0));
  return [...S.payruns].sort((a, b) => (a.month < b.month ? 1 : -1)).map((run) => [
    '<span class="nw">' + esc(monthName(run.month)) + '</span>', String(run.rows.length), total(run, (r) => r.g), total(run, (r) => r.qst),
    total(run, (r) => r.net), total(run, (r) => r.dag),
    '<span class="cell-acts">' + actBtn('slips', 'Lohnabrechnungen', 'sm', { 'data-id': run.id }) + '</span>' + slipFiles(run),
  ]);
}

/** The receipt buttons of a run's payslips, one per person, folded away under "Belege". */
function slipFiles(run) {
  const people = run.rows.map((row) => {
    const e = S.entries.find((x) => x.src === 'LO' && x.srcId === run.id && x.text === 'Lohn ' + run.month + ' ' + row.name);
    return e ? '<li><span>' + esc(row.name) + '</span>' + belegBtn('entry', e.id) + '</li>' : '';
  }).join('');
  return people ? '<details class="slipfiles"><summary>Belege</summary><ul>' + people + '</ul></details>' : '';
}

function rateNote() {
  const p = payRates();
  return 'Sätze ' + today().slice(0, 4) + ': AHV/IV/EO ' + pctText(p.ahv) + ', ALV ' + pctText(p.alv) + ', NBU ' + pctText(p.nbu) +
    ', FAK ' + pctText(p.fak) + ', BU ' + pctText(p.bu) + ', Bezugsprovision Quellensteuer ' + pctText(p.qprov) +
    '. AHV, ALV und Höchstlöhne werden automatisch auf die gesetzlichen Werte aktualisiert, ausser Sie haben sie in den ' +
    'Einstellungen selbst festgelegt. Quellensteuer: Tarifcode, Kanton und Satz aus dem aktuellen kantonalen Tarif pro ' +
    'Person erfassen. Lohnausweis nach Formular 11 der ESTV. ALV und UVG werden über das Jahr auf den Höchstlohn (' +
    fmt(ceiling(p.alvMax)) + ') plafoniert. Ohne Swissdec-Übermittlung.';
}

defPage({
  key: 'lohn',
  title: 'Lohn',
  group: 'Buchhaltung',
  icon: 'wallet',
  owner: false,
  render: () => head('Lohn', 'Mitarbeitende, monatlicher Lohnlauf, Quellensteuer und Lohnausweise',
    yearSel() + actBtn('qstReport', 'Quellensteuer-Abrechnung', '', DIALOG) + actBtn('lwAll', 'Lohnausweise ' + Y()) +
    actBtn('editEmp', 'Mitarbeiter/in erfassen', '', DIALOG) +
    // Without employees the run only says so in a toast: no dialog to announce.
    actBtn('payrun', 'Lohnlauf starten', 'pri', S.employees.length ? DIALOG : {})) +
    '<div class="dense staff">' + tbl(['Name', 'AHV-Nr.', 'Funktion', '>Bruttolohn', '13. ML', '>BVG AN', 'Quellensteuer', '>Netto ca.', ''],
      empRows(), 'Noch keine Mitarbeitenden') + '</div>' +
    '<h2 class="sec">Lohnläufe</h2>' +
    '<div class="runs">' + tbl(['Monat', '>Personen', '>Brutto', '>Quellensteuer', '>Netto ausbezahlt', '>Arbeitgeberbeiträge', ''],
      runRows(), 'Noch keine Lohnläufe') + '</div>' +
    '<p class="muted small">' + esc(rateNote()) + '</p>',
});

// ---------------------------------------------------------------------------------------------
// Employee dialog

function chk(id, label, on) {
  return '<label class="chk"><input type="checkbox" id="' + id + '"' + (on ? ' checked' : '') + '> ' + esc(label) + '</label>';
}

function area(id, label, value) {
  return '<label class="fld" for="' + id + '"><span>' + esc(label) + '</span><textarea id="' + id + '" rows="3">' +
    esc(value) + '</textarea></label>';
}

/** The employee as typed into the dialog, before the checks. */
function empInput() {
  const tarif = val('eTarif').toUpperCase();
  return {
    name: val('eName'), ahv: val('eAhv'), geb: val('eGeb'), fn: val('eFn'), street: val('eStreet'),
    iban: cleanIban(val('eIban')), ein: val('eEin'), aus: val('eAus'),
    gross: num('eGross'), bvgAN: num('eBvgAN'), bvgAG: num('eBvgAG'), spesen: num('eSpesen'),
    ml13: /** @type {''|'dez'|'mon'} */ (val('eMl13')),
    qstTarif: tarif, qstKanton: tarif ? val('eKanton').toUpperCase() : '', qstRate: tarif ? num('eRate') : 0,
    lwF: $('eLwF').checked, lwG: $('eLwG').checked, lwBem: $('eLwBem').value,
  };
}

/** Refuses an employee record the payroll cannot pay. */
function checkEmp(x) {
  if (!x.name || !(x.gross > 0)) throw new Error('Name und Lohn erfassen');
  if (x.qstTarif && (!/^[A-Z]{2}$/.test(x.qstKanton) || !(x.qstRate > 0) || x.qstRate > 50)) {
    throw new Error('Für die Quellensteuer Kanton (2 Buchstaben) und Satz erfassen');
  }
  if (x.ein && x.aus && x.aus < x.ein) throw new Error('Austritt liegt vor dem Eintritt');
}

/** The legal BVG minimum of the employee as typed, as a sentence for the dialog. */
function bvgHint() {
  const y = today().slice(0, 4);
  const m = bvgMin({ ...empInput(), id: '' }, y);
  if (!m) return 'BVG-Mindestbeitrag: Geburtsdatum erfassen.';
  if (!m.koord) return 'Jahreslohn ' + fmt(m.lohn) + ' unter der BVG-Eintrittsschwelle ' + y + ' von ' + fmt(m.lim.schwelle) + ': keine obligatorische Vorsorge.';
  if (!m.satz) return 'BVG ' + y + ': keine Altersgutschrift in diesem Alter; Risikobeiträge gemäss Pensionskasse.';
  return 'BVG-Minimum ' + y + ': Altersgutschrift ' + pctText(m.satz) + ' auf koordiniertem Lohn ' + fmt(m.koord) +
    ' = CHF ' + fmt(m.monat) + ' pro Monat, davon Arbeitnehmer/in ' + fmt(m.an) + ', Arbeitgeber ' + fmt(m.ag) +
    '. Risikobeiträge und Verwaltungskosten gemäss Pensionskasse kommen dazu.';
}

function empForm(e) {
  const money = 'step="0.05" min="0" inputmode="decimal"';
  const hint = 'data-change="empHint"';
  return '<div class="grid2">' +
    fld('eName', 'Name', e.name, 'text', 'required') + fld('eAhv', 'AHV-Nr.', e.ahv, 'text', 'placeholder="756.xxxx.xxxx.xx"') +
    fld('eGeb', 'Geburtsdatum', e.geb, 'date', hint) + fld('eFn', 'Funktion', e.fn) +
    fld('eStreet', 'Adresse', e.street, 'text', 'placeholder="Strasse Nr., PLZ Ort"') + fld('eIban', 'IBAN', e.iban) +
    fld('eEin', 'Eintritt', e.ein, 'date') + fld('eAus', 'Austritt', e.aus, 'date') +
    fld('eGross', 'Bruttolohn monatlich', e.gross || '', 'number', money + ' required ' + hint) +
    sel('eMl13', '13. Monatslohn', opt('', 'keiner', !e.ml13) + opt('dez', 'im Dezember / bei Austritt', e.ml13 === 'dez') +
      opt('mon', 'monatlich 1/12', e.ml13 === 'mon'), hint) +
    fld('eBvgAN', 'BVG Arbeitnehmer CHF', e.bvgAN || '', 'number', money) + fld('eBvgAG', 'BVG Arbeitgeber CHF', e.bvgAG || '', 'number', money) +
    fld('eSpesen', 'Pauschalspesen CHF', e.spesen || '', 'number', money) + '</div>' +
    '<p class="muted small" id="eBvgHint"></p>' +
    '<h3 class="sec">Quellensteuer</h3><p class="muted small">Nur ausfüllen, wenn die Person quellensteuerpflichtig ist. ' +
    'Den Satz entnehmen Sie dem Tarif des Arbeitskantons für den Monatslohn.</p><div class="grid3">' +
    fld('eTarif', 'Tarifcode', e.qstTarif, 'text', 'maxlength="8" autocapitalize="characters"') +
    fld('eKanton', 'Kanton', e.qstKanton, 'text', 'maxlength="2" autocapitalize="characters"') +
    fld('eRate', 'Satz in %', e.qstRate || '', 'number', 'step="0.01" min="0" max="50" inputmode="decimal"') + '</div>' +
    '<h3 class="sec">Lohnausweis</h3>' +
    chk('eLwF', 'F – Unentgeltliche Beförderung Wohn-/Arbeitsort', e.lwF) +
    chk('eLwG', 'G – Kantinenverpflegung / Lunch-Checks', e.lwG) +
    area('eLwBem', 'Ziffer 15 – Bemerkungen', e.lwBem || '');
}

defAct('editEmp', 'write', (data) => {
  const old = data.id ? employee(data.id) : null;
  modal(old ? 'Mitarbeiter/in bearbeiten' : 'Mitarbeiter/in erfassen', empForm(old || /** @type {Mitarbeiter} */ ({})), () => {
    const x = empInput();
    checkEmp(x);
    if (old) Object.assign(old, x);
    else S.employees.push({ id: uid(), ...x });
    log('Mitarbeiter/in gespeichert', x.name);
  });
  showBvgHint();
});

function showBvgHint() {
  $('eBvgHint').textContent = bvgHint();
}

// A changed birth date, wage or 13th wage in the dialog: the BVG minimum follows.
defAct('empHint', 'write', showBvgHint);

// ---------------------------------------------------------------------------------------------
// Payroll run

defAct('payrun', 'write', () => {
  if (!S.employees.length) {
    toast('Zuerst Mitarbeitende erfassen', true);
    return;
  }
  const mo = today().slice(0, 7);
  const preview = S.employees.filter((e) => employedIn(e, mo)).map((e) => {
    const c = payFor(e, mo);
    return ['<span class="nw">' + esc(e.name) + '</span>', fmt(c.g), fmt(c.dan), c.qst ? fmt(c.qst) : '–', fmt(c.net)];
  });
  modal('Lohnlauf', fld('prMonth', 'Monat', mo, 'month', 'required') +
    '<p class="muted small">Bucht Bruttolohn (5000), Pauschalspesen (5820), Arbeitgeberbeiträge (5700 an 2270), Abzüge (an 2270), ' +
    'Quellensteuer (an 2279) und Nettolohn (an 1020).</p>' +
    '<h3 class="sec">Vorschau ' + esc(monthName(mo)) + '</h3>' +
    tbl(['Name', '>Brutto', '>Sozialabzüge', '>Quellensteuer', '>Netto'], preview, 'Niemand in diesem Monat angestellt'), () => {
    const run = runPayroll(val('prMonth'));
    toast('Lohnlauf ' + monthName(run.month) + ' gebucht (' + run.rows.length + ' Personen)');
  }, { saveText: 'Lohnlauf buchen' });
});

defAct('slips', 'read', (data) => {
  const run = S.payruns.find((r) => r.id === data.id);
  if (run) showPrint(run.rows.map((row) => slipPage(run, row)).join(''));
});

// ---------------------------------------------------------------------------------------------
// Withholding tax and salary certificates

defAct('qstReport', 'read', () => {
  const y = String(Y());
  const q = y + '-Q' + Math.ceil(Number(today().slice(5, 7)) / 3);
  modal('Quellensteuer-Abrechnung', sel('qPer', 'Periode', QPER(y).map(([key, caption]) => opt(key, caption, key === q)).join('')) +
    '<div data-rw>' + chk('qBook', 'Bezugsprovision verbuchen (2279 an 3600)', false) + '</div>' +
    '<p class="muted small">Die Abrechnung reichen Sie beim Steueramt des Arbeitskantons ein. ' +
    'Die Überweisung buchen Sie über den Bankabgleich auf Konto 2279.</p>', () => {
    const [key, caption, from, to] = qPeriod(val('qPer'));
    const d = qstData(from, to);
    if (!d.rows.length) throw new Error('Keine Quellensteuer in dieser Periode');
    if ($('qBook') && $('qBook').checked) bookQstProv(key);
    showPrint(qstPages(d, caption));
  }, { saveText: 'Abrechnung erstellen' });
});

defAct('lohnausweis', 'read', (data) => {
  const e = employee(data.id);
  if (!e) return;
  const html = lwPage(e, Y());
  if (html) showPrint(html);
  else toast('Keine Lohnläufe ' + Y() + ' für ' + e.name, true);
});

defAct('lwAll', 'read', () => {
  const html = lwAllPages(Y());
  if (html) showPrint(html);
  else toast('Keine Lohnläufe im Jahr ' + Y(), true);
});
