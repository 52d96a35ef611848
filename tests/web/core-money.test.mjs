// Money, number input and text helpers of the browser core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, scriptsUpTo } from './harness.mjs';

const ctx = loadScripts(scriptsUpTo('js/booking.js'));
const { r2, fmt, num, vatOf, esc, csv } = ctx;

test('r2 rounds to the cent with halves up and treats non-numbers as 0', () => {
  const cases = [
    [1.005, 1.01], [2.675, 2.68], [0.125, 0.13], [-0.125, -0.12], [-1.005, -1], [-0.005, 0],
    [1e-9, 0], [-1e-9, 0], [1.255, 1.26], [0.1 + 0.2, 0.3], [1234567890.126, 1234567890.13],
    ['12.345', 12.35], ['', 0], ['abc', 0], [undefined, 0], [null, 0], [NaN, 0], [Infinity, 0],
    [-Infinity, 0], [{}, 0], [100, 100],
  ];
  for (const [x, want] of cases) {
    const got = r2(x);
    assert.ok(Object.is(got, want), `r2(${String(x)}) gave ${got}, want ${want}`);
  }
});

test('r2 rounds the decimal half toward positive infinity at every magnitude', () => {
  const cases = [
    [10000.005, 10000.01], [4.015, 4.02], [-37.005, -37], [-37.015, -37.01], [-4.015, -4.01],
    [99999.995, 100000], [-99999.995, -99999.99], [1234567.885, 1234567.89], [-1234567.885, -1234567.88],
    [123456789012.345, 123456789012.35], [-123456789012.345, -123456789012.34], [0.145, 0.15], [0.1 + 0.045, 0.15],
    [3 * 4.115, 12.35], [10000.0049, 10000], [10000.00500001, 10000.01], [-0.0050000001, -0.01], [5e-10, 0], [-1e20, -1e20],
  ];
  for (const [x, want] of cases) {
    const got = r2(x);
    assert.ok(Object.is(got, want), `r2(${x}) gave ${got}, want ${want}`);
  }
});

test('r2 against a decimal reference over many amounts, halves and others, both signs', () => {
  // An amount in thousandths of a franc, exact as a BigInt; the reference rounds the decimal to
  // the nearest cent, the half toward positive infinity: floor((m + 5) / 10).
  const text = (m, scale) => {
    const neg = m < 0n;
    const d = (neg ? -m : m).toString().padStart(scale + 1, '0');
    return (neg ? '-' : '') + d.slice(0, -scale) + '.' + d.slice(-scale);
  };
  const floorDiv = (a, b) => (a >= 0n ? a / b : -((-a + b - 1n) / b));
  const cents = (m) => floorDiv(m + 5n, 10n);
  const amounts = [];
  for (let m = -2000005n; m <= 2000005n; m += 10n) amounts.push(m); // every half-cent up to 2'000
  for (let m = 2000005n; m <= 20000005n; m += 130n) amounts.push(m, -m); // every 13th up to 20'000
  let seed = 4711;
  for (let i = 0; i < 100000; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const m = BigInt(seed) * BigInt(1 + (i % 4999)) * (i % 2 ? 1n : -1n); // any thousandths up to 10^13
    amounts.push(m);
  }
  let wrong = 0;
  const first = [];
  for (const m of amounts) {
    const x = Number(text(m, 3));
    const want = Number(text(cents(m), 2));
    const got = r2(x);
    if (!Object.is(got, want + 0)) {
      wrong++;
      if (first.length < 5) first.push(`${text(m, 3)} gave ${got}, want ${want}`);
    }
  }
  assert.equal(wrong, 0, first.join('; '));
});

test('fmt prints de-CH amounts with U+2019 grouping and two decimals', () => {
  const cases = [
    [1234.5, '1\u2019234.50'], [-1234.5, '-1\u2019234.50'], [0, '0.00'], [-0, '0.00'],
    [-0.001, '0.00'], [0.005, '0.01'], [999.999, '1\u2019000.00'], [12, '12.00'],
    [1234567.89, '1\u2019234\u2019567.89'], [-1e9, '-1\u2019000\u2019000\u2019000.00'], ['abc', '0.00'],
  ];
  for (const [x, want] of cases) assert.equal(fmt(x), want, `fmt(${x})`);
  assert.doesNotMatch(fmt(1234567), /'/, 'no ASCII apostrophe leaks from the platform formatter');
});

test('fmt prints what the platform\'s de-CH formatter prints, over every magnitude of amounts', () => {
  const intl = new Intl.NumberFormat('de-CH', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  let s = 7;
  const rnd = () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 2 ** 32; };
  const wrong = [];
  for (let i = 0; i < 200000; i++) {
    const x = r2((rnd() - 0.5) * 10 ** Math.floor(rnd() * 13));
    const want = intl.format(x).replace(/'/g, '\u2019');
    if (fmt(x) !== want && wrong.length < 5) wrong.push(`${x}: ${fmt(x)}, want ${want}`);
  }
  assert.deepEqual(wrong, []);
});

test('num reads typed amounts with apostrophes and decimal commas', () => {
  const cases = [
    ["1'234,50", 1234.5], ['1\u2019234.50', 1234.5], ['  12.5  ', 12.5], ['-3,5', -3.5],
    ['12.345', 12.35], ['1,234,5', 1.23], ['.5', 0.5], ['12abc', 12], ['abc', 0], ['', 0],
    ['1e5', 1], ['Infinity', 0],
  ];
  const input = ctx.el('betrag');
  for (const [text, want] of cases) {
    input.value = text;
    assert.equal(num('betrag'), want, `num of ${JSON.stringify(text)}`);
  }
  assert.equal(num('fehlt'), 0, 'a missing element reads as 0');
});

test('vatOf takes the tax out of a gross amount', () => {
  assert.equal(vatOf(1081, 8.1), 81);
  assert.equal(vatOf(108.1, 8.1), 8.1);
  assert.equal(vatOf(100, 7.7), 7.15);
  assert.equal(vatOf(100, 0), 0);
});

test('esc escapes the five HTML characters and nothing else', () => {
  assert.equal(esc(`a<b>&"c'd`), 'a&lt;b&gt;&amp;&quot;c&#39;d');
  assert.equal(esc('&amp;'), '&amp;amp;');
  assert.equal(esc('<img src=x onerror="alert(1)">'), '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;');
  assert.equal(esc(null), '');
  assert.equal(esc(undefined), '');
  assert.equal(esc(0), '0');
  assert.equal(esc('Grüezi 💶'), 'Grüezi 💶');
});

test('csv writes BOM, semicolons, CR LF between rows and quotes where needed', () => {
  const text = csv([
    ['Datum', 'Text', 'Betrag'],
    ['2024-01-31', 'Miete; Januar', '1500.00'],
    ['2024-02-01', 'Sagt "hallo"', null],
    ['2024-02-02', 'zwei\nZeilen', undefined],
    ['2024-02-03', 'nur\rCR', 0],
  ]);
  assert.equal(text, '\uFEFFDatum;Text;Betrag\r\n2024-01-31;"Miete; Januar";1500.00\r\n'
    + '2024-02-01;"Sagt ""hallo""";\r\n2024-02-02;"zwei\nZeilen";\r\n2024-02-03;"nur\rCR";0');
  assert.equal(csv([]), '\uFEFF');
  assert.equal(csv([['a']]), '\uFEFFa', 'no line end after the last row');
});
