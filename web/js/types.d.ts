// Types of the company document and the shared state, for the type check of the scripts
// (tsc --checkJs in make test). Only a checker reads this file; the page never loads it.
// A field a page adds to a record is added here, where the next reader looks for it.

// ---------------------------------------------------------------------------------------------
// Company document (S)

/** The one object that holds all data of a company; `S` while someone is signed in. */
interface Firma {
  v: number;
  settings: Einstellungen;
  accounts: Konto[];
  entries: Buchung[];
  contacts: Kontakt[];
  docs: Beleg[];
  bills: Kreditor[];
  bank: Bankbuchung[];
  assets: Anlage[];
  accruals: Abgrenzung[];
  /** year → account number → budgeted yearly amount in CHF (non-zero only) */
  budget: Record<string, Record<string, number>>;
  employees: Mitarbeiter[];
  payruns: Lohnlauf[];
  vatRuns: MwstLauf[];
  qstRuns: QstLauf[];
  /** year → notes to the financial statements of that year */
  annex: Record<string, Anhang>;
  /** audit chain, newest first */
  log: Protokoll[];
  seq: { entry: number; RE: number; OF: number; KR: number; K: number };
  ui: { year: number };
  // Added after creation:
  users?: Benutzer[];
  setup?: Einrichtung;
  /** receipt file records by file id */
  files?: Record<string, Datei>;
  articles?: Artikel[];
  times?: Zeit[];
  auto?: Automatik;
  inbox?: Eingang[];
}

interface Einstellungen {
  name: string;
  street: string;
  zip: string;
  city: string;
  country: string;
  email: string;
  phone: string;
  uid: string;
  vatNo: string;
  iban: string;
  bank: string;
  /** author of audit records when nobody is signed in */
  user: string;
  terms: number;
  /** ISO date up to which the books are locked; empty: nothing locked */
  lockDate: string;
  rates: Record<string, number>;
  fee: number;
  footer: string;
  pay: Lohnsaetze;
  vatBasis: 'vereinbart' | 'vereinnahmt';
  // Without a default in blank(); readers apply the fallback.
  lockMin?: number;
  vatMethod?: 'eff' | 'saldo';
  sss1?: number;
  sss2?: number;
  hourRate?: number;
  web?: string;
  accent?: string;
  logo?: string;
  legalForm?: string;
  vatReg?: boolean;
  defVat?: string;
  payOwn?: Record<string, boolean>;
  /** BIC of the company's bank; the payment file names the debtor agent by it when set */
  bic?: string;
}

/** Payroll percentages and yearly wage ceilings in CHF. */
interface Lohnsaetze {
  ahv: number;
  alv: number;
  nbu: number;
  fak: number;
  bu: number;
  qprov: number;
  alvMax: number;
  uvgMax: number;
}

type KontoTyp = 'A' | 'P' | 'E' | 'X';

interface Konto {
  no: string;
  name: string;
  t: KontoTyp;
}

/** A line as callers pass it to post(): amount including VAT. */
interface EingabeZeile {
  s: string | number;
  h: string | number;
  a: number | string;
  v?: string;
  kst?: string;
}

/** A stored, expanded line of an entry. */
interface Zeile {
  s: string;
  h: string;
  a: number;
  v?: string;
  kst?: string;
  net?: number;
  tx?: string;
  base?: number;
  r?: number;
}

/** Journal entry. */
interface Buchung {
  id: string;
  no: number;
  date: string;
  text: string;
  lines: Zeile[];
  ref?: string | null;
  src: string;
  srcId: string;
  created: string;
  storno?: string;
  changed?: string;
}

/** Audit record. */
interface Protokoll {
  t: string;
  u: string;
  a: string;
  d: string;
  eid?: string;
  fp?: string;
  h?: string;
}

interface Kontakt {
  id: string;
  no: string;
  name: string;
  /** "K" customer, "L" supplier, "B" both */
  t: 'K' | 'L' | 'B';
  contact?: string;
  street?: string;
  zip?: string;
  city?: string;
  country?: string;
  email?: string;
  phone?: string;
  iban?: string;
  uid?: string;
  terms?: number;
}

/** Item of a sales document. */
interface BelegPos {
  d: string;
  q: number;
  p: number;
  v: string;
  acc: string;
}

/** Sales document: invoice (RE) or quote (OF). */
interface Beleg {
  id: string;
  kind: 'RE' | 'OF';
  no: string;
  cid: string;
  date: string;
  due?: string;
  valid?: string;
  cur: string;
  rate: number;
  items: BelegPos[];
  title: string;
  text: string;
  kst: string;
  rec?: '' | 'M' | 'Q' | 'J';
  next?: string;
  status: string;
  paid: number;
  from?: string;
  eid?: string;
  pays?: string[];
  sent?: string;
  remind?: number;
  remindAt?: string;
  fees?: number;
  remindMailed?: string;
}

/** Creditor invoice. */
interface Kreditor {
  id: string;
  cid: string;
  no: string;
  date: string;
  due: string;
  a: number;
  acc: string;
  v: string;
  kst: string;
  iban: string;
  ref: string;
  text: string;
  status: 'erfasst' | 'freigegeben' | 'bezahlt';
  eid?: string;
  appr?: string;
  apprAt?: string;
  painAt?: string;
  payEid?: string;
  paidAt?: string;
}

/** Bank transaction: credits positive, debits negative. */
interface Bankbuchung {
  id: string;
  date: string;
  a: number;
  text: string;
  ref: string;
  st: 'offen' | 'zugeordnet' | 'verbucht';
  eid?: string;
  label?: string;
}

/** Fixed asset. */
interface Anlage {
  id: string;
  name: string;
  acc: string;
  date: string;
  cost: number;
  method: 'lin' | 'deg';
  years?: number;
  rate?: number;
  /** year → depreciation booked */
  booked: Record<string, number>;
}

/** Accrual or deferral. */
interface Abgrenzung {
  id: string;
  typ: 'TA' | 'TP';
  acc: string;
  date: string;
  a: number;
  text: string;
  rev: string;
}

interface Mitarbeiter {
  id: string;
  name: string;
  ahv: string;
  geb: string;
  fn: string;
  street: string;
  iban: string;
  ein: string;
  aus: string;
  gross: number;
  bvgAN: number;
  bvgAG: number;
  spesen: number;
  ml13: '' | 'dez' | 'mon';
  qstTarif: string;
  qstKanton: string;
  qstRate: number;
  lwF?: boolean;
  lwG?: boolean;
  lwBem?: string;
}

/** Payroll run of one month (yyyy-mm). */
interface Lohnlauf {
  id: string;
  month: string;
  rows: Lohnzeile[];
}

interface Lohnzeile {
  emp: string;
  name: string;
  ahv: string;
  base: number;
  ml13: number;
  g: number;
  alvB: number;
  uvgB: number;
  an: { ahv: number; alv: number; nbu: number; bvg: number };
  ag: { ahv: number; alv: number; fak: number; bu: number; bvg: number };
  dan: number;
  dag: number;
  qst: number;
  qr: number;
  tarif: string;
  kanton: string;
  net: number;
  sp: number;
}

/** VAT statement booked; the bank reconciliation matches a payment of -due and sets `paid`. */
interface MwstLauf {
  /** period key, blank, year: "Q1 2025" (vatPeriod(key, y).label) */
  label: string;
  /** the period's last day, also the date of the settlement entry (src "MW") */
  date: string;
  /** amount payable to the tax office, on 2201; negative: a credit owed by it */
  due: number;
  /** date of the matching bank payment */
  paid?: string;
}

/** One VAT period of a year (vatPeriod, vatPeriodOf). */
interface MwstPeriode {
  /** key of PER: Q1…Q4, S1, S2, J */
  key: string;
  y: number;
  /** key, blank, year: the label of its run */
  label: string;
  /** as shown: "Q1", "1. Semester", "Jahr" */
  name: string;
  from: string;
  to: string;
}

/** Base and tax of the VAT lines of one code or rate. */
interface MwstSumme {
  base: number;
  tax: number;
}

/** The VAT statement by code, codes in the order they first came; never stored. */
type MwstBericht = Record<string, MwstSumme & {
  /** by rate in percent: a period across a rate change has two */
  by: Record<string, MwstSumme>;
}>;

/** Figures of the effective method. */
interface MwstZiffern {
  /** turnover before reductions (net) */
  z200: number;
  /** reductions of consideration: discounts booked to 3800 (agreed consideration only) */
  z235: number;
  z399: number;
  z400: number;
  z405: number;
  /** 399 - 400 - 405; negative: a credit */
  pay: number;
}

/** The net-tax-rate statement. */
interface MwstSaldo {
  rate1: number;
  rate2: number;
  /** gross turnover at rate 1, at rate 2 (reduced rate), exempt exports */
  g1: number;
  g2: number;
  ex: number;
  tax1: number;
  tax2: number;
  tax: number;
  /** VAT invoiced on the turnover */
  u: number;
  /** input-tax codes with tax in the period (not deductible under this method) */
  pre: number;
}

/** Withholding-tax commission booked for a period. */
interface QstLauf {
  label: string;
  date: string;
  qst: number;
  prov: number;
}

/** Notes to the financial statements of one year; further disclosures by their field name. */
interface Anhang {
  rf?: string;
  sitz?: string;
  fte?: 'n10' | 'n50' | 'n250' | 'u250';
  fteVJ?: '' | 'n10' | 'n50' | 'n250' | 'u250';
  grund?: string;
  [disclosure: string]: string | number | undefined;
}

interface Benutzer {
  id: string;
  name: string;
  login: string;
  role: Rolle;
  active: boolean;
  created: string;
  mustChange?: boolean;
  last?: string;
}

type Rolle = 'owner' | 'acc' | 'ro';

/** State of the setup wizard. */
interface Einrichtung {
  step: number;
  done: Record<string, boolean>;
  auto?: boolean;
  sit?: 'neu' | 'bestehend';
  capBooked?: boolean;
  docId?: string;
  finished?: boolean;
  dismissed?: boolean;
}

/** Encrypted receipt file record. */
interface Datei {
  name: string;
  type: string;
  size: number;
  k: string;
  iv: string;
  created: string;
  by: string;
  ref: { kind: 'entry' | 'doc' | 'bill' | 'inbox'; id: string };
  sha: string;
}

interface Artikel {
  id: string;
  no: string;
  name: string;
  unit: string;
  price: number;
  v: string;
  acc: string;
}

/** Time record. */
interface Zeit {
  id: string;
  user: string;
  date: string;
  cid: string;
  kst: string;
  h: number;
  rate: number;
  text: string;
  doc?: string;
}

/** Automation settings. */
interface Automatik {
  rules: Regel[];
  rec: Dauerauftrag[];
  smtp: { host?: string; port: number; user?: string; pass?: string; from?: string };
  remind: { on: boolean; days: number; every: number; max: number };
  payrun: { on: boolean; day: number };
  report: { on: boolean; to: string; day: number };
  last: { run?: string; payrun?: string; report?: string };
  log: { t: string; items: string[]; errs: string[] }[];
  mailInv?: boolean;
  folders?: object;
  pendingPain?: string;
}

/** Bank booking rule. */
interface Regel {
  id: string;
  on?: boolean;
  kw: string;
  dir: '' | 'in' | 'out';
  acc: string;
  v: string;
  kst: string;
  used?: number;
}

interface Dauerauftrag {
  id: string;
  text: string;
  s: string;
  h: string;
  a: number;
  v: string;
  kst: string;
  int: 'M' | 'Q' | 'J';
  next: string;
  on?: boolean;
}

/** Receipt waiting in the inbox. */
interface Eingang {
  id: string;
  fid: string;
  name: string;
  parsed: Erkannt | null;
  created: string;
}

/** What the PDF reader recognised in a supplier invoice; each field only when found. */
interface Erkannt {
  iban?: string;
  ref?: string;
  amount?: number;
  name?: string;
  no?: string;
  date?: string;
}

/** Task of the task list. */
interface Aufgabe {
  title: string;
  sub: string;
  href: string;
  lvl: '' | 'red' | 'amb';
}

// ---------------------------------------------------------------------------------------------
// Built-in tables

interface MwstSatz {
  id: string;
  from: string;
  normal: number;
  reduced: number;
  lodging: number;
  kind?: string;
  remote?: boolean;
}

interface LohnSatz {
  id: string;
  from: string;
  ahv: number;
  alv: number;
  alvMax: number;
  uvgMax: number;
  kind?: string;
  remote?: boolean;
}

interface MwstCode {
  t: '' | 'U' | 'V' | 'I';
  z: number | '';
  c: '' | 'normal' | 'reduced' | 'lodging';
  l?: string;
  readonly n: string;
  readonly r: number;
}

// ---------------------------------------------------------------------------------------------
// Envelope (the encrypted document) and its key entries

/** Encrypted data of a key as stored: nonce and ciphertext, standard base64. */
interface Box {
  iv: string;
  w: string;
}

/** A user's key entry (format 3, or format 2 of older documents); the recovery entry lacks uid and login. */
interface Schluessel {
  uid?: string;
  login?: string;
  v?: number;
  pub?: JsonWebKey;
  priv?: { salt: string; iv: string; iter: number; w: string };
  dk?: Box;
  eph?: JsonWebKey;
  wk?: Box;
  weph?: JsonWebKey;
  // Format 2:
  salt?: string;
  iter?: number;
  iv?: string;
  w?: string;
}

/** The company's write key: public half and the private half encrypted with the write-wrap key. */
interface Schreibschluessel {
  v: number;
  pub: { kty: string; crv: string; x: string; y: string };
  iv: string;
  w: string;
}

interface Umschlag {
  quendra: number;
  app: string;
  saved: string;
  keys: Schluessel[];
  rec: Schluessel | null;
  iv: string;
  ct: string;
  ws?: Schreibschluessel;
}

/** Company in the company list. */
interface Mandant {
  id: string;
  name: string;
}

// ---------------------------------------------------------------------------------------------
// Parts of the application built by later scripts. Callers check `typeof x === 'function'` first.

/** Builds the sample company into S. */
declare function seed(): void;
/** The open tasks, most urgent first. */
declare function computeTasks(): Aufgabe[];
/** The receipt button of a list row (kind of record, its id). */
declare function belegBtn(kind: string, id: string): string;
/** True when mail can be sent through the host. */
declare function mailReady(): boolean;
/** The dialog that mails an invoice through the host. */
declare function mailDocDirect(d: Beleg): void;
/** Mails the current reminder of an invoice (PDF with the QR-bill) to the customer. */
declare function mailReminder(d: Beleg): Promise<void>;
/** Fills an item row from the article whose name the description input holds. */
declare function artFill(input: HTMLInputElement): void;
/** Encrypts, stores and registers a receipt file for a record; resolves to the file id. */
declare function attachFile(file: File, kind: 'entry' | 'doc' | 'bill' | 'inbox', id: string): Promise<string>;
/** The text layer of a PDF. */
declare function pdfText(file: Blob): Promise<string>;
/** Payment data recognised in the text of a supplier invoice. */
declare function parseBill(text: string): Erkannt;

interface Window {
  /** Handle for support and tests in the browser console. */
  QUENDRA: object;
}

// ---------------------------------------------------------------------------------------------
// Platform base64 of newer engines, not yet in the checker's library. bytes.js checks that they
// exist before it calls them.

interface Uint8Array<TArrayBuffer extends ArrayBufferLike = ArrayBufferLike> {
  toBase64(): string;
}

interface Uint8ArrayConstructor {
  fromBase64(text: string): Uint8Array<ArrayBuffer>;
}
