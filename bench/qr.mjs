// Encoding time of QR(text) and qrSvg(text, true) for the payloads a QR-bill prints: a typical one of
// about 390 bytes and the largest (997 bytes, version 25).
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import vm from 'node:vm';
import { QR_BILL } from '../tests/support/qr-cases.mjs';

const ctx = vm.createContext({ TextEncoder });
vm.runInContext(readFileSync(new URL('../web/js/qr.js', import.meta.url), 'utf8'), ctx);
const { QR, qrSvg } = ctx;

const largest = 'Ä'.repeat(400) + 'x'.repeat(197);

/**
 * Rounds of `batch` calls after a warm-up; per call the wall time of the median and the best round
 * and the processor time of the best round (the figure least disturbed by other load on the machine).
 */
function measure(label, fn, rounds = 30, batch = 10) {
  for (let i = 0; i < 20; i++) fn();
  const wall = [];
  const cpu = [];
  for (let r = 0; r < rounds; r++) {
    const c = process.cpuUsage();
    const t = performance.now();
    for (let i = 0; i < batch; i++) fn();
    wall.push((performance.now() - t) / batch);
    const used = process.cpuUsage(c);
    cpu.push((used.user + used.system) / 1000 / batch);
  }
  wall.sort((a, b) => a - b);
  cpu.sort((a, b) => a - b);
  console.log(`${label.padEnd(46)} wall median ${wall[rounds >> 1].toFixed(2)} ms, best ${wall[0].toFixed(2)} ms;` +
    ` cpu best ${cpu[0].toFixed(2)} ms  (${rounds} × ${batch} calls)`);
}

for (const [name, text] of [['typical QR-bill', QR_BILL], ['largest QR-bill', largest]]) {
  const bytes = Buffer.byteLength(text);
  const version = (QR(text).length - 17) / 4;
  measure(`QR, ${name} (${bytes} bytes, version ${version})`, () => QR(text));
  measure(`qrSvg with cross, ${name}`, () => qrSvg(text, true));
}
