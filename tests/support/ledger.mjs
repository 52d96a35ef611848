// A company document's journal as a plain-text ledger file that Debian's ledger and hledger read:
// one transaction per entry, one posting pair per line, accounts named by type and number
// (Aktiven:1020), the four types declared for hledger's balancesheet and incomestatement.
// Amounts carry no commodity, so hledger prints them as plain decimals.

const TYPE_NAMES = { A: ['Aktiven', 'A'], P: ['Passiven', 'L'], E: ['Ertrag', 'R'], X: ['Aufwand', 'X'] };

/** Ledger account name of an account number; unknown numbers stand apart under "Unbekannt". */
export function ledgerAccount(types, no) {
  const t = types.get(String(no));
  return (t ? TYPE_NAMES[t][0] : 'Unbekannt') + ':' + no;
}

/**
 * @param {{accounts: {no: string, t: string}[], entries: {date: string, text: string, lines: {s: string, h: string, a: number}[]}[]}} doc
 */
export function ledgerText(doc) {
  const types = new Map(doc.accounts.map((a) => [String(a.no), a.t]));
  const out = Object.values(TYPE_NAMES).map(([name, type]) => `account ${name}  ; type: ${type}`);
  out.push('');
  for (const e of doc.entries) {
    out.push(`${e.date} * ${e.text.replace(/[\r\n;]/g, ' ')}`);
    for (const l of e.lines) {
      if (!l.a) continue;
      out.push(`    ${ledgerAccount(types, l.s)}  ${l.a.toFixed(2)}`, `    ${ledgerAccount(types, l.h)}  ${(-l.a).toFixed(2)}`);
    }
    out.push('');
  }
  return out.join('\n');
}
