// System pages. For now the own-account page, the session actions and the seal check.
'use strict';

defPage({
  key: 'konto',
  title: 'Mein Konto',
  owner: false,
  render: kontoPage,
});

function kontoPage() {
  const u = Auth.user;
  const min = Number(S.settings.lockMin) || 15;
  return head('Mein Konto', (u ? u.name : '') + ' · ' + (u ? ROLE_SHORT[u.role] : '')) +
    '<form class="card form" id="pwForm" data-act="changePw"><h2>Passwort ändern</h2>' +
    fld('kOld', 'Bisheriges Passwort', '', 'password', 'autocomplete="current-password" required') +
    fld('kNew', 'Neues Passwort (mind. 10 Zeichen)', '', 'password', 'autocomplete="new-password" required') +
    fld('kNew2', 'Wiederholen', '', 'password', 'autocomplete="new-password" required') +
    '<div class="row"><button class="btn pri" type="submit">Ändern</button></div></form>' +
    '<p class="muted">Ihre Sitzung wird nach ' + esc(min) + ' Minuten ohne Aktivität automatisch gesperrt.</p>';
}

// Read-only users reach it too: they are told why nothing can be saved.
defAct('changePw', 'read', (d, form) => changeOwnPassword(/** @type {HTMLFormElement} */ (form)));

/**
 * The signed-in user's password change: the old password must open the user's own key entry.
 * @param {HTMLFormElement} form
 */
async function changeOwnPassword(form) {
  if (!Auth.sign) {
    throw new Error('Mit der Rolle «Nur lesen» kann Quendra nichts speichern – auch kein neues Passwort. Bitte die Inhaberin/den Inhaber, Ihr Passwort zurückzusetzen.');
  }
  const entry = Auth.keys.find((k) => k.uid === Auth.user.id);
  try {
    await Vault.open($('kOld').value, entry);
  } catch {
    throw new Error('Bisheriges Passwort ist falsch');
  }
  const pw = $('kNew').value;
  const rule = pwRule(pw);
  if (rule) throw new Error(rule);
  if (pw !== $('kNew2').value) throw new Error('Die Passwörter stimmen nicht überein');
  const before = Auth.keys;
  await setPassword(Auth.user, pw);
  log('Passwort geändert', Auth.user.login);
  if (!(await Store.flush())) {
    // The old password stays the one that opens the books; the log says so too.
    Auth.keys = before;
    log('Passwort nicht geändert', Auth.user.login + ': Speichern fehlgeschlagen');
    throw new Error('Das neue Passwort konnte nicht gespeichert werden – es gilt weiter das bisherige.');
  }
  form.reset();
  toast('Passwort geändert');
}

/**
 * Logout and company change end the session alike; the company is chosen again on sign-in. When
 * the changes cannot be saved the user decides whether to leave without them.
 */
async function logout() {
  log('Abmeldung', Auth.user ? Auth.user.login : '');
  if (await Store.flush()) return leave();
  modal('Abmelden', '<p>Die letzten Änderungen konnten nicht gespeichert werden. Beim Abmelden gehen sie verloren.</p>',
    () => { leave(); return false; }, { sm: true, saveText: 'Ohne Speichern abmelden' });
}

function leave() {
  dropKeys();
  history.replaceState(null, '', location.pathname);
  location.reload();
}
defAct('logout', 'read', logout);
defAct('switchMand', 'read', logout);

/**
 * Differences between the audit chain and the seals the host recorded on each save, as texts for
 * the user. A seal names the chain's length and newest hash at that time.
 * @param {{t: string, n: number, h: string}[]} seals
 */
function sealCheck(seals) {
  const chain = S.log.filter((r) => r.h).map((r) => r.h).reverse();
  const out = [];
  for (const s of seals) {
    const d = new Date(s.t).toLocaleString('de-CH');
    if (s.n > chain.length) out.push('Protokoll gekürzt: Am ' + d + ' waren es ' + s.n + ' Einträge, jetzt ' + chain.length);
    else if (chain[s.n - 1] !== s.h) out.push('Protokoll nachträglich verändert (Siegel vom ' + d + ' stimmt nicht)');
  }
  return out;
}
