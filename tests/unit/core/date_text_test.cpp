// The date-time text as the library writes it and as the portal writes and
// reads it: the two must agree wherever the library's year has four digits.
#include "core/date_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kiv/variant.hpp"

namespace kiv {
namespace {

// The parts pass through a Date first, so this text shows what the Date holds, whereas PortalText
// formats the parts directly.
std::string LibraryText(const DateParts& parts) {
  std::string text;
  detail::AppendDateTimeText(text, Date::FromParts(parts));
  return text;
}

std::string PortalText(const DateParts& parts) {
  std::string text;
  detail::AppendPortalDateTimeText(text, parts);
  return text;
}

// Checks both directions: the portal's reader must give back the parts from the library's text,
// and the portal's writer must produce the same characters. The years 1000 and 9999 are the two
// ends of the four-digit range.
TEST(DateTimeText, PortalReadsEveryTextTheLibraryWritesForFourDigitYears) {
  for (const DateParts parts : {DateParts{1000, 1, 1, 0, 0, 0}, DateParts{9999, 12, 31, 23, 59, 59},
                                DateParts{2024, 2, 29, 12, 30, 5}, DateParts{1899, 12, 30}}) {
    const std::string text = LibraryText(parts);
    EXPECT_EQ(detail::ReadPortalDateTimeText(text), parts) << text;
    EXPECT_EQ(PortalText(parts), text);
  }
}

// For year 999 the texts differ only by the leading zero, so the loop reads back the portal's own
// padded text.
TEST(DateTimeText, PortalPadsTheYearToFourDigitsWhereTheLibraryDoesNot) {
  const DateParts parts{999, 2, 1};
  EXPECT_EQ(LibraryText(parts), "999-02-01 00:00:00");
  EXPECT_EQ(PortalText(parts), "0999-02-01 00:00:00");
  for (const DateParts bound : {DateParts{100, 1, 1}, DateParts{999, 12, 31, 23, 59, 59}}) {
    EXPECT_EQ(detail::ReadPortalDateTimeText(PortalText(bound)), bound) << PortalText(bound);
  }
}

// Year 100 is the lowest taken, so 0099 is refused. A time is either left out, which gives
// midnight, or complete with seconds, so "12:00" alone is refused. A tab does not count as a
// space.
TEST(DateTimeText, PortalReaderTakesADateAloneAndSpacesAroundOnly) {
  const struct {
    const char* text;
    std::optional<DateParts> parts;
  } cases[] = {
      {"  2024-02-29 ", DateParts{2024, 2, 29, 0, 0, 0}},
      {" 0100-01-01 00:00:00  ", DateParts{100, 1, 1}},
      {"9999-12-31 23:59:59", DateParts{9999, 12, 31, 23, 59, 59}},
      {"0099-12-31 23:59:59", std::nullopt},
      {"10000-01-01", std::nullopt},
      {"2024-01-01 23:59:60", std::nullopt},
      {"2024-01-01 23:60:00", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-04-31", std::nullopt},
      {"2024-01-01 12:00", std::nullopt},
      {"\t2024-01-01", std::nullopt},
      {"2024/01/01", std::nullopt},
      {"2024-01-01x00:00:00", std::nullopt},
      {"+024-01-01", std::nullopt},
      {"   ", std::nullopt},
  };
  // A refused text yields an empty optional, which equals the nullopt of its case.
  for (const auto& c : cases) EXPECT_EQ(detail::ReadPortalDateTimeText(c.text), c.parts) << c.text;
}

}  // namespace
}  // namespace kiv
