// The browser's time zone: local wall times and the instants they stand for.
// A wall time is the local date and time counted in seconds as if it were
// UTC; in the hour skipped in spring it stands for no instant, in the hour
// repeated in autumn for two.

const kDay = 86400;

// Seconds east of UTC at an instant (UTC seconds).
export const offsetAt = (seconds) => -new Date(seconds * 1000).getTimezoneOffset() * 60;

export const wallOf = (seconds) => seconds + offsetAt(seconds);

// The offsets in force around a wall time (a day either side holds every
// change of clock that can touch it).
function offsetsNear(wall) {
  return [...new Set([offsetAt(wall - kDay), offsetAt(wall), offsetAt(wall + kDay)])];
}

// The instants whose local time is the wall time, earliest first.
export function instantsOf(wall) {
  return offsetsNear(wall)
      .map((offset) => wall - offset)
      .filter((t) => wallOf(t) === wall)
      .sort((a, b) => a - b);
}

// True when the instant's local time comes twice (the repeated autumn hour).
export const isRepeated = (seconds) => instantsOf(wallOf(seconds)).length > 1;

// A local wall time as UTC seconds. In the repeated hour the daylight flag
// picks the pass: true the first (daylight time), false the second
// (standard time). A time skipped in spring is read as daylight time.
export function localToUtc(wall, daylight) {
  const instants = instantsOf(wall);
  if (instants.length) return daylight ? instants[0] : instants[instants.length - 1];
  return wall - Math.max(...offsetsNear(wall));
}

// True while the zone keeps daylight-saving time now: its offset is above
// the year's standard offset.
export function isDaylightNow(nowSeconds) {
  const year = new Date(nowSeconds * 1000).getUTCFullYear();
  const standard =
      Math.min(offsetAt(Date.UTC(year, 0, 1) / 1000), offsetAt(Date.UTC(year, 6, 1) / 1000));
  return offsetAt(nowSeconds) > standard;
}
