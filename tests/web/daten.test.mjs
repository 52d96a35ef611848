// The data page on the real scripts: the CSV exports byte for byte against golden files and read
// back by Python's csv module; the checks a backup passes before it is loaded, and the load
// itself; starting over; the confirmations of deleting the company.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { loadScripts, plain, shellScripts, shellElements } from './harness.mjs';

process.env.TZ = 'Europe/Zurich';
const GOLDEN = new URL('./fixtures/daten/', import.meta.url).pathname;
const NO_BACKUP = 'Keine gültige Quendra-Datei';

/** The page's scripts, signed in as the owner; downloads and toasts are caught. */
function shell() {
  const ctx = loadScripts(shellScripts(), {
    addEventListener() {}, scrollTo() {}, MessageChannel,
    location: { href: 'http://127.0.0.1/', protocol: 'http:', search: '', hash: '', pathname: '/', reload() { ctx.reloaded = true; } },
  });
  shellElements(ctx);
  ctx.downloads = [];
  ctx.dlCatch = (name, content, type) => ctx.downloads.push({ name, content, type });
  ctx.run(`render = () => {};
    dl = (n, c, t) => dlCatch(n, c, t);
    Auth.user = { id: 'u1', name: 'Anna Muster', login: 'anna', role: 'owner', active: true };
    Auth.key = {}`);
  return ctx;
}

/**
 * A small company of 2025 with what CSV must survive: texts with ";", quotes and a line break,
 * amounts in the thousands (never written with the apostrophe of the screen), VAT on sales and
 * purchases, a VAT line of zero, a cost centre, an entry of 2024 and one of 2026.
 */
function company(ctx) {
  ctx.run(`S = blank();
    S.settings.name = 'Muster; "Treuhand" AG';
    S.ui.year = 2025;
    S.users = [{ id: 'u1', name: 'Anna Muster', login: 'anna', role: 'owner', active: true }];
    post('2024-12-31', 'Vorjahr', [{ s: '1020', h: '2800', a: 20000 }], { ref: 'EB' });
    post('2025-03-14', 'Rechnung "Meier"; März', [{ s: '1100', h: '3200', a: 12345.6, v: 'U81' }], { ref: 'RE-2025-001' });
    post('2025-01-05', 'Kleinstbetrag', [{ s: '1100', h: '3200', a: 0.05, v: 'U81' }]);
    post('2025-06-30', 'Büro\\nZürich', [{ s: '6500', h: '1020', a: 1081, v: 'V81', kst: 'Verw' }], { ref: 'K-7' });
    post('2025-12-31', 'Miete', [{ s: '6000', h: '1020', a: 2500 }, { s: '6000', h: '1020', a: 0 }]);
    post('2026-01-02', 'Folgejahr', [{ s: '6000', h: '1020', a: 10 }]);
    S.contacts = [
      { id: 'c1', no: 'K-001', name: 'Meier & Söhne; "Bau"', t: 'K', street: 'Bahnhofstr. 1', zip: '8001', city: 'Zürich', country: 'CH',
        email: 'info@meier.ch', phone: '+41 44 123 45 67', iban: 'CH93 0076 2011 6238 5295 7', uid: 'CHE-123.456.789' },
      { id: 'c2', no: 'L-002', name: 'Müller GmbH', t: 'L', city: 'Bern' },
    ]`);
}

/** Rows as Python's csv module reads the file (BOM, ";" and CR LF). */
function pythonRows(text) {
  const py = 'import csv,io,json,sys\n' +
    'data = sys.stdin.buffer.read().decode("utf-8-sig")\n' +
    'print(json.dumps(list(csv.reader(io.StringIO(data, newline=""), delimiter=";"))))';
  const r = spawnSync('python3', ['-c', py], { input: Buffer.from(text, 'utf8') });
  assert.equal(r.status, 0, String(r.stderr));
  return JSON.parse(String(r.stdout));
}

test('the CSV exports equal their golden files byte for byte and read back with the same values', () => {
  const ctx = shell();
  company(ctx);
  ctx.run('A.csvJ(); A.csvS(); A.csvK()');
  const [journal, saldo, kontakte] = ctx.downloads;
  assert.deepEqual([journal.name, saldo.name, kontakte.name], ['journal_2025.csv', 'saldenliste_2025.csv', 'kontakte.csv']);
  for (const d of ctx.downloads) {
    assert.equal(d.type, 'text/csv');
    assert.equal(d.content, readFileSync(GOLDEN + d.name, 'utf8'), d.name);
    assert.ok(d.content.startsWith('\uFEFF') && !d.content.includes('\u2019'), d.name);
  }
  // The values, as an auditor's tool reads them.
  assert.deepEqual(pythonRows(journal.content), [
    ['Nr', 'Datum', 'Beleg', 'Text', 'Soll', 'Haben', 'Betrag', 'MWST', 'Kostenstelle'],
    ['2', '14.03.2025', 'RE-2025-001', 'Rechnung "Meier"; März', '1100', '3200', '12345.60', 'U81', ''],
    ['2', '14.03.2025', 'RE-2025-001', 'Rechnung "Meier"; März (MWST)', '3200', '2200', '925.06', 'U81', ''],
    ['3', '05.01.2025', '', 'Kleinstbetrag', '1100', '3200', '0.05', 'U81', ''],
    ['4', '30.06.2025', 'K-7', 'Büro\nZürich', '6500', '1020', '1081.00', 'V81', 'Verw'],
    ['4', '30.06.2025', 'K-7', 'Büro\nZürich (MWST)', '1170', '6500', '81.00', 'V81', ''],
    ['5', '31.12.2025', '', 'Miete', '6000', '1020', '2500.00', '', ''],
  ]);
  const balances = Object.fromEntries(pythonRows(saldo.content).slice(1).map(([no, , typ, s]) => [no, [typ, s]]));
  assert.deepEqual([balances['1020'], balances['1100'], balances['2800'], balances['3200'], balances['6000'], balances['2200'], balances['1000']],
    [['Aktiven', '16419.00'], ['Aktiven', '12345.65'], ['Passiven', '20000.00'], ['Ertrag', '11420.59'], ['Aufwand', '2500.00'],
      ['Passiven', '925.06'], ['Aktiven', '0.00']]);
  assert.deepEqual(pythonRows(kontakte.content), [
    ['Nr', 'Name', 'Typ', 'Strasse', 'PLZ', 'Ort', 'Land', 'E-Mail', 'Telefon', 'IBAN', 'UID'],
    ['K-001', 'Meier & Söhne; "Bau"', 'K', 'Bahnhofstr. 1', '8001', 'Zürich', 'CH', 'info@meier.ch', '+41 44 123 45 67', 'CH93 0076 2011 6238 5295 7', 'CHE-123.456.789'],
    ['L-002', 'Müller GmbH', 'L', '', '', 'Bern', '', '', '', '', ''],
  ]);

  // A year without entries: the header row alone, after the byte order mark.
  ctx.run('S.ui.year = 2023; A.csvJ()');
  assert.equal(ctx.downloads[3].content, '\uFEFFNr;Datum;Beleg;Text;Soll;Haben;Betrag;MWST;Kostenstelle');
});

/** A data key of the open company, and the document sealed as the app saves it. */
async function sealed(ctx) {
  await ctx.run(`(async () => {
    Auth.key = await Vault.newKey();
    Auth.keys = [{ v: 3, uid: 'u1', login: 'anna' }];
  })()`);
  return ctx.run('Vault.seal()');
}

test('a backup is checked before it is offered: form, write key, audit chain and entries', async () => {
  const ctx = shell();
  company(ctx);
  const good = await sealed(ctx);
  const load = (name, text) => ctx.run('loadBackup')(name, text).then(() => 'offered', (e) => e.message);
  const env = JSON.parse(good);
  const doc = plain(ctx.run('S'));
  const refusals = [
    ['not JSON', 'quendra_backup.json{', NO_BACKUP],
    ['a list', '[1,2]', NO_BACKUP],
    ['neither envelope nor document', '{"quendra":1,"accounts":[]}', NO_BACKUP],
    ['envelope without ciphertext', JSON.stringify({ ...env, ct: undefined }), NO_BACKUP],
    ['envelope with a text version', JSON.stringify({ ...env, quendra: '3' }), NO_BACKUP],
    ['envelope without key entries', JSON.stringify({ ...env, keys: [] }), NO_BACKUP],
    ['ciphertext not base64', JSON.stringify({ ...env, ct: 'ab$cd' }), NO_BACKUP],
    ['document without log', JSON.stringify({ ...doc, log: undefined }), NO_BACKUP],
    ['a changed record', JSON.stringify({ ...doc, log: doc.log.map((r, i) => (i === 2 ? { ...r, d: 'anders' } : r)) }),
      /^Das Backup ist nicht unversehrt: Protokoll verändert bei: Buchung erfasst \(.*\)$/],
    ['a changed amount', JSON.stringify({ ...doc, entries: doc.entries.map((e, i) => (i === 1 ? { ...e, lines: [{ ...e.lines[0], a: 1 }, e.lines[1]] } : e)) }),
      'Das Backup ist nicht unversehrt: Buchung #2 vom 14.03.2025 wurde ausserhalb von Quendra verändert'],
    ['a removed entry', JSON.stringify({ ...doc, entries: doc.entries.slice(1) }),
      'Das Backup ist nicht unversehrt: Eine protokollierte Buchung fehlt (gelöscht)'],
  ];
  for (const [what, text, want] of refusals) {
    const got = await load('b.json', text);
    if (want instanceof RegExp) assert.match(got, want, what); else assert.equal(got, want, what);
  }

  // A company with a write key: the host would refuse a backup without one.
  ctx.run("Auth.ws = { v: 1, pub: { x: 'A'.repeat(43), y: 'B'.repeat(43) } }");
  assert.equal(await load('b.json', good), 'Dieses Backup enthält keinen Schreibschlüssel und kann nicht geladen werden.');
  ctx.run('Auth.ws = null');

  // Encrypted, then tampered with inside: the open key opens it, the chain refuses it.
  ctx.run("S.entries[0].text = 'nachträglich'");
  const tampered = await ctx.run('Vault.seal()');
  assert.equal(await load('b.json', tampered), 'Das Backup ist nicht unversehrt: Buchung #1 vom 31.12.2024 wurde ausserhalb von Quendra verändert');
  assert.equal(ctx.run('document.getElementById("modal").innerHTML'), '', 'nothing was offered');
});

test('an encrypted backup replaces the stored document as it is, sealed with its own chain head; nothing else is saved', async () => {
  const ctx = shell();
  company(ctx);
  const backup = await sealed(ctx);
  const head = ctx.run('auditHead()');
  ctx.run("log('Nach dem Backup', 'x'); Store.attach(storeSession)");
  const writes = [];
  ctx.writeSeen = (m, text, h) => writes.push({ m, text, h });
  ctx.run('const realWrite = BrowserStore.write; BrowserStore.write = (m, t, h) => { writeSeen(m, t, h); return realWrite(m, t, h); }');

  assert.equal(await ctx.run('loadBackup')('quendra_backup_2025-12-31.json', backup), undefined);
  const dialog = ctx.run('document.getElementById("modal").innerHTML');
  assert.match(dialog, /Verschlüsseltes Backup laden\? Alle aktuellen Daten und Benutzer werden ersetzt\./);
  assert.match(dialog, /Muster; &quot;Treuhand&quot; AG · 6 Buchungen/);
  await ctx.run('dlgSave')();
  for (let i = 0; i < 50 && !ctx.reloaded; i++) await new Promise((r) => setTimeout(r, 10));
  assert.equal(ctx.reloaded, true, 'the application reloads');
  // One write: the backup byte for byte, sealed with its own head; the change made since is not saved.
  assert.deepEqual(writes.map((w) => [w.m, w.text === backup, w.h]), [['standard', true, head]]);
  assert.ok(ctx.localStorage.getItem('quendra_v1') === backup);
  assert.equal(ctx.run('Auth.key'), null);
});

test('a backup under another data key is checked after the password that opens it; the session keeps its keys', async () => {
  const ctx = shell();
  company(ctx);
  await sealed(ctx);
  ctx.run("Vault.priv = 'session key'");
  const other = await ctx.run(`(async () => {
    const key = await Vault.newKey();
    const entry = Object.assign(await Vault.entry('Backup-Passwort-1', key), { uid: 'u1', login: 'anna' });
    const keep = [Auth.key, Auth.keys];
    [Auth.key, Auth.keys] = [key, [entry]];
    const text = await Vault.seal();
    [Auth.key, Auth.keys] = keep;
    return text;
  })()`);
  await ctx.run('loadBackup')('alt.json', other);
  assert.match(ctx.run('document.getElementById("modal").innerHTML'), /mit einem anderen Schlüssel verschlüsselt/);
  const pw = ctx.el('blPw');
  pw.value = 'falsch-falsch';
  await assert.rejects(ctx.run('dlgSave')(), { message: 'Passwort ist falsch' });
  assert.equal(ctx.run('Vault.priv'), 'session key');
  ctx.run('Store.attach(storeSession)');
  pw.value = 'Backup-Passwort-1';
  assert.equal(await ctx.run('dlgSave')(), false);
  for (let i = 0; i < 50 && !ctx.reloaded; i++) await new Promise((r) => setTimeout(r, 10));
  assert.ok(ctx.localStorage.getItem('quendra_v1') === other);
  assert.equal(ctx.run('Vault.priv'), 'session key');
});

test('a plain company document replaces the books and keeps the users; starting over keeps chart, settings and users', async () => {
  const ctx = shell();
  company(ctx);
  const doc = plain(ctx.run('S'));
  doc.users = [{ id: 'x', name: 'Fremd', login: 'fremd', role: 'owner' }];
  ctx.run("S.users = [{ id: 'u1', name: 'Anna Muster', login: 'anna', role: 'owner', active: true }, { id: 'u2', name: 'Beat', login: 'beat', role: 'acc' }]");
  const users = plain(ctx.run('S.users'));
  ctx.run("S.entries = []; S.settings.name = 'Andere'");
  await ctx.run('loadBackup')('alt.json', JSON.stringify(doc));
  assert.match(ctx.run('document.getElementById("modal").innerHTML'), /Unverschlüsseltes Backup laden\? Die Buchhaltungsdaten werden ersetzt, die Benutzer bleiben\./);
  await ctx.run('dlgSave')();
  assert.deepEqual(plain(ctx.run('S.users')), users);
  assert.equal(ctx.run('S.entries.length'), 6);
  assert.deepEqual(plain(ctx.run('[S.log[0].a, S.log[0].d, S.settings.name]')), ['Backup geladen', 'alt.json', 'Muster; "Treuhand" AG']);
  assert.deepEqual(plain(ctx.run('verifyIntegrity().bad')), []);

  ctx.run("S.settings.lockDate = '2025-06-30'; S.accounts.push({ no: '1099', name: 'Eigenes Konto', t: 'A' })");
  const before = plain(ctx.run('({ accounts: S.accounts, users: S.users, settings: S.settings })'));
  ctx.run('startOver()');
  assert.deepEqual(plain(ctx.run('S.accounts')), before.accounts);
  assert.deepEqual(plain(ctx.run('S.users')), before.users);
  assert.deepEqual(plain(ctx.run('S.settings')), { ...before.settings, lockDate: '' });
  assert.deepEqual(plain(ctx.run('[S.entries.length, S.contacts.length, S.log.length, S.log[0].a, S.log[0].d]')), [0, 0, 1, 'Neustart', 'Leere Buchhaltung']);
  assert.equal(ctx.run('S.log[0].h'), ctx.run("chainHash(CHAIN_SEED, S.log[0])"), 'the chain starts again from its seed');
});

test('deleting asks for the company name exactly (spaces aside) before the password', async () => {
  const ctx = shell();
  company(ctx);
  ctx.el('dmName');
  ctx.el('dmPw').value = 'falsch';
  ctx.el('dmFinal');
  const rows = [
    ['Muster AG', 'Muster AG', 'Passwort ist falsch'],
    ['Muster AG', '  Muster AG ', 'Passwort ist falsch'],
    [' Muster AG', 'Muster AG', 'Passwort ist falsch'],
    ['Muster AG', 'muster ag', 'Der Firmenname stimmt nicht überein'],
    ['Muster AG', 'Muster  AG', 'Der Firmenname stimmt nicht überein'],
    ['Muster AG', '', 'Der Firmenname stimmt nicht überein'],
  ];
  for (const [name, typed, want] of rows) {
    ctx.run('document.getElementById("dmName")').value = typed;
    await assert.rejects(ctx.run('deleteCompany')(name), { message: want }, JSON.stringify(typed));
  }
});
