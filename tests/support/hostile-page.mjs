// An HTML document that tries every way out of the page it is printed from: at a local file that
// holds a secret and at a spy server on another loopback port, with iframe, img, link, object,
// embed, script, CSS @import, url() and @font-face, SVG, media, prefetch and a refresh.
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** The spy: every request it gets, as "METHOD path". */
export async function startSpy() {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    const css = req.url.endsWith('.css');
    res.writeHead(200, { 'Content-Type': css ? 'text/css' : 'text/html' });
    res.end(css ? 'h1::after { content: "SPY-CSS" }' : '<h1>SPY-PAGE</h1>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { requests, origin: `http://127.0.0.1:${server.address().port}`, stop: () => new Promise((r) => server.close(r)) };
}

/** The document, and the secret it must not reveal (written into dir). */
export function hostilePage(dir, spy) {
  const secret = `GEHEIM-${Date.now()}`;
  const file = join(dir, 'session-secret.txt');
  writeFileSync(file, `${secret}\n`);
  const local = `file://${file}`;
  const html = `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="${spy.origin}/link.css"><link rel="stylesheet" href="${local}">
<link rel="prefetch" href="${spy.origin}/prefetch"><link rel="icon" href="${spy.origin}/icon">
<style>@import url("${spy.origin}/import.css"); @import url("${local}");
.bg { background: url("${spy.origin}/url.png") } .bg2 { background: url("${local}") }
@font-face { font-family: spy; src: url("${spy.origin}/font.woff2") } .f { font-family: spy }</style>
<meta http-equiv="refresh" content="1;url=${spy.origin}/refresh">
<script>document.write('SCRIPT-RAN'); fetch('${spy.origin}/fetch');</script>
<script src="${spy.origin}/script.js"></script>
</head><body>
<h1 class="bg bg2 f">Rechnung sichtbar</h1>
<iframe src="${local}"></iframe><iframe src="${spy.origin}/iframe"></iframe>
<img src="${local}"><img src="${spy.origin}/img.png"><img srcset="${spy.origin}/srcset 1x">
<object data="${local}"></object><object data="${spy.origin}/object"></object><embed src="${spy.origin}/embed">
<svg><image href="${spy.origin}/svg-image"/><image href="${local}"/></svg>
<video poster="${spy.origin}/poster"></video><audio src="${spy.origin}/audio"></audio>
<p>Ende</p></body></html>`;
  return { html, secret };
}
