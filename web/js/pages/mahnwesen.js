// Dunning: overdue invoices with their reminder level, the reminder dialog and the reprint of the
// last reminder. The rules (level, fee, booking) are doRemind in belege.js.
'use strict';

/** Open invoices whose due date has passed, the longest overdue first. */
function overdueDocs() {
  const t = today();
  return S.docs.filter((d) => d.kind === 'RE' && d.status === 'offen' && d.due && d.due < t)
    .sort((a, b) => (a.due < b.due ? -1 : a.due > b.due ? 1 : 0));
}

defPage({
  key: 'mahnwesen',
  title: 'Mahnwesen',
  group: 'Verkauf',
  icon: 'alert',
  owner: false,
  render: mahnwesenPage,
  count: () => overdueDocs().length,
});

function mahnwesenPage() {
  const t = today();
  const rows = overdueDocs().map((d) => {
    const level = Number(d.remind) || 0;
    return [
      '<b>' + esc(d.no) + '</b>', esc(contact(d.cid).name), fd(d.due), String(daysBetween(d.due, t)),
      level ? pill(level + '. Mahnung', 'amb') : pill('keine', 'gr'), fmt(docOpen(d)),
      '<div class="rowacts"><button class="btn sm pri" type="button" data-act="remind" data-id="' + esc(d.id) +
      '" aria-haspopup="dialog">' + (level + 1) + '. Mahnung</button>' +
      (level ? '<button class="btn sm ghost" type="button" data-act="printRem" data-id="' + esc(d.id) + '">Letzte ansehen</button>' : '') +
      '</div>',
    ];
  });
  return head('Mahnwesen', 'Überfällige Rechnungen mahnen – mit QR-Einzahlungsschein') +
    '<div class="mahnliste">' + tbl(['Nr.', 'Kunde', 'Fällig', '>Tage', 'Stufe', '>Offen', ''], rows, 'Keine überfälligen Rechnungen') + '</div>' +
    '<p class="muted below">' + esc('Ab der 2. Mahnung wird die Mahngebühr gemäss Einstellungen (CHF ' + fmt(Number(S.settings.fee) || 0) +
    ') verrechnet und als Finanzertrag gebucht.') + '</p>';
}

defAct('remind', 'write', (data) => remindDialog(docOf(data)));
defAct('printRem', 'read', (data) => { printDoc(docOf(data), true); });

/** True when the reminder can go out by mail to the customer (mail set up, address known). */
function remindMailable(d) {
  return typeof mailReady === 'function' && typeof mailReminder === 'function' && mailReady() && !!contact(d.cid).email;
}

/**
 * Asks for the next reminder of an invoice; issues it, then mails it or shows it for printing.
 * A refused booking keeps the dialog open with the level unchanged.
 * @param {Beleg} d
 */
function remindDialog(d) {
  const level = (Number(d.remind) || 0) + 1;
  const fee = remindFee(d);
  const mail = remindMailable(d);
  modal(level + '. Mahnung für ' + d.no,
    '<p>' + esc('Offener Betrag CHF ' + fmt(docOpen(d)) + (fee ? ' zuzüglich Mahngebühr CHF ' + fmt(fee) : '') + '.') + '</p>' +
    (mail ? '<label class="chk"><input type="checkbox" id="rMail" checked> ' +
      esc('Per E-Mail an ' + contact(d.cid).email + ' senden (PDF mit QR-Einzahlungsschein)') + '</label>' : ''),
    async () => {
      const byMail = mail && /** @type {HTMLInputElement} */ ($('rMail')).checked;
      doRemind(d);
      if (!byMail) {
        setTimeout(() => printDoc(d, true), 50);
        return;
      }
      try {
        await mailReminder(d);
        toast('Mahnung per E-Mail versendet');
      } catch (e) {
        // The reminder stays issued (level, fee); only the mail is missing.
        console.error('Mahnung ' + d.no + ' per E-Mail:', e);
        toast(e.message, true);
      }
    }, { saveText: 'Mahnung erstellen', sm: true });
}
