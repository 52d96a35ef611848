// Renders a two-page invoice-like document three times through a running host with Debian's
// Chromium and reports the time per rendering. Target: far below the 90 s limit; the browser's
// virtual time budget of 4 s is the floor.
import { startHost } from '../tests/support/host.mjs';

const browser = new URL('../tests/support/quiet-chromium.sh', import.meta.url).pathname;
const host = await startHost({ env: { QUENDRA_BROWSER: browser } });
try {
  const rows = Array.from({ length: 60 }, (_, i) => `<tr><td>Position ${i + 1}</td><td>CHF ${(i * 17.35).toFixed(2)}</td></tr>`).join('');
  const html = `<!doctype html><meta charset="utf-8"><body><h1>Rechnung</h1><table>${rows}</table>`
    + '<div style="break-before: page"><h1>Zahlteil</h1></div></body>';
  const times = [];
  for (let i = 0; i < 3; i++) {
    const t0 = process.hrtime.bigint();
    const r = await host.request('POST', '/api/pdf', { body: JSON.stringify({ html }) });
    if (r.status !== 200) throw new Error(r.text);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  console.log(`PDF of two pages with Chromium: ${times.map((t) => `${t.toFixed(0)} ms`).join(', ')}`);
} finally {
  await host.stop();
}
