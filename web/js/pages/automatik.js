// The automation page: so far its section of bank booking rules (list, pause, delete, rules
// proposed from manual bookings, new rule). The rules themselves are in auto.js.
'use strict';

defPage({
  key: 'automatik',
  title: 'Automatik',
  group: '',
  icon: 'zap',
  owner: true,
  render: () => head('Automatik', 'Wiederkehrende Arbeit erledigt Quendra selbst – beim Start und alle 15 Minuten') + rulesSection(),
});

/** Direction of a rule in words. */
const RULE_DIRS = { in: 'Eingang', out: 'Ausgang', '': 'beide' };

function rulesSection() {
  const rules = autoCfg().rules;
  const rows = rules.map((r) => [
    '<b>' + esc(r.kw) + '</b>', esc(RULE_DIRS[r.dir || '']), esc(r.acc + ' ' + (acc(r.acc)?.name || '')), esc(r.v || '–'),
    String(r.used || 0),
    '<div class="rowacts">' + rowBtn('tglRule', r.id, r.on === false ? 'Aktivieren' : 'Pausieren', 'ghost') +
      '<button class="btn sm danger" type="button" data-act="delRule" data-id="' + esc(r.id) + '" aria-label="Regel löschen" ' +
      'title="Regel löschen">×</button></div>',
  ]);
  const ideas = ruleSuggestions();
  const proposed = ideas.length
    ? '<h3>Vorschläge aus Ihren Buchungen</h3>' + tbl(['Stichwort', 'Konto', '>Anzahl', ''], ideas.map((g, i) => [
      '<b>' + esc(g.kw) + '</b>', esc(g.acc + ' ' + (acc(g.acc)?.name || '')), esc(g.n + '×'),
      '<button class="btn sm" type="button" data-act="takeRule" data-i="' + i + '">Übernehmen</button>',
    ]))
    : '';
  return '<section class="card"><h2>Bankregeln</h2>' +
    '<p class="note">Bewegungen, deren Text das Stichwort enthält, werden automatisch verbucht. Regeln entstehen auch beim manuellen Verbuchen.</p>' +
    tbl(['Stichwort', 'Richtung', 'Konto', 'MWST', '>Treffer', ''], rows, 'Noch keine Regeln') + proposed +
    '<div class="row below"><button class="btn" type="button" data-act="editRule" aria-haspopup="dialog">' + ico('plus') +
    'Regel hinzufügen</button></div></section>';
}

/** The rule of a row button; an unknown id is refused. */
function ruleOf(data) {
  const r = autoCfg().rules.find((x) => x.id === data.id);
  if (!r) throw new Error('Regel nicht gefunden');
  return r;
}

defAct('tglRule', 'write', (data) => {
  const r = ruleOf(data);
  r.on = r.on === false;
  Store.save();
  render();
});

defAct('delRule', 'write', (data) => {
  const r = ruleOf(data);
  const a = autoCfg();
  a.rules = a.rules.filter((x) => x !== r);
  log('Bankregel gelöscht', r.kw + ' → ' + r.acc);
  Store.save();
  render();
});

defAct('takeRule', 'write', (data) => {
  const g = ruleSuggestions()[Number(data.i)];
  if (!g) throw new Error('Vorschlag nicht mehr vorhanden');
  addRule(g);
  Store.save();
  render();
  toast('Regel übernommen');
});

defAct('editRule', 'write', () => {
  modal('Bankregel', fld('ruKw', 'Text enthält', '', 'text', 'required') +
    '<div class="grid2">' + sel('ruDir', 'Richtung', opt('out', 'Ausgang (Belastung)', true) + opt('in', 'Eingang (Gutschrift)') + opt('', 'beide')) +
    sel('ruAcc', 'Gegenkonto', accOpts('6500', (a) => a.no !== '1020')) + sel('ruV', 'MWST', vatOpts('')) +
    fld('ruKst', 'Kostenstelle', '') + '</div>',
  () => {
    const kw = val('ruKw').trim();
    if (kw.length < 3) throw new Error('Stichwort mit mindestens 3 Zeichen');
    const dir = /** @type {''|'in'|'out'} */ (val('ruDir'));
    if (!addRule({ kw, dir, acc: val('ruAcc'), v: val('ruV'), kst: val('ruKst') })) throw new Error('Diese Regel gibt es schon');
  });
});
