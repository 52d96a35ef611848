// r2 per call: the decimal rounding against the former fixed nudge, on amounts as they are stored
// (random cents times a VAT factor) and on exact half-cents, which take the decimal path. Best of
// five runs: the machine is shared.
// Usage: node bench/money.mjs
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { WEB } from '../tests/web/harness.mjs';

vm.runInThisContext(readFileSync(WEB + 'js/money.js', 'utf8'), { filename: WEB + 'js/money.js' });
const r2 = vm.runInThisContext('r2');
const former = (x) => {
  const v = Number(x);
  return Number.isFinite(v) ? Math.round(v * 100 + 100 * Number.EPSILON) / 100 + 0 : 0;
};

const halves = [];
for (let k = 1; k < 2000000; k += 2) halves.push((k * 5) / 1000);
const amounts = [];
let s = 1;
for (let i = 0; i < 1000000; i++) {
  s = (s * 1664525 + 1013904223) >>> 0;
  amounts.push((Math.round((s / 2 ** 32) * 1e7) / 100) * 1.081);
}

for (const [name, list] of [['stored amounts', amounts], ['half-cents', halves]]) {
  for (const [fn, f] of [['r2', r2], ['former', former]]) {
    let best = Infinity;
    for (let run = 0; run < 5; run++) {
      const t0 = process.hrtime.bigint();
      let sum = 0;
      for (const x of list) sum += f(x);
      if (Number.isNaN(sum)) throw new Error('unreachable');
      best = Math.min(best, Number(process.hrtime.bigint() - t0) / list.length);
    }
    console.log(`${name.padEnd(15)} ${fn.padEnd(7)} ${best.toFixed(0)} ns per call`);
  }
}
