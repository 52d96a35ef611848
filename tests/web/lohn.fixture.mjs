// A company with employees for the payroll tests, on the page's real scripts.
import { loadScripts, plain, shellScripts } from './harness.mjs';

/** The page's scripts without the start script, a fresh document and a signed-in owner. */
export function company(role = 'owner') {
  const ctx = loadScripts(shellScripts(), { addEventListener() {}, scrollTo() {} });
  ctx.run('S = blank()');
  ctx.user = { id: 'u1', name: 'Test', login: 'test', role, active: true };
  ctx.run('Auth.user = user');
  return ctx;
}

/** Adds an employee record (gross wage and id required) and returns its id. */
export function hire(ctx, e) {
  ctx.probe = { ml13: '', bvgAN: 0, bvgAG: 0, spesen: 0, qstTarif: '', qstKanton: '', qstRate: 0, ...e };
  ctx.run('S.employees.push(probe)');
  return e.id;
}

/** Runs the months given (yyyy-mm) in order; returns the runs as plain objects. */
export function runMonths(ctx, months) {
  return months.map((mo) => plain(ctx.run(`runPayroll(${JSON.stringify(mo)})`)));
}

/** The months of year y from month a to month b, as yyyy-mm. */
export function months(y, a = 1, b = 12) {
  return Array.from({ length: b - a + 1 }, (_, i) => `${y}-${String(a + i).padStart(2, '0')}`);
}

/** The stored row of an employee in the run of a month, or undefined. */
export function rowOf(ctx, mo, emp) {
  return plain(ctx.run(`S.payruns.find((r) => r.month === ${JSON.stringify(mo)})?.rows.find((r) => r.emp === ${JSON.stringify(emp)})`));
}
