// The control page: the venue's processors at a glance, and one processor's every
// setting, following the hub's event stream.
import { call, setToken, currentToken, eventsUrl, Unauthorized } from './api.js';
import { Live, LatestSender } from './live.js';
import { text, browserLanguage } from './texts.js';

const $ = (id) => document.getElementById(id);
const state = {
  lang: localStorage.getItem('zq-hub-language') || browserLanguage(),
  catalogue: null,
  devices: new Map(),  // id -> the device as the snapshot gives it, kept up to date
  presets: [],
  selected: decodeURIComponent(location.hash.slice(1)),
  hub: 'connecting',
};
const controls = new Map();  // setting name -> {update(entry)} of the open processor
let live = null;
let built = '';  // the processor, model and language the controls were built for

const t = (key, ...args) => text(state.lang, key, ...args);
const pick = (pair) => (pair ? pair[state.lang] || pair.en : '');
const settingInfo = (name) => state.catalogue.settings.find((s) => s.name === name);
const modelKey = (d) => (d.model === 'zq-4' ? 'textZq4' : 'text');
const valueText = (info, d, v) => v[modelKey(d)] || v.text;

function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k.startsWith('aria-') || k === 'role' || k === 'for') e.setAttribute(k, v);
    else e[k] = v;
  }
  e.append(...children.filter((c) => c !== null && c !== undefined));
  return e;
}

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

async function command(method, path, body, done) {
  try {
    const result = await call(method, path, body, state.lang);
    if (done) showDeviceStatus(done);
    return result;
  } catch (e) {
    if (e instanceof Unauthorized) askToken(false);
    showDeviceStatus(t('failed', e.message));
    throw e;
  }
}

// ---- sliders: the latest value, one request at a time ----

// A command over the event stream when it is open (no new request's round trip),
// otherwise over HTTP; its failure shown as command() shows it.
async function streamed(method, path, body) {
  const answer = live && live.call(method, path, body);
  if (!answer) return command(method, path, body);
  const r = await answer;
  if (r.status < 300 || r.status === 207) return r.body;
  if (r.status === 401) askToken(false);
  const message = r.body && r.body.error ? r.body.error.message : `${r.status}`;
  showDeviceStatus(t('failed', message));
  throw new Error(message);
}

const sender = new LatestSender((key, byte) => {
  const [id, name] = key.split('/');
  return streamed('PUT', `/devices/${encodeURIComponent(id)}/settings/${name}`, { byte });
});
sender.idle = (key) => {
  // Whatever the processor reports last is shown once the hand lets go.
  const [id, name] = key.split('/');
  const d = state.devices.get(id);
  if (d && id === state.selected && controls.has(name)) controls.get(name).update(d.settings[name], true);
};

function limitOf(info, id) {
  const d = state.devices.get(id);
  if (!info.limitedBy || !d) return 255;
  const l = d.settings[info.limitedBy];
  return l ? l.byte : 255;
}

function slider(info, d) {
  const id = `s-${info.name}`;
  const values = info.values;
  const out = el('output', { for: id, class: 'value' });
  const input = el('input', { type: 'range', id, min: 0, max: values.length - 1, step: 1 });
  const key = `${d.id}/${info.name}`;
  const show = (index) => {
    const s = valueText(info, d, values[index]);
    out.textContent = s;
    input.setAttribute('aria-valuetext', s);
  };
  input.addEventListener('input', () => {
    let index = Number(input.value);
    // A volume stays at or below its limit, as the processor holds it.
    const limit = limitOf(info, d.id);
    while (index > 0 && values[index].byte > limit) index -= 1;
    input.value = index;
    show(index);
    sender.push(key, values[index].byte);
  });
  const label = el('label', { for: id }, pick(info.label));
  const row = el('div', { class: 'setting slider' }, el('div', { class: 'head' }, label, out), input);
  return {
    row,
    update(entry, force) {
      if (!entry || (!force && sender.busy(key))) return;
      const index = values.findIndex((v) => v.byte === entry.byte);
      if (index < 0) return;
      input.value = index;
      show(index);
    },
  };
}

function selector(info, d) {
  const name = `r-${info.name}`;
  const heading = el('legend', {}, pick(info.label));
  const buttons = info.values.map((v) => {
    const input = el('input', {
      type: 'radio', name, value: v.byte, id: `${name}-${v.byte}`,
      onchange: () => command('PUT', `/devices/${encodeURIComponent(d.id)}/settings/${info.name}`, { byte: v.byte }),
    });
    return { v, input, label: el('label', { class: 'choice' }, input, el('span', {}, valueText(info, d, v))) };
  });
  const row = el('fieldset', { class: 'setting selector' }, heading, el('div', { class: 'choices' }, ...buttons.map((b) => b.label)));
  return {
    row,
    update(entry) {
      if (!entry) return;
      for (const b of buttons) b.input.checked = b.v.byte === entry.byte;
    },
  };
}

function muteButton(d, label) {
  const button = el('button', {
    type: 'button', class: 'mute', 'aria-pressed': 'false',
    onclick: () => command('PUT', `/devices/${encodeURIComponent(d.id)}/mute`, { on: button.getAttribute('aria-pressed') !== 'true' }),
  }, pick(label));
  return {
    row: el('div', { class: 'setting' }, button),
    update(entry) {
      button.setAttribute('aria-pressed', entry === true ? 'true' : 'false');
      button.classList.toggle('unknown', entry === null || entry === undefined);
    },
  };
}

function modesGroup(group, d) {
  const path = (m, what) => `/devices/${encodeURIComponent(d.id)}/effect-modes/${m}/${what}`;
  const recall = group.modes.map((label, i) => el('button', {
    type: 'button', class: 'mode', 'aria-pressed': 'false', onclick: () => command('POST', path(i + 1, 'recall')),
  }, pick(label)));
  const store = el('select', { id: 'store-mode', 'aria-label': pick(group.store) },
    el('option', { value: '' }, pick(group.store)),
    ...group.modes.map((label, i) => el('option', { value: i + 1 }, t('storeMode', pick(label)))));
  store.addEventListener('change', () => {
    const m = store.value;
    store.value = '';
    if (m) confirmThen(t('storeModeAsk', pick(group.modes[m - 1])), () => command('POST', path(m, 'store'), undefined, t('saved')));
  });
  controls.set('effectMode', {
    update(mode) { recall.forEach((b, i) => b.setAttribute('aria-pressed', mode === i + 1 ? 'true' : 'false')); },
  });
  return el('fieldset', { class: 'group' }, el('legend', {}, pick(group.label)),
    el('div', { class: 'choices' }, ...recall), store);
}

function presetsGroup(d) {
  const id = encodeURIComponent(d.id);
  const list = el('select', { id: 'preset-list', 'aria-label': t('preset') },
    ...state.presets.map((n) => el('option', { value: n }, n)));
  const send = el('button', {
    type: 'button', disabled: state.presets.length === 0,
    onclick: () => command('POST', `/devices/${id}/load-preset`, { preset: list.value }, t('sent')),
  }, t('send'));
  const name = el('input', { id: 'preset-name', type: 'text', required: true, maxLength: 64 });
  const save = el('button', {
    type: 'button',
    onclick: async () => {
      if (!name.value.trim()) { name.focus(); return; }
      await command('POST', `/devices/${id}/save-preset`, { preset: name.value.trim() }, t('saved'));
      await loadPresets();
      list.replaceChildren(...state.presets.map((n) => el('option', { value: n }, n)));
      list.value = name.value.trim();
      send.disabled = state.presets.length === 0;
    },
  }, t('saveAs'));
  return el('fieldset', { class: 'group' }, el('legend', {}, t('presets')),
    el('div', { class: 'row' }, list, send),
    el('label', { for: 'preset-name' }, t('saveAsName')),
    el('div', { class: 'row' }, name, save));
}

// ---- the views ----

function renderVenue() {
  const list = $('devices');
  list.replaceChildren();
  if (state.devices.size === 0) list.append(el('li', {}, t('noDevices')));
  for (const d of state.devices.values()) {
    const volume = d.settings && d.settings.MusicVolume ? d.settings.MusicVolume.text : '–';
    const mute = d.mute === true ? t('muted') : d.mute === false ? t('unmuted') : '–';
    const a = el('a', { href: `#${encodeURIComponent(d.id)}`, class: `device line-${d.line}`, 'aria-current': d.id === state.selected ? 'page' : 'false' },
      el('span', { class: 'name' }, pick(d.name) || d.id),
      el('span', { class: 'line' }, t(d.line)),
      el('span', { class: 'summary' }, `${mute} · ${t('musicVolume')} ${volume}`));
    list.append(el('li', {}, a));
  }
}

function renderDevice() {
  controls.clear();
  built = '';
  const d = state.devices.get(state.selected);
  const section = $('device');
  if (!d || !state.catalogue) { section.hidden = true; return; }
  built = `${d.id}/${d.model}/${state.lang}`;
  section.hidden = false;
  $('device-heading').textContent = pick(d.name) || d.id;
  const box = $('settings');
  box.replaceChildren();
  for (const group of state.catalogue.groups) {
    if (group.modes) { box.append(modesGroup(group, d)); continue; }
    const rows = [];
    for (const name of group.settings) {
      if (name === 'Mute') {
        const c = muteButton(d, state.catalogue.muteLabel);
        controls.set('Mute', c);
        rows.push(c.row);
        continue;
      }
      const info = settingInfo(name);
      if (!info || !info.models.includes(d.model)) continue;
      const c = info.kind === 'selector' ? selector(info, d) : slider(info, d);
      controls.set(name, c);
      rows.push(c.row);
    }
    if (rows.length === 0) continue;
    box.append(el('fieldset', { class: 'group' }, group.label ? el('legend', {}, pick(group.label)) : null, ...rows));
  }
  box.append(presetsGroup(d));
  const id = encodeURIComponent(d.id);
  $('commands').replaceChildren(
    el('button', { type: 'button', class: 'danger', onclick: () => confirmThen(t('resetAsk'), () => command('POST', `/devices/${id}/reset`)) }, t('reset')),
    el('button', { type: 'button', class: 'danger', onclick: () => confirmThen(t('storeInitialAsk'), () => command('POST', `/devices/${id}/store-initial-values`, undefined, t('saved'))) }, t('storeInitial')),
    el('a', { href: '#', class: 'back' }, t('back')));
  updateDevice(d);
}

function updateDevice(d) {
  for (const [name, c] of controls) {
    if (name === 'Mute') c.update(d.mute);
    else if (name === 'effectMode') c.update(d.effectMode);
    else c.update(d.settings[name]);
  }
  const usable = d.line === 'online';
  $('settings').toggleAttribute('inert', !usable);
  $('settings').classList.toggle('disabled', !usable);
  $('commands').classList.toggle('disabled', !usable);
  showDeviceStatus(usable ? '' : t(d.line));
}

function renderTexts() {
  document.documentElement.lang = state.lang === 'zh' ? 'zh-CN' : 'en';
  document.title = t('title');
  $('title').textContent = t('title');
  $('language').textContent = t('language');
  $('language').setAttribute('aria-label', t('languageName'));
  $('venue-heading').textContent = t('venue');
  $('token-heading').textContent = t('tokenHeading');
  $('token-label').textContent = t('tokenLabel');
  $('token-remember-label').textContent = t('tokenRemember');
  $('token-send').textContent = t('tokenSend');
  $('hub-status').textContent = state.hub === 'online' ? t('hubOnline') : state.hub === 'offline' ? t('hubOffline') : t('hubConnecting');
  document.body.classList.toggle('hub-offline', state.hub === 'offline');
}

function render() {
  renderTexts();
  renderVenue();
  renderDevice();
}

// ---- the event stream ----

function onEvent(e) {
  if (e.type === 'snapshot') {
    // The first after connecting lists every processor; later ones (after a report or
    // a recall) one each.
    if (state.fullSnapshot) state.devices = new Map();
    state.fullSnapshot = false;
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

function setHub(s) {
  state.hub = s;
  renderTexts();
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
  if (state.selected) $('device-heading').scrollIntoView();
});

render();
begin();
