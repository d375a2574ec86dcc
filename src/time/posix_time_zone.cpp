/*
 * Parses a POSIX TZ text such as EST5EDT,M3.2.0,M11.1.0 into a zone's biases and transition rules.
 * A cursor passes once over the text from left to right, and its readers check ranges as they
 * consume. A reader that fails may already have moved, so the parser gives up on the whole text
 * instead of trying another reading.
 */
#include <cctype>

#include "kiv/time_zone.hpp"

namespace kiv {
namespace {

using Form = TransitionRule::Form;

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  // The end test matters for '\0', which Peek also returns at the end.
  bool Eat(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }
  bool PeekDigit() const { return std::isdigit(static_cast<unsigned char>(Peek())) != 0; }

  // Between 1 and maxDigits decimal digits.
  std::optional<int> Number(int maxDigits) {
    int value = 0;
    int count = 0;
    // Digits beyond maxDigits stay unread, so the caller's next test meets them: "M123." reads
    // month 12, then fails for want of a ".".
    while (count < maxDigits && PeekDigit()) {
      value = value * 10 + (text_[pos_++] - '0');
      ++count;
    }
    if (count == 0) return std::nullopt;
    return value;
  }

  // A zone name: three or more letters, or "<...>" of letters, digits, + and -.
  bool Name() {
    std::size_t count = 0;
    if (Eat('<')) {
      while (!AtEnd() && Peek() != '>') {
        const char c = Peek();
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-') return false;
        ++pos_;
        ++count;
      }
      // The brackets are not counted, so "<+03>" has just the three characters needed.
      return Eat('>') && count >= 3;
    }
    while (std::isalpha(static_cast<unsigned char>(Peek())) != 0) {
      ++pos_;
      ++count;
    }
    return count >= 3;
  }

  // [+-]h[h[h]][:mm[:ss]] in seconds, the hours at most maxHours.
  std::optional<std::int32_t> Time(int maxHours) {
    int sign = 1;
    if (Eat('-')) {
      sign = -1;
    } else {
      Eat('+');
    }
    const auto hours = Number(3);
    // The limit covers the hour field alone: with maxHours 24, 24:59:59 still passes.
    if (!hours || *hours > maxHours) return std::nullopt;
    int minutes = 0;
    int seconds = 0;
    if (Eat(':')) {
      const auto m = Number(2);
      if (!m || *m > 59) return std::nullopt;
      minutes = *m;
      if (Eat(':')) {
        const auto s = Number(2);
        if (!s || *s > 59) return std::nullopt;
        seconds = *s;
      }
    }
    // The sign covers minutes and seconds too: "-3:30" is -12600.
    return sign * (*hours * 3600 + minutes * 60 + seconds);
  }

  // Mm.w.d, Jn or n, then an optional /time.
  std::optional<TransitionRule> Rule() {
    TransitionRule rule;
    if (Eat('M')) {
      const auto month = Number(2);
      if (!month || *month < 1 || *month > 12 || !Eat('.')) return std::nullopt;
      const auto week = Number(1);
      if (!week || *week < 1 || *week > 5 || !Eat('.')) return std::nullopt;
      const auto day = Number(1);
      if (!day || *day > 6) return std::nullopt;
      rule.form = Form::kMonthWeekDay;
      rule.month = *month;
      rule.week = *week;
      rule.dayOfWeek = *day;
    } else if (Eat('J')) {
      const auto day = Number(3);
      if (!day || *day < 1 || *day > 365) return std::nullopt;
      rule.form = Form::kJulian;
      rule.day = *day;
    } else {
      // This form counts from 0, while the J form above starts at 1.
      const auto day = Number(3);
      if (!day || *day > 365) return std::nullopt;
      rule.form = Form::kDayOfYear;
      rule.day = *day;
    }
    if (Eat('/')) {
      // Signed hours up to 167 let a change fall on a day before or after the one the rule names.
      const auto time = Time(167);
      if (!time) return std::nullopt;
      rule.seconds = *time;
    }
    return rule;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

constexpr int kMaxOffsetHours = 24;

// The weekday and the time of day keep the defaults of TransitionRule.
TransitionRule MonthRule(int month, int week) {
  TransitionRule rule;
  rule.form = Form::kMonthWeekDay;
  rule.month = month;
  rule.week = week;
  return rule;
}

}  // namespace

std::optional<TimeZoneInformation> ParsePosixTimeZone(std::string_view text) {
  Cursor in(text);
  if (!in.Name()) return std::nullopt;
  const auto standardOffset = in.Time(kMaxOffsetHours);
  if (!standardOffset) return std::nullopt;
  TimeZoneInformation zone;
  // A POSIX offset is what is added to local time to reach UTC, so it becomes the bias with its
  // sign kept: EST5 gives 18000 / 60 = 300.
  zone.bias = *standardOffset / 60;
  if (in.AtEnd()) return zone;
  if (!in.Name()) return std::nullopt;
  // Without an offset of its own, daylight time is one hour ahead of standard time.
  std::int32_t daylightOffset = *standardOffset - 3600;
  if (in.PeekDigit() || in.Peek() == '+' || in.Peek() == '-') {
    const auto offset = in.Time(kMaxOffsetHours);
    if (!offset) return std::nullopt;
    daylightOffset = *offset;
  }
  // This bias is relative to the standard one: for EST5EDT, (14400 - 18000) / 60 = -60.
  zone.daylightBias = (daylightOffset - *standardOffset) / 60;
  if (in.AtEnd()) {
    zone.daylightRule = MonthRule(3, 2);
    zone.standardRule = MonthRule(11, 1);
    return zone;
  }
  if (!in.Eat(',')) return std::nullopt;
  const auto start = in.Rule();
  if (!start || !in.Eat(',')) return std::nullopt;
  const auto end = in.Rule();
  if (!end || !in.AtEnd()) return std::nullopt;
  // The text gives the start of daylight time first, then its end, which is the return to standard
  // time.
  zone.daylightRule = *start;
  zone.standardRule = *end;
  return zone;
}

}  // namespace kiv
