// The control page: the venue's processors at a glance, each with its mute and music
// volume, and one room's remote: the everyday controls first, the rest in folded groups,
// following the hub's event stream.
import { call, setToken, currentToken, eventsUrl, Unauthorized } from './api.js';
import { Live, LatestSender } from './live.js';
import { text, browserLanguage } from './texts.js';
import { el, errorLine, slider, selector, muteButton } from './controls.js';

const $ = (id) => document.getElementById(id);
const state = {
  lang: localStorage.getItem('zq-hub-language') || browserLanguage(),
  catalogue: null,
  devices: new Map(),  // id -> the device as the snapshot gives it, kept up to date
  known: false,  // whether a snapshot came: until then the page is connecting
  presets: [],
  selected: decodeURIComponent(location.hash.slice(1)),
  hub: 'connecting',
};
const controls = new Map();  // setting name -> {update(entry)} of the open processor
const cards = new Map();  // device id -> {update(d)} of the venue list
let live = null;
let built = '';  // the processor, model and language the controls were built for
let venueBuilt = '';  // the devices and language the venue list was built for

const t = (key, ...args) => text(state.lang, key, ...args);
const pick = (pair) => (pair ? pair[state.lang] || pair.en : '');
const settingInfo = (name) => state.catalogue.settings.find((s) => s.name === name);
const modelKey = (d) => (d.model === 'zq-4' ? 'textZq4' : 'text');
const reachable = () => state.hub === 'online';

// The room's remote: what guests and staff reach for, in this order, on the first screen.
const remote = ['MusicVolume', 'MicVolume', 'Mute', 'MusicPitch', 'EchoLevel'];
// The rest folded, by the window's groups.
const folds = [
  ['foldEq', ['Label400', 'Label800']],
  ['foldEffects', ['Label1000', 'Label900']],
  ['foldLevels', ['Label600', 'Label700', 'Label500']],
  ['foldInputs', ['']],
];

// ---- messages and confirmation ----

function showDeviceStatus(message) { $('device-status').textContent = message; }

function confirmThen(question, action) {
  const dialog = $('confirm');
  $('confirm-text').textContent = question;
  $('confirm-yes').textContent = t('yes');
  $('confirm-no').textContent = t('no');
  dialog.onclose = () => { if (dialog.returnValue === 'yes') action(); };
  dialog.returnValue = '';
  dialog.showModal();
  $('confirm-no').focus();
}

// A request whose outcome is told next to the control that made it (`at`: its error
// line): `done` on success, the hub's message on a refusal.
async function command(method, path, body, { done, at } = {}) {
  const where = at || $('device-status');
  try {
    const result = await call(method, path, body, state.lang);
    where.textContent = done || '';
    where.classList.remove('failed');
    return result;
  } catch (e) {
    if (e instanceof Unauthorized) askToken(false);
    where.textContent = t('failed', e.message);
    where.classList.add('failed');
    throw e;
  }
}

// ---- sliders: the latest value, one request at a time ----

// A command over the event stream when it is open (no new request's round trip),
// otherwise over HTTP; its failure shown as command() shows it.
async function streamed(method, path, body, at) {
  const answer = live && live.call(method, path, body);
  if (!answer) return command(method, path, body, { at });
  const r = await answer;
  if (r.status < 300 || r.status === 207) {
    at.textContent = '';
    at.classList.remove('failed');
    return r.body;
  }
  if (r.status === 401) askToken(false);
  const message = r.body && r.body.error ? r.body.error.message : `${r.status}`;
  at.textContent = t('failed', message);
  at.classList.add('failed');
  throw new Error(message);
}

const errorAt = new Map();  // "id/setting" -> the error line of its slider
const sender = new LatestSender((key, byte) => {
  const [id, name] = key.split('/');
  return streamed('PUT', `/devices/${encodeURIComponent(id)}/settings/${name}`, { byte }, errorAt.get(key) || $('device-status'));
});
sender.idle = (key) => {
  // Whatever the processor reports last is shown once the hand lets go.
  const [id, name] = key.split('/');
  const d = state.devices.get(id);
  if (!d) return;
  if (id === state.selected && controls.has(name)) controls.get(name).update(d.settings[name], true);
  if (cards.has(id)) cards.get(id).update(d, true);
};

function limitOf(info, id) {
  const d = state.devices.get(id);
  if (!info.limitedBy || !d) return 255;
  const l = d.settings[info.limitedBy];
  return l && typeof l.byte === 'number' ? l.byte : 255;
}

const ctx = {
  t, pick, command, errorAt,
  valueText: (d, v) => v[modelKey(d)] || v.text,
  limit: limitOf,
  push: (key, byte) => sender.push(key, byte),
  busy: (key) => sender.busy(key),
};

function modesRow(group, d) {
  const path = (m) => `/devices/${encodeURIComponent(d.id)}/effect-modes/${m}/recall`;
  const error = errorLine();
  const recall = group.modes.map((label, i) => el('button', {
    type: 'button', class: 'mode', 'aria-pressed': 'false',
    onclick: () => command('POST', path(i + 1), undefined, { at: error }).catch(() => {}),
  }, pick(label)));
  controls.set('effectMode', {
    update(mode) { recall.forEach((b, i) => b.setAttribute('aria-pressed', mode === i + 1 ? 'true' : 'false')); },
  });
  return el('fieldset', { class: 'setting selector' }, el('legend', {}, t('effectModes')),
    el('div', { class: 'choices modes' }, ...recall), error);
}

function storeModeRow(group, d) {
  const error = errorLine();
  const store = el('select', { id: 'store-mode', 'aria-label': t('storeModeChoose') },
    el('option', { value: '' }, pick(group.store)),
    ...group.modes.map((label, i) => el('option', { value: i + 1 }, t('storeMode', pick(label)))));
  store.addEventListener('change', () => {
    const m = store.value;
    store.value = '';
    const path = `/devices/${encodeURIComponent(d.id)}/effect-modes/${m}/store`;
    if (m) confirmThen(t('storeModeAsk', pick(group.modes[m - 1])), () => command('POST', path, undefined, { done: t('saved'), at: error }).catch(() => {}));
  });
  return el('div', { class: 'setting' }, store, error);
}

function presetsRows(d) {
  const id = encodeURIComponent(d.id);
  const sendError = errorLine();
  const saveError = errorLine();
  const list = el('select', { id: 'preset-list', 'aria-label': t('preset') },
    ...state.presets.map((n) => el('option', { value: n }, n)));
  const send = el('button', {
    type: 'button', disabled: state.presets.length === 0,
    onclick: () => command('POST', `/devices/${id}/load-preset`, { preset: list.value }, { done: t('sent'), at: sendError }).catch(() => {}),
  }, t('send'));
  const name = el('input', {
    id: 'preset-name', type: 'text', required: true, maxLength: 64, pattern: '[A-Za-z0-9_\\-]{1,64}',
    autocomplete: 'off', 'aria-describedby': 'preset-name-takes',
  });
  const save = el('button', {
    type: 'button',
    onclick: async () => {
      if (!name.value.trim()) { name.focus(); return; }
      try {
        await command('POST', `/devices/${id}/save-preset`, { preset: name.value.trim() }, { done: t('saved'), at: saveError });
      } catch (e) {
        name.setAttribute('aria-invalid', 'true');
        return;
      }
      name.removeAttribute('aria-invalid');
      await loadPresets();
      list.replaceChildren(...state.presets.map((n) => el('option', { value: n }, n)));
      list.value = name.value.trim();
      send.disabled = state.presets.length === 0;
    },
  }, t('saveAs'));
  return [
    el('div', { class: 'row' }, list, send), sendError,
    el('label', { for: 'preset-name' }, t('saveAsName')),
    el('p', { id: 'preset-name-takes', class: 'takes' }, t('nameTakes')),
    el('div', { class: 'row' }, name, save), saveError,
  ];
}

function commandRows(d) {
  const id = encodeURIComponent(d.id);
  const error = errorLine();
  return [el('div', { class: 'row wrap' },
    el('button', { type: 'button', class: 'danger', onclick: () => confirmThen(t('resetAsk'), () => command('POST', `/devices/${id}/reset`, undefined, { at: error }).catch(() => {})) }, t('reset')),
    el('button', { type: 'button', class: 'danger', onclick: () => confirmThen(t('storeInitialAsk'), () => command('POST', `/devices/${id}/store-initial-values`, undefined, { done: t('saved'), at: error }).catch(() => {})) }, t('storeInitial'))),
  error];
}

// ---- the views ----

function lineText(d) {
  if (!reachable()) return t('hubLost');
  const reason = d.reason && d.reason.message ? ` – ${d.reason.message}` : '';
  return `${t(d.line)}${reason}`;
}

// A room in the venue list: its name and line, a mute button and the music volume.
function card(d) {
  const link = el('a', { href: `#${encodeURIComponent(d.id)}`, class: 'name' }, pick(d.name) || d.id);
  const line = el('span', { class: 'line' });
  const mute = muteButton(d, ctx, pick(state.catalogue.muteCaption) || pick(state.catalogue.muteLabel), 'mute small', pick(d.name) || d.id);
  const info = settingInfo('MusicVolume');
  const volume = info ? slider(info, d, ctx, `v-${d.id}-`) : null;
  const item = el('li', { class: 'device' }, el('div', { class: 'head' }, link, line), mute.row, volume ? volume.row : null);
  return {
    item,
    update(d, force) {
      const usable = reachable() && d.line === 'online';
      item.className = `device line-${reachable() ? d.line : 'unknown'}`;
      link.setAttribute('aria-current', d.id === state.selected ? 'page' : 'false');
      line.textContent = lineText(d);
      mute.update(reachable() ? d.mute : null);
      if (volume) volume.update(reachable() && d.settings ? d.settings.MusicVolume : null, force);
      for (const r of [mute.row, volume && volume.row]) {
        if (!r) continue;
        r.toggleAttribute('inert', !usable);
        r.classList.toggle('unusable', !usable);
      }
    },
  };
}

function renderVenue() {
  const list = $('devices');
  const key = `${[...state.devices.keys()].join('|')}/${state.lang}/${!!state.catalogue}`;
  if (key !== venueBuilt) {
    venueBuilt = key;
    cards.clear();
    list.replaceChildren();
    if (!state.known) list.append(el('li', {}, t('hubConnecting')));
    else if (state.devices.size === 0) list.append(el('li', {}, t('noDevices')));
    if (state.catalogue) {
      for (const d of state.devices.values()) {
        const c = card(d);
        cards.set(d.id, c);
        list.append(c.item);
      }
    }
  }
  for (const [id, c] of cards) c.update(state.devices.get(id));
}

function build(name, d) {
  if (name === 'Mute') return muteButton(d, ctx, pick(state.catalogue.muteCaption) || pick(state.catalogue.muteLabel));
  const info = settingInfo(name);
  if (!info || !info.models.includes(d.model)) return null;
  // The key is a row of eleven choices in the window; on the remote it steps.
  return info.kind === 'selector' && name !== 'MusicPitch' ? selector(info, d, ctx) : slider(info, d, ctx);
}

function renderDevice() {
  controls.clear();
  built = '';
  const d = state.devices.get(state.selected);
  const section = $('device');
  document.body.classList.toggle('room-open', !!d);
  if (!d || !state.catalogue) { section.hidden = true; renderHeader(); return; }
  built = `${d.id}/${d.model}/${state.lang}`;
  section.hidden = false;
  $('device-heading').textContent = pick(d.name) || d.id;
  const modes = state.catalogue.groups.find((g) => g.modes);
  const top = [];
  for (const name of remote) {
    const c = build(name, d);
    if (!c) continue;
    controls.set(name, c);
    top.push(c.row);
  }
  if (modes) top.push(modesRow(modes, d));
  $('remote').replaceChildren(el('h3', { class: 'sr-only' }, t('remote')), ...top);
  const box = $('folds');
  box.replaceChildren();
  for (const [caption, ids] of folds) {
    const rows = [];
    for (const group of state.catalogue.groups) {
      if (!ids.includes(group.id)) continue;
      for (const name of group.settings) {
        if (remote.includes(name)) continue;
        const c = build(name, d);
        if (!c) continue;
        controls.set(name, c);
        rows.push(c.row);
      }
    }
    if (rows.length) box.append(el('details', { class: 'group' }, el('summary', {}, t(caption)), ...rows));
  }
  box.append(el('details', { class: 'group', id: 'device-commands' }, el('summary', {}, t('foldDevice')),
    ...presetsRows(d), modes ? storeModeRow(modes, d) : null, ...commandRows(d)));
  updateDevice(d);
}

function updateDevice(d) {
  const hub = reachable();
  for (const [name, c] of controls) {
    if (!hub) c.update(null, true);
    else if (name === 'Mute') c.update(d.mute);
    else if (name === 'effectMode') c.update(d.effectMode);
    else c.update(d.settings[name]);
  }
  const usable = hub && d.line === 'online';
  for (const box of [$('remote'), $('folds')]) {
    box.toggleAttribute('inert', !usable);
    box.classList.toggle('unusable', !usable);
  }
  showDeviceStatus(usable ? '' : lineText(d));
  renderHeader();
}

// The sticky header: the open room's name and line (with why it is down), the hub's state.
function renderHeader() {
  const d = state.devices.get(state.selected);
  $('title').textContent = d ? pick(d.name) || d.id : t('title');
  $('back').hidden = !d;
  $('room-line').textContent = d ? lineText(d) : '';
  $('room-line').className = d ? `line-${reachable() ? d.line : 'unknown'}` : '';
  $('hub-status').textContent = state.hub === 'online' ? t('hubOnline') : state.hub === 'offline' ? t('hubOffline') : t('hubConnecting');
  document.body.classList.toggle('hub-offline', state.hub === 'offline');
}

function renderTexts() {
  document.documentElement.lang = state.lang === 'zh' ? 'zh-CN' : 'en';
  document.title = t('title');
  // The button names the language it switches to, in that language.
  $('language').textContent = t('language');
  $('language').setAttribute('lang', state.lang === 'zh' ? 'en' : 'zh-CN');
  $('back').textContent = t('back');
  $('venue-heading').textContent = t('venue');
  $('token-heading').textContent = t('tokenHeading');
  $('token-label').textContent = t('tokenLabel');
  $('token-remember-label').textContent = t('tokenRemember');
  $('token-send').textContent = t('tokenSend');
  renderHeader();
}

function render() {
  renderTexts();
  renderVenue();
  renderDevice();
}

// ---- the event stream ----

function onEvent(e) {
  if (e.type === 'resumed') {
    // Back on the same hub: what was missed follows, and nothing is rebuilt.
    state.fullSnapshot = false;
    return;
  }
  if (e.type === 'snapshot') {
    // The first after connecting lists every processor; later ones (after a report or
    // a recall) one each.
    if (state.fullSnapshot) state.devices = new Map();
    state.fullSnapshot = false;
    state.known = true;
    for (const d of e.devices) state.devices.set(d.id, d);
    if (!state.selected && state.devices.size === 1) state.selected = [...state.devices.keys()][0];
    renderVenue();
    const d = state.devices.get(state.selected);
    if (d && built === `${d.id}/${d.model}/${state.lang}`) updateDevice(d);
    else renderDevice();
    // For the benchmark: when the page first showed every processor's state.
    if (!performance.getEntriesByName('zq-full-state').length) performance.mark('zq-full-state');
    return;
  }
  const d = state.devices.get(e.device);
  if (!d) return;
  if (e.type === 'change') {
    if (e.setting === 'Mute') d.mute = e.value;
    else d.settings[e.setting] = { byte: e.byte, text: e.text, value: e.value };
  } else if (e.type === 'effect-mode') {
    d.effectMode = e.mode;
  } else if (e.type === 'line') {
    d.line = e.line;
    if ('reason' in e) d.reason = e.reason;
  } else {
    return;
  }
  if (e.device === state.selected) {
    if (e.type === 'change') {
      const c = controls.get(e.setting);
      if (c) c.update(e.setting === 'Mute' ? d.mute : d.settings[e.setting]);
    } else if (e.type === 'effect-mode' && controls.has('effectMode')) {
      controls.get('effectMode').update(d.effectMode);
    }
    if (e.type === 'line') updateDevice(d);
  }
  renderVenue();
}

// Whether the hub is reachable: while it is not, nothing on the page says what a
// processor holds, and nothing takes a change.
function setHub(s) {
  state.hub = s;
  renderTexts();
  renderVenue();
  const d = state.devices.get(state.selected);
  if (d && built) updateDevice(d);
}

async function loadPresets() {
  try {
    state.presets = (await call('GET', '/presets', undefined, state.lang)).presets;
  } catch (e) {
    state.presets = [];
  }
}

// Catalogue first (it also tells whether a token is needed), then the live stream.
async function begin() {
  try {
    state.catalogue = await call('GET', '/catalogue', undefined, state.lang);
  } catch (e) {
    if (e instanceof Unauthorized) { askToken(!!currentToken()); return; }
    setHub('offline');
    setTimeout(begin, 2000);
    return;
  }
  $('token-form').hidden = true;
  await loadPresets();
  if (live) return;
  live = new Live(eventsUrl, {
    open: () => { state.fullSnapshot = true; setHub('online'); },
    message: onEvent,
    close: () => {
      setHub('offline');
      // A refused token ends the stream at once: the API says why.
      call('GET', '/devices', undefined, state.lang).catch((e) => { if (e instanceof Unauthorized) askToken(true); });
    },
  });
  live.start();
}

function askToken(rejected) {
  const form = $('token-form');
  form.hidden = false;
  $('token-message').textContent = rejected ? t('tokenBad') : '';
  $('token').focus();
}

$('token-form').addEventListener('submit', (e) => {
  e.preventDefault();
  setToken($('token').value.trim(), $('token-remember').checked);
  $('token').value = '';
  begin();
});
$('language').addEventListener('click', () => {
  state.lang = state.lang === 'zh' ? 'en' : 'zh';
  localStorage.setItem('zq-hub-language', state.lang);
  render();
});
$('confirm-yes').addEventListener('click', (e) => { e.preventDefault(); $('confirm').close('yes'); });
$('confirm-no').addEventListener('click', (e) => { e.preventDefault(); $('confirm').close('no'); });
window.addEventListener('hashchange', () => {
  state.selected = decodeURIComponent(location.hash.slice(1));
  renderVenue();
  renderDevice();
  window.scrollTo(0, 0);
});

render();
begin();
