// Times on the wire are UTC; the page shows local time, written the way of
// the browser's language (navigator.language) on a 24-hour clock. Chart x
// values are UTC seconds, so they grow steadily through a change of clock
// (the repeated autumn hour comes in order), and only the labels are local.
import {formatter} from './locale.js';
import {isRepeated} from './zone.js';

const pad = (n, width = 2) => String(n).padStart(width, '0');

// "yyyy-mm-dd hh:mm:ss" in UTC, the portal's request text.
export function utcText(seconds) {
  const d = new Date(seconds * 1000);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ` +
      `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
}

// A date-time text "yyyy-mm-dd[ hh:mm[:ss]]" (or, with monthFirst,
// "m/d/yyyy[ hh:mm[:ss]]"), or a time "hh:mm[:ss]" of day 0 (1899-12-30), as
// wall seconds (zone.js); null when it is none.
export function wallFromText(text, monthFirst = false) {
  const clock = '(?:[ T]+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?';
  let m = new RegExp(`^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})${clock}\\s*$`).exec(text);
  let [year, month, day] = m ? [m[1], m[2], m[3]] : [];
  if (!m && monthFirst) {
    m = new RegExp(`^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})${clock}\\s*$`).exec(text);
    if (m) [month, day, year] = [m[1], m[2], m[3]];
  }
  if (!m) {
    m = /^\s*()()()(\d{1,2}):(\d{2})(?::(\d{2}))?\s*$/.exec(text);
    if (m) [year, month, day] = [1899, 12, 30];
  }
  if (!m) return null;
  const [h, min, sec] = [m[4], m[5], m[6]].map((v) => Number(v || 0));
  const date = new Date(Date.UTC(2000, month - 1, day, h, min, sec));
  date.setUTCFullYear(Number(year));
  const fits = date.getUTCMonth() === month - 1 && date.getUTCDate() === Number(day) && h < 24 &&
      min < 60 && sec < 60;
  return fits ? date.getTime() / 1000 : null;
}

const kClock = {
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23'
};
const kSeconds = {
  ...kClock,
  second: '2-digit'
};
// With the zone's name, so that the two passes of a repeated hour read
// differently ("02:30:00 GMT+2", "02:30:00 GMT+1").
const kLocal = {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  ...kSeconds,
  timeZoneName: 'short'
};
const kDay = {
  day: 'numeric',
  month: 'short'
};
const kYear = {
  ...kDay,
  year: 'numeric'
};
const kZone = {
  timeZoneName: 'short'
};

const dates = (options) => formatter(Intl.DateTimeFormat, options);

export function localText(seconds) {
  if (!Number.isFinite(seconds)) return '';
  return dates(kLocal).format(new Date(seconds * 1000));
}

// The zone's short name at an instant ("GMT+1", "MEZ").
function zoneName(date) {
  const part = dates(kZone).formatToParts(date).find((p) => p.type === 'timeZoneName');
  return part ? part.value : '';
}


// The value of an <input type="datetime-local"> (local wall time) as UTC
// seconds; NaN when empty or invalid.
export function fromLocalInput(text) {
  if (!text) return NaN;
  const ms = new Date(text).getTime();
  return Number.isFinite(ms) ? ms / 1000 : NaN;
}

// UTC seconds as a datetime-local input value (local wall time, minutes).
export function toLocalInput(seconds) {
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T` +
      `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export const kRanges = {
  hour: 3600,
  day: 86400,
  week: 7 * 86400
};

// The [start, end] of a named range ending now, or of the from–to inputs.
export function rangeOf(choice, nowSeconds, fromInput, toInput) {
  if (choice in kRanges) return [nowSeconds - kRanges[choice], nowSeconds];
  const start = fromLocalInput(fromInput);
  const end = fromLocalInput(toInput);
  if (!Number.isFinite(start) || !Number.isFinite(end))
    throw new Error('Give both a start and an end time');
  if (end <= start) throw new Error('The end must come after the start');
  return [start, end];
}

// Labels of the time axis ticks (UTC seconds, `step` seconds apart) in
// local time, 24-hour clock: times of day, with the date under the first
// tick and under each tick that starts a new day; dates for steps of a day
// or more. A time of the repeated autumn hour carries the zone's name, so
// that its two passes read differently ("02:00 GMT+2", "02:00 GMT+1").
export function axisLabels(ticks, step) {
  let lastDay = '';
  return ticks.map((tick, i) => {
    const date = new Date(tick * 1000);
    if (step >= 86400) return dates(i === 0 ? kYear : kDay).format(date);
    const day = dates(kYear).format(date);
    let clock = dates(step < 60 ? kSeconds : kClock).format(date);
    if (isRepeated(tick)) clock += ` ${zoneName(date)}`;
    const label = day !== lastDay ? `${clock}\n${dates(kDay).format(date)}` : clock;
    lastDay = day;
    return label;
  });
}
