// Keyboard focus in the shell: where focus goes when a screen, menu, panel, navigation overlay or
// dialog opens, and back to what opened it when it closes (Escape closes the topmost of them).
'use strict';

/**
 * Moves focus to the heading of a new screen (the first field when `field` is given and found).
 * @param {Element} root
 * @param {string} [field] selector of the field to start in
 */
function focusScreen(root, field) {
  const el = /** @type {HTMLElement} */ ((field && root.querySelector(field)) || root.querySelector('h1') || root.querySelector('h2') || root);
  if (!el.matches('input, select, textarea, button, a[href]')) el.tabIndex = -1;
  el.focus();
}

/** Whether an element is shown (a closed menu's items are not). */
function onScreen(el) {
  return !el.checkVisibility || el.checkVisibility();
}

/**
 * The element that took the place of `el` after the page was drawn again: the same id, or the
 * same action with the same data (record, tab, kind).
 * @param {HTMLElement} el
 * @returns {HTMLElement|null}
 */
function twin(el) {
  if (el.id) return document.getElementById(el.id);
  if (!el.dataset || !el.dataset.act) return null;
  const attrs = Object.entries(el.dataset).map(([k, v]) =>
    '[data-' + k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()) + '="' + CSS.escape(v) + '"]');
  return document.querySelector(el.tagName.toLowerCase() + attrs.join(''));
}

/**
 * Gives focus back to `el`, or to its twin when the page was drawn again, or to the menu button
 * when `el` sat in a closed menu; else to the page heading.
 * @param {Element|null} el
 */
function refocus(el) {
  if (!el || el === document.body || !$('gate').hidden) return;
  let to = /** @type {HTMLElement|null} */ (el.isConnected ? el : twin(/** @type {HTMLElement} */ (el)));
  if (to && !onScreen(to)) to = to.closest('.pop') ? to.closest('.pop').querySelector('[data-pop]') : null;
  if (to) to.focus();
  else focusScreen($('main'));
}

// ---------------------------------------------------------------------------------------------
// Pop-up menus (the "Neu" menu, the task panel) and the narrow-window navigation

/**
 * Opens or closes a pop-up; an opened one takes the focus to its first item.
 * @param {Element} pop the .pop element
 * @param {boolean} open
 */
function setPop(pop, open) {
  pop.classList.toggle('open', open);
  pop.querySelector('[data-pop]').setAttribute('aria-expanded', String(open));
  const first = /** @type {HTMLElement} */ (pop.querySelector('.pop-body a[href], .pop-body button'));
  if (open && first) first.focus();
}

/** Closes pop-up menus that do not contain the target, and the one whose pop-up part was hit. */
function closePops(target) {
  for (const p of document.querySelectorAll('.pop.open')) {
    if (!p.contains(target) || p.querySelector('.pop-body').contains(target)) setPop(p, false);
  }
}

/**
 * Arrow keys, Home and End move through the items of an open menu.
 * @param {KeyboardEvent} e
 */
function menuKeys(e) {
  const menu = /** @type {Element} */ (e.target).closest('[role=menu]');
  const moves = { ArrowDown: 1, ArrowUp: -1, Home: 0, End: 0 };
  if (!menu || !(e.key in moves)) return;
  e.preventDefault();
  const items = /** @type {HTMLElement[]} */ ([...menu.querySelectorAll('[role=menuitem]')]);
  const at = items.indexOf(/** @type {HTMLElement} */ (document.activeElement));
  const n = items.length;
  const to = e.key === 'Home' ? 0 : e.key === 'End' ? n - 1 : (at + moves[e.key] + n) % n;
  items[to].focus();
}

const navOpen = () => document.body.classList.contains('navopen');

/**
 * Opens or closes the navigation overlay of narrow windows. While it is open the page behind it
 * takes no focus, and focus starts on its first item.
 * @param {boolean} open
 */
function setNav(open) {
  document.body.classList.toggle('navopen', open);
  const burger = document.querySelector('[data-act=burger]');
  if (burger) burger.setAttribute('aria-expanded', String(open));
  /** @type {HTMLElement} */ (document.querySelector('#app .col')).inert = open;
  const first = /** @type {HTMLElement} */ (document.querySelector('#nav nav a'));
  if (open && first) first.focus();
}

/** Closes the navigation overlay and gives the focus back to the menu button. */
function closeNav() {
  setNav(false);
  const burger = /** @type {HTMLElement} */ (document.querySelector('[data-act=burger]'));
  if (burger) burger.focus();
}

/**
 * Escape: closes the topmost of print preview, dialog, pop-up menu and navigation overlay, and
 * gives the focus back to what opened it.
 * @param {KeyboardEvent} e
 */
function closeTop(e) {
  const pop = document.querySelector('.pop.open');
  if ($('pv').classList.contains('on')) {
    if (A.closePv) runAct('closePv', {}, $('pv'), e);
    else $('pv').classList.remove('on');
  } else if ($('modal').firstElementChild) {
    closeModal();
  } else if (pop) {
    setPop(pop, false);
    /** @type {HTMLElement} */ (pop.querySelector('[data-pop]')).focus();
  } else if (navOpen()) {
    closeNav();
  }
}
