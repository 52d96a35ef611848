// A listing of a folder tree with each file's content hash, to show that a request changed nothing.
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

export function tree(dir) {
  const out = {};
  const walk = (d, rel) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      const r = rel ? `${rel}/${name}` : name;
      if (r === 'quendra.log') continue;
      if (statSync(p).isDirectory()) {
        out[`${r}/`] = 'dir';
        walk(p, r);
      } else {
        out[r] = createHash('sha256').update(readFileSync(p)).digest('hex');
      }
    }
  };
  if (existsSync(dir)) walk(dir, '');
  return out;
}
