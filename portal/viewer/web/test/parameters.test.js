// An attribute's own parameters resolved in the page as the client library
// resolves them (run with TZ=Europe/Berlin): expressions, local times to UTC,
// the daylight flag through the repeated autumn hour and the spring gap.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {evaluate, LocalDate} from '../src/expression.js';
import {resolveParameters, splitDaylightMarker} from '../src/parameters.js';
import {utcText, wallFromText} from '../src/time.js';

// 2024-10-27 in Berlin: 02:30 local is 00:30 UTC (first pass, CEST) and
// 01:30 UTC (second pass, CET).
const kFirstPass = Date.UTC(2024, 9, 27, 0, 30) / 1000;
const kSecondPass = Date.UTC(2024, 9, 27, 1, 30) / 1000;
const kWall = wallFromText('2024-10-27 02:30:00');

const shown = (value) => (value instanceof LocalDate ? `#${utcText(value.wall)}#` : value);

test('expressions: arithmetic on dates in days, the date functions, the language\'s rules', () => {
  const cases = [
    ['NOW()-7', '#2024-10-20 02:30:00#'],
    ['Now - 1/24', '#2024-10-27 01:30:00#'],
    ['DateAdd("h", -6, Now)', '#2024-10-26 20:30:00#'],
    ['dateadd("ww", 1, now())', '#2024-11-03 02:30:00#'],
    ['DateAdd("m", 1, #1/31/2004#)', '#2004-02-29 00:00:00#'],
    ['DateAdd("yyyy", -1, #2004-02-29#)', '#2003-02-28 00:00:00#'],
    ['DateSerial(24, 13, 0)', '#2024-12-31 00:00:00#'],
    ['Int(Now) - 1', '#2024-10-26 00:00:00#'],
    ['Date + TimeSerial(6, 0, 0)', '#2024-10-27 06:00:00#'],
    ['CDate("2024-10-27 12:00") - #2024-10-26#', 1.5],
    ['#12/29/1899 06:00# + 0', '#1899-12-29 06:00:00#'],
    ['CDbl(#12/29/1899 06:00#)', -1.25],
    ['Year(Now) * 100 + Month(Now)', 202410],
    ['1 + 2 * 3', 7],
    ['-2^2', 4],
    ['7 \\ 2 + 7 Mod 3', 4],
    ['2.5 \\ 1', 2],
    ['&H10 + &O10', 24],
    ['"a""b" & 1', 'a"b1'],
    ['"1" + 2', 3],
    ['Null + 1', null],
  ];
  for (const [source, expected] of cases) {
    assert.equal(shown(evaluate(source, kWall)), expected, source);
  }
  for (const bad
           of ['Foo(1)', '1/0', '(1', 'Now(1)', '1 = 1', 'DateAdd("x", 1, Now)', '"a" * 2',
               '#13/1/2004#', 'Now 1', '(('.repeat(200), 'constructor', 'toString()',
               'DateAdd("constructor", 1, Now)']) {
    assert.throws(() => evaluate(bad, kWall), undefined, bad);
  }
});

test('the daylight marker is cut off; =NOW() takes the flag from the zone now', () => {
  const cases = [
    ['2004-10-31 02:30:00 dst', kFirstPass, '2004-10-31 02:30:00', true],
    ['2004-10-31 02:30:00 Daylight Saving Time', kFirstPass, '2004-10-31 02:30:00', true],
    ['2004-10-31 02:30:00 DST extra', kFirstPass, '2004-10-31 02:30:00', true],
    ['2004-10-31 02:30:00', kFirstPass, '2004-10-31 02:30:00', false],
    ['   ', kFirstPass, '', true],
    ['=NOW() D', kFirstPass, '=NOW()', true],
    ['=now()', kSecondPass, '=now()', false],
  ];
  for (const [text, now, rest, daylight] of cases) {
    assert.deepEqual(splitDaylightMarker(text, now), {text: rest, daylight}, text);
  }
});

test('parameters go out as UTC texts; the repeated hour\'s pass follows ENDDATETIME', () => {
  const resolved = (now, ...pairs) =>
      resolveParameters(pairs.map(([Name, Value]) => ({Name, Value})), now).rows;
  // The demo's week of alarms, asked for in either pass of the repeated hour.
  const week = [['STARTDATETIME', '=NOW()-7'], ['ENDDATETIME', '=NOW()']];
  assert.deepEqual(
      resolved(kFirstPass, ...week),
      [['STARTDATETIME', '2024-10-20 00:30:00'], ['ENDDATETIME', '2024-10-27 00:30:00']]);
  assert.deepEqual(
      resolved(kSecondPass, ...week),
      [['STARTDATETIME', '2024-10-20 00:30:00'], ['ENDDATETIME', '2024-10-27 01:30:00']]);
  // Local texts: before any ENDDATETIME the flag is false (the second pass);
  // a marker on ENDDATETIME picks the first pass for it and every date after.
  assert.deepEqual(
      resolved(
          kFirstPass, ['from', '2024-10-27 02:30'], ['enddatetime', '2024-10-27 02:30:00 DST'],
          ['later', '2024-10-27 02:30:00'], ['spring', '2024-03-31 02:30'],
          ['winter', '2024-12-01']),
      [
        ['from', '2024-10-27 01:30:00'], ['enddatetime', '2024-10-27 00:30:00'],
        ['later', '2024-10-27 00:30:00'], ['spring', '2024-03-31 00:30:00'],
        ['winter', '2024-11-30 23:00:00']
      ]);
  // Numbers and texts stay as they are; expressions that give no date are
  // sent as their value; empty values as empty texts.
  assert.deepEqual(
      resolved(
          kFirstPass, ['INTERVAL', '0'], ['X', ' 12.5 '], ['AGGREGATE', 'AVG'], ['N', '=1+2'],
          ['R', '=1/3'], ['B', '=1E15+0'], ['E', ''], ['Z', null]),
      [
        ['INTERVAL', '0'], ['X', '12.5'], ['AGGREGATE', 'AVG'], ['N', '3'],
        ['R', '0.333333333333333'], ['B', '1E+15'], ['E', ''], ['Z', '']
      ]);
});

test('an expression that fails is sent as its text and reported; repeated names go once', () => {
  const {rows, failures} = resolveParameters(
      [
        {Name: 'STARTDATETIME', Value: '=foo('}, {Name: 'startdatetime', Value: '=NOW()'},
        {Name: 'MAXROWS', Value: '5'}
      ],
      kFirstPass);
  assert.deepEqual(rows, [['STARTDATETIME', 'foo('], ['MAXROWS', '5']]);
  assert.equal(failures.length, 1);
  assert.equal(failures[0].name, 'STARTDATETIME');
  assert.equal(failures[0].value, '=foo(');
});
