/*
 * Reads a date, a time or both from text. ParseDate moves one cursor over the text: ReadDay tries
 * the dashed, slashed and worded forms in turn, rewinding between them, and ReadTime takes what
 * follows. Text that does not fit gives nullopt instead of an error, and so does anything but
 * blanks left at the end.
 */
#include "core/calendar.hpp"
#include "kiv/variant.hpp"

namespace kiv {
namespace {

// A cursor over the text being read.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  std::size_t Position() const { return pos_; }
  void Rewind(std::size_t pos) { pos_ = pos; }

  // Between min and max decimal digits.
  std::optional<int> Number(int min, int max) {
    int value = 0;
    int count = 0;
    while (count < max && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_++] - '0');
      ++count;
    }
    // A further digit fails the read, so "20045" is not taken as the year 2004. The cursor stays
    // past the digits read; the caller rewinds or gives up.
    if (count < min || (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')) {
      return std::nullopt;
    }
    return value;
  }
  bool Char(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  int Blanks() {
    int count = 0;
    while (Char(' ') || Char('\t')) ++count;
    return count;
  }
  bool AtLetter() const {
    return pos_ < text_.size() && (text_[pos_] | 0x20) >= 'a' && (text_[pos_] | 0x20) <= 'z';
  }
  // A word, without regard to ASCII letter case.
  bool Word(std::string_view word) {
    // The word must be given in lower case, since only the text's letters are folded. The cursor
    // moves on a full match only.
    if (text_.size() - pos_ < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if ((text_[pos_ + i] | 0x20) != word[i]) return false;
    }
    pos_ += word.size();
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct Day {
  int year = 0;
  int month = 0;
  int day = 0;
};

// Rejects 2004-02-30, which FromParts would carry into March. The month is tested before
// DaysInMonth uses it as an index.
bool IsCalendarDay(const Day& d) {
  return d.year >= 100 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= detail::DaysInMonth(d.year, d.month);
}

// An English month name or its first three letters, in any letter case: 1 to
// 12.
std::optional<int> ReadMonthName(Reader& in) {
  static constexpr std::string_view kMonths[] = {"january",   "february", "march",    "april",
                                                 "may",       "june",     "july",     "august",
                                                 "september", "october",  "november", "december"};
  const std::size_t start = in.Position();
  for (int i = 0; i < 12; ++i) {
    const std::string_view name = kMonths[i];
    // The letter test keeps "octopus" from being read as "oct". It also turns down "Sept", which
    // is neither the full name nor three letters.
    if ((in.Word(name) || in.Word(name.substr(0, 3))) && !in.AtLetter()) return i + 1;
    in.Rewind(start);
  }
  return std::nullopt;
}

// "Oct 31, 2004" or "31 October 2004": blanks between the day and the month,
// blanks or a comma before the year.
std::optional<Day> ReadWordDay(Reader& in) {
  const std::size_t start = in.Position();
  std::optional<int> month = ReadMonthName(in);
  std::optional<int> day;
  if (month) {
    if (in.Blanks() > 0) day = in.Number(1, 2);
  } else {
    day = in.Number(1, 2);
    if (day && in.Blanks() > 0) month = ReadMonthName(in);
  }
  if (month && day) {
    const int blanks = in.Blanks();
    const bool comma = in.Char(',');
    // Either separator will do: "Oct 31 2004" passes by its blank, "Oct 31,2004" by its comma.
    if (blanks + in.Blanks() > 0 || comma) {
      if (auto year = in.Number(3, 4)) {
        if (Day d{*year, *month, *day}; IsCalendarDay(d)) return d;
      }
    }
  }
  in.Rewind(start);
  return std::nullopt;
}

// "yyyy-mm-dd" (a year of 3 or 4 digits), "m/d/yyyy" or a date with the
// month in words; reads nothing when none is there.
std::optional<Day> ReadDay(Reader& in) {
  const std::size_t start = in.Position();
  // Three or four digits and a dash fit no other form, so a failure after them ends the search.
  // "10/31/2004" stops here at two digits and is read again below.
  if (auto year = in.Number(3, 4); year && in.Char('-')) {
    auto month = in.Number(1, 2);
    if (month && in.Char('-')) {
      if (auto day = in.Number(1, 2)) {
        if (Day d{*year, *month, *day}; IsCalendarDay(d)) return d;
      }
    }
    in.Rewind(start);
    return std::nullopt;
  }
  in.Rewind(start);
  if (auto month = in.Number(1, 2); month && in.Char('/')) {
    auto day = in.Number(1, 2);
    if (day && in.Char('/')) {
      if (auto year = in.Number(3, 4)) {
        if (Day d{*year, *month, *day}; IsCalendarDay(d)) return d;
      }
    }
  }
  in.Rewind(start);
  return ReadWordDay(in);
}

struct Time {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "h:mm[:ss]" with an optional AM or PM.
std::optional<Time> ReadTime(Reader& in) {
  Time t;
  auto hour = in.Number(1, 2);
  if (!hour || !in.Char(':')) return std::nullopt;
  auto minute = in.Number(1, 2);
  if (!minute) return std::nullopt;
  t.hour = *hour;
  t.minute = *minute;
  if (in.Char(':')) {
    auto second = in.Number(1, 2);
    if (!second) return std::nullopt;
    t.second = *second;
  }
  // These blanks are used up even when no AM or PM follows; the caller accepts blanks there
  // anyway.
  in.Blanks();
  const bool am = in.Word("am");
  const bool pm = !am && in.Word("pm");
  if (am || pm) {
    if (t.hour < 1 || t.hour > 12) return std::nullopt;
    // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
    t.hour = t.hour % 12 + (pm ? 12 : 0);
  }
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

}  // namespace

std::optional<Date> ParseDate(std::string_view text) {
  Reader in(text);
  in.Blanks();
  // Day number 0, so a time alone yields just its fraction: "06:00" gives 0.25.
  Day day{1899, 12, 30};
  const auto read_day = ReadDay(in);
  if (read_day) day = *read_day;
  Time time;
  const bool blank = in.Blanks() > 0;
  if (!in.AtEnd()) {
    // A time must be set off from the date by a blank, so "2004-10-31T02:30" is refused.
    if (read_day && !blank) return std::nullopt;
    const auto read_time = ReadTime(in);
    if (!read_time) return std::nullopt;
    time = *read_time;
    in.Blanks();
    if (!in.AtEnd()) return std::nullopt;
  } else if (!read_day) {
    // Empty or blank text holds neither a date nor a time.
    return std::nullopt;
  }
  // The fields have all been checked by now, so nothing carries over or falls out of range here.
  return Date::FromParts(day.year, day.month, day.day, time.hour, time.minute, time.second);
}

}  // namespace kiv
