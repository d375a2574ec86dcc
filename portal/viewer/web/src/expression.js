// The expressions that attribute parameters hold after "=" ("NOW()-7",
// "DateAdd("h", -6, Now)"), evaluated in the page as the client library
// evaluates them: numbers, "texts", #dates#, + - * / \ Mod ^ &, brackets and
// the date functions. Dates are local wall times (zone.js) and count in
// days. It reads and computes values only; anything else is an error.
import {wallFromText} from './time.js';

export class ExpressionError extends Error {}

// A text that reads as a number (with "." as the decimal point).
export const isNumberText = (text) => /^\s*[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?\s*$/i.test(text);

const kDay = 86400;
const kDayZero = -25569 * kDay;  // 1899-12-30 00:00:00, day 0 of a serial
const kMaxLength = 4096;
const kMaxDepth = 100;

// A date: local wall seconds (zone.js).
export class LocalDate {
  constructor(wall) { this.wall = Math.round(wall); }
}

const fail = (message) => {
  throw new ExpressionError(message);
};

// Day serials count the time of a day before day 0 forward from its
// midnight (-1.25 is 1899-12-29 06:00), so they are turned into seconds
// running forward before any arithmetic.
function serialOf(date) {
  const days = (date.wall - kDayZero) / kDay;
  const day = Math.floor(days);
  return days >= 0 || day === days ? days : day - (days - day);
}

// A date at a wall time, within the years 100 to 9999.
function dateAt(wall) {
  const year = new Date(Math.round(wall) * 1000).getUTCFullYear();
  if (!Number.isFinite(wall) || year < 100 || year > 9999)
    fail('Invalid procedure call or argument');
  return new LocalDate(wall);
}

function dateOfSerial(serial) {
  const day = Math.trunc(serial);
  return dateAt(kDayZero + (serial >= 0 ? serial : day + (day - serial)) * kDay);
}

function numberOf(value) {
  if (typeof value === 'number') return value;
  if (typeof value === 'boolean') return value ? -1 : 0;
  if (value === undefined) return 0;
  if (value === null) fail('Invalid use of Null');
  if (value instanceof LocalDate) return serialOf(value);
  return isNumberText(value) ? Number(value) : fail('Type mismatch');
}

function dateOf(value) {
  if (value instanceof LocalDate) return value;
  if (typeof value === 'string') {
    const wall = wallFromText(value);
    if (wall !== null) return new LocalDate(wall);
  }
  return dateOfSerial(numberOf(value));
}

const wholeOf = (value) => {
  const n = numberOf(value);
  const rounded = Math.round(n);
  // Halves go to the even neighbour.
  return Math.abs(n % 1) === 0.5 && rounded % 2 !== 0 ? rounded - 1 : rounded;
};

const textOf = (value) => {
  if (value === null || value === undefined) return '';
  if (typeof value === 'boolean') return value ? 'True' : 'False';
  if (value instanceof LocalDate) return fail('Type mismatch');
  return String(value);
};

const parts = (value) => new Date(dateOf(value).wall * 1000);
const nullOr = (value, f) => (value === null ? null : f(value));

function addMonths(date, months) {
  const d = new Date(date.wall * 1000);
  const month = d.getUTCFullYear() * 12 + d.getUTCMonth() + months;
  const year = Math.floor(month / 12);
  const monthOfYear = month - year * 12;
  const last = new Date(Date.UTC(year, monthOfYear + 1, 0)).getUTCDate();
  d.setUTCFullYear(year, monthOfYear, Math.min(d.getUTCDate(), last));
  return dateAt(d.getTime() / 1000);
}

const kIntervals = {
  yyyy: [12, 0],
  q: [3, 0],
  m: [1, 0],
  y: [0, kDay],
  d: [0, kDay],
  w: [0, kDay],
  ww: [0, 7 * kDay],
  h: [0, 3600],
  n: [0, 60],
  s: [0, 1],
};

function dateAdd(interval, count, date) {
  const name = textOf(interval).toLowerCase();
  if (!Object.hasOwn(kIntervals, name)) fail('Invalid procedure call or argument');
  const step = kIntervals[name];
  const n = Math.trunc(numberOf(count));
  if (date === null) return null;
  const start = dateOf(date);
  if (step[0]) return addMonths(start, n * step[0]);
  return dateAt(start.wall + n * step[1]);
}

function dateSerial(y, m, d) {
  let year = wholeOf(y);
  if (year >= 0 && year <= 29) year += 2000;
  if (year >= 30 && year <= 99) year += 1900;
  const date = new Date(Date.UTC(2000, wholeOf(m) - 1, wholeOf(d)));
  date.setUTCFullYear(year + date.getUTCFullYear() - 2000);
  return dateAt(date.getTime() / 1000);
}

const timeSerial = (h, m, s) => dateAt(kDayZero + wholeOf(h) * 3600 + wholeOf(m) * 60 + wholeOf(s));

const floorDay = (wall) => Math.floor(wall / kDay) * kDay;

function keepingDate(value, cut) {
  if (value === null) return null;
  if (value instanceof LocalDate) return dateOfSerial(cut(serialOf(value)));
  return cut(numberOf(value));
}

// name: [fewest arguments, most arguments, function(now, ...arguments)]
const kFunctions = {
  now: [0, 0, (now) => now],
  date: [0, 0, (now) => new LocalDate(floorDay(now.wall))],
  time: [0, 0, (now) => new LocalDate(kDayZero + now.wall - floorDay(now.wall))],
  dateadd: [3, 3, (now, i, n, d) => dateAdd(i, n, d)],
  dateserial: [3, 3, (now, y, m, d) => dateSerial(y, m, d)],
  timeserial: [3, 3, (now, h, m, s) => timeSerial(h, m, s)],
  datevalue: [1, 1, (now, v) => nullOr(v, () => new LocalDate(floorDay(dateOf(v).wall)))],
  timevalue: [
    1, 1,
    (now, v) => nullOr(v, () => new LocalDate(kDayZero + dateOf(v).wall - floorDay(dateOf(v).wall)))
  ],
  cdate: [1, 1, (now, v) => dateOf(v)],
  cdbl: [1, 1, (now, v) => numberOf(v)],
  clng: [1, 1, (now, v) => wholeOf(v)],
  int: [1, 1, (now, v) => keepingDate(v, Math.floor)],
  fix: [1, 1, (now, v) => keepingDate(v, Math.trunc)],
  abs: [1, 1, (now, v) => nullOr(v, () => Math.abs(numberOf(v)))],
  year: [1, 1, (now, v) => nullOr(v, () => parts(v).getUTCFullYear())],
  month: [1, 1, (now, v) => nullOr(v, () => parts(v).getUTCMonth() + 1)],
  day: [1, 1, (now, v) => nullOr(v, () => parts(v).getUTCDate())],
  hour: [1, 1, (now, v) => nullOr(v, () => parts(v).getUTCHours())],
  minute: [1, 1, (now, v) => nullOr(v, () => parts(v).getUTCMinutes())],
  second: [1, 1, (now, v) => nullOr(v, () => parts(v).getUTCSeconds())],
  weekday: [1, 1, (now, v) => nullOr(v, () => parts(v).getUTCDay() + 1)],
};

const kConstants = {
  true: true,
  false: false,
  empty: undefined,
  null: null
};

// Tokens: [kind, text, value]; kinds: number, text, date, name, op, end.
function tokens(source) {
  const out = [];
  const pattern =
      /\s*(?:(&H[0-9a-f]+|&O[0-7]+|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)|"((?:[^"]|"")*)"|#([^#]*)#|([a-z_][a-z0-9_]*)|(<>|<=|>=|[-+*/\\^&(),=<>]))/iy;
  let at = 0;
  while (at < source.length) {
    pattern.lastIndex = at;
    const m = pattern.exec(source);
    if (!m) {
      if (/^\s*$/.test(source.slice(at))) break;
      fail(`Syntax error at "${source.slice(at).trim().slice(0, 20)}"`);
    }
    at = pattern.lastIndex;
    if (m[1] !== undefined) {
      const t = m[1].toUpperCase();
      const value = t.startsWith('&H') ? parseInt(t.slice(2), 16) :
          t.startsWith('&O')           ? parseInt(t.slice(2), 8) :
                                         Number(t);
      out.push(['number', m[1], value]);
    } else if (m[2] !== undefined) {
      out.push(['text', m[2], m[2].replace(/""/g, '"')]);
    } else if (m[3] !== undefined) {
      const wall = wallFromText(m[3], true);
      if (wall === null) fail(`#${m[3]}# is no date`);
      out.push(['date', m[3], new LocalDate(wall)]);
    } else if (m[4] !== undefined) {
      const name = m[4].toLowerCase();
      out.push(name === 'mod' ? ['op', 'mod'] : ['name', m[4], name]);
    } else {
      out.push(['op', m[5]]);
    }
  }
  out.push(['end', '']);
  return out;
}

// Dates count as their day serials: a date plus or minus a number is a
// date, the difference of two dates a number of days.
function add(a, b) {
  if (typeof a === 'string' && typeof b === 'string') return a + b;
  const sum = numberOf(a) + numberOf(b);
  return a instanceof LocalDate || b instanceof LocalDate ? dateOfSerial(sum) : sum;
}

function subtract(a, b) {
  const difference = numberOf(a) - numberOf(b);
  if (a instanceof LocalDate && b instanceof LocalDate) return difference;
  return a instanceof LocalDate || b instanceof LocalDate ? dateOfSerial(difference) : difference;
}

function arithmetic(op, a, b) {
  if (a === null || b === null) return null;
  switch (op) {
    case '+':
      return add(a, b);
    case '-':
      return subtract(a, b);
    case '&':
      return textOf(a) + textOf(b);
    case '*':
      return numberOf(a) * numberOf(b);
    case '^':
      return numberOf(a) ** numberOf(b);
    case '/': {
      const divisor = numberOf(b);
      if (divisor === 0) fail('Division by zero');
      return numberOf(a) / divisor;
    }
    default: {  // \ and Mod work on whole numbers
      const divisor = wholeOf(b);
      if (divisor === 0) fail('Division by zero');
      const dividend = wholeOf(a);
      return op === 'mod' ? dividend % divisor : Math.trunc(dividend / divisor);
    }
  }
}

// Lowest binding first; each level is a chain of its operators, left to
// right. Negation binds before ^ (-2^2 is 4).
const kLevels = [['&'], ['+', '-'], ['mod'], ['\\'], ['*', '/'], ['^']];

class Parser {
  constructor(source, now) {
    if (source.length > kMaxLength) fail('The expression is too long');
    this.tokens = tokens(source);
    this.at = 0;
    this.depth = 0;
    this.now = now;
  }

  peek() { return this.tokens[this.at]; }
  next() { return this.tokens[this.at++]; }

  expect(text) {
    const token = this.next();
    if (token[0] !== 'op' || token[1] !== text) fail(`Expected "${text}"`);
  }

  nested(read) {
    if (++this.depth > kMaxDepth) fail('The expression is nested too deep');
    const value = read();
    --this.depth;
    return value;
  }

  level(index) {
    if (index === kLevels.length) return this.unary();
    let value = this.nested(() => this.level(index + 1));
    for (;;) {
      const [kind, op] = this.peek();
      if (kind !== 'op' || !kLevels[index].includes(op)) return value;
      this.next();
      value = arithmetic(op, value, this.nested(() => this.level(index + 1)));
    }
  }

  unary() {
    const [kind, op] = this.peek();
    if (kind === 'op' && (op === '-' || op === '+')) {
      this.next();
      const value = this.nested(() => this.unary());
      if (op === '+' || value === null) return value;
      return value instanceof LocalDate ? dateOfSerial(-serialOf(value)) : -numberOf(value);
    }
    return this.primary();
  }

  primary() {
    const [kind, text, value] = this.next();
    if (kind === 'number' || kind === 'text' || kind === 'date') return value;
    if (kind === 'op' && text === '(') {
      const inner = this.nested(() => this.level(0));
      this.expect(')');
      return inner;
    }
    if (kind !== 'name')
      fail(kind === 'end' ? 'The expression ends early' : `Unexpected "${text}"`);
    if (Object.hasOwn(kConstants, value)) return kConstants[value];
    if (!Object.hasOwn(kFunctions, value)) fail(`The viewer knows no function ${text}`);
    const entry = kFunctions[value];
    const args = [];
    const [nextKind, nextText] = this.peek();
    if (nextKind === 'op' && nextText === '(') {
      this.next();
      if (!(this.peek()[0] === 'op' && this.peek()[1] === ')')) {
        args.push(this.nested(() => this.level(0)));
        while (this.peek()[0] === 'op' && this.peek()[1] === ',') {
          this.next();
          args.push(this.nested(() => this.level(0)));
        }
      }
      this.expect(')');
    }
    const [fewest, most, call] = entry;
    if (args.length < fewest || args.length > most) fail(`Wrong number of arguments for ${text}`);
    return call(this.now, ...args);
  }
}

// Evaluates an expression (without its "="); nowWall is the local time now
// as wall seconds. Answers a number, text, Boolean, LocalDate, null (Null)
// or undefined (Empty); raises ExpressionError.
export function evaluate(source, nowWall) {
  const parser = new Parser(source, new LocalDate(Math.floor(nowWall)));
  const value = parser.level(0);
  if (parser.peek()[0] !== 'end') fail(`Unexpected "${parser.peek()[1]}"`);
  return value;
}
