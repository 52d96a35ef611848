// The German message a form field gets for each way the browser finds it wrong, and the sign-in
// screen's texts for the idle lock and the wait after failures.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadScripts, shellScripts } from './harness.mjs';

const VALID = {
  valueMissing: false, badInput: false, typeMismatch: false, rangeUnderflow: false, rangeOverflow: false,
  stepMismatch: false, tooShort: false, tooLong: false, patternMismatch: false, customError: false,
};

/** A field as fieldMessage reads it: its label, kind, limits and the browser's finding. */
function field(label, type, wrong, attrs = {}) {
  const span = { textContent: label };
  return {
    tagName: type === 'select' ? 'SELECT' : 'INPUT', type, validity: { ...VALID, [wrong]: true },
    labels: label === null ? [] : [{ textContent: label, querySelector: () => span }],
    getAttribute: (n) => attrs[n] ?? null, validationMessage: 'Eigene Meldung der Seite.', ...attrs,
  };
}

test('each finding of the browser gets its German message, naming the field where it helps', () => {
  const ctx = loadScripts(shellScripts(), { addEventListener() {} });
  const cases = [
    [field('Firmenname', 'text', 'valueMissing'), 'Firmenname fehlt.'],
    [field('Passwort (mind. 10 Zeichen)', 'password', 'valueMissing'), 'Passwort fehlt.'],
    [field(null, 'text', 'valueMissing', { 'aria-label': 'Suchen' }), 'Suchen fehlt.'],
    [field(null, 'text', 'valueMissing'), 'Bitte ausfüllen.'],
    [field('Konto', 'select', 'valueMissing'), 'Konto: bitte auswählen.'],
    [field('Ich habe den Schlüssel sicher aufbewahrt.', 'checkbox', 'valueMissing'), 'Bitte bestätigen.'],
    [field('Betrag CHF', 'number', 'badInput'), 'Bitte eine Zahl eingeben.'],
    [field('Datum', 'date', 'badInput'), 'Bitte ein vollständiges Datum eingeben.'],
    [field('E-Mail', 'email', 'typeMismatch'), 'Bitte eine gültige E-Mail-Adresse eingeben.'],
    [field('Website', 'url', 'typeMismatch'), 'Bitte eine gültige Adresse eingeben.'],
    [field('Betrag CHF', 'number', 'rangeUnderflow', { min: '0.01' }), 'Mindestens 0.01.'],
    [field('Betrag CHF', 'number', 'rangeOverflow', { max: '1000000' }), 'Höchstens 1’000’000.'],
    [field('Datum', 'date', 'rangeUnderflow', { min: '2024-01-01' }), 'Frühestens 01.01.2024.'],
    [field('Datum', 'date', 'rangeOverflow', { max: '2024-12-31' }), 'Spätestens 31.12.2024.'],
    [field('Betrag CHF', 'number', 'stepMismatch', { step: '0.01' }), 'Höchstens 2 Nachkommastellen.'],
    [field('Satz', 'number', 'stepMismatch', { step: '0.1' }), 'Höchstens 1 Nachkommastelle.'],
    [field('Anzahl', 'number', 'stepMismatch', { step: '1' }), 'Bitte eine ganze Zahl eingeben.'],
    [field('Rappen', 'number', 'stepMismatch', { step: '0.05' }), 'Nur Schritte von 0.05.'],
    [field('Kürzel', 'text', 'tooShort', { minLength: 2 }), 'Mindestens 2 Zeichen.'],
    [field('Kürzel', 'text', 'tooLong', { maxLength: 40 }), 'Höchstens 40 Zeichen.'],
    [field('IBAN', 'text', 'patternMismatch', { title: 'IBAN: CH und 19 Ziffern.' }), 'IBAN: CH und 19 Ziffern.'],
    [field('IBAN', 'text', 'patternMismatch'), 'Das Format stimmt nicht.'],
    [field('Text', 'text', 'customError'), 'Eigene Meldung der Seite.'],
  ];
  for (const [el, want] of cases) {
    ctx.el0 = el;
    assert.equal(ctx.run('fieldMessage(el0)'), want, JSON.stringify(el.validity) + ' ' + el.type);
  }
});

test('the idle lock says why with the setting\'s minutes; the wait counts whole seconds', () => {
  const ctx = loadScripts(shellScripts(), { addEventListener() {} });
  assert.equal(ctx.run('lockText(15)'), 'Aus Sicherheitsgründen nach 15 Minuten ohne Aktivität gesperrt.');
  assert.equal(ctx.run('lockText(1)'), 'Aus Sicherheitsgründen nach 1 Minute ohne Aktivität gesperrt.');
  assert.equal(ctx.run('waitText(30)'), 'Zu viele Fehlversuche – nächster Versuch in 30 Sekunden …');
  assert.equal(ctx.run('waitText(1)'), 'Zu viele Fehlversuche – nächster Versuch in 1 Sekunde …');
  // The note survives the reload once; a missing or broken one is none.
  ctx.run(`sessionStorage.setItem('qd_lock', JSON.stringify({ min: 20, login: 'lea' }))`);
  assert.equal(JSON.stringify(ctx.run('takeLock()')), '{"min":20,"login":"lea"}');
  assert.equal(ctx.run('takeLock()'), null);
  ctx.run(`sessionStorage.setItem('qd_lock', '{kaputt')`);
  const errors = [];
  ctx.console = { ...console, error: (e) => errors.push(String(e)) };
  assert.equal(ctx.run('takeLock()'), null);
  assert.equal(errors.length, 1);
});
