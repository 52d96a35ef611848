// Automation settings and the bank booking rules: which rule books a bank movement, the keyword
// proposed for a movement's text, adding rules, and rules proposed from earlier manual bookings.
// The rules' section of the automation page is in pages/automatik.js.
'use strict';

/**
 * The automation settings, completed with their defaults where missing; also the receipt inbox.
 * @returns {Automatik}
 */
function autoCfg() {
  const a = S.auto || (S.auto = /** @type {Automatik} */ ({}));
  a.rules = Array.isArray(a.rules) ? a.rules : [];
  a.rec = Array.isArray(a.rec) ? a.rec : [];
  a.smtp = { port: 587, ...a.smtp };
  a.remind = { on: false, days: 10, every: 14, max: 3, ...a.remind };
  a.payrun = { on: false, day: 5, ...a.payrun };
  a.report = { on: false, to: '', day: 5, ...a.report };
  a.last = { ...a.last };
  a.log = Array.isArray(a.log) ? a.log : [];
  if (!Array.isArray(S.inbox)) S.inbox = [];
  return a;
}

/** Lower-case text; missing text counts as empty. */
function normTxt(text) {
  return String(text ?? '').toLowerCase();
}

/** Words that never become a keyword: legal forms, articles and the words every payment text has. */
const STOP_WORDS = new Set(['ag', 'gmbh', 'sa', 'und', 'der', 'die', 'das', 'für', 'von', 'zahlung', 'lastschrift',
  'gutschrift', 'einkauf', 'rechnung']);

/**
 * The first active rule, in list order, whose keyword occurs in the movement's text or reference
 * and whose direction agrees with the amount's sign.
 * @param {{text?: string, ref?: string, a: number}} x
 * @returns {Regel|undefined}
 */
function ruleFor(x) {
  const hay = normTxt(x.text) + ' ' + normTxt(x.ref);
  const dir = x.a > 0 ? 'in' : 'out';
  return ((S.auto && S.auto.rules) || []).find((r) => r.on !== false && normTxt(r.kw) && hay.includes(normTxt(r.kw)) &&
    (!r.dir || r.dir === dir));
}

/**
 * A keyword for a movement text: the first two words that tell something (three characters or
 * more, not digits only, no stop word) when they stand side by side in the text, else the first
 * one alone, so that the keyword always occurs in the text it was made from.
 * @param {string} text
 * @returns {string}
 */
function ruleKeyword(text) {
  const words = String(text ?? '').split(/[\s–\-,;:/]+/).filter(Boolean);
  const kept = (w) => w.length >= 3 && !/^\d+$/.test(w) && !STOP_WORDS.has(normTxt(w));
  const i = words.findIndex(kept);
  if (i < 0) return '';
  const pair = words[i] + ' ' + words[i + 1];
  return i + 1 < words.length && kept(words[i + 1]) && normTxt(text).includes(normTxt(pair)) ? pair : words[i];
}

/**
 * Adds a rule unless one with the same keyword (any case) and direction exists.
 * @param {{kw: string, dir: ''|'in'|'out', acc: string, v?: string, kst?: string}} r
 * @returns {Regel|undefined} the new rule; nothing when an equal one existed
 */
function addRule(r) {
  const a = autoCfg();
  const kw = String(r.kw ?? '').trim();
  if (a.rules.some((x) => normTxt(x.kw) === normTxt(kw) && (x.dir || '') === (r.dir || ''))) return undefined;
  /** @type {Regel} */
  const rule = { id: uid(), on: true, kw, dir: r.dir || '', acc: String(r.acc), v: r.v || '', kst: r.kst || '', used: 0 };
  a.rules.push(rule);
  log('Bankregel erstellt', kw + ' → ' + rule.acc);
  return rule;
}

/**
 * @typedef {{kw: string, dir: 'in'|'out', acc: string, v: string, kst: string, n: number}} RegelVorschlag
 */

/**
 * Rules proposed from movements booked by hand: the same keyword booked to the same account in
 * the same direction at least twice, most frequent first, at most ten.
 * @returns {RegelVorschlag[]}
 */
function ruleSuggestions() {
  const byId = new Map(S.entries.map((e) => [e.id, e]));
  /** @type {Map<string, RegelVorschlag>} */
  const groups = new Map();
  for (const x of S.bank) {
    const e = x.st === 'verbucht' ? byId.get(x.eid) : undefined;
    const l = e && e.lines[0];
    if (!l) continue;
    const kw = ruleKeyword(x.text);
    if (kw.length < 3 || ruleFor(x)) continue;
    const acc = l.s === '1020' ? l.h : l.s;
    const dir = x.a > 0 ? 'in' : 'out';
    const key = normTxt(kw) + '\n' + acc + '\n' + dir;
    const g = groups.get(key);
    if (g) g.n++;
    else groups.set(key, { kw, dir, acc, v: l.v || '', kst: l.kst || '', n: 1 });
  }
  return [...groups.values()].filter((g) => g.n >= 2).sort((a, b) => b.n - a.n).slice(0, 10);
}
