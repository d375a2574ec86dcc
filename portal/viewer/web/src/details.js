// The side panel: an item's or attribute's details, and the data of
// attributes that are no time series, as tables.
import {requestTable} from './chart_data.js';
import {clear, el, table} from './dom.js';
import {accessText, formatNames, itemTypeNames, kFormatTimeSeries, typeNames} from './names.js';
import {column, isRecordset} from './rpc.js';
import {dataRequest} from './session.js';
import {localText} from './time.js';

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
  host.append(el('button', {
    type: 'button',
    class: 'show-data',
    textContent: 'Show data',
    onclick: () => showData(document.getElementById('data'), node, hooks)
  }));
}

// The attribute's data as a table, below the trend where there is room.
async function showData(host, node, hooks) {
  const heading = el('h2', {}, node.path);
  clear(host).append(heading, el('p', {class: 'hint'}, 'Loading…'));
  host.hidden = false;
  try {
    const request = requestTable([[node.id, '', 'MAXROWS', String(kShownRows + 1), null]]);
    const [result] = await dataRequest(false, request);
    clear(host).append(heading);
    heading.scrollIntoView({block: 'nearest'});
    if (!isRecordset(result) || result.rowCount === 0) {
      host.append(el('p', {class: 'hint'}, 'No data.'));
      return;
    }
    host.append(resultTable(result));
    if (result.rowCount > kShownRows)
      host.append(el('p', {class: 'hint'}, `First ${kShownRows} rows.`));
  } catch (error) {
    clear(host);
    hooks.error(error);
  }
}

function cellText(value, type) {
  if (value === null || value === undefined) return '';
  if (kDateTypes.has(type)) return Number.isNaN(value) ? '' : localText(value);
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
