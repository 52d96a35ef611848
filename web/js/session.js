// The signed-in session: entering the application, the keep-alive ping and the idle lock.
'use strict';

async function enterApp() {
  ungate();
  S.ui = S.ui || { year: new Date().getFullYear() };
  // A difference from the host's seals shows in the notice strip once the comparison is done.
  compareSeals().then(({ bad }) => { if (bad.length) render(); }).catch(failed);
  upgradeDoc();
  armIdle();
  startPing();
  if (S.setup && S.setup.auto && Auth.can('owner') && P.einrichtung) {
    S.setup.auto = false;
    Store.save();
    location.hash = 'einrichtung';
  }
  go();
}

/** Keep-alive: the host ends itself when the pings stop. Once per page life, server mode only. */
function startPing() {
  if (!Store.server || Store.pinging) return;
  Store.pinging = true;
  setInterval(() => { Store.api('ping').catch(() => {}); }, 15000);
}

let idleTimer = 0;
let idleMs = 0;

function rearmIdle() {
  if (!Auth.key || !idleMs) return;
  clearTimeout(idleTimer);
  idleTimer = setTimeout(lockNow, idleMs);
}

/** Drops the keys and reloads after lockMin minutes without a click, key, pointer move or scroll. */
function armIdle() {
  if (!idleMs) {
    for (const ev of ['click', 'keydown', 'pointermove', 'scroll']) {
      window.addEventListener(ev, rearmIdle, { capture: true, passive: true });
    }
  }
  idleMs = (Number(S.settings.lockMin) || 15) * 60000;
  rearmIdle();
}

/** The tab's note from the idle lock to the sign-in screen after the reload: minutes and login. */
const LOCK_NOTE = 'qd_lock';

function lockNow() {
  const note = { min: idleMs / 60000, login: Auth.user ? Auth.user.login : '' };
  try {
    sessionStorage.setItem(LOCK_NOTE, JSON.stringify(note));
  } catch (e) {
    console.error(e); // blocked storage: the sign-in screen cannot say why
  }
  dropKeys();
  location.reload();
}

/**
 * The idle lock's note, once: null when the page was not reloaded by the lock.
 * @returns {{min: number, login: string}|null}
 */
function takeLock() {
  try {
    const note = JSON.parse(sessionStorage.getItem(LOCK_NOTE) || 'null');
    sessionStorage.removeItem(LOCK_NOTE);
    return note && Number(note.min) > 0 ? { min: Number(note.min), login: String(note.login || '') } : null;
  } catch (e) {
    console.error(e);
    return null;
  }
}

/** Why the sign-in screen shows after the idle lock. */
function lockText(min) {
  return 'Aus Sicherheitsgründen nach ' + min + (min === 1 ? ' Minute' : ' Minuten') + ' ohne Aktivität gesperrt.';
}
