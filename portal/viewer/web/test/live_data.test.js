// New points in the live trend: their place in the aligned data, and the
// time axis that follows them unless the view was zoomed into history.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {addPoint, followedRange, growable} from '../src/live_data.js';

test('points go where their time belongs; a time already there fills its row', () => {
  const data = growable([Float64Array.of(10, 20, 30), Float64Array.of(1, NaN, 3), [5, 6, 7]]);
  assert.deepEqual(data, [[10, 20, 30], [1, null, 3], [5, 6, 7]]);
  assert.equal(addPoint(data, 1, 40, 4), true);  // newest: appended
  assert.equal(addPoint(data, 2, 20, 9), false);  // same time: that row
  assert.equal(addPoint(data, 2, 15, 8), true);  // late write: in order
  assert.equal(addPoint(data, 1, 5, 0), true);  // before everything
  assert.deepEqual(data, [[5, 10, 15, 20, 30, 40], [0, 1, null, null, 3, 4],
                          [null, 5, 8, 9, 7, null]]);
});

test('the time axis moves on with the newest point unless zoomed into history', () => {
  const cases = [
    // view, last before, last now, range after
    [{min: 0, max: 100}, 100, 110, {min: 10, max: 110}],  // showing the end: follows
    [{min: 0, max: 100}, 100.05, 110, {min: 10, max: 110}],  // within a step of the end
    [{min: 0, max: 50}, 100, 110, null],  // zoomed into history: stays
    [{min: 0, max: 200}, 100, 110, null],  // the end is in view already
    [{min: 0, max: 100}, 100, 90, null],  // only a late point: nothing moves
  ];
  for (const [view, previous, last, expected] of cases) {
    assert.deepEqual(followedRange(view, previous, last), expected, JSON.stringify(view));
  }
});
