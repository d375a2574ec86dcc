// Talks to a kiv-portal daemon with jayson, a JSON-RPC 2.0 client written
// elsewhere, as a client written from docs/protocol.md alone would.
// Usage: node check.js PORT USER PASSWORD
'use strict';
const assert = require('node:assert/strict');
const jayson = require('jayson');

const [port, user, password] = process.argv.slice(2);
const client = jayson.client.http({ host: '127.0.0.1', port: Number(port), path: '/rpc' });
const cs = `demo,${user},0,${password}`;

// One call (or a batch, or a raw request object): the whole response.
function call(method, params, id) {
  return new Promise((resolve, reject) => {
    const done = (err, response) => (err ? reject(err) : resolve(response));
    if (typeof method !== 'string') client.request(method, done);
    else if (id === undefined) client.request(method, params, done);
    else client.request(method, params, id, done);
  });
}

async function main() {
  // A single call: the password is not sent back, nothing else changed.
  const login = await call('TestConnection', [cs]);
  assert.equal(login.result.value, true);
  assert.deepEqual(login.result.byref, {});
  assert.ok(!JSON.stringify(login).includes(password), 'the password came back');

  // The top level of items is a table; both by-reference arguments unchanged.
  const top = await call('Elements', [cs, 0, -1]);
  const table = top.result.value;
  assert.equal(table.$t, 'recordset');
  const names = table.columns[table.fields.findIndex((f) => f.name === 'Name')];
  assert.ok(names.includes('Demo Plant'), JSON.stringify(names));
  assert.deepEqual(top.result.byref, {});

  // GetItem's seven outputs are out-only: sent as Empty, back as tables.
  const empty = { $t: 'empty' };
  const plant = table.columns[0][names.indexOf('Demo Plant')];
  const item = await call('GetItem', [cs, plant, ...Array(7).fill(empty)]);
  assert.equal(item.result.value, true);
  assert.deepEqual(Object.keys(item.result.byref), ['2', '3', '4', '5', '6', '7', '8']);
  assert.equal(item.result.byref['2'].$t, 'recordset');

  // A failed login: the documented error.
  const refused = await call('Elements', [`demo,${user},0,wrong`, 0, -1]);
  assert.equal(refused.error.code, -32000);
  assert.equal(refused.error.data.number, -2147220990);
  assert.equal(refused.error.data.source, 'KivPortal.KivData');

  // A batch with a notification (null id in jayson): answers for the others.
  const batch = await call([
    client.request('TestConnection', [cs], 'a'),
    client.request('Icons', [cs], null),
    client.request('FormatDisk', [], 'c'),
  ]);
  assert.equal(batch.length, 2);
  const byId = Object.fromEntries(batch.map((r) => [r.id, r]));
  assert.equal(byId.a.result.value, true);
  assert.equal(byId.c.error.code, -32601);

  // Named params are refused as unusable params, with the request's id.
  const named = await call('Elements', { cs, type: 0, id: -1 }, 41);
  assert.equal(named.id, 41);
  assert.equal(named.error.code, -32602);

  // An invalid request still answers its id.
  const invalid = await call({ jsonrpc: '2.0', id: 42, method: 7 });
  assert.equal(invalid.id, 42);
  assert.equal(invalid.error.code, -32600);
  console.log('third-party client check passed');
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
