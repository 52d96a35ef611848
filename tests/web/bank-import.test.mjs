// Bank statements on the real scripts: every camt sample of the reference folder imported and
// checked against Python's xml.etree reading the same file (sums per currency, movement count,
// opening and closing balances) and against the source project's expected results (.json);
// importing twice adds nothing; broken XML imports nothing; batch entries with and without part
// amounts; other currencies marked; the CSV variants.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { loadScripts, plain, shellScripts } from './harness.mjs';

const SAMPLES = '/work/shared/reference/samples/';
const ORACLE = new URL('../support/camt_sums.py', import.meta.url).pathname;

/** Every camt file of the reference samples (the payment file is no statement). */
const camtFiles = () => readdirSync(SAMPLES).flatMap((d) => readdirSync(SAMPLES + d)
  .filter((f) => f.endsWith('.xml') && !f.startsWith('pain')).map((f) => SAMPLES + d + '/' + f)).sort();

/** A fresh company; `imp(text, name)` imports quietly and returns the count or the refusal. */
function company() {
  const ctx = loadScripts(shellScripts(), { addEventListener() {}, scrollTo() {} });
  ctx.run('S = blank(); S.ui.year = 2024; today = () => "2024-06-30"');
  ctx.imp = (text, name = 'auszug.xml') => {
    ctx.text = text;
    try {
      return ctx.run(`importBank(text, ${JSON.stringify(name)}, true)`);
    } catch (e) {
      return e.message;
    }
  };
  ctx.bank = () => plain(ctx.run('S.bank'));
  return ctx;
}

// Entries the import refuses whole, by file: their parts carry no amount in the entry's currency.
const REFUSED = {
  'camt054.v2.xml': 'Buchung vom 18.10.2007 über SEK -200’000.00 (AAAASESS-FP-ACCR001): 3 von 3 Teilbeträgen ohne Betrag in SEK',
  'camt054.v4.xml': 'Buchung vom 18.10.2007 über SEK -200’000.00 (ACSR160617103200001): 3 von 3 Teilbeträgen ohne Betrag in SEK',
  'camt054.v8.xml': 'Buchung vom 18.10.2007 über SEK -200’000.00 (ACSR160617103200001): 3 von 3 Teilbeträgen ohne Betrag in SEK',
  'camt_054_Beispiel_NoCrdtBookedNotReversed.xml': 'Buchung über CHF 2.00 (170557CH00T3HG30): noch nicht gebucht (Status PDNG)',
};

test('every camt sample: sums, counts and balances as Python reads them; a second import adds nothing', () => {
  const files = camtFiles();
  assert.ok(files.length >= 35, 'the samples are there: ' + files.length);
  const py = spawnSync('python3', [ORACLE, ...files], { encoding: 'utf8' });
  assert.equal(py.status, 0, py.stderr);
  const oracle = JSON.parse(py.stdout);
  const balanced = [];
  for (const file of files) {
    const name = file.split('/').pop();
    const ctx = company();
    const text = readFileSync(file, 'utf8');
    const first = ctx.imp(text, name);
    const want = oracle[file];
    const sums = {};
    for (const x of ctx.bank()) sums[x.ccy || 'CHF'] = (sums[x.ccy || 'CHF'] || 0) + Math.round(x.a * 100);
    if (REFUSED[name]) {
      assert.equal(first, name + ' – nicht importiert: ' + REFUSED[name], name);
      // The only refused entries are the named ones: imported plus refused is the whole file.
      const refusedSum = name.startsWith('camt054') ? { SEK: -20000000 } : { CHF: 200 };
      for (const [ccy, c] of Object.entries(refusedSum)) sums[ccy] = (sums[ccy] || 0) + c;
      if (name.startsWith('camt_054')) sums.CHF -= 200; // the pending entry is no booked entry for Python either
    } else {
      assert.equal(first, want.moves, name + ': one movement per transaction detail');
    }
    for (const ccy of Object.keys(sums)) if (!sums[ccy]) delete sums[ccy];
    for (const ccy of Object.keys(want.sums)) if (!want.sums[ccy]) delete want.sums[ccy];
    assert.deepEqual(sums, want.sums, name + ': sum per currency');
    // Where the file's balances agree with its entries (the real bank files), the movements make the closing balance.
    const st = want.statements;
    if (st.length && st.every((s) => s.open !== null && s.close !== null && s.close - s.open === s.sum) && !REFUSED[name]) {
      const ccy = Object.keys(want.sums)[0] || 'CHF';
      assert.equal(sums[ccy] || 0, st.reduce((t, s) => t + s.close - s.open, 0), name + ': closing minus opening balance');
      balanced.push(name);
    }
    const n = ctx.bank().length;
    const again = ctx.imp(text, name);
    assert.equal(REFUSED[name] ? typeof again : again, REFUSED[name] ? 'string' : 0, name + ': second import');
    assert.equal(ctx.bank().length, n, name + ': nothing added the second time');
  }
  assert.ok(balanced.includes('camt.053_P_CH0309000000250090342_380000000_0_2016053100163801.xml'), 'the PostFinance day statement');
});

test('the PostFinance day statement: 32 details, three differing only in their reference, all arrive', () => {
  const ctx = company();
  const text = readFileSync(SAMPLES + 'dvbern/camt.053_P_CH0309000000250090342_380000000_0_2016053100163801.xml', 'utf8');
  assert.equal(ctx.imp(text), 32);
  const keyOf = (x) => [x.date, x.a, x.text].join('|');
  const alike = new Map();
  for (const x of ctx.bank()) alike.set(keyOf(x), [...(alike.get(keyOf(x)) || []), x.ref || x.bref]);
  const twins = [...alike.values()].filter((refs) => refs.length > 1);
  assert.ok(twins.length > 0 && twins.every((refs) => new Set(refs).size === refs.length), 'date, amount and text alone would merge them');
  assert.equal(ctx.run('S.log[0].a') + ' ' + ctx.run('S.log[0].d'), 'Bankimport auszug.xml: 32 Bewegungen');
});

test('the source project\'s expected results: dates, amounts, directions, counterparties, references', () => {
  for (const json of readdirSync(SAMPLES + 'genkgo-camt').filter((f) => f.endsWith('.json'))) {
    const xml = json.replace(/\.json$/, '.xml');
    const expected = JSON.parse(readFileSync(SAMPLES + 'genkgo-camt/' + json, 'utf8'));
    const ctx = company();
    const got = ctx.imp(readFileSync(SAMPLES + 'genkgo-camt/' + xml, 'utf8'), xml);
    if (REFUSED[xml]) {
      // Entry in SEK, details without amount (v2) or in CHF (v4, v8): no part is an amount of the account.
      const e = expected.getEntries[0];
      assert.deepEqual([e.getAmount.getCurrency.getCode, e.getTransactionDetails.length], ['SEK', 3], xml);
      assert.equal(ctx.bank().length, 0, xml);
      continue;
    }
    const rows = ctx.bank();
    assert.ok(got >= expected.getEntries.length, xml);
    expected.getEntries.forEach((e, i) => {
      const x = rows.find((r) => Math.round(r.a * 100) === Number(e.getAmount.getAmount));
      assert.ok(x, xml + ' entry ' + i + ' imported');
      const d = e.getTransactionDetails.map((t) => (t === '__RECURSIVITY__' ? e.getTransactionDetail : t))[0];
      const credit = e.getCreditDebitIndicator === 'CRDT';
      const party = d.getRelatedParties.find((p) => p.getRelatedPartyType.__CLASS__.endsWith(credit ? '\\Debtor' : '\\Creditor'));
      const cref = d.getRemittanceInformation && d.getRemittanceInformation.getCreditorReferenceInformation;
      assert.deepEqual(
        [x.date, Math.round(x.a * 100), x.ccy, x.text.split(' – ')[0], x.ref],
        [e.getBookingDate[0].slice(0, 10), Number(e.getAmount.getAmount), e.getAmount.getCurrency.getCode,
          party.getRelatedPartyType.getName, (cref && cref.getRef) || ''],
        xml + ' entry ' + i);
      assert.equal(x.a > 0, credit, xml + ' direction');
    });
  }
});

test('broken XML imports nothing and says where; off-schema files import what they hold', () => {
  const ctx = company();
  const full = readFileSync(SAMPLES + 'dvbern/camt.053_P_CH0309000000250090342_380000000_0_2016053100163801.xml', 'utf8');
  const cut = full.slice(0, full.indexOf('</Ntry>', full.length / 2) + 7);
  const doc = (body) => '<?xml version="1.0"?><Document xmlns="urn:x">' + body + '</Document>';
  const cases = [
    [cut, 'Zeile 1521: Element «Stmt» nicht abgeschlossen (Datei unvollständig?)'],
    [doc('<Ntry><Amt Ccy="CHF">1.00</Amt></Nrty>'), 'Zeile 1: «</Nrty>» ohne passendes Anfangs-Tag'],
    [doc('<Ntry><Nm>A & B</Nm></Ntry>'), 'Zeile 1: unerlaubtes «&»'],
    [doc('') + '<Document/>', 'Zeile 1: zweites Wurzelelement «Document»'],
    [doc('') + 'x', 'Zeile 1: Text ausserhalb des Wurzelelements'],
    [doc('<!-- offen'), 'Zeile 1: unerwartetes «<»'],
    [doc('<Ntry <Amt>'), 'Zeile 1: unerwartetes «<»'],
    [full.slice(0, full.indexOf('<Ntry>') + 3), 'Zeile ' + full.slice(0, full.indexOf('<Ntry>')).split('\n').length +
      ': Datei endet mitten in einem Tag (unvollständig?)'],
    ['<?xml version="1.0"?>', 'Zeile 1: kein Element'],
  ];
  for (const [text, why] of cases) {
    assert.equal(ctx.imp(text), 'Die Datei ist kein gültiges XML: ' + why, why);
  }
  assert.equal(ctx.bank().length, 0);
  assert.equal(ctx.run('S.log.length'), 0, 'no audit record for a refused file');
  // Schema faults that do not touch the movements: the balances-only file and the one with odd country codes.
  assert.equal(ctx.imp(readFileSync(SAMPLES + 'oca/test-camt053-no-ntry.xml', 'utf8')), 0);
  assert.equal(ctx.imp(readFileSync(SAMPLES + 'oca/test-camt053-txdtls.xml', 'utf8')), 2);
  assert.deepEqual(ctx.bank().map((x) => [x.a, x.ref]), [[2187, '302388292000011111111111111'], [1296, '302388292000022222222222222']]);
  // Entities, CDATA, prefixes and single quotes are XML as well.
  const odd = `<?xml version='1.0'?><c:Document xmlns:c='urn:x'><c:Ntry><c:Amt Ccy='CHF'>12.50</c:Amt><c:CdtDbtInd>CRDT</c:CdtDbtInd>
    <c:BookgDt><c:Dt>2024-05-02</c:Dt></c:BookgDt><c:NtryDtls><c:TxDtls><c:RltdPties><c:Dbtr><c:Nm>M&#252;ller &amp; S&#xF6;hne</c:Nm></c:Dbtr>
    </c:RltdPties><c:RmtInf><c:Ustrd><![CDATA[Rechnung <7>]]></c:Ustrd></c:RmtInf></c:TxDtls></c:NtryDtls></c:Ntry></c:Document>`;
  assert.equal(ctx.imp(odd), 1);
  assert.equal(ctx.bank()[2].text, 'Müller & Söhne – Rechnung <7>');
});

/** A camt entry of 100.00 CHF with the given details (amount or null, own direction or null). */
function batch(parts, extra = '') {
  const tx = parts.map(([a, ind], i) => '<TxDtls>' + (a === null ? '' : `<Amt Ccy="CHF">${a}</Amt>`) +
    (ind ? `<CdtDbtInd>${ind}</CdtDbtInd>` : '') + `<RltdPties><Dbtr><Nm>Zahler ${i + 1}</Nm></Dbtr></RltdPties></TxDtls>`).join('');
  return `<Document><Ntry><Amt Ccy="CHF">100.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><AcctSvcrRef>B1</AcctSvcrRef>${extra}` +
    `<NtryDtls>${tx}</NtryDtls></Ntry></Document>`;
}

test('batch entries: parts with their amounts; one part without takes the rest; otherwise the entry is refused by name', () => {
  const dated = '<BookgDt><Dt>2024-05-02</Dt></BookgDt>';
  const cases = [
    [batch([['20.00'], ['30.00'], ['50.00']], dated), [20, 30, 50]],
    [batch([['20.00', 'CRDT'], ['30.00'], [null]], dated), [20, 30, 50]],
    [batch([['150.00', 'CRDT'], ['50.00', 'DBIT']], dated), [150, -50]],
    [batch([['20.00'], [null], [null]], dated), 'Buchung vom 02.05.2024 über CHF 100.00 (B1): 2 von 3 Teilbeträgen ohne Betrag in CHF'],
    [batch([['20.00'], ['30.00'], ['40.00']], dated), 'Buchung vom 02.05.2024 über CHF 100.00 (B1): die Teilbeträge ergeben 90.00'],
    [batch([['100.00'], [null]], dated), 'Buchung vom 02.05.2024 über CHF 100.00 (B1): ein Teilbetrag ohne Betrag'],
    [batch([['20.00'], ['30.00'], ['50.00']]), 'Buchung über CHF 100.00 (B1): Datum fehlt'],
    [batch([[null]], '<ValDt><DtTm>2024-05-03T23:59:00+02:00</DtTm></ValDt>'), [100]],
    [batch([['7.00']], dated), [100]],
  ];
  for (const [xml, want] of cases) {
    const ctx = company();
    const got = ctx.imp(xml, 'b.xml');
    if (typeof want === 'string') {
      assert.equal(got, 'b.xml – nicht importiert: ' + want);
      assert.equal(ctx.bank().length, 0);
    } else {
      assert.deepEqual(ctx.bank().map((x) => x.a), want, xml);
      assert.ok(ctx.bank().every((x) => x.date === (xml.includes('ValDt') ? '2024-05-03' : '2024-05-02')));
    }
  }
  const ctx = company();
  ctx.imp(batch([['20.00'], ['30.00'], ['50.00']], dated));
  assert.deepEqual(ctx.bank().map((x) => x.text), ['Zahler 1', 'Zahler 2', 'Zahler 3'], 'each part its own counterparty');
});

test('another currency: kept and marked, never proposed, matched or booked as CHF', () => {
  const ctx = company();
  assert.equal(ctx.imp(readFileSync(SAMPLES + 'oca/test-camt054.xml', 'utf8')), 1);
  const x = ctx.bank()[0];
  assert.deepEqual([x.a, x.ccy, x.st], [5, 'EUR', 'offen']);
  ctx.run('S.auto = { rules: [{ id: "r", kw: "customer", dir: "", acc: "3400", v: "", kst: "" }] }');
  assert.equal(ctx.run('suggest(S.bank[0])'), undefined);
  assert.equal(ctx.run('matchTx(S.bank[0])'), false);
  assert.throws(() => ctx.run('bookTx(S.bank[0], { acc: "3400", v: "", kst: "", kw: "" })'), { message: 'Bewegung in EUR – nicht als CHF verbuchbar' });
  assert.deepEqual(plain(ctx.run('autoMatch()')), { n: 0, failed: 0 });
  assert.equal(ctx.run('S.entries.length'), 0);
});

test('CSV: dates d.m.yy, d.m.yyyy and ISO; apostrophes, decimal comma; tab and ";"; header and odd lines skipped', () => {
  const ctx = company();
  const text = [
    'Datum;Text;Betrag;Referenz',
    '05.03.24;Miete;-1\'800.00',
    '2024-03-05\tMiete Garage\t-1800,00\tRF18539007547034',
    '"5.3.2024";"Kunde Huber";"1’234,55";',
    '31.12.23 ; Zins ; 0.45 ',
    '05.03.24;ohne Betrag;abc',
    '05.03.24;Null;0.00',
    'nur;zwei',
    '',
  ].join('\r\n');
  assert.equal(ctx.imp(text, 'bank.csv'), 4);
  assert.deepEqual(ctx.bank().map((x) => [x.date, x.a, x.text, x.ref]), [
    ['2024-03-05', -1800, 'Miete', ''],
    ['2024-03-05', -1800, 'Miete Garage', 'RF18539007547034'],
    ['2024-03-05', 1234.55, 'Kunde Huber', ''],
    ['2023-12-31', 0.45, 'Zins', ''],
  ]);
  assert.equal(ctx.imp(text, 'bank.csv'), 0, 'the same file again');
  // Two equal payments in one file are two payments; the file again adds neither.
  assert.equal(ctx.imp('1.4.24;Kaffee;-4.50\n1.4.24;Kaffee;-4.50\n', 'k.csv'), 2);
  assert.equal(ctx.imp('1.4.24;Kaffee;-4.50\n1.4.24;Kaffee;-4.50\n1.4.24;Kaffee;-4.50\n', 'k.csv'), 1, 'a third one in a longer file');
  assert.equal(ctx.imp('Datum;Text;Betrag\n', 'leer.csv'), 0);
  assert.equal(ctx.run('S.log[0].a') + ' ' + ctx.run('S.log[0].d'), 'Bankimport leer.csv: 0 Bewegungen');
});
