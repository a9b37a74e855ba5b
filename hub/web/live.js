// The event stream: a snapshot of every processor, then each change. It reconnects by
// itself, waiting longer after each failure (up to 10 s), asking the hub to resume after
// the last event it saw (the hub sends what was missed, or a snapshot when it cannot:
// after its restart, or when too much was missed), and asks for a new snapshot when a
// device's sequence shows that a change was missed. API calls can go over it too
// (call()), answered by a result with the call's id.
export class Live {
  constructor(url, handlers) {
    this.url = url;  // a function: the token may change between attempts
    this.on = handlers;  // {open, message, close}
    this.delay = 250;
    this.sequences = new Map();
    this.socket = null;
    this.timer = 0;
    this.lastId = 0;
    this.waiting = new Map();  // call id -> {resolve, reject}
    this.instance = '';  // the hub's instance and the stream's number last seen
    this.streamSequence = -1;
  }

  resumeUrl() {
    const url = this.url();
    if (!this.instance) return url;
    const query = `since=${this.streamSequence}&instance=${encodeURIComponent(this.instance)}`;
    return `${url}${url.includes('?') ? '&' : '?'}${query}`;
  }

  // An API call on the open stream: a promise of {status, body}, or undefined when the
  // stream is not open (the caller then uses HTTP).
  call(method, path, body) {
    const socket = this.socket;
    if (!socket || socket.readyState !== WebSocket.OPEN) return undefined;
    const id = `c${++this.lastId}`;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      socket.send(JSON.stringify({ id, method, path, body }));
    });
  }

  start() {
    clearTimeout(this.timer);
    let socket;
    try {
      socket = new WebSocket(this.resumeUrl());
    } catch (e) {
      this.retry();
      return;
    }
    this.socket = socket;
    socket.onopen = () => { this.delay = 250; this.on.open(); };
    socket.onmessage = (m) => {
      let event;
      try { event = JSON.parse(m.data); } catch (e) { return; }
      if (event.type === 'result') {
        const w = this.waiting.get(event.id);
        this.waiting.delete(event.id);
        if (w) w.resolve(event);
        return;
      }
      // (A "resumed" names the newest number; the missed events that follow count up to it.)
      if (event.type !== 'resumed' && event.instance && typeof event.streamSequence === 'number') {
        this.instance = event.instance;
        this.streamSequence = event.streamSequence;
      }
      if (event.type === 'snapshot') {
        for (const d of event.devices || []) this.sequences.set(d.id, d.sequence);
      } else if (event.device !== undefined && typeof event.sequence === 'number') {
        const last = this.sequences.get(event.device);
        if (last !== undefined && event.sequence > last + 1) {
          socket.send(JSON.stringify({ type: 'snapshot' }));
        }
        this.sequences.set(event.device, event.sequence);
      }
      this.on.message(event);
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      // Calls whose answer can no longer come.
      for (const w of this.waiting.values()) w.reject(new Error('closed'));
      this.waiting.clear();
      this.on.close();
      this.retry();
    };
  }

  retry() {
    const wait = this.delay * (0.75 + Math.random() / 2);
    this.delay = Math.min(this.delay * 2, 10000);
    this.timer = setTimeout(() => this.start(), wait);
  }
}

// Sends a control's latest value without flooding: one request in flight per setting;
// values that arrive meanwhile replace each other, and the latest goes when the
// answer comes back.
export class LatestSender {
  constructor(send) {
    this.send = send;  // (key, value) => Promise
    this.state = new Map();  // key -> {busy, pending}
  }

  push(key, value) {
    const s = this.state.get(key) || { busy: false, pending: undefined, sending: undefined };
    this.state.set(key, s);
    // The value already on its way needs no second request (a release after the drag).
    s.pending = s.busy && value === s.sending ? undefined : value;
    if (!s.busy) this.next(key, s);
  }

  busy(key) {
    const s = this.state.get(key);
    return !!s && (s.busy || s.pending !== undefined);
  }

  async next(key, s) {
    const value = s.pending;
    s.pending = undefined;
    s.sending = value;
    s.busy = true;
    try {
      await this.send(key, value);
    } catch (e) {
      // The failure is shown by the sender; the next value still goes.
    }
    s.busy = false;
    if (s.pending !== undefined) this.next(key, s);
    else if (this.idle) this.idle(key);
  }
}
