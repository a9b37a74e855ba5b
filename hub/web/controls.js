// The controls a processor's settings are shown and changed with: a slider with a step
// button on either side, a row of choices, the mute button. Each is {row, update(entry)},
// built by the page with `ctx` = {t, pick, valueText, limit, push, command, busy, errorAt}.

export function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k.startsWith('aria-') || k === 'role' || k === 'for' || k === 'lang') e.setAttribute(k, v);
    else e[k] = v;
  }
  e.append(...children.filter((c) => c !== null && c !== undefined));
  return e;
}

// Where a control's refusal is shown, right below it, and read out by screen readers.
export function errorLine() {
  return el('p', { class: 'error', 'aria-live': 'polite' });
}

const known = (entry) => !!entry && entry.byte !== null && entry.byte !== undefined;

// A slider: while it is dragged, at most one value a frame goes to the sender (which
// itself keeps one request in flight), and the value where the hand lets go goes last.
export function slider(info, d, ctx, prefix = 's-') {
  const id = `${prefix}${info.name}`;
  const values = info.values;
  const caption = ctx.pick(info.caption) || ctx.pick(info.label);
  const out = el('output', { for: id, class: 'value' });
  const input = el('input', { type: 'range', id, min: 0, max: values.length - 1, step: 1 });
  const key = `${d.id}/${info.name}`;
  const error = errorLine();
  ctx.errorAt.set(key, error);
  let frame = 0;
  const show = (index) => {
    const s = ctx.valueText(d, values[index]);
    out.textContent = s;
    input.setAttribute('aria-valuetext', s);
    input.classList.remove('unknown');
  };
  // A volume stays at or below its limit, as the processor holds it.
  const allowed = (index) => {
    const limit = ctx.limit(info, d.id);
    let i = Math.max(0, Math.min(values.length - 1, index));
    while (i > 0 && values[i].byte > limit) i -= 1;
    return i;
  };
  const sendNow = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    ctx.push(key, values[Number(input.value)].byte);
  };
  const moveTo = (index) => {
    const i = allowed(index);
    input.value = i;
    show(i);
    return i;
  };
  input.addEventListener('input', () => {
    moveTo(Number(input.value));
    if (!frame) frame = requestAnimationFrame(() => { frame = 0; ctx.push(key, values[Number(input.value)].byte); });
  });
  input.addEventListener('change', sendNow);
  const step = (by, word) => el('button', {
    type: 'button', class: 'step', 'aria-label': ctx.t(word, caption),
    onclick: () => {
      if (input.classList.contains('unknown')) return;
      moveTo(Number(input.value) + by);
      sendNow();
    },
  }, by < 0 ? '−' : '+');
  const label = el('label', { for: id }, caption);
  const own = ctx.pick(info.label);
  const hint = own && own !== caption ? el('span', { class: 'own', 'aria-hidden': 'true' }, own) : null;
  const row = el('div', { class: 'setting slider' },
    el('div', { class: 'head' }, label, hint, out),
    el('div', { class: 'track' }, step(-1, 'lower'), input, step(1, 'raise')),
    error);
  return {
    row,
    update(entry, force) {
      if (!force && ctx.busy(key)) return;
      const index = known(entry) ? values.findIndex((v) => v.byte === entry.byte) : -1;
      if (index < 0) {
        out.textContent = ctx.t('unknown');
        input.setAttribute('aria-valuetext', ctx.t('unknown'));
        input.classList.add('unknown');
        input.value = 0;
        return;
      }
      input.value = index;
      show(index);
    },
  };
}

export function selector(info, d, ctx) {
  const name = `r-${info.name}`;
  const error = errorLine();
  const path = `/devices/${encodeURIComponent(d.id)}/settings/${info.name}`;
  const buttons = info.values.map((v) => {
    const input = el('input', {
      type: 'radio', name, value: v.byte, id: `${name}-${v.byte}`,
      onchange: () => ctx.command('PUT', path, { byte: v.byte }, { at: error }).catch(() => {}),
    });
    return { v, input, label: el('label', { class: 'choice' }, input, el('span', {}, ctx.valueText(d, v))) };
  });
  const state = el('span', { class: 'state' });
  const row = el('fieldset', { class: 'setting selector' },
    el('legend', {}, ctx.pick(info.caption) || ctx.pick(info.label), state),
    el('div', { class: 'choices' }, ...buttons.map((b) => b.label)), error);
  return {
    row,
    update(entry) {
      for (const b of buttons) b.input.checked = known(entry) && b.v.byte === entry.byte;
      state.textContent = known(entry) ? '' : ` (${ctx.t('unknown')})`;
    },
  };
}

// Mute: pressed while muted; neither pressed nor unpressed (a dashed border and the
// word "unknown") while the processor has not told.
export function muteButton(d, ctx, caption, cls = 'mute', room = '') {
  const error = errorLine();
  const state = el('span', { class: 'state' });
  const button = el('button', {
    type: 'button', class: cls, 'aria-pressed': 'false',
    onclick: () => ctx.command('PUT', `/devices/${encodeURIComponent(d.id)}/mute`,
      { on: button.getAttribute('aria-pressed') !== 'true' }, { at: error }).catch(() => {}),
  }, caption, state);
  return {
    row: el('div', { class: 'setting' }, button, error),
    update(entry) {
      const unknown = entry !== true && entry !== false;
      button.setAttribute('aria-pressed', entry === true ? 'true' : 'false');
      button.classList.toggle('unknown', unknown);
      state.textContent = unknown ? ` (${ctx.t('unknown')})` : '';
      // In the venue list, which room it mutes (after the visible words, as voice control
      // users say them).
      if (room) button.setAttribute('aria-label', `${caption}${state.textContent} ${room}`);
    },
  };
}
