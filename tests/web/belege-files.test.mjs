// Receipt files on the real scripts: filing encrypts with a key per file and registers the record,
// reading decrypts and checks, refusals with their messages; references, locks and the receipt
// dialog; parseBill over the texts invoices print; the stored ZIP read back by unzip and Python's
// zipfile; the yearly archive with its names, journal CSV and read-me.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32 as zlibCrc32 } from 'node:zlib';
import { createHash } from 'node:crypto';
import { loadScripts, plain, shellScripts, shellElements } from './harness.mjs';

const HOSTILE = '<img src=x onerror="alert(1)">';

/** Owner signed in, year 2024, a store in memory, an entry, an invoice and a creditor invoice. */
function company() {
  const ctx = loadScripts(shellScripts(), { addEventListener() {}, scrollTo() {} });
  ctx.run('S = blank(); S.ui.year = 2024; today = () => "2024-06-30"');
  ctx.run('Auth.user = { id: "u1", name: "Iris Inhaberin", login: "iris", role: "owner", active: true }');
  shellElements(ctx);
  ctx.stored = new Map();
  ctx.Store = ctx.run('Store');
  Object.assign(ctx.Store, {
    putFile: async (id, bytes) => {
      if (ctx.stored.has(id)) throw new Error('Beleg existiert bereits und wird nicht überschrieben.');
      if (bytes.length > 52_428_800) throw new Error('Datei zu gross (max. 50 MB).');
      ctx.stored.set(id, Uint8Array.from(bytes));
    },
    getFile: async (id) => {
      if (!ctx.stored.has(id)) throw new Error('Beleg nicht gefunden');
      return ctx.stored.get(id);
    },
    delFile: async (id) => { ctx.stored.delete(id); },
    save: async () => true,
    flush: async () => true,
  });
  ctx.run(`S.contacts.push({ id: 'k1', name: 'Kunde «Kurz» AG', t: 'K' }, { id: 's1', name: ${JSON.stringify(HOSTILE)}, t: 'L' });
    post('2024-02-10', 'Büromaterial', [{ s: '6500', h: '1020', a: 54.2 }], { ref: 'Q-17' });
    S.docs.push({ id: 'd1', kind: 'RE', no: 'RE-2024-001', cid: 'k1', date: '2024-02-01', items: [] });
    S.bills.push({ id: 'b1', no: 'R/2024/../../x', cid: 's1', date: '2024-03-31', a: 10 })`);
  ctx.file = (name, bytes, type = 'application/pdf') => new File([bytes], name, { type });
  return ctx;
}

const enc = (s) => new TextEncoder().encode(s);

test('filing encrypts with a fresh key per file and reading gives the bytes back; refusals leave no record', async () => {
  const ctx = company();
  const eid = ctx.run('S.entries[0].id');
  const body = enc('%PDF-1.4 Rechnung Büromaterial 54.20');
  const attach = ctx.run('attachFile');
  const f1 = await attach(ctx.file('quittung.pdf', body), 'entry', eid);
  const f2 = await attach(ctx.file('quittung.pdf', body), 'entry', eid);
  assert.match(f1, /^[A-Za-z0-9]{8,40}$/);
  const r1 = plain(ctx.run(`S.files[${JSON.stringify(f1)}]`));
  const r2 = plain(ctx.run(`S.files[${JSON.stringify(f2)}]`));
  assert.deepEqual(Object.keys(r1), ['name', 'type', 'size', 'k', 'iv', 'created', 'by', 'ref', 'sha']);
  assert.deepEqual([r1.name, r1.type, r1.size, r1.by, r1.ref], ['quittung.pdf', 'application/pdf', body.length, 'Iris Inhaberin', { kind: 'entry', id: eid }]);
  assert.deepEqual([r1.k.length, r1.iv.length], [44, 16]);
  assert.equal(r1.sha, createHash('sha256').update(body).digest('hex'));
  assert.notEqual(r1.k, r2.k, 'a key per file');
  const sealed = ctx.stored.get(f1);
  assert.equal(sealed.length, body.length + 16, 'ciphertext with its tag, nothing else');
  assert.notDeepEqual(Buffer.from(sealed).subarray(0, body.length), Buffer.from(body));
  assert.deepEqual(plain(ctx.run('[S.log[0].a, S.log[0].d, S.log[0].fp]')), ['Beleg abgelegt', 'quittung.pdf → Buchung #1 – Büromaterial', r2.sha]);
  const back = await ctx.run('readFile')(f1);
  assert.equal(back.type, 'application/pdf');
  assert.deepEqual(new Uint8Array(await back.arrayBuffer()), body);
  assert.equal(ctx.run(`belegCount('entry', ${JSON.stringify(eid)})`), 2);

  const files = ctx.run('Object.keys(S.files).length');
  const big = { name: 'riesig.pdf', size: 52_428_801, type: '', arrayBuffer: () => { throw new Error('read'); } };
  await assert.rejects(attach(big, 'entry', eid), { message: 'riesig.pdf: grösser als 50 MB' });
  ctx.Store.putFile = async () => { throw new Error('Keine Schreibberechtigung: …'); };
  await assert.rejects(attach(ctx.file('x.pdf', body), 'entry', eid), { message: 'Keine Schreibberechtigung: …' });
  assert.equal(ctx.run('Object.keys(S.files).length'), files, 'a refused filing leaves no record');

  // Altered bytes fail the tag check; an altered hash is named.
  ctx.stored.get(f2)[3] ^= 1;
  await assert.rejects(ctx.run('readFile')(f2), (e) => e.name === 'OperationError');
  ctx.run(`S.files[${JSON.stringify(f1)}].sha = '0'.repeat(64)`);
  await assert.rejects(ctx.run('readFile')(f1), { message: 'Beleg wurde verändert (Prüfsumme stimmt nicht)!' });
  await assert.rejects(ctx.run('readFile')('Unbekannt1'), { message: 'Beleg nicht gefunden' });
  ctx.stored.delete(f1);
  ctx.run(`S.files[${JSON.stringify(f1)}].sha = ${JSON.stringify(r1.sha)}`);
  await assert.rejects(ctx.run('readFile')(f1), { message: 'Beleg nicht gefunden' });
});

test('references, locks and the receipt button of each kind', () => {
  const ctx = company();
  const eid = ctx.run('S.entries[0].id');
  const info = (k, id) => plain(ctx.run('refInfo')(k, id));
  assert.deepEqual(info('entry', eid), { label: 'Buchung #1 – Büromaterial', date: '2024-02-10', no: 'B1' });
  assert.deepEqual(info('doc', 'd1'), { label: 'Rechnung RE-2024-001 – Kunde «Kurz» AG', date: '2024-02-01', no: 'RE-2024-001' });
  assert.deepEqual(info('bill', 'b1'), { label: `Kreditor R/2024/../../x – ${HOSTILE}`, date: '2024-03-31', no: 'R/2024/../../x' });
  for (const [k, id] of [['inbox', 'i1'], ['bill', 'weg'], ['entry', 'weg'], ['doc', 'weg']]) assert.equal(info(k, id), undefined, `${k} ${id}`);

  ctx.run(`S.files = { a1: { name: 'r.pdf', ref: { kind: 'bill', id: 'b1' } }, a2: { name: 'e.pdf', ref: { kind: 'inbox', id: 'i1' } },
    a3: { name: 'v.pdf', ref: { kind: 'bill', id: 'weg' } } }`);
  const lockedNow = () => ['a1', 'a2', 'a3'].map((f) => ctx.run(`fileLocked(S.files.${f})`));
  assert.deepEqual(lockedNow(), [false, false, false]);
  ctx.run('S.settings.lockDate = "2024-03-30"');
  assert.deepEqual(lockedNow(), [false, false, false]);
  ctx.run('S.settings.lockDate = "2024-03-31"');
  assert.deepEqual(lockedNow(), [true, false, false], 'on the lock date locked; inbox and vanished receipts never');

  assert.equal(ctx.run("belegBtn('bill', 'b1')"), '<button class="btn sm" type="button" data-act="belege" data-kind="bill" data-id="b1" title="Belege" aria-haspopup="dialog">Beleg (1)</button>');
  assert.match(ctx.run("belegBtn('doc', 'd1')"), /class="btn sm ghost faint".*>Beleg \+<\/button>$/);
  assert.match(ctx.run(`belegBtn('doc', ${JSON.stringify(HOSTILE)})`), /data-id="&lt;img src=x onerror=&quot;alert\(1\)&quot;&gt;"/);

  // A payslip's receipts go to its journal entry: one button per person of the run.
  ctx.run(`S.employees.push({ id: 'm1', name: ${JSON.stringify(HOSTILE)}, gross: 5000, ml13: '', bvgAN: 0, bvgAG: 0, spesen: 0, qstTarif: '' },
    { id: 'm2', name: 'Max Muster', gross: 4000, ml13: '', bvgAN: 0, bvgAG: 0, spesen: 0, qstTarif: '' }); runPayroll('2024-05')`);
  const slip = ctx.run("S.entries.find((e) => e.text === 'Lohn 2024-05 Max Muster').id");
  ctx.run(`S.files.a4 = { name: 'spesen.pdf', ref: { kind: 'entry', id: ${JSON.stringify(slip)} } }`);
  const cell = ctx.run('slipFiles(S.payruns[0])');
  assert.deepEqual([...cell.matchAll(/<li><span>([^<]*)<\/span><button[^>]*data-id="([^"]*)"[^>]*>([^<]*)<\/button><\/li>/g)].map((m) => [m[1], m[2] === slip, m[3]]),
    [['&lt;img src=x onerror=&quot;alert(1)&quot;&gt;', false, 'Beleg +'], ['Max Muster', true, 'Beleg (1)']]);
  assert.equal(ctx.run("refInfo('entry', " + JSON.stringify(slip) + ').label'), 'Buchung #3 – Lohn 2024-05 Max Muster');
});

test('the receipt dialog lists, offers removal only while open, and tells the removal refused in a locked period', async () => {
  const ctx = company();
  ctx.run(`S.files = { a1: { name: ${JSON.stringify(HOSTILE)}, type: 'application/pdf', size: 2600, created: '2024-04-01T08:00:00Z', by: 'Iris', ref: { kind: 'bill', id: 'b1' } } }`);
  ctx.run("runAct('belege', { kind: 'bill', id: 'b1' })");
  const html = ctx.run("$('modal').innerHTML");
  assert.match(html, /<h2 id="dlgT">Belege<\/h2>/);
  assert.match(html, /Kreditor R\/2024\/\.\.\/\.\.\/x – &lt;img src=x onerror=&quot;alert\(1\)&quot;&gt;/);
  assert.ok(!html.includes(HOSTILE), 'names show as text');
  assert.match(html, /<td class="r">3 KB<\/td><td>01\.04\.2024<small class="under">Iris<\/small>/);
  assert.deepEqual([...html.matchAll(/data-act="(viewFile|dlFile|delFile)"/g)].map((m) => m[1]), ['viewFile', 'dlFile', 'delFile']);
  assert.match(html, /Dateien hierher ziehen oder <u>auswählen<\/u> \(PDF, Bilder, max\. 50 MB\)/);
  assert.match(html, /10 Jahre aufbewahrt \(GeBüV\)\. Nach der Festschreibung können sie nicht mehr entfernt werden\./);

  ctx.run('S.settings.lockDate = "2024-12-31"');
  ctx.run("runAct('belege', { kind: 'bill', id: 'b1' })");
  assert.ok(!ctx.run("$('modal').innerHTML").includes('delFile'), 'no removal in a locked period');
  const toasts = [];
  ctx.run('toast = (m, err) => toastSeen(m, err)');
  ctx.toastSeen = (m, err) => toasts.push([m, !!err]);
  await ctx.run("runAct('delFile', { id: 'a1' })");
  assert.deepEqual(toasts, [['Periode festgeschrieben – Beleg kann nicht entfernt werden', true]]);

  ctx.run("S.files.a2 = { name: 'leer.pdf', ref: { kind: 'doc', id: 'd1' } }");
  ctx.run("runAct('belege', { kind: 'doc', id: 'd1' })");
  assert.match(ctx.run("$('modal').innerHTML"), /Rechnung RE-2024-001/);
  ctx.run("runAct('belege', { kind: 'entry', id: S.entries[0].id })");
  assert.match(ctx.run("$('modal').innerHTML"), /Noch keine Belege/);
});

test('removing a receipt and discarding an inbox receipt: asked first, the stored file goes, then the record', async () => {
  const ctx = company();
  const attach = ctx.run('attachFile');
  const kept = await attach(ctx.file('bleibt.pdf', enc('1')), 'doc', 'd1');
  const gone = await attach(ctx.file('weg.pdf', enc('2')), 'doc', 'd1');
  const inbox = await attach(ctx.file('eingang.pdf', enc('3')), 'inbox', 'i1');
  ctx.run(`S.inbox = [{ id: 'i1', fid: ${JSON.stringify(inbox)}, name: 'eingang.pdf', parsed: null, created: '2024-06-30T08:00:00Z' }]`);
  const confirm = async () => { ctx.run('dlgSave()'); await new Promise((r) => setTimeout(r, 80)); };

  await ctx.run(`runAct('delFile', { id: ${JSON.stringify(gone)} }, $('main'), null)`);
  assert.match(ctx.run("$('modal').innerHTML"), /Beleg «weg\.pdf» entfernen\?.*>Entfernen<\/button>/s);
  await confirm();
  assert.deepEqual([...ctx.stored.keys()].sort(), [kept, inbox].sort());
  assert.deepEqual(plain(ctx.run('Object.keys(S.files)')).sort(), [kept, inbox].sort());
  assert.deepEqual(plain(ctx.run('[S.log[0].a, S.log[0].d]')), ['Beleg entfernt', 'weg.pdf']);
  assert.match(ctx.run("$('modal').innerHTML"), /bleibt\.pdf/, 'the dialog of the record opens again');

  // A failed deletion keeps the record.
  ctx.Store.delFile = async () => { throw new Error('Löschen fehlgeschlagen'); };
  await ctx.run(`runAct('delFile', { id: ${JSON.stringify(kept)} }, $('main'), null)`);
  await confirm();
  assert.ok(ctx.run(`!!S.files[${JSON.stringify(kept)}]`));

  ctx.Store.delFile = async (id) => { ctx.stored.delete(id); };
  ctx.run('S.settings.lockDate = "2024-12-31"');
  await ctx.run("runAct('dropInbox', { id: 'i1' }, $('main'), null)");
  assert.match(ctx.run("$('modal').innerHTML"), /«eingang\.pdf» verwerfen\? Die Datei wird gelöscht\./);
  await confirm();
  assert.deepEqual([...ctx.stored.keys()], [kept]);
  assert.deepEqual(plain(ctx.run('[S.inbox.length, Object.keys(S.files).length, S.log[0].a, S.log[0].d]')), [0, 1, 'Belegeingang verworfen', 'eingang.pdf']);
});

test('parseBill recognises IBAN, reference, amount, supplier, number and date as invoices print them', () => {
  const ctx = company();
  const parse = (t) => plain(ctx.run('parseBill')(t));
  const rows = [
    ['Konto / Zahlbar an CH44 3199 9123 0008 8901 2 Muster AG … Referenz 21 00000 00003 13947 14300 09017 … Betrag CHF 1’081.00',
      { iban: 'CH4431999123000889012', ref: '210000000003139471430009017', amount: 1081 }],
    ['Konto / Zahlbar an\nCH44 3199 9123 0008 8901 2\nMuster AG   Bahnhofstrasse 1\n', { iban: 'CH4431999123000889012', name: 'Muster AG' }],
    ['IBAN LI21\u00a00881\u00a00000\u00a02324\u00a0013A\u00a0A\nFürstliche Werke\n', { iban: 'LI21088100002324013AA', name: 'Fürstliche Werke' }],
    ['Referenz 21 00000 00003 13947 14300 09018 RF18 5390 0754 7034', { ref: 'RF18539007547034' }],
    ['Total CHF 12 345.60', { amount: 12345.6 }], ['Gesamtbetrag: 2\'114,75', { amount: 2114.75 }],
    ['zu bezahlen: CHF 99.95 bis 30.06.2024', { amount: 99.95, date: '2024-06-30' }],
    ['Rechnungsbetrag CHF 540.00 Betrag 12.50', { amount: 12.5 }],
    ['Betrag' + ' '.repeat(41) + '1.00 Total 2.00', { amount: 2 }],
    ['Rechnungsnr. 2024-0815', { no: '2024-0815' }], ['Rechnung: 2024-0815', { no: '2024-0815' }],
    ['Rechnung 2024-0815', { no: '2024-0815' }], ['Rechnung Nr. 2024-0815', {}], ['Rechnungsadresse', {}],
    ['RECHNUNGSNUMMER #A-77/2024', { no: 'A-77/2024' }], ['Rechnung-No 7788', { no: '7788' }],
    ['Rechnung\nRechnungsnr. 2024-0815', { no: '2024-0815' }],
    ['Datum 3.4.2024, Lieferung 05.04.2024', { date: '2024-04-03' }], ['am 1.1.1999 oder 12.13.20245', {}],
    ['', {}],
  ];
  for (const [text, want] of rows) assert.deepEqual(parse(text), want, text);
});

test('CRC-32 and the stored ZIP: unzip and Python read every member back byte for byte, names in UTF-8', async () => {
  const ctx = company();
  assert.equal(ctx.run("crc32(utf8('123456789')).toString(16)"), 'cbf43926');
  for (const n of [0, 1, 255, 4096, 100_003]) {
    const b = Uint8Array.from({ length: n }, (_, i) => (i * 7 + 13) & 0xff);
    assert.equal(ctx.run('crc32')(b), zlibCrc32(b), `crc of ${n} bytes`);
  }
  const members = [
    ['belege/2024-02-01_RE-2024-001_Quittung Zürich.pdf', Buffer.from('%PDF Müller')],
    ['leer.txt', Buffer.alloc(0)],
    ['Ärger/Öl & Straße «x».bin', Buffer.from(Array.from({ length: 70_000 }, (_, i) => (i * 131) & 0xff))],
    ['journal_2024.csv', Buffer.from('\uFEFFNr;Datum\r\n')],
  ];
  const dir = mkdtempSync(join(tmpdir(), 'quendra-zip-'));
  try {
    {
      const blob = ctx.run('zip')(members.map(([name, data]) => ({ name, data: new Uint8Array(data) })));
      assert.equal(blob.type, 'application/zip');
      const file = join(dir, 'a.zip');
      writeFileSync(file, Buffer.from(await blob.arrayBuffer()));
      assert.match(execFileSync('unzip', ['-t', file], { encoding: 'utf8' }), /No errors detected/);
      const py = `import sys, zipfile, json, base64
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps([[i.filename, i.flag_bits, i.compress_type, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))`;
      const read = JSON.parse(execFileSync('python3', ['-c', py, file], { encoding: 'utf8' }));
      assert.deepEqual(read, members.map(([name, data]) => [name, 0x800, 0, data.toString('base64')]));
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the yearly archive: receipts of the year under safe names, the journal, the read-me, an audit record', async () => {
  const ctx = company();
  const eid = ctx.run('S.entries[0].id');
  ctx.run(`post('2024-05-01', 'Verkauf', [{ s: '1100', h: '3200', a: 108.1, v: 'U81', kst: 'P1' }]);
    post('2023-12-31', 'Vorjahr', [{ s: '6500', h: '1020', a: 1 }])`);
  const attach = ctx.run('attachFile');
  await attach(ctx.file('a:b.pdf', enc('Rechnung a:b')), 'doc', 'd1');
  await attach(ctx.file('Quittung "Zürich".png', enc('PNG'), 'image/png'), 'entry', eid);
  await attach(ctx.file('slash.pdf', enc('Kreditor')), 'bill', 'b1');
  await attach(ctx.file('eingang.pdf', enc('Inbox')), 'inbox', 'i1');
  const broken = await attach(ctx.file('kaputt.pdf', enc('kaputt')), 'doc', 'd1');
  ctx.stored.get(broken)[0] ^= 1;
  let saved = null;
  const toasts = [];
  ctx.dlSeen = (name, content, type) => { saved = { name, content, type }; };
  ctx.toastSeen = (m, err) => toasts.push([m, !!err]);
  ctx.run('dl = dlSeen; toast = toastSeen');
  await ctx.run('belegArchiv(2024)');
  assert.equal(saved.name, 'quendra_belege_2024.zip');
  const dir = mkdtempSync(join(tmpdir(), 'quendra-zip-'));
  try {
    const file = join(dir, 'b.zip');
    writeFileSync(file, Buffer.from(await saved.content.arrayBuffer()));
    const py = `import sys, zipfile, json
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({i.filename: z.read(i).decode('utf-8') for i in z.infolist()}))`;
    const read = JSON.parse(execFileSync('python3', ['-c', py, file], { encoding: 'utf8' }));
    assert.deepEqual(Object.keys(read), ['belege/2024-02-01_RE-2024-001_a_b.pdf', 'belege/2024-02-10_B1_Quittung _Zürich_.png',
      'belege/2024-03-31_R_2024_.._.._x_slash.pdf', 'journal_2024.csv', 'LIESMICH.txt']);
    assert.equal(read['belege/2024-02-01_RE-2024-001_a_b.pdf'], 'Rechnung a:b');
    assert.equal(read['journal_2024.csv'], '\uFEFFNr;Datum;Beleg;Text;Soll;Haben;Betrag;MWST;Kostenstelle;Belegdateien\r\n' +
      '1;10.02.2024;Q-17;Büromaterial;6500;1020;54.20;;;"Quittung ""Zürich"".png"\r\n' +
      '2;01.05.2024;;Verkauf;1100;3200;108.10;U81;P1;\r\n2;01.05.2024;;Verkauf (MWST);3200;2200;8.10;U81;;');
    const lines = read['LIESMICH.txt'].split('\r\n');
    assert.deepEqual([lines[0], lines[1], lines[4]], ['Quendra – Belegarchiv 2024', 'Meine Firma GmbH', '']);
    assert.match(lines[2], /^Erstellt \d{1,2}\.\d{1,2}\.\d{4}, \d\d:\d\d:\d\d von Iris Inhaberin$/);
    assert.equal(lines[3], 'Prüfnummer Protokoll: ' + ctx.run('S.log[1].h').slice(0, 16));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  assert.deepEqual(toasts[0], ['Archiv wird erstellt …', false]);
  assert.equal(toasts[1][0], 'kaputt.pdf: The operation failed for an operation-specific reason');
  assert.deepEqual(plain(ctx.run('[S.log[0].a, S.log[0].d]')), ['Belegarchiv erstellt', '2024: 3 Belege']);

  await ctx.run('belegArchiv(2019)');
  const empty = join(mkdtempSync(join(tmpdir(), 'quendra-zip-')), 'c.zip');
  writeFileSync(empty, Buffer.from(await saved.content.arrayBuffer()));
  assert.match(execFileSync('unzip', ['-l', empty], { encoding: 'utf8' }), /journal_2019\.csv\n.*LIESMICH\.txt\n/);
  rmSync(join(empty, '..'), { recursive: true, force: true });
  assert.deepEqual(plain(ctx.run('[S.log[0].a, S.log[0].d]')), ['Belegarchiv erstellt', '2019: 0 Belege']);
});
