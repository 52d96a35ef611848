// Bank reconciliation in real Chromium against a real host: two customer invoices with QR
// references and an approved supplier invoice in a payment file; the bank's camt.054 with the two
// QR credits and its camt.053 day statement with the supplier payment and a fee (both valid
// against the ISO schemas) imported through the page; automatic reconciliation closes the three,
// the fee is booked by hand with a rule; account 1020 ends at the statement's closing balance; a
// second import adds nothing; a reload with sign-in shows everything stored.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { enterShell, firstStart, showHeading, signIn, startApp } from './browser.mjs';
import { checkScreen } from './a11y.mjs';
import { XSD, camt053, camt054, schemaErrors } from '../support/camt.mjs';

const PW = 'Bankabgleich-2026';
const QR_IBAN = 'CH4431999123000889012';
const IBAN = 'CH9300762011623852957';
const HOSTILE = 'Huber & <b id=pwn>Söhne</b>';

let host;
let browser;
let tab;

const d = new Date();
const TODAY = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
const OPENING = 1000000; // 10'000.00 on 1020 when the year opened, in cents

/** The books before the bank: opening balance, two invoices with QR references, an approved supplier invoice in a payment file. */
before(async () => {
  ({ host, browser, tab } = await startApp());
  await firstStart(tab.page, { firm: 'Velo Werkstatt GmbH', name: 'Berta Bank', login: 'berta', pw: PW });
  await enterShell(tab.page);
  // The supplier is paid from the account's ordinary IBAN; customers pay to its QR-IBAN with a QR reference.
  tab.books = await tab.page.evaluate(async ({ iban, qrIban, hostile, opening }) => {
    Object.assign(S.settings, { street: 'Gleis 4', zip: '3011', city: 'Bern', iban });
    const y = String(Y());
    post(y + '-01-01', 'Eröffnung Bank', [{ s: '1020', h: '2800', a: opening / 100 }], { src: 'IM' });
    S.contacts.push({ id: 'k1', no: nextContactNo(), name: hostile, t: 'K', zip: '3000', city: 'Bern' },
      { id: 'k2', no: nextContactNo(), name: 'Gasser Sport AG', t: 'K', zip: '3600', city: 'Thun' },
      { id: 's1', no: nextContactNo(), name: 'Velo Teile AG', t: 'L', zip: '8000', city: 'Zürich', iban: 'CH5604835012345678009' });
    const bill = recordBill({ cid: 's1', no: 'VT-4471', date: today(), due: addDays(today(), 10), a: 389.1, acc: '4200', v: 'V81', kst: '',
      iban: '', ref: '', text: 'Ersatzteile' });
    approveBill(bill, 'Berta Bank');
    const pain = painXml([bill]).xml;
    S.settings.iban = qrIban;
    const docs = [['k1', 1000], ['k2', 500]].map(([cid, p]) => {
      const doc = { id: uid(), kind: 'RE', no: nextNo('RE'), cid, date: today(), due: addDays(today(), 30), cur: 'CHF', rate: 1,
        items: [{ d: 'Service', q: 1, p, v: 'U81', acc: '3400' }], title: '', text: '', kst: '', status: 'entwurf', paid: 0 };
      S.docs.push(doc);
      bookDoc(doc);
      return doc;
    });
    await Store.flush();
    return { refs: docs.map((x) => qrRef(x).ref), nos: docs.map((x) => x.no), e2e: /<EndToEndId>([^<]+)/.exec(pain)[1] };
  }, { iban: IBAN, qrIban: QR_IBAN, hostile: HOSTILE, opening: OPENING });
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

/** The bank's files: the QR credits of both invoices, then the day statement with the payment and a fee. */
function bankFiles() {
  const { refs, e2e } = tab.books;
  const credits = camt054({ iban: IBAN, date: TODAY, entries: [{ date: TODAY, c: 162150, acsr: 'N-001', info: 'SAMMELGUTSCHRIFT QR', tx: [
    { c: 108100, name: HOSTILE, ref: refs[0], acsr: 'N-001-1', e2e: 'HUBER-77' },
    { c: 54050, name: 'Gasser Sport AG', ref: refs[1], acsr: 'N-001-2' },
  ] }] });
  const statement = camt053({ iban: IBAN, date: TODAY, open: OPENING + 162150, entries: [
    { date: TODAY, c: -38910, acsr: 'S-001', tx: [{ c: -38910, name: 'Velo Teile AG', e2e, ustrd: 'VT-4471' }] },
    { date: TODAY, c: -750, acsr: 'S-002', info: 'Kontoführung Dezember' },
  ] });
  return { credits, statement };
}

/** Chooses a file in the page's import button and waits for the import's message. */
async function importFile(page, name, xml, message) {
  await page.setInputFiles('#main input[type=file]', { name, mimeType: 'application/xml', buffer: Buffer.from(xml) });
  await page.waitForFunction((m) => document.querySelector('#toast').textContent === m, message);
}

const rows = (page) => page.$$eval('#main .bankl tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.innerText.trim())));

test('the bank\'s files are valid camt and the page starts empty', async () => {
  const { credits, statement } = bankFiles();
  assert.deepEqual(schemaErrors(credits, XSD.camt054), []);
  assert.deepEqual(schemaErrors(statement.xml, XSD.camt053), []);
  const { page } = tab;
  await showHeading(page, 'bank', 'Bank & Abgleich');
  assert.match(await page.textContent('#main'), /Noch keine Bankbewegungen\. Laden Sie einen camt\.053-Auszug aus Ihrem E-Banking hoch\./);
  assert.match(await page.textContent('#main .figs'), /Saldo Konto 1020 \(Buchhaltung\)CHF 10’000\.00\s*Offene Bewegungen0/);
});

test('import both files: each movement with its proposal; automatic reconciliation closes invoices and supplier payment', async () => {
  const { page } = tab;
  const { credits, statement } = bankFiles();
  const [re1, re2] = tab.books.nos;
  await importFile(page, 'gutschriften.xml', credits, '2 neue Bewegung(en) importiert');
  await importFile(page, 'auszug.xml', statement.xml, '2 neue Bewegung(en) importiert');
  const before = await rows(page);
  assert.deepEqual(before.map((r) => [r[2], r[3], r[4]]), [
    ['-7.50', 'offen', ''],
    ['-389.10', 'offen', 'Kreditor VT-4471 Velo Teile AG'],
    ['540.50', 'offen', `Rechnung ${re2} Gasser Sport AG`],
    ['1’081.00', 'offen', `Rechnung ${re1} ${HOSTILE}`],
  ]);
  assert.equal(await page.locator('#pwn').count(), 0, 'the payer\'s name is text');
  assert.equal(await page.textContent('#nav a[href="#bank"] .badge'), '4');
  await page.waitForFunction(() => !document.querySelector('#toast').classList.contains('on'));
  await checkScreen(page, 'Bank & Abgleich');

  await page.click('#main [data-act=autoMatch]');
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '3 Bewegung(en) zugeordnet');
  const after = await rows(page);
  assert.deepEqual(after.map((r) => [r[3], r[4]]), [
    ['offen', ''],
    ['zugeordnet', 'Kreditor VT-4471 Velo Teile AG'],
    ['zugeordnet', `Rechnung ${re2} Gasser Sport AG`],
    ['zugeordnet', `Rechnung ${re1} ${HOSTILE}`],
  ]);
  const state = await page.evaluate(() => ({ docs: S.docs.map((x) => x.status), bill: S.bills[0].status }));
  assert.deepEqual(state, { docs: ['bezahlt', 'bezahlt'], bill: 'bezahlt' });
});

test('the fee booked by hand with a rule; 1020 equals the closing balance; the same files again add nothing', async () => {
  const { page } = tab;
  const { credits, statement } = bankFiles();
  await page.click('#main .bankl [data-act=bookTx]');
  assert.equal(await page.textContent('#dlgT'), 'Bankbewegung verbuchen');
  assert.equal(await page.inputValue('#btAcc'), '6500');
  assert.equal(await page.inputValue('#btKw'), 'Kontoführung Dezember');
  await page.fill('#btKw', 'Kontoführung');
  await page.selectOption('#btAcc', '6900');
  await page.waitForFunction(() => !document.querySelector('#toast').classList.contains('on'));
  await checkScreen(page, 'Bankbewegung verbuchen', [{ width: 1400, height: 900, scheme: 'light' }, { width: 390, height: 844, scheme: 'dark' }]);
  await page.click('#modal button[type=submit]');
  await page.waitForFunction(() => document.querySelector('#toast').textContent ===
    'Regel gespeichert – ähnliche Bewegungen werden künftig automatisch gebucht');
  assert.equal((await rows(page))[0][3], 'verbucht');

  // 10'000.00 + 1'081.00 + 540.50 − 389.10 − 7.50, as the statement's closing balance says.
  assert.equal(statement.close, 1122490);
  const closing = 'CHF 11’224.90';
  assert.match(await page.textContent('#main .figs'), new RegExp('Saldo Konto 1020 \\(Buchhaltung\\)' + closing + '\\s*Offene Bewegungen0'));
  assert.equal(await page.evaluate(() => balances('', '')['1020']), statement.close / 100);

  await importFile(page, 'gutschriften.xml', credits, '0 neue Bewegung(en) importiert');
  await importFile(page, 'auszug.xml', statement.xml, '0 neue Bewegung(en) importiert');
  await page.setInputFiles('#main input[type=file]', { name: 'kaputt.xml', mimeType: 'application/xml', buffer: Buffer.from(statement.xml.slice(0, 900)) });
  await page.waitForFunction(() => document.querySelector('#toast').textContent ===
    'Die Datei ist kein gültiges XML: Zeile 2: Datei endet mitten in einem Tag (unvollständig?)');
  assert.equal((await rows(page)).length, 4, 'nothing of the cut file');
  // The refusal's cause goes to the console as well; it is the only one.
  assert.deepEqual(tab.problems.splice(0).map((p) => p.split('\n')[0]),
    ['console: Error: Die Datei ist kein gültiges XML: Zeile 2: Datei endet mitten in einem Tag (unvollständig?)']);
});

test('after a reload and sign-in the movements, payments, rule and balance are there', async () => {
  const { page } = tab;
  const state = () => page.evaluate(() => ({
    bank: S.bank.map((x) => [x.a, x.st, x.label || '', !!x.eid]),
    docs: S.docs.map((x) => [x.no, x.status, x.paid]),
    bill: S.bills[0].status,
    rules: S.auto.rules.map((r) => [r.kw, r.dir, r.acc]),
    saldo: balances('', '')['1020'],
    log: S.log.map((r) => r.a).filter((a) => a.startsWith('Bank')),
  }));
  const want = await state();
  assert.deepEqual(want.rules, [['Kontoführung', 'out', '6900']]);
  assert.deepEqual(want.log, ['Bankimport', 'Bankimport', 'Bankregel erstellt', 'Bankabgleich', 'Bankimport', 'Bankimport']);
  await page.evaluate(() => Store.flush());
  await page.reload();
  await signIn(page, 'berta', PW);
  assert.deepEqual(await state(), want);
  await showHeading(page, 'bank', 'Bank & Abgleich');
  assert.deepEqual((await rows(page)).map((r) => r[3]), ['verbucht', 'zugeordnet', 'zugeordnet', 'zugeordnet']);
  assert.match(await page.textContent('#main .figs'), /CHF 11’224\.90/);
  await showHeading(page, 'automatik', 'Automatik');
  assert.match(await page.textContent('#main'), /Kontoführung\s*Ausgang\s*6900 Finanzaufwand\s*–\s*0/);
  await checkScreen(page, 'Automatik');
  assert.deepEqual(tab.problems, []);
});
