// Loads the browser application's real script files into one V8 context, in page order, with the
// least DOM stand-in they need. Scripts share globals exactly as <script> tags do; read a
// top-level const or let through ctx.run('NAME'). Objects made inside the context have the
// context's prototypes: compare them after plain(), not with deepStrictEqual. Global look-ups
// (Math, Map) go through the context's interceptors and run several times slower than in a page:
// time nothing here; benchmarks load the scripts with vm.runInThisContext (see bench/).
import { readFileSync } from 'node:fs';
import { webcrypto } from 'node:crypto';
import vm from 'node:vm';

export const WEB = new URL('../../web/', import.meta.url).pathname;

/** A copy of a value from the script context with this realm's prototypes, for deepEqual. */
export const plain = (x) => (x === undefined ? undefined : JSON.parse(JSON.stringify(x)));

/** The scripts web/index.html loads, in page order (paths below web/). */
export function pageScripts() {
  const html = readFileSync(WEB + 'index.html', 'utf8');
  return [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((m) => m[1]);
}

/** A context holding every script of the page, loaded as the page loads them. */
export function loadPage(extra = {}) {
  return loadScripts(pageScripts(), extra);
}

/** The page's scripts without the start script: every global, nothing started. */
export function shellScripts() {
  return pageScripts().filter((f) => f !== 'js/app.js');
}

/** A storage like localStorage, kept in memory. */
export function memoryStorage() {
  const m = new Map();
  return {
    getItem: (k) => (m.has(String(k)) ? m.get(String(k)) : null),
    setItem: (k, v) => { m.set(String(k), String(v)); },
    removeItem: (k) => { m.delete(String(k)); },
    clear: () => m.clear(),
    key: (i) => [...m.keys()][i] ?? null,
    get length() { return m.size; },
  };
}

/** A DOM element stand-in: enough for toast, val and the builders' tests. */
export function fakeElement(id = '') {
  const classes = new Set();
  return {
    id, value: '', innerHTML: '', textContent: '', style: {}, dataset: {}, children: [],
    classList: {
      add: (...c) => c.forEach((x) => classes.add(x)),
      remove: (...c) => c.forEach((x) => classes.delete(x)),
      toggle: (c, on) => ((on ?? !classes.has(c)) ? classes.add(c) : classes.delete(c)),
      contains: (c) => classes.has(c),
    },
    setAttribute() {}, removeAttribute() {}, addEventListener() {}, removeEventListener() {},
    appendChild(c) { this.children.push(c); return c; }, remove() {}, click() {}, focus() {},
    querySelector: () => null, querySelectorAll: () => [],
  };
}

/**
 * @param {string[]} files paths below web/, e.g. ['js/core.js']
 * @param {object} [extra] globals to add or replace before the scripts run
 */
export function loadScripts(files, extra = {}) {
  const elements = new Map();
  const listeners = {};
  const document = {
    elements,
    /** type → the listeners the scripts added on the document, for tests that fire events. */
    listeners,
    getElementById: (id) => elements.get(id) ?? null,
    createElement: (tag) => fakeElement(tag),
    querySelector: () => null,
    querySelectorAll: () => [],
    addEventListener(type, fn) { (listeners[type] ||= []).push(fn); },
    body: fakeElement('body'),
    documentElement: fakeElement('html'),
  };
  const ctx = {
    console, crypto: webcrypto, TextEncoder, TextDecoder, Intl, URL, URLSearchParams, Blob,
    setTimeout, clearTimeout, setInterval, clearInterval, queueMicrotask, structuredClone,
    atob, btoa, fetch: globalThis.fetch, Response: globalThis.Response, Headers: globalThis.Headers,
    document,
    localStorage: memoryStorage(),
    sessionStorage: memoryStorage(),
    location: { href: 'http://127.0.0.1/', protocol: 'http:', search: '', hash: '', pathname: '/' },
    history: { replaceState() {} },
    navigator: { language: 'de-CH', clipboard: { writeText: async () => {} } },
    ...extra,
  };
  ctx.window = ctx;
  ctx.self = ctx;
  ctx.globalThis = ctx;
  vm.createContext(ctx);
  for (const f of files) {
    vm.runInContext(readFileSync(WEB + f, 'utf8'), ctx, { filename: WEB + f });
  }
  ctx.run = (code) => vm.runInContext(code, ctx);
  /** Registers a fake element under id and returns it. */
  ctx.el = (id) => { const e = fakeElement(id); elements.set(id, e); return e; };
  return ctx;
}

/** The page's scripts in page order up to and including `last` (a path below web/). */
export function scriptsUpTo(last) {
  const all = pageScripts();
  const i = all.indexOf(last);
  if (i < 0) throw new Error(last + ' is not in the page');
  return all.slice(0, i + 1);
}
