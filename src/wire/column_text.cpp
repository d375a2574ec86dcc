#include "wire/column_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "core/recordset_bulk.hpp"
#include "wire/number_chars.hpp"
#include "wire/variant_json.hpp"

namespace kiv::wire {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
constexpr std::int64_t kUnixEpochSerial = 25569;  // 1970-01-01 as a day serial
// Times beyond this many milliseconds from 1970 would not be exact in a double.
constexpr std::int64_t kMaxMilliseconds = std::int64_t{1} << 53;
constexpr double kMaxSerialDays = 1e8;

// The milliseconds whose serial number is exactly serial, if there are any.
bool MillisecondsOf(double serial, std::int64_t& milliseconds) {
  if (!std::isfinite(serial) || std::fabs(serial) > kMaxSerialDays) return false;
  // Truncating and rounding half away from zero by hand, as trunc and
  // llround would (both exact here), without the calls.
  auto days = static_cast<std::int64_t>(serial);
  double fraction = std::fabs(serial - static_cast<double>(days));
  double scaled = fraction * static_cast<double>(kMillisecondsPerDay);
  auto rest = static_cast<std::int64_t>(scaled);
  if (scaled - static_cast<double>(rest) >= 0.5) ++rest;
  milliseconds = (days - kUnixEpochSerial) * kMillisecondsPerDay + rest;
  return std::bit_cast<std::uint64_t>(SerialFromMilliseconds(milliseconds)) ==
         std::bit_cast<std::uint64_t>(serial);
}

// Room for a number cell: its text or a special's name.
constexpr std::size_t kNumberRoom = kShortestCharsRoom;

// Writes value's cell text at out; returns its end.
char* NumberChars(char* out, double value) {
  std::string_view special;
  if (std::isnan(value)) {
    special = "NaN";
  } else if (std::isinf(value)) {
    special = value > 0 ? "Infinity" : "-Infinity";
  } else {
    return ShortestChars(out, value);
  }
  std::memcpy(out, special.data(), special.size());
  return out + special.size();
}

// The cells of a column text, separated by commas, gathered in a buffer
// and appended to the text in blocks rather than piece by piece.
class Cells {
 public:
  explicit Cells(std::string& out) : out_(out) {}
  Cells(const Cells&) = delete;
  Cells& operator=(const Cells&) = delete;

  // Where the next cell's text goes (after its comma), with room for
  // kNumberRoom bytes; Wrote(end) takes it.
  char* Next() {
    if (used_ > sizeof(buffer_) - kNumberRoom - 1) Flush();
    char* at = buffer_ + used_;
    if (cells_++ > 0) *at++ = ',';
    return at;
  }
  void Wrote(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }
  void Flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }

 private:
  std::string& out_;
  char buffer_[16384];
  std::size_t used_ = 0;
  std::size_t cells_ = 0;
};

// A number column's cells, straight from the stored doubles when the column
// holds them; false when a cell is no number.
bool WriteNumberCells(Cells& cells, Recordset& table, std::int32_t field, std::size_t rows) {
  auto stored = detail::StoredDoubles(table, field);
  const auto& nulls = detail::StoredNulls(table, field);
  if (stored.size() >= rows && nulls.size() >= rows) {
    for (std::size_t r = 0; r < rows; ++r) {
      char* at = cells.Next();
      cells.Wrote(nulls[r] ? at : NumberChars(at, stored[r]));
    }
    return true;
  }
  for (std::size_t r = 0; r < rows; ++r) {
    char* at = cells.Next();
    auto value = table.StoredValue(r, field);
    if (!value.IsNull()) {
      if (auto* d = value.Get<double>()) {
        at = NumberChars(at, *d);
      } else if (auto* f = value.Get<float>()) {
        at = NumberChars(at, *f);
      } else {
        return false;
      }
    }
    cells.Wrote(at);
  }
  return true;
}

// A date cell: the milliseconds since the previous date's; nullptr when the
// date has no exact millisecond form.
char* DateChars(char* out, double serial, std::int64_t& previous) {
  std::int64_t milliseconds = 0;
  if (!MillisecondsOf(serial, milliseconds)) return nullptr;
  auto end = std::to_chars(out, out + kNumberRoom, milliseconds - previous).ptr;
  previous = milliseconds;
  return end;
}

// A date column's cells, straight from the stored dates when the column
// holds them; false when a cell is no date or has no exact form.
bool WriteDateCells(Cells& cells, Recordset& table, std::int32_t field, std::size_t rows) {
  std::int64_t previous = 0;
  auto stored = detail::StoredDates(table, field);
  const auto& nulls = detail::StoredNulls(table, field);
  bool typed = stored.size() >= rows && nulls.size() >= rows;
  for (std::size_t r = 0; r < rows; ++r) {
    char* at = cells.Next();
    if (typed) {
      if (!nulls[r]) at = DateChars(at, stored[r].Serial(), previous);
    } else if (auto value = table.StoredValue(r, field); !value.IsNull()) {
      auto* date = value.Get<Date>();
      at = date ? DateChars(at, date->Serial(), previous) : nullptr;
    }
    if (!at) return false;
    cells.Wrote(at);
  }
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of a number cell of the common form: an optional "-", digits,
// and optionally "." and more digits, fifteen digits in all at most. Their
// integer and the power of ten are exact doubles, so their correctly
// rounded quotient is the value from_chars reads. False, value untouched,
// for any other cell.
bool PlainDecimal(std::string_view cell, double& value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr std::size_t kMaxDigits = 15;
  std::size_t i = !cell.empty() && cell[0] == '-' ? 1 : 0;
  const std::size_t digitsFrom = i;
  std::uint64_t digits = 0;
  std::size_t point = std::string_view::npos;
  for (; i < cell.size(); ++i) {
    char c = cell[i];
    if (IsDigit(c)) {
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    } else if (c == '.' && point == std::string_view::npos) {
      point = i;
    } else {
      return false;
    }
  }
  std::size_t count = cell.size() - digitsFrom - (point == std::string_view::npos ? 0 : 1);
  if (count == 0 || count > kMaxDigits || point == digitsFrom || point + 1 == cell.size()) {
    return false;
  }
  std::size_t decimals = point == std::string_view::npos ? 0 : cell.size() - point - 1;
  double magnitude = static_cast<double>(digits) / kPowersOfTen[decimals];
  value = digitsFrom == 1 ? -magnitude : magnitude;
  return true;
}

}  // namespace

void AppendNumber(std::string& out, double value) {
  char buffer[kNumberRoom];
  out.append(buffer, NumberChars(buffer, value));
}

double SerialFromMilliseconds(std::int64_t milliseconds) {
  std::int64_t days = milliseconds / kMillisecondsPerDay;
  std::int64_t rest = milliseconds % kMillisecondsPerDay;
  if (rest < 0) {
    --days;
    rest += kMillisecondsPerDay;
  }
  double day = static_cast<double>(kUnixEpochSerial + days);
  double fraction = static_cast<double>(rest) / static_cast<double>(kMillisecondsPerDay);
  return day >= 0 ? day + fraction : day - fraction;
}

bool WriteColumnText(std::string& out, ColumnText kind, Recordset& table, std::int32_t field) {
  auto start = out.size();
  auto rows = table.StoredRowCount();
  out.push_back('"');
  bool written = false;
  {
    Cells cells(out);
    written = kind == ColumnText::Number ? WriteNumberCells(cells, table, field, rows)
                                         : WriteDateCells(cells, table, field, rows);
    if (written) cells.Flush();
  }
  if (!written) {
    out.resize(start);
    return false;
  }
  out.push_back('"');
  return true;
}

ColumnTextReader::ColumnTextReader(std::string_view text, ColumnText kind, std::size_t cells)
    : text_(text), kind_(kind), left_(cells) {
  // Cells are separated by commas: a shorter text cannot hold them all, and
  // is refused before room is made for them.
  if (cells > 0 && text.size() < cells - 1) {
    throw DecodeError("a column text holds fewer cells than rows");
  }
}

std::string_view ColumnTextReader::Cell() {
  if (left_ == 0) throw DecodeError("a column text holds more cells than rows");
  --left_;
  const char* begin = text_.data() + pos_;
  auto rest = text_.size() - pos_;
  const void* comma = rest == 0 ? nullptr : std::memchr(begin, ',', rest);
  if (left_ == 0) {
    if (comma) throw DecodeError("a column text holds more cells than rows");
    pos_ = text_.size();
    return {begin, rest};
  }
  if (!comma) throw DecodeError("a column text holds fewer cells than rows");
  auto length = static_cast<std::size_t>(static_cast<const char*>(comma) - begin);
  pos_ += length + 1;
  return {begin, length};
}

Variant ColumnTextReader::Next() {
  double value = 0;
  if (!Next(value)) return Variant::Null();
  return kind_ == ColumnText::Date ? Variant(Date(value)) : Variant(value);
}

bool ColumnTextReader::Next(double& value) {
  auto cell = Cell();
  if (cell.empty()) return false;
  const char* first = cell.data();
  const char* last = first + cell.size();
  bool negative = cell[0] == '-';
  if (kind_ == ColumnText::Date) {
    std::int64_t delta = 0;
    auto result = std::from_chars(first, last, delta);
    if (result.ec != std::errc() || result.ptr != last || delta > kMaxMilliseconds ||
        delta < -kMaxMilliseconds) {
      throw DecodeError("bad date cell in a column text");
    }
    time_ += delta;
    if (time_ > kMaxMilliseconds || time_ < -kMaxMilliseconds) {
      throw DecodeError("date out of range in a column text");
    }
    value = SerialFromMilliseconds(time_);
    return true;
  }
  if (PlainDecimal(cell, value)) return true;
  if (cell == "NaN") {
    value = std::nan("");
    return true;
  }
  if (cell == "Infinity" || cell == "-Infinity") {
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  // from_chars also takes "inf" and "nan": only digits may follow the sign.
  std::size_t digit = negative ? 1 : 0;
  if (cell.size() <= digit || !IsDigit(cell[digit]))
    throw DecodeError("bad number cell in a column text");
  auto result = std::from_chars(first, last, value);
  if (result.ec != std::errc() || result.ptr != last) {
    throw DecodeError("bad number cell in a column text");
  }
  return true;
}

void ColumnTextReader::Finish() const {
  if (left_ != 0 || pos_ != text_.size()) {
    throw DecodeError("a column text does not hold one cell per row");
  }
}

}  // namespace kiv::wire
