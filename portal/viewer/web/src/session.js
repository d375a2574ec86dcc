// The login of this page, held in memory only: never in storage, cookies or
// the address. Every call carries it as the portal's connection string.
import {call, EMPTY, plain} from './rpc.js';

let login = null;

export function connectionString() {
  if (!login) throw new Error('Not logged in');
  // Flag 0: password login (integrated security means nothing over HTTP).
  return `${login.database},${login.user},0,${login.password}`;
}

// True when the portal accepts the login; the login is kept only then.
export async function logIn(database, user, password) {
  const cs = `${database},${user},0,${password}`;
  const {value} = await call('TestConnection', [cs]);
  if (value !== true) return false;
  login = {database, user, password};
  return true;
}

export function logOut() { login = null; }

export function userName() { return login ? `${login.user} on ${login.database}` : ''; }

export async function registeredServers() {
  const {value} = await call('RegisteredServers', []);
  return Array.isArray(value) ? value.filter((v) => typeof v === 'string') : [];
}

// GetItem with its seven output tables: [found, items, attributes, item
// properties, item permissions, parameters, attribute properties,
// attribute permissions]. The answer names the arguments it changed by
// position; a table it does not name stays as sent (Empty).
export async function getItem(id) {
  const params = [connectionString(), id, ...Array(7).fill(EMPTY)];
  const {value, byref} = await call('GetItem', params);
  const tables = params.slice(2).map((sent, i) => byref?.[String(i + 2)] ?? sent);
  return [value === true, ...tables];
}

export async function icons() {
  const {value} = await call('Icons', [connectionString()]);
  return value;
}

export async function dataRequest(combine, table) {
  const {value} = await call('DataRequest', [connectionString(), combine, table]);
  return Array.isArray(value) ? value : [];
}

// Live values (docs/protocol.md, "Subscriptions"): the subscription's ID and
// the sequence it starts after; sequence 0 starts now, a sequence received
// earlier resumes after it.
export async function subscribe(ids, sequence = 0) {
  const {value, byref} = await call('Subscribe', [connectionString(), ids, sequence]);
  return {id: value, sequence: plainNumber(byref?.['2']) ?? sequence};
}

// [changes, gaps] after sequence, waiting up to waitMs for one, and the
// sequence the answer covers.
export async function changes(id, sequence, waitMs) {
  const {value, byref} = await call('Changes', [connectionString(), id, sequence, waitMs]);
  const [changed, gaps] = Array.isArray(value) ? value : [];
  return {changed, gaps, sequence: plainNumber(byref?.['2']) ?? sequence};
}

export async function unsubscribe(id) { await call('Unsubscribe', [connectionString(), id]); }

function plainNumber(value) {
  const number = plain(value);
  return typeof number === 'number' ? number : undefined;
}
