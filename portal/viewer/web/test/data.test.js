// The page's data path without a browser: wire cells to chart data, the
// request table, times across the autumn change of clock (run with
// TZ=Europe/Berlin), and icon pictures.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {alignedData, requestRows} from '../src/chart_data.js';
import {decodeIcon} from '../src/icons.js';
import {column, dayToSeconds, plain, rows} from '../src/rpc.js';
import {axisLabels, localText, rangeOf, utcText} from '../src/time.js';

const table = (fields, columns) => ({
  $t: 'recordset',
  fields: fields.map(([name, type]) => ({name, type, size: 8, attributes: 32})),
  state: 1,
  rowCount: columns[0].length,
  columns,
});

// 2024-10-27 00:00 UTC is day 45592; the clocks of Europe/Berlin go back at
// 01:00 UTC, so 00:30 and 01:30 UTC are both 02:30 local.
const kAutumnDay = 45592;

test('the combined answer becomes typed arrays in UTC order through the repeated hour', () => {
  const times = [0, 0.5, 1, 1.5, 2].map((h) => kAutumnDay + h / 24);
  const data = alignedData(table([['DateTime', 7], ['A', 5], ['B', 5]], [
    times,
    [1, 2, 3, 4, 5],
    [1.5, null, {$t: 'double', v: 'NaN'}, 2.5, {$t: 'double', v: 'Infinity'}],
  ]));
  assert.ok(data[0] instanceof Float64Array);
  assert.deepEqual([...data[0]], [0, 1800, 3600, 5400, 7200].map((s) => 1729987200 + s));
  assert.ok(data[1] instanceof Float64Array, 'a series without gaps stays a typed array');
  assert.deepEqual(data[2], [1.5, null, null, 2.5, Infinity], 'Null and NaN are gaps');
  const [first, second] = [data[0][1], data[0][3]].map(localText);
  assert.match(first, /02:30:00 GMT\+2/);
  assert.match(second, /02:30:00 GMT\+1/);
  for (let i = 1; i < data[0].length; ++i) assert.ok(data[0][i] > data[0][i - 1]);
});

test('a million rows convert without a per-point object', () => {
  const count = 1_000_000;
  const times = new Array(count);
  const values = new Array(count);
  for (let i = 0; i < count; ++i) {
    times[i] = kAutumnDay + i / 1440;
    values[i] = Math.sin(i / 1000);
  }
  const [x, y] = alignedData(table([['DateTime', 7], ['Value', 5]], [times, values]));
  assert.equal(x.length, count);
  assert.ok(y instanceof Float64Array);
  assert.equal(x[count - 1] - x[0], (count - 1) * 60);
});

test('cells and small tables read as plain values', () => {
  assert.equal(dayToSeconds(25569), 0);
  assert.equal(plain({$t: 'date', v: 25569.5}), 43200);
  assert.equal(plain({$t: 'int16', v: -3}), -3);
  assert.equal(plain({$t: 'currency', v: '12.3400'}), 12.34);
  assert.equal(plain({$t: 'empty'}), undefined);
  assert.deepEqual([...plain({$t: 'bytes', v: 'AAH+/w=='})], [0, 1, 254, 255]);
  const t = table(
      [['ID', 3], ['Name', 200], ['When', 7], ['Pic', 205]],
      [[1, 2], ['a', null], [25569, null], ['AAE=', null]]);
  assert.deepEqual(rows(t).map((r) => [r.ID, r.Name, r.When]), [[1, 'a', 0], [2, null, null]]);
  assert.deepEqual([...column(t, 'Pic')[0]], [0, 1]);
  assert.equal(column(t, 'Nothing'), undefined);
});

test('the request table carries UTC times, and interval and aggregate only when asked', () => {
  const start = 1729987200;
  const rowsOf = (interval) =>
      requestRows([{id: 9, label: 'x'.repeat(300)}], start, start + 3600, interval, 'MAX');
  const raw = rowsOf(0);
  assert.deepEqual(
      raw.map((r) => [r[0], r[2], r[3]]),
      [[9, 'STARTDATETIME', '2024-10-27 00:00:00'], [9, 'ENDDATETIME', '2024-10-27 01:00:00']]);
  assert.equal(raw[0][1].length, 255, 'aliases fit their field');
  assert.deepEqual(
      rowsOf(600).slice(2).map((r) => [r[2], r[3]]), [['INTERVAL', '600'], ['AGGREGATE', 'MAX']]);
  assert.equal(utcText(0), '1970-01-01 00:00:00');
});

test('ranges: named ones end now, from–to is local time and must be in order', () => {
  assert.deepEqual(rangeOf('day', 100000, '', ''), [13600, 100000]);
  const [from, to] = rangeOf('custom', 0, '2024-10-27T02:00', '2024-10-27T04:00');
  assert.equal(utcText(from), '2024-10-27 00:00:00');
  assert.equal(utcText(to), '2024-10-27 03:00:00');
  assert.throws(() => rangeOf('custom', 0, '2024-10-27T04:00', '2024-10-27T02:00'), /after/);
  assert.throws(() => rangeOf('custom', 0, '', '2024-10-27T02:00'), /both/);
});

test('axis labels are local 24-hour times, dated at each new day, both passes named', () => {
  const ticks = [22, 23, 24, 25, 26].map((h) => 1729987200 - 2 * 3600 + (h - 22) * 3600);
  const labels = axisLabels(ticks, 3600);
  assert.match(labels[0], /^00:00\n/);
  assert.equal(labels[1], '01:00');
  assert.equal(labels[2], '02:00 GMT+2', 'the repeated hour is labelled twice, in order');
  assert.equal(labels[3], '02:00 GMT+1');
  assert.equal(labels[4], '03:00');
});

// The page writes dates and times in the browser's language.
test('dates and times follow navigator.language', (t) => {
  const kept = Object.getOwnPropertyDescriptor(globalThis, 'navigator');
  t.after(() => {
    if (kept)
      Object.defineProperty(globalThis, 'navigator', kept);
    else
      delete globalThis.navigator;
  });
  const at = 1729987200 + 1800;  // 02:30 local, first pass
  const cases = [
    [
      'de-DE', '27.10.2024, 02:30:00 MESZ', '27.10.2024, 02:30:00 MEZ',
      ['02:00 MESZ\n27. Okt.', '02:00 MEZ', '03:00']
    ],
    [
      'en-GB', '27/10/2024, 02:30:00 CEST', '27/10/2024, 02:30:00 CET',
      ['02:00 CEST\n27 Oct', '02:00 CET', '03:00']
    ],
  ];
  for (const [language, first, second, labels] of cases) {
    Object.defineProperty(globalThis, 'navigator', {value: {language}, configurable: true});
    assert.equal(localText(at), first, language);
    assert.equal(localText(at + 3600), second, language);
    assert.deepEqual(axisLabels([1729987200, 1729990800, 1729994400], 3600), labels, language);
  }
});

// A 2×2 icon file of one 4-bit image: red, green / blue, transparent.
function iconFile() {
  const dib = new Uint8Array(40 + 64 + 2 * 4 + 2 * 4);
  const v = new DataView(dib.buffer);
  v.setUint32(0, 40, true);
  v.setInt32(4, 2, true);
  v.setInt32(8, 4, true);
  v.setUint16(12, 1, true);
  v.setUint16(14, 4, true);
  dib.set([0, 0, 255, 0], 40 + 4 * 1);  // palette 1: red (stored B, G, R)
  dib.set([0, 255, 0, 0], 40 + 4 * 2);
  dib.set([255, 0, 0, 0], 40 + 4 * 3);
  dib[104] = 0x30;  // bottom row: blue, (index 0)
  dib[108] = 0x12;  // top row: red, green
  dib[112] = 0x40;  // bottom row mask: second pixel transparent
  const file = new Uint8Array(6 + 16 + dib.length);
  const f = new DataView(file.buffer);
  f.setUint16(2, 1, true);
  f.setUint16(4, 1, true);
  file[6] = 2;
  file[7] = 2;
  f.setUint32(6 + 8, dib.length, true);
  f.setUint32(6 + 12, 22, true);
  file.set(dib, 22);
  return file;
}

test('icon files decode to RGBA with the mask as transparency; bad bytes give none', () => {
  const image = decodeIcon(iconFile());
  assert.equal(image.width, 2);
  assert.deepEqual([...image.rgba], [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0]);
  const file = iconFile();
  for (const bad of [file.subarray(0, 60), new Uint8Array(3), file.slice().fill(7, 22, 26)]) {
    assert.equal(decodeIcon(bad), null);
  }
});
