// Turns the combined DataRequest answer into uPlot's aligned data without
// making an object per point: x is a Float64Array of UTC seconds, each
// series a Float64Array, or a plain array with null at gaps (uPlot reads
// null as a gap; typed arrays cannot hold it).
import {dayToSeconds, plain, recordset} from './rpc.js';
import {kAggregate, kEndDateTime, kInterval, kStartDateTime} from './request_parameters.js';
import {utcText} from './time.js';

function numbers(cells, convert) {
  const out = new Float64Array(cells.length);
  let gaps = false;
  for (let i = 0; i < cells.length; ++i) {
    const cell = cells[i];
    const value = typeof cell === 'number' ? convert(cell) :
        cell === null                      ? NaN :
                                             Number(plain(cell));
    if (Number.isNaN(value)) gaps = true;
    out[i] = value;
  }
  return {out, gaps};
}

const withNulls = (values) => Array.from(values, (v) => (Number.isNaN(v) ? null : v));

// The combined table: field 0 "DateTime", then one value column per series
// in request order. Rows come ascending in UTC, so the data stay in order
// through a change of clock.
export function alignedData(table) {
  const [times, ...series] = table.columns;
  const x = numbers(times, dayToSeconds).out;
  const ys = series.map((cells) => {
    const {out, gaps} = numbers(cells, (v) => v);
    return gaps ? withNulls(out) : out;
  });
  return [x, ...ys];
}

// The request table: per series its range and, with an interval, the
// aggregate; the alias names the series' column in the combined answer.
export function requestRows(series, start, end, interval, aggregate) {
  const out = [];
  for (const {id, label} of series) {
    const alias = label.slice(0, 255);
    const put = (name, value) => out.push([id, alias, name, value, null]);
    put(kStartDateTime, utcText(start));
    put(kEndDateTime, utcText(end));
    if (interval > 0) {
      put(kInterval, String(interval));
      put(kAggregate, aggregate);
    }
  }
  return out;
}

const kRequestFields = [
  {name: 'AttribID', type: 3, size: 4},
  {name: 'Alias', type: 200, size: 255},
  {name: 'ParamName', type: 200, size: 255},
  {name: 'ParamValue', type: 200, size: 255},
  {name: 'ArrayIndex', type: 3, size: 4},
];

// A DataRequest's request table of rows [AttribID, Alias, ParamName,
// ParamValue, ArrayIndex].
export function requestTable(tableRows) { return recordset(kRequestFields, tableRows); }
