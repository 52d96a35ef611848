// Start of the page: storage mode, the debugging handle, then the sign-in screens.
'use strict';

(async () => {
  Store.init();
  await Store.probe();
  // For support and tests in the browser console; reads the current document on every access.
  window.QUENDRA = Object.freeze({
    get S() { return S; },
    QR, qrSvg, qrPayload, qrRef, docTotals, balances, result, sha256,
  });
  await startScreen();
})().catch((e) => {
  console.error(e);
  toast(e.message, true);
});
