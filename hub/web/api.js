// The hub's HTTP API with the bearer token, if one is needed.
const key = 'zq-hub-token';
let token = localStorage.getItem(key) || sessionStorage.getItem(key) || '';

export function setToken(value, remember) {
  token = value;
  // Kept in the browser's storage only when asked; otherwise for this tab alone.
  if (remember) localStorage.setItem(key, value);
  else localStorage.removeItem(key);
  sessionStorage.setItem(key, value);
}

export function currentToken() { return token; }

export class Unauthorized extends Error {}

export async function call(method, path, body, lang) {
  const headers = { 'Accept-Language': lang };
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const response = await fetch(`/api/v1${path}`, {
    method, headers, body: body === undefined ? undefined : JSON.stringify(body), cache: 'no-store',
  });
  const type = response.headers.get('Content-Type') || '';
  const data = type.startsWith('application/json') ? await response.json().catch(() => null) : await response.text();
  if (response.status === 401) throw new Unauthorized(data && data.error ? data.error.message : '');
  if (!response.ok && response.status !== 207) {
    const message = data && data.error ? data.error.message : `${response.status}`;
    throw new Error(message);
  }
  return data;
}

export function eventsUrl() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const query = token ? `?access_token=${encodeURIComponent(token)}` : '';
  return `${scheme}//${location.host}/api/v1/events${query}`;
}
