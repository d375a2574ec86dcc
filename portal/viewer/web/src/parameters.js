// An attribute's own request parameters as the portal must receive them,
// resolved as the client library resolves them: "=" expressions evaluated,
// local times (of expressions or texts) converted to UTC texts, ENDDATETIME's
// daylight marker deciding which pass of the repeated autumn hour is meant.
// The portal evaluates nothing itself.
import {evaluate, isNumberText, LocalDate} from './expression.js';
import {kEndDateTime} from './request_parameters.js';
import {utcText, wallFromText} from './time.js';
import {isDaylightNow, localToUtc, wallOf} from './zone.js';

// utcText writes an instant's UTC date and time; given a wall time it writes
// that local date and time in the same layout.
const wallText = utcText;

// Texts are trimmed of spaces only, and upper-cased a character for a
// character, so that positions in the upper-case text hold in the text.
const trim = (text) => text.replace(/^ +| +$/g, '');
const upper = (text) =>
    Array.from(text, (c) => (c.toUpperCase().length === c.length ? c.toUpperCase() : c)).join('');

// The text without its daylight marker (the last "DAYLIGHT SAVING TIME",
// else "DST", else "D", and all after it), and whether it had one. "=NOW()"
// takes the flag from the zone's present state.
export function splitDaylightMarker(text, nowSeconds) {
  let result = trim(text);
  let daylight = true;
  const upperText = upper(result);
  if (upperText) {
    const found = ['DAYLIGHT SAVING TIME', 'DST', 'D']
                      .map((marker) => upperText.lastIndexOf(marker))
                      .find((at) => at >= 0);
    if (found === undefined)
      daylight = false;
    else
      result = trim(result.slice(0, found));
  }
  if (upper(result) === '=NOW()') daylight = isDaylightNow(nowSeconds);
  return {text: result, daylight};
}

// A number as the platform writes it: up to 15 significant digits, with an
// exponent from 1E+15 up and below 0.0001.
export function numberText(n) {
  if (!Number.isFinite(n)) return String(n);
  const rounded = Number(n.toPrecision(15));
  const size = Math.abs(rounded);
  if (rounded !== 0 && (size >= 1e15 || size < 1e-4)) {
    const [mantissa, exponent] = rounded.toExponential().toUpperCase().split('E');
    const e = Number(exponent);
    return `${mantissa}E${e < 0 ? '-' : '+'}${String(Math.abs(e)).padStart(2, '0')}`;
  }
  return String(rounded);
}

// A value's text as it is sent: dates in the local date-time layout.
function textOf(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'boolean') return value ? 'True' : 'False';
  if (typeof value === 'number') return numberText(value);
  if (value instanceof LocalDate) return wallText(value.wall);
  return String(value);
}

const isDateText = (text) => !isNumberText(text) && wallFromText(text) !== null;

// A parameter value resolved: a "=" expression evaluated (a failing one
// gives its text without the "=", as sent), a date as the local date-time
// text. Answers {text, failure}.
export function evaluateParameterValue(value, nowSeconds) {
  const text = trim(textOf(value));
  if (!text.startsWith('=')) return {text: isDateText(text) ? wallText(wallFromText(text)) : text};
  const expression = text.slice(1);
  try {
    return {text: textOf(evaluate(expression, wallOf(nowSeconds)))};
  } catch (error) {
    return {text: expression, failure: error.message};
  }
}

// The request rows [name, value] of an attribute's parameters (rows with
// Name and Value, in their order; a repeated name, in any letter case, is
// left out as the library leaves it out), and the expressions that could
// not be evaluated [{name, value, failure}]. One daylight flag runs through
// the parameters: false until an ENDDATETIME sets it.
export function resolveParameters(parameters, nowSeconds) {
  let daylight = false;
  const seen = new Set();
  const rows = [];
  const failures = [];
  for (const {Name: rawName, Value: value} of parameters) {
    const name = String(rawName ?? '');
    const key = upper(name);
    if (seen.has(key)) continue;
    seen.add(key);
    let input = value;
    if (key === kEndDateTime) {
      const split = splitDaylightMarker(textOf(value), nowSeconds);
      input = split.text;
      daylight = split.daylight;
    }
    const {text, failure} = evaluateParameterValue(input, nowSeconds);
    if (failure) failures.push({name, value: textOf(value), failure});
    rows.push([name, isDateText(text) ? utcText(localToUtc(wallFromText(text), daylight)) : text]);
  }
  return {rows, failures};
}
