#include <gtest/gtest.h>

#include "kiv/time_zone.hpp"
#include "support/tables.hpp"
#include "support/zones.hpp"

namespace kiv {
namespace {

using testing::At;
using testing::MakeTable;

class ResultTimes : public ::testing::Test {
 protected:
  testing::ScopedTimeZone zone_{testing::CentralEurope()};
};

TEST_F(ResultTimes, ConvertsDateFieldsAndDateTimeTexts) {
  auto table = MakeTable({{"Time", adDate, 8},
                          {"Stamp", adDBTimeStamp, 8},
                          {"Text", adVarChar, 64},
                          {"Value", adDouble, 8}},
                         {
                             {At(2004, 7, 1, 12), At(2004, 12, 1, 12), "2004-07-01 12:00:00", 1.5},
                             {Variant::Null(), Date(), "2004-12-01 12:00:00 extra", 2.5},
                             {At(2004, 10, 31, 1, 30), Variant::Null(), "12.5", Variant::Null()},
                             {At(2004, 10, 31, 0, 30), Date(), "01/12/2004 12:00", 3.0},
                             {Date(), Date(), "2004-12-01", 4.0},
                         });
  ConvertResultTimesToLocal(table);
  EXPECT_TRUE(table->IsEOF());
  const std::vector<std::vector<Variant>> expected = {
      {At(2004, 7, 1, 14), At(2004, 12, 1, 13), "2004-07-01 14:00:00", 1.5},
      {Variant::Null(), Date(), "2004-12-01 12:00:00 extra", 2.5},
      {At(2004, 10, 31, 2, 30), Variant::Null(), "12.5", Variant::Null()},
      {At(2004, 10, 31, 2, 30), Date(), "01/12/2004 12:00", 3.0},
      {Date(), Date(), "2004-12-01", 4.0},
  };
  for (std::size_t row = 0; row < expected.size(); ++row) {
    for (std::int32_t field = 0; field < 4; ++field) {
      EXPECT_EQ(table->StoredValue(row, field), expected[row][static_cast<std::size_t>(field)])
          << row << "," << field;
    }
  }
}

TEST_F(ResultTimes, ALongerTextThatReadsAsADateLosesItsTail) {
  auto table = Recordset::Create();
  table->AppendField("Any", adVariant);
  table->Open();
  table->AppendRow({Variant(" 2004-07-01 12:00:00 ")});
  table->AppendRow({Variant("2004-07-01 12:00:00  ")});
  table->AppendRow({At(2004, 7, 1, 12)});
  table->AppendRow({12.5});
  ConvertResultTimesToLocal(table);
  EXPECT_EQ(table->StoredValue(0, 0), Variant(" 2004-07-01 12:00:00 "));  // pattern fails
  EXPECT_EQ(table->StoredValue(1, 0), Variant("2004-07-01 14:00:00"));
  EXPECT_EQ(table->StoredValue(2, 0), Variant("2004-07-01 14:00:00"));
  EXPECT_EQ(table->StoredValue(3, 0), Variant(12.5));
}

TEST_F(ResultTimes, TablesWithoutACountAreLeftAlone) {
  auto empty = MakeTable({{"Time", adDate, 8}});
  ConvertResultTimesToLocal(empty);
  EXPECT_TRUE(empty->IsEOF());

  auto uncounted = MakeTable({{"Time", adDate, 8}}, {{At(2004, 7, 1, 12)}});
  uncounted->SetRecordCountUnknown(true);
  ConvertResultTimesToLocal(uncounted);
  EXPECT_EQ(uncounted->StoredValue(0, 0), Variant(At(2004, 7, 1, 12)));
  EXPECT_FALSE(uncounted->IsEOF());

  auto closed = Recordset::Create();
  closed->AppendField("Time", adDate);
  ConvertResultTimesToLocal(closed);
  ConvertResultTimesToLocal(nullptr);
}

TEST_F(ResultTimes, ConvertsEveryVisibleRowOfAFilteredTable) {
  auto table = MakeTable({{"Name", adVarChar, 8}, {"Time", adDate, 8}},
                         {{"a", At(2004, 7, 1, 12)}, {"b", At(2004, 7, 1, 13)}});
  table->Filter("Name=b");
  ConvertResultTimesToLocal(table);
  EXPECT_EQ(table->StoredValue(0, 1), Variant(At(2004, 7, 1, 12)));
  EXPECT_EQ(table->StoredValue(1, 1), Variant(At(2004, 7, 1, 15)));
}

}  // namespace
}  // namespace kiv
