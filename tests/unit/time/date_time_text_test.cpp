/*
 * Checks how dates are written as date-time text, how such text is recognised, and how decimal
 * points in texts and tables give way to the locale's separator. The table tests first put a
 * separator in force through a scoped object, then build a table, let LocaliseDecimalPoints change
 * it in place and read the cells back with StoredValue. Reading by row and field needs no cursor,
 * which matters because the rewriting can leave the cursor at the end.
 */
#include "kiv/date_time_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kiv/error.hpp"
#include "support/locale_override.hpp"
#include "support/tables.hpp"
#include "support/zones.hpp"

namespace kiv {
namespace {

using testing::At;
using testing::MakeTable;
using testing::ScopedDecimalSeparator;

// Text that reads as a date is brought to the same layout, and a time alone lands on day 0,
// 1899-12-30. A plain number gives an empty text even where it could be a serial: 38291.5 would be
// 2004-10-31 12:00.
TEST(FormatDateTimeText, WritesDatesAndNothingElse) {
  const struct {
    Variant value;
    const char* expected;
  } cases[] = {
      {At(2004, 10, 31, 14, 30, 5), "2004-10-31 14:30:05"},
      {At(999, 2, 1), "999-02-01 00:00:00"},
      {Variant("10/31/2004 2:30 PM"), "2004-10-31 14:30:00"},
      {Variant("2004-10-31"), "2004-10-31 00:00:00"},
      {Variant("14:30"), "1899-12-30 14:30:00"},
      {Date(1e9), ""},
      {38291.5, ""},
      {Variant(), ""},
      {Variant::Null(), ""},
      {true, ""},
      {Variant("Tank 1"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTimeText(c.value), c.expected) << c.expected;
  // The year is not padded with zeros: 3 digits, 15 characters for the rest, 18 in all instead of
  // 19.
  EXPECT_EQ(FormatDateTimeText(At(999, 2, 1)).size(), 18u);
}

TEST(DateTimeTextPattern, MatchesTheLayoutOnly) {
  EXPECT_TRUE(MatchesDateTimeTextPattern("2004-10-31 14:30:05"));
  EXPECT_TRUE(MatchesDateTimeTextPattern("2004-10-31 14:30:05.123"));
  EXPECT_TRUE(MatchesDateTimeTextPattern("abcd-ef-gh ij:kl:mn"));
  // These are 19 characters but 33 bytes in UTF-8, so a match by byte positions would fail.
  EXPECT_TRUE(MatchesDateTimeTextPattern("ääää-ää-ää ää:ää:ää"));  // characters, not bytes
  EXPECT_FALSE(MatchesDateTimeTextPattern("31/10/2004 14:30"));
  EXPECT_FALSE(MatchesDateTimeTextPattern("999-02-01 00:00:00"));
  EXPECT_FALSE(MatchesDateTimeTextPattern("2004-10-31"));
  EXPECT_FALSE(MatchesDateTimeTextPattern("2004/10/31 14:30:05"));

  // IsDateTimeText asks for more than the layout: the letters that passed the pattern above fail
  // here because they are no date.
  EXPECT_TRUE(IsDateTimeText(Variant("2004-10-31 14:30:05")));
  EXPECT_TRUE(IsDateTimeText(At(2004, 10, 31, 14, 30, 5)));
  EXPECT_FALSE(IsDateTimeText(At(2004, 10, 31)));  // its text is the date alone
  EXPECT_FALSE(IsDateTimeText(Variant("abcd-ef-gh ij:kl:mn")));
  EXPECT_FALSE(IsDateTimeText(Variant("2004-10-31 14:30:05 x")));
  EXPECT_FALSE(IsDateTimeText(Date(1e9)));
  EXPECT_FALSE(IsNumeric(Variant("2004-10-31 14:30:05")));
}

// Each separator lives in its own block, so its override ends before the next begins. Every point
// is replaced, not just the last one, and an empty separator removes them: "1.000.5" becomes
// "10005".
TEST(Locale, DecimalSeparatorAndItsReplacement) {
  {
    ScopedDecimalSeparator comma(",");
    EXPECT_EQ(GetLocaleSetting(kLocaleDecimalSeparator), ",");
    EXPECT_EQ(GetDecimalSeparator(), ",");
    EXPECT_EQ(ReplaceDecimalPoint("3.14"), "3,14");
    EXPECT_EQ(ReplaceDecimalPoint("1.000.5"), "1,000,5");
    EXPECT_EQ(ReplaceDecimalPoint("Tank 1"), "Tank 1");
  }
  {
    ScopedDecimalSeparator point(".");
    EXPECT_EQ(ReplaceDecimalPoint("3.14"), "3.14");
  }
  {
    ScopedDecimalSeparator none("");
    EXPECT_EQ(ReplaceDecimalPoint("1.000.5"), "10005");
  }
  EXPECT_EQ(GetLocaleSetting(15), "");
}

TEST(LocaliseDecimalPoints, RewritesEveryValueButNullsDatesAndDateTimeTexts) {
  ScopedDecimalSeparator comma(",");
  auto table = MakeTable(
      {{"Time", adDate, 8},
       {"Value", adDouble, 8},
       {"Text", adVarChar, 32},
       {"Any", adVariant, 0},
       {"Count", adInteger, 4}},
      {
          {At(2004, 10, 31), 3.25, "Tank 1.2", 2.5, 7},
          {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()},
          {At(2004, 10, 31, 1), 0.1 + 0.2, "2004-10-31 14:30:05", "1.5", -3},
          {Date(), 1.0 / 3, "31.10.2004", Variant("2004-10-31 14:30:05"), 0},
      });
  LocaliseDecimalPoints(table);
  EXPECT_TRUE(table->IsEOF());
  const std::vector<std::vector<Variant>> expected = {
      {At(2004, 10, 31), 3.25, "Tank 1,2", "2,5", 7},
      {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()},
      {At(2004, 10, 31, 1), 0.3, "2004-10-31 14:30:05", "1,5", -3},
      {Date(), 0.333333333333333, "31,10,2004", "2004-10-31 14:30:05", 0},
  };
  for (std::size_t row = 0; row < expected.size(); ++row) {
    for (std::int32_t field = 0; field < 5; ++field) {
      EXPECT_EQ(table->StoredValue(row, field), expected[row][static_cast<std::size_t>(field)])
          << row << "," << field;
    }
  }
}

// The separator equals the point, so "1.5" stays as it is, yet the number 12 in the Variant column
// still becomes the text "12".
TEST(LocaliseDecimalPoints, WithAPointOnlyNumbersAreRewritten) {
  ScopedDecimalSeparator point(".");
  auto table = MakeTable({{"Value", adSingle, 4}, {"Text", adVarChar, 16}, {"Any", adVariant, 0}},
                         {{0.1f, "1.5", 12}});
  LocaliseDecimalPoints(table);
  EXPECT_EQ(table->StoredValue(0, 0), Variant(0.1f));
  EXPECT_EQ(table->StoredValue(0, 1), Variant("1.5"));
  EXPECT_EQ(table->StoredValue(0, 2), Variant("12"));
}

// "1.5" would become "1::5", four characters in a field that is three wide.
TEST(LocaliseDecimalPoints, ALongerSeparatorThatNoLongerFitsIsTheTablesError) {
  ScopedDecimalSeparator wide("::");
  auto table = MakeTable({{"Text", adVarChar, 3}}, {{"1.5"}});
  EXPECT_THROW(LocaliseDecimalPoints(table), Error);
}

// A table of dates and Doubles only is rounded in place; a Text field makes
// the same cells go through the cursor. Both must end alike, with either
// separator, also when a value makes the walk fail.
TEST(LocaliseDecimalPoints, DateAndDoubleTablesRoundAsTheCursorWalkDoes) {
  // The special values stand between ordinary ones, so a walk that stops there shows which rows
  // were already changed. The largest double rounds at 15 digits to 1.79769313486232e308, which is
  // above the double range.
  const std::vector<std::vector<Variant>> cases = {
      {0.1 + 0.2, 1.0 / 3, Variant::Null(), -0.0, 5e-324, 1e300 / 3, 123456789012345678.0,
       -2.5e-7 / 3, 0.5, 1e15 + 0.3, 999999999999999.9},
      {1.5, std::numeric_limits<double>::quiet_NaN(), 2.0 / 3},
      {std::numeric_limits<double>::infinity(), 1.0 / 7},
      {1.0 / 9, std::numeric_limits<double>::max(),
       std::numeric_limits<double>::denorm_min() * 12345},
  };
  for (const char* separator : {",", "."}) {
    ScopedDecimalSeparator scoped(separator);
    for (const auto& values : cases) {
      auto quick = MakeTable({{"Time", adDate, 8}, {"Value", adDouble, 8}});
      auto walked =
          MakeTable({{"Time", adDate, 8}, {"Value", adDouble, 8}, {"Text", adVarChar, 8}});
      for (const auto& value : values) {
        quick->AppendRow({At(2004, 10, 31), value});
        walked->AppendRow({At(2004, 10, 31), value, "x"});
      }
      // The test does not fix which values fail, only that both tables fail or succeed together,
      // so the outcome is recorded instead of expected.
      bool quickFailed = false;
      bool walkFailed = false;
      try {
        LocaliseDecimalPoints(quick);
      } catch (const Error&) {
        quickFailed = true;
      }
      try {
        LocaliseDecimalPoints(walked);
      } catch (const Error&) {
        walkFailed = true;
      }
      EXPECT_EQ(quickFailed, walkFailed) << separator;
      EXPECT_EQ(quick->IsEOF(), walked->IsEOF()) << separator;
      // The cells are compared after a failure too, so both ways must leave the same rows rounded
      // and the same rows untouched.
      for (std::size_t row = 0; row < values.size(); ++row) {
        for (std::int32_t field = 0; field < 2; ++field) {
          const Variant a = quick->StoredValue(row, field);
          const Variant b = walked->StoredValue(row, field);
          // NaN differs from itself, so a == b alone would reject two equal results. Each Get is
          // tested before it is dereferenced because a Null cell holds no Double.
          const bool bothNaN = a.Get<double>() && b.Get<double>() && std::isnan(*a.Get<double>()) &&
                               std::isnan(*b.Get<double>());
          EXPECT_TRUE(bothNaN || a == b) << separator << " " << row << "," << field;
        }
      }
    }
  }
}

TEST(LocaliseDecimalPoints, TablesWithoutACountAreLeftAlone) {
  ScopedDecimalSeparator comma(",");
  auto table = MakeTable({{"Text", adVarChar, 8}}, {{"1.5"}});
  table->SetRecordCountUnknown(true);
  LocaliseDecimalPoints(table);
  EXPECT_EQ(table->StoredValue(0, 0), Variant("1.5"));
  // An empty table and a null pointer have no cells to compare; the calls only have to return
  // without raising.
  LocaliseDecimalPoints(MakeTable({{"Text", adVarChar, 8}}));
  LocaliseDecimalPoints(nullptr);
}

}  // namespace
}  // namespace kiv
