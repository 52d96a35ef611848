// Company document skeleton, rate tables, VAT codes, look-ups and the page helpers of the core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, plain, scriptsUpTo } from './harness.mjs';


test('blank() has every key, setting and counter in order, fresh on every call', () => {
  const ctx = loadScripts(scriptsUpTo('js/booking.js'));
  const d = plain(ctx.blank());
  assert.deepEqual(Object.keys(d), ['v', 'settings', 'accounts', 'entries', 'contacts', 'docs', 'bills',
    'bank', 'assets', 'accruals', 'budget', 'employees', 'payruns', 'vatRuns', 'qstRuns', 'annex', 'log',
    'seq', 'ui']);
  assert.deepEqual(Object.keys(d.settings), ['name', 'street', 'zip', 'city', 'country', 'email', 'phone',
    'uid', 'vatNo', 'iban', 'bank', 'user', 'terms', 'lockDate', 'rates', 'fee', 'footer', 'pay', 'vatBasis']);
  assert.equal(d.v, 1);
  assert.equal(d.settings.name, 'Meine Firma GmbH');
  assert.equal(d.settings.user, 'Inhaber/in');
  assert.equal(d.settings.footer, 'Vielen Dank für Ihren Auftrag.');
  assert.deepEqual(d.settings.rates, { EUR: 0.94, USD: 0.88 });
  assert.deepEqual(d.settings.pay, { ahv: 5.3, alv: 1.1, nbu: 1.2, fak: 1.6, bu: 0.4, qprov: 0, alvMax: 148200, uvgMax: 148200 });
  assert.deepEqual(d.seq, { entry: 0, RE: 0, OF: 0, KR: 0, K: 0 });
  assert.deepEqual(d.ui, { year: new Date().getFullYear() });
  assert.equal(d.accounts.length, 50);
  assert.deepEqual(d.accounts[0], { no: '1000', name: 'Kasse', t: 'A' });
  assert.deepEqual(d.accounts[49], { no: '8900', name: 'Direkte Steuern', t: 'X' });
  for (const no of ['1020', '1170', '1171', '2200', '2279']) assert.ok(d.accounts.some((a) => a.no === no), no);
  const sorted = d.accounts.map((a) => a.no).join() === [...d.accounts.map((a) => a.no)].sort().join();
  assert.ok(sorted, 'chart in ascending order');
  ctx.run('const one = blank(); one.accounts[0].name = "X"; one.settings.pay.ahv = 1; one.entries.push(1); globalThis.two = blank()');
  assert.equal(ctx.run('two.accounts[0].name'), 'Kasse');
  assert.equal(ctx.run('two.settings.pay.ahv'), 5.3);
  assert.equal(ctx.run('two.entries.length'), 0);
  assert.equal(ctx.run('ACCOUNTS[0][1]'), 'Kasse');
  assert.deepEqual(plain(ctx.run('TYPES')), { A: 'Aktiven', P: 'Passiven', E: 'Ertrag', X: 'Aufwand' });
});

test('rateAt, vatR and vatName follow the dated rate rows', () => {
  const ctx = loadScripts(scriptsUpTo('js/booking.js'));
  assert.equal(ctx.rateAt('mwst', '2023-12-31').id, 'b2018');
  assert.equal(ctx.rateAt('mwst', '2024-01-01').id, 'b2024');
  assert.equal(ctx.rateAt('mwst', '2017-06-30').id, 'b2018', 'the first row before all of them');
  assert.equal(ctx.rateAt('lohn', '2030-01-01').id, 'b2021');
  assert.equal(ctx.rateAt('mwst', '').id, 'b2024', 'empty date means today');
  const rates = [
    ['U81', '2024-03-01', 8.1], ['U81', '2023-12-31', 7.7], ['U26', '2024-03-01', 2.6], ['U38', '2023-01-01', 3.7],
    ['V26', '2018-01-01', 2.5], ['I81', '2024-01-01', 8.1], ['U0', '2024-03-01', 0], ['', '2024-03-01', 0],
    ['X99', '2024-03-01', 0], ['toString', '2024-03-01', 0], [undefined, '2024-03-01', 0],
  ];
  for (const [code, d, want] of rates) assert.equal(ctx.vatR(code, d), want, `vatR(${code}, ${d})`);
  const names = [
    ['U81', '2024-03-01', 'Umsatz 8.1 %'], ['U81', '2023-12-31', 'Umsatz 7.7 %'],
    ['U38', '2024-03-01', 'Umsatz 3.8 % (Beherbergung)'], ['I26', '2024-03-01', 'Vorsteuer Investitionen/übr. BA 2.6 %'],
    ['U0', '2024-03-01', 'Umsatz steuerbefreit (Export)'], ['', '2024-03-01', 'ohne MWST'],
    ['X99', '2024-03-01', ''], ['constructor', '2024-03-01', ''],
  ];
  for (const [code, d, want] of names) assert.equal(ctx.vatName(code, d), want, `vatName(${code}, ${d})`);
  assert.deepEqual(plain(ctx.run('Object.keys(VAT)')), ['', 'U81', 'U26', 'U38', 'U0', 'V81', 'V26', 'I81', 'I26']);
  assert.deepEqual(plain(ctx.run('[VAT.U81.t, VAT.U81.z, VAT.U81.c, VAT.V26.z, VAT.I81.z, VAT.U0.c]')), ['U', 302, 'normal', 400, 405, '']);
});

test('VAT codes carry today\'s rate and name as derived properties', () => {
  const ctx = loadScripts(scriptsUpTo('js/booking.js'));
  const t = ctx.today();
  assert.equal(ctx.run('VAT.U81.r'), ctx.vatR('U81', t));
  assert.equal(ctx.run('VAT.U81.n'), ctx.vatName('U81', t));
  assert.equal(ctx.run('VAT.U0.r'), 0);
  assert.equal(ctx.run('VAT.U0.n'), 'Umsatz steuerbefreit (Export)');
  ctx.run('applyRates({mwst: [{id: "f", from: "2000-01-01", normal: 9.9, reduced: 3, lodging: 4}]})');
  ctx.run('RATES.mwst = RATES.mwst.filter((r) => r.id === "f")');
  assert.equal(ctx.run('VAT.U81.n'), 'Umsatz 9.9 %', 'follows a changed rate table');
});

test('applyRates accepts plausible feed rows and ignores the rest', () => {
  const ctx = loadScripts(scriptsUpTo('js/booking.js'));
  ctx.run(`applyRates({
    mwst: [
      {id: "r2024", from: "2024-01-01", normal: 8.1, reduced: 2.6, lodging: 3.8},
      {id: "r2026", from: "2026-01-01", normal: 8.8, reduced: 2.8, lodging: 4.2},
      {id: "hi", from: "2027-01-01", normal: 31, reduced: 2.6, lodging: 3.8},
      {id: "fmt", from: "2024-1-1", normal: 8.1, reduced: 2.6, lodging: 3.8},
      {id: "txt", from: "2028-01-01", normal: "8.1", reduced: 2.6, lodging: 3.8},
      {id: "miss", from: "2029-01-01", normal: 8.1, reduced: 2.6},
      {id: "zero", from: "2010-01-01", normal: 0, reduced: 0, lodging: 30},
      {}, null, 5
    ],
    lohn: [
      {id: "l1", from: "2025-01-01", ahv: 5.3, alv: 1.1, alvMax: 148200, uvgMax: 148200},
      {id: "low", from: "2026-01-01", ahv: 5.3, alv: 1.1, alvMax: 9999, uvgMax: 148200},
      {id: "edge", from: "2027-01-01", ahv: 20, alv: 10, alvMax: 10000, uvgMax: 1000000}
    ]
  })`);
  assert.deepEqual(plain(ctx.run('RATES.mwst.map((r) => r.id)')), ['zero', 'b2018', 'r2024', 'r2026']);
  assert.deepEqual(plain(ctx.run('RATES.lohn.map((r) => r.id)')), ['b2021', 'l1', 'edge']);
  assert.deepEqual(plain(ctx.run('RATES.mwst[2]')), { id: 'r2024', from: '2024-01-01', normal: 8.1, reduced: 2.6, lodging: 3.8, kind: 'mwst', remote: true });
  assert.deepEqual(plain(ctx.run('RATES.remote.map((r) => r.kind + ":" + r.id)')), ['mwst:r2024', 'mwst:r2026', 'mwst:zero', 'lohn:l1', 'lohn:edge']);

  // A later feed empties the remote list, keeps earlier rows and replaces by equal start date.
  ctx.run('applyRates({mwst: [{id: "again", from: "2026-01-01", normal: 8.5, reduced: 2.7, lodging: 4}]})');
  assert.deepEqual(plain(ctx.run('RATES.mwst.map((r) => r.id)')), ['zero', 'b2018', 'r2024', 'again']);
  assert.deepEqual(plain(ctx.run('RATES.remote.map((r) => r.id)')), ['again']);
  for (const feed of ['null', '"text"', '[1]', '42']) {
    ctx.run(`applyRates(${feed})`);
    assert.deepEqual(plain(ctx.run('RATES.remote.map((r) => r.id)')), ['again'], `feed ${feed} changes nothing`);
  }
  ctx.run('applyRates({mwst: "x", lohn: {}})');
  assert.equal(ctx.run('RATES.remote.length'), 0, 'non-list values count as empty');
  assert.equal(ctx.run('RATES.mwst.length'), 4);
});

test('acc, accName, contact and uid', () => {
  const ctx = loadScripts(scriptsUpTo('js/booking.js'));
  ctx.run('S = blank(); S.contacts.push({id: "c1", name: "Muster AG"})');
  assert.equal(ctx.acc('1020').name, 'Bank');
  assert.equal(ctx.acc(1020).name, 'Bank', 'numbers find their account too');
  assert.equal(ctx.acc('9999'), undefined);
  assert.equal(ctx.accName('1020'), '1020 Bank');
  assert.equal(ctx.accName('9999'), '9999');
  assert.equal(ctx.contact('c1').name, 'Muster AG');
  assert.equal(ctx.contact('nope').name, '–');
  const ids = new Set();
  for (let i = 0; i < 2000; i++) {
    const id = ctx.uid();
    assert.match(id, /^[a-z0-9]{1,12}$/);
    ids.add(id);
  }
  assert.equal(ids.size, 2000);
});

test('toast shows, restarts and hides; val trims; dl offers a download and releases the URL', () => {
  const timers = [];
  const fakeTimers = {
    setTimeout: (fn, ms) => { timers.push({ fn, ms, live: true }); return timers.length; },
    clearTimeout: (id) => { if (timers[id - 1]) timers[id - 1].live = false; },
  };
  const made = [];
  const revoked = [];
  const URLStub = { createObjectURL: (b) => { made.push(b); return 'blob:1'; }, revokeObjectURL: (u) => revoked.push(u) };
  const ctx = loadScripts(scriptsUpTo('js/booking.js'), { ...fakeTimers, URL: URLStub });
  const t = ctx.el('toast');
  ctx.toast('Gespeichert');
  assert.equal(t.textContent, 'Gespeichert');
  assert.ok(t.classList.contains('on') && !t.classList.contains('err'));
  ctx.toast('Fehler', true);
  assert.equal(t.textContent, 'Fehler');
  assert.ok(t.classList.contains('err'));
  assert.deepEqual(timers.map((x) => [x.ms, x.live]), [[3200, false], [3200, true]]);
  timers[1].fn();
  assert.ok(!t.classList.contains('on') && !t.classList.contains('err'));

  ctx.el('name').value = '  Anna  ';
  assert.equal(ctx.val('name'), 'Anna');
  assert.equal(ctx.val('fehlt'), '');

  const clicked = [];
  ctx.document.createElement = () => ({ click() { clicked.push(this.download); }, remove() {} });
  ctx.dl('export.csv', 'a;b', 'text/csv');
  assert.deepEqual(clicked, ['export.csv']);
  assert.equal(made[0].type, 'text/csv');
  assert.equal(timers.at(-1).ms, 800);
  timers.at(-1).fn();
  assert.deepEqual(revoked, ['blob:1']);
  ctx.dl('x.txt', 'x');
  assert.equal(made[1].type, 'text/plain');
});
