// New points in a trend's aligned data (uPlot's form: x ascending in UTC
// seconds, one array per series, null where a series has no point). A point
// at a time that is there already fills that row; a point older than the
// last goes where its time belongs, so late writes keep x ascending.

// Plain arrays that can grow, from the typed arrays of alignedData.
export function growable(data) {
  return data.map((values, i) =>
                      i === 0 ? Array.from(values) :
                                Array.from(values, (v) => (Number.isNaN(v) ? null : v)));
}

function lowerBound(xs, t) {
  let lo = 0;
  let hi = xs.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (xs[mid] < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Puts value at time t into series s (1-based, as in data) and answers
// whether a row was added.
export function addPoint(data, s, t, value) {
  const xs = data[0];
  const at = lowerBound(xs, t);
  if (at < xs.length && xs[at] === t) {
    data[s][at] = value;
    return false;
  }
  xs.splice(at, 0, t);
  for (let i = 1; i < data.length; ++i) data[i].splice(at, 0, i === s ? value : null);
  return true;
}

// The x range after new points up to last: a view that showed the end
// (within a step of it) moves on with the same width; a view zoomed into
// history stays where it is (null).
export function followedRange(view, previousLast, last) {
  const {min, max} = view;
  if (!(last > previousLast)) return null;
  const slack = Math.max((max - min) / 1000, 1);
  if (max + slack < previousLast) return null;
  const shift = Math.max(last - max, 0);
  return shift > 0 ? {min: min + shift, max: max + shift} : null;
}
