// The signed-in session: entering the application, the keep-alive ping and the idle lock.
'use strict';

async function enterApp() {
  ungate();
  S.ui = S.ui || { year: new Date().getFullYear() };
  Store.seals().then((seals) => {
    if (!Auth.key) return;
    const bad = sealCheck(seals);
    Auth.sealBad = bad.length ? bad : null;
    if (bad.length) render();
  });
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

function lockNow() {
  dropKeys();
  location.reload();
}
