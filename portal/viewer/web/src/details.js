// The side panel: an item's or attribute's details, and the data of
// attributes that are no time series, as tables.
import {requestTable} from './chart_data.js';
import {clear, el, table} from './dom.js';
import {accessText, formatNames, itemTypeNames, kFormatTimeSeries, typeNames} from './names.js';
import {resolveParameters} from './parameters.js';
import {kEndDateTime, kMaxRows, kStartDateTime} from './request_parameters.js';
import {column, isRecordset} from './rpc.js';
import {dataRequest} from './session.js';
import {localText, wallFromText} from './time.js';

const kShownRows = 1000;
const kDateTypes = new Set([7, 133, 134, 135]);

const facts = (pairs) =>
    el('dl', {class: 'facts'},
       pairs.filter(([, v]) => v !== undefined && v !== null && v !== '')
           .map(([k, v]) => [el('dt', {}, k), el('dd', {}, String(v))]));

export function showDetails(host, node, hooks) {
  clear(host);
  const row = node.row;
  host.append(el('h2', {}, row.Name), el('p', {class: 'path'}, node.path));
  if (node.kind === 'item') {
    host.append(facts([
      ['Description', row.Description],
      ['Type', itemTypeNames[row.TypeID] ?? row.TypeID],
      ['Access', accessText(row.AccessFlag)],
      ['ID', row.ID],
    ]));
  } else {
    host.append(facts([
      ['Description', row.Description],
      ['Data type', typeNames[row.DataTypeID] ?? row.DataTypeID],
      ['Format', formatNames[row.DataFormatID] ?? row.DataFormatID],
      ['Source', row.Source],
      ['Access', accessText(row.AccessFlag)],
      ['ID', row.ID],
      ['Base attribute', row.AttributeID || undefined],
    ]));
    if (node.parameters.length) {
      host.append(
          el('h3', {}, 'Parameters'),
          table(
              ['Name', 'Type', 'Value', 'Index'],
              node.parameters.map(
                  (p) =>
                      [p.Name, typeNames[p.DataTypeID] ?? p.DataTypeID, p.Value ?? '', p.Index])));
    }
  }
  if (node.properties.length) {
    host.append(
        el('h3', {}, 'Properties'),
        table(['Name', 'Value'], node.properties.map((p) => [p.Name, p.Value ?? ''])));
  }
  if (node.kind !== 'attribute') return;
  if (row.DataFormatID === kFormatTimeSeries) {
    host.append(
        el('button',
           {type: 'button', textContent: 'Add to trend', onclick: () => hooks.trend(node, true)}));
    return;
  }
  const data = el('div', {class: 'data', 'aria-live': 'polite'});
  host.append(
      el('button', {
        type: 'button',
        class: 'show-data',
        textContent: 'Show data',
        onclick: () => showData(data, node, hooks)
      }),
      data);
}

// The range a request covers, in local time, as far as its parameters say
// (their UTC texts read as instants).
function rangeText(rows) {
  const at = (name) => {
    const row = rows.find(([n]) => n.toUpperCase() === name);
    const seconds = row ? wallFromText(row[1]) : null;
    return seconds === null ? null : localText(seconds);
  };
  const [from, to] = [at(kStartDateTime), at(kEndDateTime)];
  if (from && to) return `From ${from} to ${to}`;
  if (from) return `From ${from}`;
  if (to) return `Up to ${to}`;
  return '';
}

// The attribute's data as a table, right below its button, requested with
// the attribute's own parameters (its time range, resolved as the client
// library resolves it) and at most one row more than is shown. An answer
// that comes after a newer click is dropped.
async function showData(host, node, hooks) {
  const asked = (host.asked = (host.asked || 0) + 1);
  clear(host).append(el('p', {class: 'hint'}, 'Loading…'));
  const {rows: parameters, failures} = resolveParameters(node.parameters, Date.now() / 1000);
  const notes = [
    rangeText(parameters),
    ...failures.map(
        (f) => `${f.name}: ${f.value} could not be evaluated here (${f.failure}); it was sent as ` +
            `${parameters.find(([n]) => n === f.name)[1]}.`),
  ].filter(Boolean);
  try {
    const request = requestTable([
      ...parameters.map(([name, value]) => [node.id, node.row.Name, name, value, null]),
      [node.id, node.row.Name, kMaxRows, String(kShownRows + 1), null],
    ]);
    const [result] = await dataRequest(false, request);
    if (asked !== host.asked) return;
    clear(host).append(...notes.map((text) => el('p', {class: 'hint'}, text)));
    if (!isRecordset(result) || result.rowCount === 0) {
      host.append(el('p', {class: 'hint'}, 'No data.'));
      return;
    }
    host.append(resultTable(result));
    if (result.rowCount > kShownRows)
      host.append(el('p', {class: 'hint'}, `First ${kShownRows} rows.`));
  } catch (error) {
    if (asked !== host.asked) return;
    clear(host).append(...notes.map((text) => el('p', {class: 'hint'}, text)));
    hooks.error(error);
  }
}

function cellText(value, type) {
  if (value === null || value === undefined) return '';
  if (kDateTypes.has(type))
    return Number.isNaN(value) ? '' : el('span', {class: 'time'}, localText(value));
  if (typeof value === 'number' && Number.isNaN(value)) return '';
  if (value instanceof Uint8Array) return `(${value.length} bytes)`;
  return String(value);
}

function resultTable(result) {
  const columns = result.fields.map((f) => column(result, f.name));
  const count = Math.min(result.rowCount, kShownRows);
  const body = [];
  for (let r = 0; r < count; ++r) {
    body.push(result.fields.map((f, c) => cellText(columns[c][r], f.type)));
  }
  return table(result.fields.map((f) => f.name), body);
}
