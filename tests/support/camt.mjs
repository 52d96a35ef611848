// Bank files as a Swiss bank writes them, for tests and benches: camt.053.001.08 day statements
// with opening and closing balance, and camt.054.001.08 notifications; valid against the ISO
// schemas of the reference folder (checked with xmllint by the tests that use them).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const XSD = {
  camt053: '/work/shared/reference/iso20022/camt.053.001.08.xsd',
  camt054: '/work/shared/reference/iso20022/camt.054.001.08.xsd',
};

const esc = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const money = (cents) => (Math.abs(cents) / 100).toFixed(2);
const dir = (cents) => (cents < 0 ? 'DBIT' : 'CRDT');

/**
 * One transaction detail.
 * @typedef {{c: number, name?: string, ref?: string, e2e?: string, ustrd?: string, acsr?: string}} Detail
 *   c: signed amount in cents; ref: QR or creditor reference
 * @typedef {{date: string, c: number, acsr?: string, info?: string, tx?: Detail[]}} Entry
 *   c: signed amount in cents; tx: its details (one made of the entry when absent)
 */

/** @param {Detail} t */
function txDetail(t) {
  const party = t.name ? `<${t.c < 0 ? 'Cdtr' : 'Dbtr'}><Pty><Nm>${esc(t.name)}</Nm></Pty></${t.c < 0 ? 'Cdtr' : 'Dbtr'}>` : '';
  const refs = (t.acsr ? `<AcctSvcrRef>${esc(t.acsr)}</AcctSvcrRef>` : '') + `<EndToEndId>${esc(t.e2e || 'NOTPROVIDED')}</EndToEndId>`;
  const cref = t.ref ? `<Strd><CdtrRefInf><Tp><CdOrPrtry>${/^\d{27}$/.test(t.ref) ? '<Prtry>QRR</Prtry>' : '<Cd>SCOR</Cd>'}</CdOrPrtry></Tp>` +
    `<Ref>${esc(t.ref)}</Ref></CdtrRefInf></Strd>` : '';
  const rmt = t.ustrd || cref ? `<RmtInf>${t.ustrd ? `<Ustrd>${esc(t.ustrd)}</Ustrd>` : ''}${cref}</RmtInf>` : '';
  return `<TxDtls><Refs>${refs}</Refs><Amt Ccy="CHF">${money(t.c)}</Amt><CdtDbtInd>${dir(t.c)}</CdtDbtInd>` +
    (party ? `<RltdPties>${party}</RltdPties>` : '') + rmt + '</TxDtls>';
}

/** @param {Entry} e */
function entry(e) {
  const code = e.c < 0 ? '<Cd>ICDT</Cd><SubFmlyCd>AUTT</SubFmlyCd>' : '<Cd>RCDT</Cd><SubFmlyCd>VCOM</SubFmlyCd>';
  const tx = e.tx || [{ c: e.c }];
  return `<Ntry><Amt Ccy="CHF">${money(e.c)}</Amt><CdtDbtInd>${dir(e.c)}</CdtDbtInd><RvslInd>false</RvslInd><Sts><Cd>BOOK</Cd></Sts>` +
    `<BookgDt><Dt>${e.date}</Dt></BookgDt><ValDt><Dt>${e.date}</Dt></ValDt>` + (e.acsr ? `<AcctSvcrRef>${esc(e.acsr)}</AcctSvcrRef>` : '') +
    `<BkTxCd><Domn><Cd>PMNT</Cd><Fmly>${code}</Fmly></Domn></BkTxCd>` +
    `<NtryDtls>${tx.length > 1 ? `<Btch><NbOfTxs>${tx.length}</NbOfTxs></Btch>` : ''}${tx.map(txDetail).join('')}</NtryDtls>` +
    (e.info ? `<AddtlNtryInf>${esc(e.info)}</AddtlNtryInf>` : '') + '</Ntry>';
}

const head = (id, date) => `<GrpHdr><MsgId>${id}</MsgId><CreDtTm>${date}T06:00:00+01:00</CreDtTm></GrpHdr>`;
const acct = (iban) => `<Acct><Id><IBAN>${iban}</IBAN></Id><Ccy>CHF</Ccy></Acct>`;
const bal = (code, cents, date) => `<Bal><Tp><CdOrPrtry><Cd>${code}</Cd></CdOrPrtry></Tp><Amt Ccy="CHF">${money(cents)}</Amt>` +
  `<CdtDbtInd>${dir(cents)}</CdtDbtInd><Dt><Dt>${date}</Dt></Dt></Bal>`;

/**
 * A day statement: opening balance, the entries, closing balance.
 * @param {{iban: string, date: string, open: number, entries: Entry[]}} s open: cents
 * @returns {{xml: string, close: number}} close: closing balance in cents
 */
export function camt053(s) {
  const close = s.entries.reduce((t, e) => t + e.c, s.open);
  const xml = '<?xml version="1.0" encoding="UTF-8"?>\n<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.08">' +
    `<BkToCstmrStmt>${head('STMT-' + s.date, s.date)}<Stmt><Id>STMT-${s.date}</Id>${acct(s.iban)}` +
    bal('OPBD', s.open, s.date) + bal('CLBD', close, s.date) + s.entries.map(entry).join('\n') + '</Stmt></BkToCstmrStmt></Document>\n';
  return { xml, close };
}

/**
 * A notification of single movements.
 * @param {{iban: string, date: string, entries: Entry[]}} s
 * @returns {string}
 */
export function camt054(s) {
  return '<?xml version="1.0" encoding="UTF-8"?>\n<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.054.001.08">' +
    `<BkToCstmrDbtCdtNtfctn>${head('NTFCTN-' + s.date, s.date)}<Ntfctn><Id>NTFCTN-${s.date}</Id>${acct(s.iban)}` +
    s.entries.map(entry).join('\n') + '</Ntfctn></BkToCstmrDbtCdtNtfctn></Document>\n';
}

/** xmllint's complaints about the file against the schema; empty when it validates. */
export function schemaErrors(xml, xsd) {
  const dir = mkdtempSync(join(tmpdir(), 'qd-camt-'));
  try {
    const file = join(dir, 'auszug.xml');
    writeFileSync(file, xml);
    const r = spawnSync('xmllint', ['--noout', '--schema', xsd, file], { encoding: 'utf8' });
    return r.status === 0 ? [] : r.stderr.split('\n').filter((l) => l && !l.endsWith('validates'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
