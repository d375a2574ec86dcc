#include "kiv/date_time_text.hpp"

#include <gtest/gtest.h>

#include "kiv/error.hpp"
#include "support/locale_override.hpp"
#include "support/tables.hpp"
#include "support/zones.hpp"

namespace kiv {
namespace {

using testing::At;
using testing::MakeTable;
using testing::ScopedDecimalSeparator;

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
  EXPECT_EQ(FormatDateTimeText(At(999, 2, 1)).size(), 18u);
}

TEST(DateTimeTextPattern, MatchesTheLayoutOnly) {
  EXPECT_TRUE(MatchesDateTimeTextPattern("2004-10-31 14:30:05"));
  EXPECT_TRUE(MatchesDateTimeTextPattern("2004-10-31 14:30:05.123"));
  EXPECT_TRUE(MatchesDateTimeTextPattern("abcd-ef-gh ij:kl:mn"));
  EXPECT_TRUE(MatchesDateTimeTextPattern("ääää-ää-ää ää:ää:ää"));  // characters, not bytes
  EXPECT_FALSE(MatchesDateTimeTextPattern("31/10/2004 14:30"));
  EXPECT_FALSE(MatchesDateTimeTextPattern("999-02-01 00:00:00"));
  EXPECT_FALSE(MatchesDateTimeTextPattern("2004-10-31"));
  EXPECT_FALSE(MatchesDateTimeTextPattern("2004/10/31 14:30:05"));

  EXPECT_TRUE(IsDateTimeText(Variant("2004-10-31 14:30:05")));
  EXPECT_TRUE(IsDateTimeText(At(2004, 10, 31, 14, 30, 5)));
  EXPECT_FALSE(IsDateTimeText(At(2004, 10, 31)));  // its text is the date alone
  EXPECT_FALSE(IsDateTimeText(Variant("abcd-ef-gh ij:kl:mn")));
  EXPECT_FALSE(IsDateTimeText(Variant("2004-10-31 14:30:05 x")));
  EXPECT_FALSE(IsDateTimeText(Date(1e9)));
  EXPECT_FALSE(IsNumeric(Variant("2004-10-31 14:30:05")));
}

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

TEST(LocaliseDecimalPoints, WithAPointOnlyNumbersAreRewritten) {
  ScopedDecimalSeparator point(".");
  auto table = MakeTable({{"Value", adSingle, 4}, {"Text", adVarChar, 16}, {"Any", adVariant, 0}},
                         {{0.1f, "1.5", 12}});
  LocaliseDecimalPoints(table);
  EXPECT_EQ(table->StoredValue(0, 0), Variant(0.1f));
  EXPECT_EQ(table->StoredValue(0, 1), Variant("1.5"));
  EXPECT_EQ(table->StoredValue(0, 2), Variant("12"));
}

TEST(LocaliseDecimalPoints, ALongerSeparatorThatNoLongerFitsIsTheTablesError) {
  ScopedDecimalSeparator wide("::");
  auto table = MakeTable({{"Text", adVarChar, 3}}, {{"1.5"}});
  EXPECT_THROW(LocaliseDecimalPoints(table), Error);
}

TEST(LocaliseDecimalPoints, TablesWithoutACountAreLeftAlone) {
  ScopedDecimalSeparator comma(",");
  auto table = MakeTable({{"Text", adVarChar, 8}}, {{"1.5"}});
  table->SetRecordCountUnknown(true);
  LocaliseDecimalPoints(table);
  EXPECT_EQ(table->StoredValue(0, 0), Variant("1.5"));
  LocaliseDecimalPoints(MakeTable({{"Text", adVarChar, 8}}));
  LocaliseDecimalPoints(nullptr);
}

}  // namespace
}  // namespace kiv
