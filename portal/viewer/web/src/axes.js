// The value axes of a trend: one per unit, in the order the units first
// come, labelled with the unit, alternately left and right; series without
// a unit share one axis without a label. Only the first draws grid lines.

// The unit of an attribute: its property "Unit" (the name in any letter
// case), or the empty text.
export function unitOf(properties) {
  const unit = properties.find((p) => String(p.Name ?? '').toUpperCase() === 'UNIT');
  return unit?.Value === null || unit?.Value === undefined ? '' : String(unit.Value).trim();
}

// For the units of the series in order: the scale key of each series and
// the uPlot axes of the values.
export function unitAxes(units) {
  const distinct = [...new Set(units)];
  const key = (unit) => `unit:${unit}`;
  const axes = distinct.map((unit, i) => ({
                              scale: key(unit),
                              label: unit || undefined,
                              side: i % 2 === 0 ? 3 : 1,
                              size: 60,
                              grid: {show: i === 0},
                            }));
  return {scales: units.map(key), axes};
}
