// Brings a document written by an older version up to the current structure at sign-in.
'use strict';

/** Brings an older document up to the current structure; each step only when missing. */
function upgradeDoc() {
  S.files = S.files || {};
  S.articles = S.articles || [];
  S.times = S.times || [];
  const addAcc = (no, name, t) => { if (!S.accounts.some((a) => String(a.no) === no)) S.accounts.push({ no, name, t }); };
  addAcc('9100', 'Eröffnungsbilanz', 'P');
  addAcc('2279', 'Quellensteuer', 'P');
  S.qstRuns = S.qstRuns || [];
  if (!S.settings.payOwn) {
    const row = rateAt('lohn');
    const pay = S.settings.pay || {};
    S.settings.payOwn = {};
    for (const k of ['ahv', 'alv', 'alvMax', 'uvgMax']) {
      if (pay[k] !== undefined && pay[k] !== null && pay[k] !== '' && Number(pay[k]) !== Number(row[k])) S.settings.payOwn[k] = true;
    }
  }
  S.annex = S.annex || {};
  S.settings.vatBasis = S.settings.vatBasis || 'vereinbart';
  addAcc('3809', 'MWST Saldosteuersatz-Differenz', 'E');
}
