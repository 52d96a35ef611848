// Reads the format and version information back out of a module matrix ([row][column]).

/** Both copies of the 15 format bits, as placed around the finders. */
export function formatWords(m) {
  const n = m.length;
  const first = [];
  for (let i = 0; i <= 5; i++) first.push(m[i][8]);
  first.push(m[7][8], m[8][8], m[8][7]);
  for (let i = 9; i < 15; i++) first.push(m[8][14 - i]);
  const second = [];
  for (let i = 0; i < 8; i++) second.push(m[8][n - 1 - i]);
  for (let i = 8; i < 15; i++) second.push(m[n - 15 + i][8]);
  const word = (bits) => bits.reduce((w, b, i) => w | ((b ? 1 : 0) << i), 0);
  return [word(first), word(second)];
}

/** Level indicator and mask number from the first copy of the format information. */
export function formatOf(m) {
  const data = (formatWords(m)[0] ^ 0x5412) >> 10;
  return { level: data >> 3, mask: data & 7 };
}

/** The 18 version bits from the block beside the top-right finder and the one beside the bottom-left. */
export function versionWords(m) {
  const n = m.length;
  let tr = 0;
  let bl = 0;
  for (let i = 0; i < 18; i++) {
    const a = n - 11 + (i % 3);
    const b = Math.floor(i / 3);
    if (m[b][a]) tr |= 1 << i;
    if (m[a][b]) bl |= 1 << i;
  }
  return [tr, bl];
}
