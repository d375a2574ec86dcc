// Talks to a kiv-portal daemon with jayson, a JSON-RPC 2.0 client written
// elsewhere, as a client written from docs/protocol.md alone would: it reads
// a table of each kind by the columns the document lists, and checks that
// the daemon's tables have exactly those columns.
// Usage: node check.js PORT USER PASSWORD PROTOCOL_MD VIEWER_PASSWORD
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const jayson = require('jayson');

const [port, user, password, protocolFile, viewerPassword] = process.argv.slice(2);
const client = jayson.client.http({ host: '127.0.0.1', port: Number(port), path: '/rpc' });
const cs = `demo,${user},0,${password}`;
const empty = { $t: 'empty' };

// The layouts of the section "## Result tables": each "### NAME" heading with
// its rows | "column" | type | size | ..., as [name, type, size].
function documentedTables(text) {
  const tables = {};
  let inSection = false;
  let heading = null;
  for (const line of text.split('\n')) {
    if (line.startsWith('## ')) inSection = line === '## Result tables';
    else if (inSection && line.startsWith('### ')) tables[(heading = line.slice(4))] = [];
    const row = /^\| "([^"]+)" \| (\d+) \| (\d+) \|/.exec(line);
    if (inSection && heading && row) tables[heading].push([row[1], Number(row[2]), Number(row[3])]);
  }
  return tables;
}
const documented = documentedTables(fs.readFileSync(protocolFile, 'utf8'));

// A table checked against its documented layout, as an array of rows, each
// an object from column name to cell.
function rowsOf(table, kind) {
  assert.equal(table.$t, 'recordset', kind);
  assert.ok(documented[kind]?.length > 0, `no documented layout "${kind}"`);
  const layout = table.fields.map((f) => [f.name, f.type, f.size]);
  assert.deepEqual(layout, documented[kind], kind);
  assert.ok(table.fields.every((f) => f.attributes === 32), `${kind}: not all nullable`);
  return Array.from({ length: table.rowCount }, (_, r) =>
    Object.fromEntries(table.fields.map((f, c) => [f.name, table.columns[c][r]])),
  );
}

// The one row whose column has the value.
function rowWith(rows, column, value) {
  const found = rows.filter((row) => row[column] === value);
  assert.equal(found.length, 1, `${column} ${value} in ${JSON.stringify(rows)}`);
  return found[0];
}

// A date serial number as milliseconds since 1970, rounded to the nearest
// millisecond as the document says.
function dateMs(serial) {
  const day = Math.trunc(serial);
  const ms = Math.round(Math.abs(serial - day) * 86400000);
  return (day - 25569) * 86400000 + ms;
}

// The request table of the document, one row per [attribute, alias, name, value].
function requestTable(rows, attribColumn = (row) => row[0]) {
  const field = (name, type, size) => ({ name, type, size, attributes: 32 });
  return {
    $t: 'recordset',
    fields: [field('AttribID', 3, 4), field('Alias', 200, 255), field('ParamName', 200, 255),
      field('ParamValue', 200, 255), field('ArrayIndex', 3, 4)],
    rowCount: rows.length,
    columns: [rows.map(attribColumn), rows.map((r) => r[1]), rows.map((r) => r[2]),
      rows.map((r) => r[3]), rows.map(() => null)],
  };
}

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
  const plant = rowWith(rowsOf(top.result.value, 'Item table'), 'Name', 'Demo Plant');
  assert.equal(plant.TypeID, 64);
  assert.equal(plant.ParentID, -1);
  assert.equal(plant.HasChildren, true);
  assert.deepEqual(top.result.byref, {});

  // Down the tree to a pump, then that item alone.
  const areas = await call('Elements', [cs, 0, plant.ID]);
  const north = rowWith(rowsOf(areas.result.value, 'Item table'), 'Name', 'North Area');
  const pumps = await call('Elements', [cs, 0, north.ID]);
  const pump = rowWith(rowsOf(pumps.result.value, 'Item table'), 'Name', 'Pump P-101');
  assert.equal(pump.TypeID, 32);
  const single = await call('Element', [cs, 0, pump.ID]);
  assert.deepEqual(rowsOf(single.result.value, 'Item table'), [pump]);

  // Each other kind of table, by its documented columns.
  const attributes = rowsOf((await call('Elements', [cs, 1, pump.ID])).result.value,
    'Attribute table');
  const flow = rowWith(attributes, 'Name', 'Flow');
  const setpoint = rowWith(attributes, 'Name', 'Setpoint');
  assert.deepEqual([flow.ItemID, flow.DataFormatID, flow.DataTypeID], [pump.ID, 4, 6]);
  assert.deepEqual([setpoint.DataFormatID, setpoint.DataTypeID], [1, 6]);
  const oneAttribute = await call('Element', [cs, 1, flow.ID]);
  assert.deepEqual(rowsOf(oneAttribute.result.value, 'Attribute table'), [flow]);
  const parameters = rowsOf((await call('Elements', [cs, 2, flow.ID])).result.value,
    'Parameter table');
  const start = rowWith(parameters, 'Name', 'STARTDATETIME');
  assert.equal(start.ItemAttributeID, flow.ID);
  assert.equal(typeof start.Value, 'string');
  const unit = rowWith(rowsOf((await call('Elements', [cs, 3, flow.ID])).result.value,
    'Attribute property table'), 'Name', 'Unit');
  assert.deepEqual([unit.AttributeID, unit.Value], [flow.ID, 'm3/h']);
  const maker = rowWith(rowsOf((await call('Elements', [cs, 4, pump.ID])).result.value,
    'Item property table'), 'Name', 'Manufacturer');
  assert.deepEqual([maker.ItemID, maker.Value], [pump.ID, 'Flowmax']);
  const users = rowsOf((await call('Elements', [cs, 6, -1])).result.value, 'Login table');
  rowWith(users, 'Name', 'admin');
  const groups = rowsOf((await call('Elements', [cs, 5, -1])).result.value, 'Login table');
  const operators = rowWith(groups, 'Name', 'Operators');
  const granted = rowsOf((await call('Elements', [cs, 7, plant.ID])).result.value,
    'Permission table');
  const onPlant = rowWith(granted, 'ID', operators.ID);
  assert.deepEqual([onPlant.ElementID, onPlant.LoginTypeID, onPlant.Flags], [plant.ID, 5, 15]);
  rowsOf((await call('Elements', [cs, 8, setpoint.ID])).result.value, 'Permission table');

  // Icons: ICO files (reserved 0, type 1, at least one image), one for the pump.
  const icons = rowsOf((await call('Icons', [cs])).result.value, 'Icon table');
  const pumpIcon = rowWith(icons, 'ID', pump.IconID);
  for (const picture of [pumpIcon.Normal, pumpIcon.Selected, pumpIcon.Large]) {
    const bytes = Buffer.from(picture, 'base64');
    assert.deepEqual([bytes.readUInt16LE(0), bytes.readUInt16LE(2)], [0, 1]);
    assert.ok(bytes.readUInt16LE(4) >= 1);
  }

  // GetItem's seven outputs are out-only: sent as Empty, back as the
  // documented tables at their positions.
  const item = await call('GetItem', [cs, pump.ID, ...Array(7).fill(empty)]);
  assert.equal(item.result.value, true);
  const outputs = ['Item table', 'Attribute table', 'Item property table', 'Permission table',
    'Parameter table', 'Attribute property table', 'Permission table'];
  assert.deepEqual(Object.keys(item.result.byref), ['2', '3', '4', '5', '6', '7', '8']);
  outputs.forEach((kind, i) => rowsOf(item.result.byref[String(i + 2)], kind));
  rowWith(rowsOf(item.result.byref['3'], 'Attribute table'), 'Name', 'Setpoint');

  // A single value: written through the write table, then requested; its
  // time a whole second once rounded to milliseconds.
  const writeTable = {
    $t: 'recordset',
    fields: [{ name: 'AttributeID', type: 3, size: 4, attributes: -1 },
      { name: 'Value', type: 200, size: 50, attributes: -1 }],
    rowCount: 1,
    columns: [[setpoint.ID], ['45.5']],
  };
  const written = await call('CommitData', [cs, false, writeTable]);
  assert.deepEqual(written.result, { value: '', byref: {} });
  const read = await call('DataRequest', [cs, false, requestTable([[setpoint.ID, 'SP', '', '']])]);
  const value = read.result.value[0];
  assert.deepEqual(value.fields.map((f) => [f.name, f.type]), [['DateTime', 7], ['Value', 5]]);
  assert.equal(value.rowCount, 1);
  assert.equal(value.columns[1][0], 45.5);
  assert.equal(dateMs(value.columns[0][0]) % 1000, 0);

  // Cells must be in their column's form, tagged ones are converted:
  // "9" in the integer column is refused, a tagged double is not.
  const rows = [[flow.ID, 'Flow', 'MAXROWS', '2']];
  const plainText = await call('DataRequest', [cs, false, requestTable(rows, (r) => String(r[0]))]);
  assert.deepEqual([plainText.error.code, plainText.error.data.number], [-32602, 13]);
  const tagged = await call('DataRequest',
    [cs, false, requestTable(rows, (r) => ({ $t: 'double', v: r[0] }))]);
  assert.equal(tagged.result.value[0].rowCount, 2);

  // Arguments are converted: a text, and a fraction rounded half to even.
  const asText = await call('Elements', [cs, 0, String(north.ID)]);
  assert.deepEqual(rowsOf(asText.result.value, 'Item table'), rowsOf(pumps.result.value, 'Item table'));
  const half = await call('Elements', [cs, 0, plant.ID + 0.5]);
  const even = plant.ID % 2 === 0 ? plant.ID : plant.ID + 1;
  const expected = await call('Elements', [cs, 0, even]);
  assert.deepEqual(half.result.value, expected.result.value);

  // The connection string: the password is all after the third comma; only
  // "1" asks for integrated security (which the daemon refuses); the user
  // name's letter case is ignored, the database name's is not.
  const viewer = `demo,viewer,0,${viewerPassword}`;
  const logins = [[viewer, true], [`demo,VIEWER,0,${viewerPassword}`, true],
    [`demo,viewer,true,${viewerPassword}`, true], [`demo,viewer,1,${viewerPassword}`, false],
    [`demo,viewer,0,${viewerPassword.split(',')[0]}`, false]];
  for (const [login, accepted] of logins) {
    assert.equal((await call('TestConnection', [login])).result.value, accepted, login);
  }
  const otherCase = await call('TestConnection', [`Demo,viewer,0,${viewerPassword}`]);
  assert.equal(otherCase.error.data.number, -2147220988);

  // A failed login: false from TestConnection, the documented error elsewhere.
  const wrong = `demo,${user},0,wrong`;
  assert.equal((await call('TestConnection', [wrong])).result.value, false);
  const refused = await call('Elements', [wrong, 0, -1]);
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
