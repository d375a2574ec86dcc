// The trend's names and axes: short unique legend names, one value axis per
// unit.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {unitAxes, unitOf} from '../src/axes.js';
import {shortNames} from '../src/series_names.js';

test('legend names: item and attribute, longer only where another path ends the same', () => {
  const cases = [
    [[['Plant', 'North', 'P-101', 'Flow']], ['P-101 / Flow']],
    [
      [
        ['Plant', 'North', 'P-101', 'Flow'], ['Plant', 'North', 'P-102', 'Flow'],
        ['Plant', 'South', 'T-201', 'Level']
      ],
      ['P-101 / Flow', 'P-102 / Flow', 'T-201 / Level']
    ],
    [
      [['Plant', 'North', 'P-101', 'Flow'], ['Plant', 'South', 'P-101', 'Flow']],
      ['North / P-101 / Flow', 'South / P-101 / Flow']
    ],
    [[['Plant', 'P-101', 'Flow'], ['P-101', 'Flow']], ['Plant / P-101 / Flow', 'P-101 / Flow']],
    [[['Flow'], ['P-1', 'Flow']], ['Flow', 'P-1 / Flow']],
  ];
  for (const [paths, names] of cases) assert.deepEqual(shortNames(paths), names);
});

test('one value axis per unit, labelled with it, alternately left and right', () => {
  const units = [
    [{Name: 'unit', Value: ' m3/h '}], [{Name: 'Colour', Value: 'red'}],
    [{Name: 'UNIT', Value: 'm'}], [{Name: 'Unit', Value: 'm3/h'}], []
  ].map(unitOf);
  assert.deepEqual(units, ['m3/h', '', 'm', 'm3/h', '']);
  const {scales, axes} = unitAxes(units);
  assert.deepEqual(scales, ['unit:m3/h', 'unit:', 'unit:m', 'unit:m3/h', 'unit:']);
  assert.deepEqual(
      axes.map((a) => [a.scale, a.label, a.side, a.grid.show]),
      [['unit:m3/h', 'm3/h', 3, true], ['unit:', undefined, 1, false], ['unit:m', 'm', 3, false]]);
});
