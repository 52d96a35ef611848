// One whole process, as bench/core-journal.mjs compares it with ledger and hledger reading their own
// file: loads the booking core, reads and parses a company document file, computes the balances of
// the whole range and prints account 1020.   usage: node bench/support/balance-file.mjs FILE
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { JOURNAL, loadCore } from './journal.mjs';

loadCore(JOURNAL);
globalThis.documentText = readFileSync(process.argv[2], 'utf8');
vm.runInThisContext('S = JSON.parse(documentText)');
console.log(balances('', '')['1020'].toFixed(2));
