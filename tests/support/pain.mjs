// Checks pain.001 payment files with validators written elsewhere: xmllint (libxml2) against the
// Swiss Payment Standards schema, against a copy of it whose character-set pattern is restored,
// and against the ISO 20022 base schema; python3 reads the amounts back as decimals.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** The reference schemas (copied unchanged from their sources; not part of this repository). */
const REF = (process.env.QUENDRA_REFERENCE || '/work/shared/reference') + '/iso20022/';
export const SPS_XSD = REF + 'pain.001.001.09.ch.03.xsd';
export const ISO_XSD = REF + 'pain.001.001.09.xsd';

/** The one spot where the reference copy of the Swiss schema has the SPSText pattern commented out. */
const HIDDEN_PATTERN = /<!--\s*This is not supported by lxlm,\s*(<xs:pattern value="[^"]*"\/>)\s*-->/;

/**
 * A folder with the Swiss schema whose SPSText pattern is in force again (the characters the
 * standards allow); remove() deletes it.
 */
export function schemas() {
  const dir = mkdtempSync(join(tmpdir(), 'quendra-pain-'));
  const xsd = readFileSync(SPS_XSD, 'utf8');
  const restored = xsd.replace(HIDDEN_PATTERN, '$1');
  if (restored === xsd || HIDDEN_PATTERN.test(restored)) throw new Error('the commented-out SPSText pattern was not found once');
  const charset = join(dir, 'pain.001.001.09.ch.03-charset.xsd');
  writeFileSync(charset, restored);
  return { dir, list: [SPS_XSD, charset, ISO_XSD], remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/**
 * xmllint's complaints about a payment file, one text per schema that refuses it; empty when every
 * schema accepts it.
 * @param {string} xml
 * @param {{dir: string, list: string[]}} s from schemas()
 */
export function painErrors(xml, s) {
  const file = join(s.dir, 'zahlungen.xml');
  writeFileSync(file, xml);
  return s.list.flatMap((xsd) => {
    const r = spawnSync('xmllint', ['--noout', '--schema', xsd, file], { encoding: 'utf8' });
    return r.status === 0 ? [] : [xsd.split('/').pop() + ': ' + r.stderr.trim().split('\n').slice(0, 3).join(' | ')];
  });
}

/**
 * The figures of a payment file as python3 reads them with Decimal: the control sums and counts
 * of group header and payment group, the sum of the instructed amounts, and each transaction's
 * fields (namespace dropped).
 */
export function painFigures(xml) {
  const py = `
import sys, json
from decimal import Decimal
import xml.etree.ElementTree as ET
ns = {'p': 'urn:iso:std:iso:20022:tech:xsd:pain.001.001.09'}
root = ET.fromstring(sys.stdin.buffer.read())
t = lambda e, path: (e.find(path, ns).text if e.find(path, ns) is not None else None)
txs = root.findall('.//p:CdtTrfTxInf', ns)
print(json.dumps({
  'grpSum': t(root, './/p:GrpHdr/p:CtrlSum'), 'grpN': t(root, './/p:GrpHdr/p:NbOfTxs'),
  'pmtSum': t(root, './/p:PmtInf/p:CtrlSum'), 'pmtN': t(root, './/p:PmtInf/p:NbOfTxs'),
  'instdSum': str(sum((Decimal(t(x, 'p:Amt/p:InstdAmt')) for x in txs), Decimal('0.00'))),
  'txs': [{k: t(x, p) for k, p in [('e2e', 'p:PmtId/p:EndToEndId'), ('amt', 'p:Amt/p:InstdAmt'), ('nm', 'p:Cdtr/p:Nm'),
    ('strt', 'p:Cdtr/p:PstlAdr/p:StrtNm'), ('pstCd', 'p:Cdtr/p:PstlAdr/p:PstCd'), ('twn', 'p:Cdtr/p:PstlAdr/p:TwnNm'),
    ('ctry', 'p:Cdtr/p:PstlAdr/p:Ctry'), ('iban', 'p:CdtrAcct/p:Id/p:IBAN'), ('ustrd', 'p:RmtInf/p:Ustrd'),
    ('prtry', 'p:RmtInf/p:Strd/p:CdtrRefInf/p:Tp/p:CdOrPrtry/p:Prtry'), ('cd', 'p:RmtInf/p:Strd/p:CdtrRefInf/p:Tp/p:CdOrPrtry/p:Cd'),
    ('ref', 'p:RmtInf/p:Strd/p:CdtrRefInf/p:Ref')]} for x in txs],
}))
`;
  const r = spawnSync('python3', ['-c', py], { input: xml, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return JSON.parse(r.stdout);
}
