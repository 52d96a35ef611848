// Purchasing pages: the creditor invoices with the receipt inbox, the recording dialog (by hand,
// from a pasted QR-bill text or from a PDF), approval, payment, reversal and the payment file.
// The rules they apply are in belege.js.
'use strict';

/** The filter tabs of the creditor list; "offen" is everything not yet paid. */
const BILL_FILTERS = ['offen', 'erfasst', 'freigegeben', 'bezahlt', 'alle'];

/** Accounts a supplier invoice may debit: expenses, fixed assets (15xx) and merchandise 1200. */
const billAccount = (a) => a.t === 'X' || a.no.startsWith('15') || a.no === '1200';

defPage({
  key: 'kreditoren',
  title: 'Kreditoren',
  group: 'Einkauf',
  icon: 'cart',
  owner: false,
  render: kreditorenPage,
  count: () => (S.inbox || []).length + S.bills.filter((b) => b.status === 'erfasst').length,
  search: (q, has) => S.bills.filter((b) => has(b.no, contact(b.cid).name, b.text)).slice(0, 4).map((b) => ({
    title: b.no + ' · ' + contact(b.cid).name,
    sub: 'Kreditor · ' + fmt(b.a),
    open: () => {
      sub.filtKR = 'alle';
      openPage('kreditoren-alle');
    },
  })),
});

function kreditorenPage() {
  const approved = S.bills.filter((b) => b.status === 'freigegeben').length;
  return head('Kreditoren', 'Lieferantenrechnungen erfassen, freigeben und bezahlen',
    '<button class="btn pri" type="button" data-act="newBill" aria-haspopup="dialog">' + ico('plus') + 'Rechnung erfassen</button>' +
    (approved ? '<button class="btn" type="button" data-act="pain">' + ico('send') + 'Zahlungsdatei (' + approved + ')</button>' : '')) +
    inboxCard() + billList() +
    '<p class="note gr flow">Ablauf: erfassen (wird sofort als Aufwand gebucht) → von Budgetverantwortlichen freigeben → ' +
    'Zahlungsdatei pain.001 für das E-Banking → beim Bankabgleich oder manuell als bezahlt verbuchen.</p>';
}

/** What the PDF reader recognised in an inbox receipt, in one line. */
function recognised(p) {
  if (!p || !(p.amount || p.iban)) return 'nichts erkannt';
  return [p.name, p.amount ? 'CHF ' + fmt(p.amount) : '', p.iban ? fmtIban(p.iban) : ''].filter(Boolean).join(' · ');
}

/** Receipts the automation found in the watched folder, waiting to be recorded; nothing when there are none. */
function inboxCard() {
  const inbox = S.inbox || [];
  if (!inbox.length) return '';
  const rows = inbox.map((x) => [
    esc(x.name), esc(recognised(x.parsed)), fd(String(x.created || '').slice(0, 10)),
    '<div class="rowacts">' + rowBtn('viewFile', x.fid, 'Ansehen', 'ghost') +
    '<button class="btn sm pri" type="button" data-act="newBill" data-inbox="' + esc(x.id) + '" aria-haspopup="dialog">Erfassen</button>' +
    rowBtn('dropInbox', x.id, 'Verwerfen', 'danger') + '</div>',
  ]);
  return '<section class="card inbox"><h2>' + ico('inbox') + 'Belegeingang ' + pill(String(inbox.length), 'amb') + '</h2>' +
    tbl(['Datei', 'Erkannt', 'Eingang', ''], rows) + '</section>';
}

/** The chosen filter: the tab, else "alle" when the address says so (#kreditoren-alle), else "offen". */
function billFilter() {
  return sub.filtKR || (location.hash.split('-')[1] === 'alle' ? 'alle' : 'offen');
}

/** The creditor invoices of the chosen filter by due date, the first LIST_STEP of them, more on request. */
function billList() {
  const f = billFilter();
  const shown = Number(sub.moreKR) || LIST_STEP;
  const t = today();
  const bills = S.bills
    .filter((b) => f === 'alle' || (f === 'offen' ? b.status !== 'bezahlt' : b.status === f))
    .sort((a, b) => ((a.due || '9999') < (b.due || '9999') ? -1 : (a.due || '9999') > (b.due || '9999') ? 1 : 0));
  const rows = bills.slice(0, shown).map((b) => [
    '<b>' + esc(contact(b.cid).name) + '</b>', esc(b.no), fd(b.date),
    fd(b.due) + (b.status !== 'bezahlt' && b.due && b.due < t ? '<small class="under">' + pill('überfällig', 'red') + '</small>' : ''),
    esc(b.acc) + '<small class="under">' + esc(acc(b.acc)?.name || '') + '</small>', billState(b), fmt(b.a), billActs(b),
  ]);
  const more = bills.length > shown
    ? '<div class="row below"><span class="muted">' + esc(shown + ' von ' + bills.length) + '</span>' +
      '<button class="btn ghost" type="button" data-act="filt" data-key="moreKR" data-f="' + (shown + LIST_STEP) + '">Weitere ' +
      LIST_STEP + ' anzeigen</button></div>'
    : '';
  return filterTabs('filtKR', BILL_FILTERS, f) +
    '<div class="doclist bills">' + tbl(['Lieferant', 'Rechnungsnr.', 'Datum', 'Fällig', 'Konto', 'Status', '>Betrag CHF', ''], rows,
      f === 'alle' ? 'Noch keine Lieferantenrechnungen erfasst' : 'Keine Lieferantenrechnungen mit diesem Status') + '</div>' + more;
}

/** The status pill; under it who approved and when, and the date of a payment file that already holds it. */
function billState(b) {
  return pill(b.status) +
    (b.appr ? '<small class="under">' + esc(b.appr + ', ' + fd(b.apprAt)) + '</small>' : '') +
    (b.painAt && b.status !== 'bezahlt' ? '<small class="under">' + pill('in Zahlungsdatei ' + fd(b.painAt), 'amb') + '</small>' : '');
}

/** The row buttons of a creditor invoice, by status. */
function billActs(b) {
  const out = [];
  if (typeof belegBtn === 'function') out.push(belegBtn('bill', b.id));
  if (b.status === 'erfasst') out.push(rowBtn('approve', b.id, 'Freigeben', 'pri', true), rowBtn('stornoBill', b.id, 'Stornieren', 'danger', true));
  if (b.status === 'freigegeben') out.push(rowBtn('payBill', b.id, 'Bezahlt', 'pri', true));
  return '<div class="rowacts">' + out.join('') + '</div>';
}

/** The invoice of a row button; an unknown id is refused. */
function billOf(data) {
  const b = getBill(data.id);
  if (!b) throw new Error('Lieferantenrechnung nicht gefunden');
  return b;
}

defAct('newBill', 'write', (data) => {
  const x = data.inbox ? (S.inbox || []).find((e) => e.id === data.inbox) : null;
  if (data.inbox && !x) throw new Error('Beleg nicht mehr im Belegeingang');
  billDialog(x);
});

defAct('approve', 'write', (data) => {
  const b = billOf(data);
  modal('Rechnung freigeben', '<p>' + esc([contact(b.cid).name, b.no, 'CHF ' + fmt(b.a)].join(' · ')) + '</p>' +
    fld('apName', 'Freigegeben durch', S.settings.user, 'text', 'required'), () => approveBill(b, val('apName')), { sm: true, saveText: 'Freigeben' });
});

defAct('payBill', 'write', (data) => {
  const b = billOf(data);
  modal('Zahlung verbuchen', '<p>' + esc([contact(b.cid).name, b.no, 'CHF ' + fmt(b.a)].join(' · ')) + '</p>' +
    fld('pbDate', 'Zahlungsdatum', today(), 'date'), () => {
    payBill(b, val('pbDate'));
  }, { sm: true, saveText: 'Als bezahlt buchen' });
});

defAct('stornoBill', 'write', (data) => {
  const b = billOf(data);
  if (b.status !== 'erfasst') throw new Error('Nur erfasste Rechnungen können storniert werden');
  ask('Lieferantenrechnung stornieren?', () => reverseBill(b), 'Stornieren');
});

// The payment file of every approved invoice. Invoices of an earlier file are paid twice when both
// files reach the bank, so they join only when the user ticks them in.
defAct('pain', 'write', () => {
  const list = S.bills.filter((b) => b.status === 'freigegeben');
  const again = list.filter((b) => b.painAt);
  if (!again.length) {
    painDownload(list);
    changed();
    return;
  }
  const fresh = list.length - again.length;
  const one = again.length === 1;
  const rows = again.map((b) => [esc(contact(b.cid).name) + '<small class="under">' + esc(b.no) + '</small>', fd(b.painAt), fmt(b.a)]);
  modal('Zahlungsdatei erstellen',
    '<p class="note red">' + esc(one ? 'Diese Rechnung war schon in einer Zahlungsdatei. Wurde jene Datei im E-Banking hochgeladen, ' +
      'wird sie doppelt bezahlt.' : 'Diese ' + again.length + ' Rechnungen waren schon in einer Zahlungsdatei. Wurde jene Datei im ' +
      'E-Banking hochgeladen, werden sie doppelt bezahlt.') + '</p>' +
    '<div class="again">' + tbl(['Lieferant', 'In Datei vom', '>Betrag CHF'], rows) + '</div>' +
    '<label class="chk below"><input type="checkbox" id="painAgain"> Nochmals aufnehmen (die frühere Datei wurde nicht hochgeladen)</label>' +
    '<p class="muted">' + esc(!fresh ? 'Keine neuen Rechnungen.' : fresh === 1 ? '1 neue Rechnung wird aufgenommen.'
      : fresh + ' neue Rechnungen werden aufgenommen.') + '</p>',
    () => {
      const chosen = $('painAgain').checked ? list : list.filter((b) => !b.painAt);
      if (!chosen.length) throw new Error('Keine neuen freigegebenen Rechnungen');
      painDownload(chosen);
    }, { saveText: 'Zahlungsdatei erstellen' });
});

/** Builds, stamps and downloads the payment file; the caller saves. */
function painDownload(list) {
  const { xml } = painXml(list);
  dl('zahlungen_' + today() + '.xml', xml, 'application/xml');
  toast('pain.001 heruntergeladen – im E-Banking hochladen');
}

// ---------------------------------------------------------------------------------------------
// Recording dialog

/** The PDF chosen or dropped in the open recording dialog, filed as receipt once the invoice is saved. */
let pendingPdf = null;

/** The receipt archive (filing, PDF text, recognition) is there: the dialog offers the PDF drop zone. */
const pdfReady = () => typeof attachFile === 'function' && typeof pdfText === 'function' && typeof parseBill === 'function';

/**
 * Recording a creditor invoice: by hand, from a pasted QR-bill text, from a PDF, or for a receipt
 * of the inbox.
 * @param {Eingang|null} x the inbox receipt it is recorded for
 */
function billDialog(x) {
  pendingPdf = null;
  const t = today();
  const top = x
    ? '<p class="drop from">' + ico('inbox') + '<span><b>' + esc(x.name) + '</b> aus dem Belegeingang – wird als Beleg abgelegt.</span></p>'
    : pdfReady()
      ? '<label class="drop" id="kZone"><input type="file" accept=".pdf,application/pdf" data-change="billPdf" hidden>' +
        '<span id="kZoneText"><b>PDF-Rechnung einlesen</b> – hierher ziehen oder <u>auswählen</u>. ' +
        'IBAN, Betrag, Referenz und Lieferant werden erkannt und das PDF als Beleg abgelegt.</span></label>'
      : '';
  const saldo = S.settings.vatMethod === 'saldo';
  const v = S.settings.vatReg === false || saldo ? '' : 'V81';
  modal('Lieferantenrechnung erfassen', '<div class="billform">' + top + '<div class="grid3">' +
    sel('kCid', 'Lieferant', conOpts('', 'L')) + fld('kNo', 'Rechnungsnr.', '') + fld('kDate', 'Rechnungsdatum', t, 'date') +
    fld('kDue', 'Fällig', addDays(t, 30), 'date') +
    fld('kA', 'Betrag brutto CHF', '', 'number', 'step="0.01" inputmode="decimal"') +
    sel('kAcc', 'Aufwandkonto', accOpts('6500', billAccount)) +
    sel('kV', 'MWST', vatOpts(v, (k, c) => c.t === 'V' || c.t === 'I')) + fld('kKst', 'Kostenstelle', '') +
    fld('kIban', 'IBAN / QR-IBAN Lieferant', '', 'text', 'autocomplete="off" spellcheck="false"') + '</div>' +
    '<div class="grid2">' + fld('kRef', 'Zahlungsreferenz', '', 'text', 'autocomplete="off" spellcheck="false"') +
    fld('kText', 'Beschreibung', '') + '</div>' +
    '<label class="fld qrpaste" for="kQr"><span>Tipp: Den Inhalt eines QR-Codes einer Rechnung (Text ab «SPC») hier einfügen, ' +
    'um IBAN, Betrag und Referenz zu übernehmen:</span><textarea id="kQr" rows="3" spellcheck="false"></textarea></label></div>',
    () => saveBill(x));
  $('kQr').addEventListener('input', () => pasteQr($('kQr').value));
  const zone = $('kZone');
  if (zone) {
    zone.addEventListener('dragover', (e) => { e.preventDefault(); zone.classList.add('over'); });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (e) => {
      e.preventDefault();
      zone.classList.remove('over');
      const f = e.dataTransfer && e.dataTransfer.files[0];
      if (f) readBillPdf(f).catch(failed);
    });
  }
  if (x && x.parsed) fillRecognised(x.parsed, true);
}

/** Records the invoice of the dialog; then files its PDF or takes over the inbox receipt. */
function saveBill(x) {
  const b = recordBill({
    cid: val('kCid'), no: val('kNo'), date: val('kDate'), due: val('kDue'), a: num('kA'), acc: val('kAcc'), v: val('kV'),
    kst: val('kKst'), iban: val('kIban'), ref: val('kRef'), text: val('kText'),
  });
  if (x) {
    const f = S.files && S.files[x.fid];
    if (f) f.ref = { kind: 'bill', id: b.id };
    S.inbox = (S.inbox || []).filter((e) => e !== x);
    log('Belegeingang erfasst', x.name);
  }
  const pdf = pendingPdf;
  pendingPdf = null;
  if (pdf) {
    attachFile(pdf, 'bill', b.id).then(() => {
      Store.save();
      render();
    }, failed);
  }
}

/** A QR or creditor reference in the groups printed on the bill; other text as it is. */
function shownRef(ref) {
  const r = payRef(ref);
  return r.type ? fmtRef(r.type, r.ref) : ref;
}

/** Selects a supplier; with `term` the due date becomes the invoice date plus its payment term, or 30 days. */
function pickSupplier(c, term) {
  $('kCid').value = c.id;
  if (term) $('kDue').value = addDays(val('kDate') || today(), Number(c.terms) || 30);
}

/**
 * Fills the dialog from a pasted QR-bill text whose first line is "SPC"; other text is left alone.
 * @param {string} text
 */
function pasteQr(text) {
  const q = readQrPayload(text);
  if (!q) return;
  $('kIban').value = fmtIban(q.iban);
  if (q.amount) $('kA').value = q.amount;
  if (q.ref) $('kRef').value = shownRef(q.ref);
  if (q.message) $('kText').value = q.message;
  const name = q.name.toLowerCase();
  const c = S.contacts.find((k) => (k.t === 'L' || k.t === 'B') && String(k.name).toLowerCase() === name);
  if (c) pickSupplier(c, true);
  toast('QR-Daten übernommen' + (c || !q.name ? '' : ' (Lieferant «' + q.name + '» bitte zuerst als Kontakt erfassen)'));
}

/**
 * Fills the dialog from what the PDF reader recognised. IBAN, amount and reference count as
 * recognised; number and date are taken without counting.
 * @param {{iban?: string, ref?: string, amount?: number, name?: string, no?: string, date?: string}} p
 * @param {boolean} [term] a matched supplier sets the due date from its term
 * @returns {{n: number, name: string, matched: boolean}}
 */
function fillRecognised(p, term) {
  let n = 0;
  if (p.iban) { $('kIban').value = fmtIban(p.iban); n++; }
  if (p.amount) { $('kA').value = Number(p.amount).toFixed(2); n++; }
  if (p.ref) { $('kRef').value = shownRef(p.ref); n++; }
  if (p.no) $('kNo').value = p.no;
  if (p.date) $('kDate').value = p.date;
  const c = p.name ? matchContact(p.name) : undefined;
  if (c) pickSupplier(c, term || !!c.terms);
  else if (p.name) $('kText').value = p.name;
  return { n, name: p.name || '', matched: !!c };
}

defAct('billPdf', 'write', async (data, el) => {
  const f = el.files && el.files[0];
  el.value = '';
  if (f) await readBillPdf(f);
});

/** Reads a chosen or dropped PDF: its text is recognised into the fields, the file is filed on saving. */
async function readBillPdf(file) {
  if (!/pdf$/i.test(file.name) && file.type !== 'application/pdf') throw new Error('Bitte eine PDF-Datei wählen');
  pendingPdf = file;
  const zone = $('kZoneText');
  const name = '<b>' + esc(file.name) + '</b>';
  let r;
  try {
    r = fillRecognised(parseBill(await pdfText(file)));
  } catch (e) {
    failed(e);
    unsafeSetHtml(zone, name + ' wird als Beleg abgelegt.');
    return;
  }
  const who = r.matched ? ', Lieferant zugeordnet' : r.name ? ' (Lieferant «' + esc(r.name) + '» bitte zuerst als Kontakt erfassen)' : '';
  unsafeSetHtml(zone, name + ' – ' + (r.n ? r.n + ' Angaben erkannt' + who
    : 'keine QR-Angaben im Text gefunden (gescanntes PDF?) – bitte manuell erfassen') + '. Das PDF wird als Beleg abgelegt.');
}

// ---------------------------------------------------------------------------------------------
// Bank & Abgleich: statements imported, movements matched to what they pay, the rest booked by hand.
// The reading, matching and booking are in bank.js.

defPage({
  key: 'bank',
  title: 'Bank & Abgleich',
  group: 'Einkauf',
  icon: 'bank',
  owner: false,
  render: bankPage,
  count: () => S.bank.filter((x) => x.st === 'offen').length,
});

function bankPage() {
  const shown = Number(sub.moreBK) || LIST_STEP;
  // Newest date first; on one day the later imported first.
  const order = S.bank.map((x, i) => i).sort((i, j) => {
    const a = S.bank[i].date;
    const b = S.bank[j].date;
    return a < b ? 1 : a > b ? -1 : j - i;
  });
  const list = order.map((i) => S.bank[i]);
  const ix = matchIndex();
  const open = S.bank.filter((x) => x.st === 'offen').length;
  const rows = list.slice(0, shown).map((x) => bankRow(x, x.st === 'offen' ? suggest(x, ix) : undefined));
  const more = list.length > shown
    ? '<div class="row below"><span class="muted">' + esc(shown + ' von ' + list.length) + '</span>' +
      '<button class="btn ghost" type="button" data-act="filt" data-key="moreBK" data-f="' + (shown + LIST_STEP) + '">Weitere ' +
      LIST_STEP + ' anzeigen</button></div>'
    : '';
  const saldo = balances('', '')['1020'] || 0;
  return head('Bank & Abgleich', 'Kontoauszüge importieren (camt.053/054 oder CSV) und automatisch zuordnen',
    '<label class="btn" data-rw>' + ico('upload') + 'Auszug importieren' +
      '<input type="file" accept=".xml,.csv,.txt" data-change="bankFile" class="sr"></label>' +
    '<button class="btn" type="button" data-act="newTx" aria-haspopup="dialog">' + ico('plus') + 'Bewegung erfassen</button>' +
    '<button class="btn pri" type="button" data-act="autoMatch">' + ico('zap') + 'Automatisch abgleichen</button>') +
    '<div class="figs"><div class="card"><span class="muted">Saldo Konto 1020 (Buchhaltung)</span><b' + (saldo < 0 ? ' class="neg"' : '') +
    '>CHF ' + fmt(saldo) + '</b></div><div class="card"><span class="muted">Offene Bewegungen</span><b>' + open + '</b></div></div>' +
    '<div class="doclist bankl">' + tbl(['Datum', 'Text / Referenz', '>Betrag', 'Status', 'Vorschlag', ''], rows,
      'Noch keine Bankbewegungen. Laden Sie einen camt.053-Auszug aus Ihrem E-Banking hoch.') + '</div>' + more +
    '<p class="note gr">CSV-Format: Datum;Text;Betrag (Gutschriften positiv, Belastungen negativ).</p>';
}

/**
 * One movement: a foreign-currency one says so and can only be deleted.
 * @param {Bankbuchung} x
 * @param {Vorschlag|undefined} s its suggestion (open movements only)
 */
function bankRow(x, s) {
  const amount = '<span' + (x.a < 0 ? ' class="neg"' : '') + '>' + (x.ccy ? esc(x.ccy) + ' ' : '') + fmt(x.a) + '</span>';
  const idea = x.st !== 'offen' ? esc(x.label || '') : x.ccy ? pill('Fremdwährung – nicht verbuchbar', 'red') : s ? esc(s.label) : '';
  const acts = x.st !== 'offen' ? [] : [
    s ? rowBtn('matchTx', x.id, 'Zuordnen', 'pri') : '',
    x.ccy ? '' : rowBtn('bookTx', x.id, 'Verbuchen', '', true),
    '<button class="btn sm danger" type="button" data-act="delTx" data-id="' + esc(x.id) + '" aria-label="Bewegung löschen" ' +
      'title="Bewegung löschen">×</button>',
  ];
  return [
    '<span class="nw">' + esc(fd(x.date)) + '</span>',
    esc(x.text) + (x.ref ? '<small class="under mono">' + esc(shownRef(x.ref)) + '</small>' : ''),
    amount, pill(x.st, x.st === 'offen' ? 'amb' : undefined), idea, '<div class="rowacts">' + acts.join('') + '</div>',
  ];
}

/** The movement of a row button; an unknown or no longer open one is refused. */
function txOf(data) {
  const x = S.bank.find((t) => t.id === data.id);
  if (!x) throw new Error('Bankbewegung nicht gefunden');
  if (x.st !== 'offen') throw new Error('Bankbewegung ist bereits verbucht');
  return x;
}

defAct('bankFile', 'write', async (data, el) => {
  const input = /** @type {HTMLInputElement} */ (el);
  const f = input.files && input.files[0];
  input.value = '';
  if (f) importBank(await f.text(), f.name);
});

defAct('matchTx', 'write', (data) => {
  if (!matchTx(txOf(data))) throw new Error('Kein Vorschlag für diese Bewegung');
  Store.save();
  render();
  toast('Zugeordnet und verbucht');
});

defAct('autoMatch', 'write', () => {
  const r = autoMatch();
  Store.save();
  render();
  toast(r.n + ' Bewegung(en) zugeordnet' + (r.failed ? ' – ' + r.failed + ' wegen eines Fehlers offen geblieben' : ''), r.failed > 0 && !r.n);
});

defAct('delTx', 'write', (data) => {
  const x = txOf(data);
  S.bank = S.bank.filter((t) => t !== x);
  Store.save();
  render();
});

defAct('bookTx', 'write', (data) => {
  const x = txOf(data);
  if (x.ccy) throw new Error('Bewegung in ' + x.ccy + ' – nicht als CHF verbuchbar');
  const credit = x.a > 0;
  const kw = ruleKeyword(x.text);
  modal('Bankbewegung verbuchen', '<p>' + esc(fd(x.date) + ' · ' + x.text + ' · ') + '<b class="nw">CHF ' + fmt(x.a) + '</b></p>' +
    '<div class="grid2">' + sel('btAcc', 'Gegenkonto', accOpts(credit ? '3400' : '6500', (a) => a.no !== '1020')) +
    sel('btV', 'MWST', vatOpts('', (k, c) => (credit ? c.t === 'U' : c.t !== 'U'))) + fld('btKst', 'Kostenstelle', '') + '</div>' +
    '<label class="chk below"><input type="checkbox" id="btRule" checked> Künftig automatisch so buchen, wenn der Text enthält:</label>' +
    fld('btKw', 'Stichwort', kw),
  () => {
    const rule = bookTx(x, { acc: val('btAcc'), v: val('btV'), kst: val('btKst'), kw: $('btRule').checked ? val('btKw') : '' });
    toast(rule ? 'Regel gespeichert – ähnliche Bewegungen werden künftig automatisch gebucht' : 'Verbucht');
  }, { saveText: 'Verbuchen' });
});

defAct('newTx', 'write', () => {
  modal('Bankbewegung erfassen', '<div class="grid2">' + fld('ntDate', 'Datum', today(), 'date', 'required') +
    fld('ntA', 'Betrag (Belastung negativ)', '', 'number', 'step="0.01" inputmode="decimal" required') + '</div>' +
    fld('ntText', 'Text', '') + fld('ntRef', 'Referenz', ''),
  () => {
    const a = r2(num('ntA'));
    if (!a) throw new Error('Betrag fehlt');
    if (!val('ntDate')) throw new Error('Datum fehlt');
    S.bank.push({ id: uid(), date: val('ntDate'), a, text: val('ntText'), ref: val('ntRef'), st: 'offen' });
  }, { sm: true });
});
