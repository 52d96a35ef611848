"""Reads camt.053/camt.054 files with Python's xml.etree, independently of the application, and
prints per file as JSON: the booked entries' signed sums in cents per currency, the number of
movements they make (one per transaction detail, at least one per entry), and per statement the
opening and closing booked balances in cents (null when absent).
Usage: python3 camt_sums.py FILE..."""
import json
import sys
import xml.etree.ElementTree as ET
from decimal import Decimal


def local(tag):
    return tag.rsplit('}', 1)[-1]


def kids(el, name):
    return [c for c in el if local(c.tag) == name]


def kid(el, name):
    k = kids(el, name)
    return k[0] if k else None


def signed_cents(amt, ind):
    c = int(Decimal(amt.text.strip()) * 100)
    return -c if ind is not None and ind.text.strip() == 'DBIT' else c


def read(path):
    root = ET.parse(path).getroot()
    out = {'sums': {}, 'moves': 0, 'statements': []}
    for stmt in root.iter():
        if local(stmt.tag) not in ('Stmt', 'Ntfctn'):
            continue
        st = {'open': None, 'close': None, 'sum': 0}
        for bal in kids(stmt, 'Bal'):
            code = ''.join(t.text or '' for t in bal.iter() if local(t.tag) == 'Cd').strip()
            if code in ('OPBD', 'CLBD'):
                st['open' if code == 'OPBD' else 'close'] = signed_cents(kid(bal, 'Amt'), kid(bal, 'CdtDbtInd'))
        for ntry in kids(stmt, 'Ntry'):
            sts = kid(ntry, 'Sts')
            if sts is not None and ''.join(sts.itertext()).strip() != 'BOOK':
                continue
            amt = kid(ntry, 'Amt')
            c = signed_cents(amt, kid(ntry, 'CdtDbtInd'))
            ccy = amt.get('Ccy')
            out['sums'][ccy] = out['sums'].get(ccy, 0) + c
            st['sum'] += c
            out['moves'] += max(1, sum(1 for t in ntry.iter() if local(t.tag) == 'TxDtls'))
        out['statements'].append(st)
    return out


print(json.dumps({p: read(p) for p in sys.argv[1:]}))
