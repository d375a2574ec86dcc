// The portal's JSON-RPC endpoint (docs/protocol.md), spoken from the page:
// typed values, recordsets column by column, and the portal's errors.

export class PortalError extends Error {
  constructor(number, source, description) {
    super(description);
    this.number = number;
    this.source = source;
  }
}

export const kLoginFailed = -2147220990;

let nextId = 1;

// Calls one operation and answers {value, byref}. Raises PortalError with the
// portal's number, source and description, or one made here when the answer
// is no JSON-RPC answer.
export async function call(method, params = []) {
  const id = nextId++;
  let response;
  try {
    response = await fetch('rpc', {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({jsonrpc: '2.0', id, method, params}),
      cache: 'no-store',
      credentials: 'omit',
    });
  } catch {
    throw new PortalError(462, 'Viewer', 'The portal cannot be reached');
  }
  let answer;
  try {
    answer = await response.json();
  } catch {
    throw new PortalError(
        -2147012744, 'Viewer',
        `The portal sent an answer that is not JSON (HTTP status ${response.status})`);
  }
  if (answer.error) {
    const data = answer.error.data || {};
    throw new PortalError(
        data.number ?? answer.error.code, data.source ?? 'Viewer',
        data.description ?? answer.error.message ?? 'Unknown error');
  }
  if (!answer.result || answer.id !== id) {
    throw new PortalError(-2147012744, 'Viewer', 'The portal sent no answer to the request');
  }
  return answer.result;
}

export const EMPTY = Object.freeze({$t: 'empty'});

const kDateOffsetDays = 25569;  // 1899-12-30 to 1970-01-01
const kDaySeconds = 86400;

// A cell or value as the page uses it: numbers, texts, Booleans and null
// stay; tagged values become numbers (dates as UTC seconds), texts or
// Uint8Arrays; Empty becomes undefined.
export function plain(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return value;
  switch (value.$t) {
    case 'empty':
    case 'nothing':
      return undefined;
    case 'double':
    case 'single':
      return typeof value.v === 'number' ? value.v : Number(value.v);
    case 'int16':
      return value.v;
    case 'currency':
      return Number(value.v);
    case 'date':
      return dayToSeconds(value.v);
    case 'bytes':
      return base64Bytes(value.v);
    default:
      return value;
  }
}

export function dayToSeconds(day) {
  return Math.round((day - kDateOffsetDays) * kDaySeconds * 1000) / 1000;
}

export function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const kDateTypes = new Set([7, 133, 134, 135]);
const kBinaryTypes = new Set([204, 205]);

// A column of a recordset in the page's form. Date columns become a
// Float64Array of UTC seconds (NaN for Null) and number columns a
// Float64Array (NaN for Null, so a million rows make no objects);
// other columns an array of plain values.
export function column(recordset, name) {
  const index = recordset.fields.findIndex((f) => f.name === name);
  if (index < 0) return undefined;
  const field = recordset.fields[index];
  const cells = recordset.columns[index];
  if (kDateTypes.has(field.type)) {
    const out = new Float64Array(cells.length);
    for (let i = 0; i < cells.length; ++i) {
      const cell = cells[i];
      out[i] = typeof cell === 'number' ? dayToSeconds(cell) :
          cell === null                 ? NaN :
                                          Number(plain(cell));
    }
    return out;
  }
  if (field.type === 4 || field.type === 5) {
    const out = new Float64Array(cells.length);
    for (let i = 0; i < cells.length; ++i) {
      const cell = cells[i];
      out[i] = typeof cell === 'number' ? cell : cell === null ? NaN : Number(plain(cell));
    }
    return out;
  }
  if (kBinaryTypes.has(field.type)) {
    return cells.map((cell) => (typeof cell === 'string' ? base64Bytes(cell) : plain(cell)));
  }
  return cells.map(plain);
}

export function isRecordset(value) {
  return value !== null && typeof value === 'object' && value.$t === 'recordset';
}

// The rows of a small recordset as objects keyed by field name.
export function rows(recordset) {
  if (!isRecordset(recordset)) return [];
  const names = recordset.fields.map((f) => f.name);
  const columns = names.map((name) => column(recordset, name));
  const out = [];
  for (let r = 0; r < recordset.rowCount; ++r) {
    const row = {};
    names.forEach((name, c) => {
      const cell = columns[c][r];
      row[name] = typeof cell === 'number' && Number.isNaN(cell) ? null : cell;
    });
    out.push(row);
  }
  return out;
}

// A recordset to send: fields [{name, type, size}] and rows as arrays.
export function recordset(fields, tableRows) {
  return {
    $t: 'recordset',
    fields: fields.map(({name, type, size}) => ({name, type, size, attributes: 32})),
    state: 1,
    rowCount: tableRows.length,
    columns: fields.map((_, c) => tableRows.map((row) => row[c] ?? null)),
  };
}
