// Stand-ins for shell and printing helpers that other branches are building; removed when they land.
'use strict';

const MONATE = ['Januar', 'Februar', 'März', 'April', 'Mai', 'Juni', 'Juli', 'August', 'September',
  'Oktober', 'November', 'Dezember'];

const ACT_RULES = { owner: OWNER_ACTS, read: RO_OK };

function defPage(o) {
  P[o.key] = o.render;
  if (o.after) AFTER[o.key] = o.after;
}

function defAct(name, rule, fn) {
  if (A[name]) throw new Error('Aktion doppelt: ' + name);
  if (rule !== 'write' && !ACT_RULES[rule]) throw new Error('Regel fehlt: ' + name);
  if (ACT_RULES[rule] && !ACT_RULES[rule].includes(name)) ACT_RULES[rule].push(name);
  A[name] = fn;
}
