// Every figure of the balance sheet and income statement against Debian's hledger: the fixture
// company's journal is written as a ledger file and hledger's balancesheet and incomestatement
// answer for the same dates. Both must agree to the cent.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { plain } from './harness.mjs';
import { buildCompany, company } from './fixtures/statements-company.mjs';
import { ledgerText } from '../support/ledger.mjs';

/** hledger's report as {section: {account number: amount}, totals: {section: amount}, net}. */
function hledger(file, report, from, to) {
  const args = ['-f', file, report, '--flat', '-O', 'csv', '-e', to];
  if (from) args.push('-b', from);
  const r = spawnSync('hledger', args, { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const out = { accounts: {}, totals: {}, net: 0 };
  let section = '';
  for (const line of r.stdout.trim().split('\n').slice(2)) {
    const [name, amount] = JSON.parse('[' + line + ']');
    if (name === 'Net:') out.net = Number(amount || 0);
    else if (name === 'total') out.totals[section] = Number(amount || 0);
    else if (amount === '' || amount === undefined) section = name;
    else out.accounts[name.split(':')[1]] = Number(amount);
  }
  return out;
}

// Whole cents; -0 counts as 0.
const cents = (x) => Math.round(x * 100) + 0;

test('balance sheet and income statement agree with hledger to the cent, in both columns', () => {
  const ctx = company();
  buildCompany(ctx);
  const dir = mkdtempSync(join(tmpdir(), 'qd-hledger-'));
  try {
    const file = join(dir, 'journal.ledger');
    writeFileSync(file, ledgerText(plain(ctx.run('S'))));
    for (const y of [2023, 2024, 2025]) {
      // hledger's end dates are exclusive.
      const bs = (yy) => hledger(file, 'balancesheet', '', `${yy + 1}-01-01`);
      const is = (yy) => hledger(file, 'incomestatement', `${yy}-01-01`, `${yy + 1}-01-01`);
      const upTo = (yy) => hledger(file, 'incomestatement', '', `${yy + 1}-01-01`).net;
      const [bsC, bsP, isC, isP] = [bs(y), bs(y - 1), is(y), is(y - 1)];

      const b = plain(ctx.run(`bilanz(${y})`));
      const byLabel = Object.fromEntries(b.rows.map((r) => [r.label, r]));
      const accountRows = b.rows.filter((r) => r.k === 'acc' && /^\d/.test(r.label));
      const no = (r) => r.label.split(' ')[0];
      for (const r of accountRows) {
        assert.equal(cents(r.cur), cents(bsC.accounts[no(r)] ?? 0), `${y} ${r.label}`);
        assert.equal(cents(r.prev), cents(bsP.accounts[no(r)] ?? 0), `${y} ${r.label} previous year`);
      }
      // Every account hledger shows in either year is on our balance sheet.
      assert.deepEqual([...new Set([...Object.keys(bsC.accounts), ...Object.keys(bsP.accounts)])].sort(), accountRows.map(no).sort(), `${y} accounts`);
      assert.equal(cents(byLabel['Total Aktiven'].cur), cents(bsC.totals.Assets), `${y} total assets`);
      assert.equal(cents(byLabel['Ergebnisse Vorjahre (nicht verteilt)'].cur), cents(upTo(y - 1)), `${y} earlier results`);
      assert.equal(cents(byLabel['Ergebnisse Vorjahre (nicht verteilt)'].prev), cents(upTo(y - 2)), `${y} earlier results, previous year`);
      assert.equal(cents(byLabel['Jahresergebnis ' + y].cur), cents(isC.net), `${y} result`);
      assert.equal(cents(byLabel['Jahresergebnis ' + y].prev), cents(isP.net), `${y} result, previous year`);
      // hledger's net worth is everything the books earned so far: liabilities plus it balance the assets.
      assert.equal(cents(byLabel['Total Passiven'].cur), cents(bsC.totals.Liabilities + bsC.net), `${y} total liabilities`);
      assert.equal(b.diff, 0);

      const e = plain(ctx.run(`erfolg(${y})`));
      const accs = e.filter((r) => r.k === 'acc');
      const isAmount = (rep, n) => (rep.accounts[n] ?? 0) * (plain(ctx.run(`acc('${n}').t`)) === 'X' ? -1 : 1);
      for (const r of accs) {
        assert.equal(cents(r.cur), cents(isAmount(isC, no(r))), `${y} ${r.label}`);
        assert.equal(cents(r.prev), cents(isAmount(isP, no(r))), `${y} ${r.label} previous year`);
      }
      assert.deepEqual([...new Set([...Object.keys(isC.accounts), ...Object.keys(isP.accounts)])].sort(), accs.map(no).sort(), `${y} income accounts`);
      // Group sums are the sums of their accounts' hledger figures.
      let group = null;
      for (const r of e) {
        if (r.k === 'sec') group = { r, c: 0, p: 0, n: 0 };
        if (r.k === 'acc') { group.c += cents(isAmount(isC, no(r))); group.p += cents(isAmount(isP, no(r))); }
        const next = e[e.indexOf(r) + 1];
        if (group && (!next || next.k !== 'acc')) {
          assert.deepEqual([cents(group.r.cur), cents(group.r.prev)], [group.c, group.p], `${y} ${group.r.label}`);
          group = null;
        }
      }
      const total = e.at(-1);
      assert.deepEqual([total.label, cents(total.cur), cents(total.prev)], ['Jahresergebnis (+ Gewinn / – Verlust)', cents(isC.net), cents(isP.net)], `${y} total`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
