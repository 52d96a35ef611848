// The overview page. Its key figures, charts and task list come with the dashboard itself.
'use strict';

defPage({
  key: 'dash',
  title: 'Übersicht',
  group: '',
  icon: 'home',
  owner: false,
  render: () => head('Übersicht', S.settings.name + ' · Geschäftsjahr ' + Y(), yearSel()) +
    '<div class="card"><p class="muted">Die Kennzahlen folgen.</p></div>',
});
