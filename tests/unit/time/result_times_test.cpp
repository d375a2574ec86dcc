/*
 * Checks ConvertResultTimesToLocal, which rewrites the UTC times in a recordset's cells as local
 * times, in place. Each test builds a table, converts it and reads the cells back with
 * StoredValue, which takes the row's number and reaches rows that a filter hides. The fixture's
 * tests share one Central European zone, one hour ahead of UTC in winter and two in summer. The
 * last test has its own suite name because it installs several zones in turn. The cursor is
 * checked too, since a converted table ends at EOF and a skipped one stays where it was.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kiv/time_zone.hpp"
#include "support/tables.hpp"
#include "support/zones.hpp"

namespace kiv {
namespace {

using testing::At;
using testing::MakeTable;

class ResultTimes : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so the zone is in place before the test body runs
  // and lasts as long as that body.
  testing::ScopedTimeZone zone_{testing::CentralEurope()};
};

TEST_F(ResultTimes, ConvertsDateFieldsAndDateTimeTexts) {
  // Cells that must come through unchanged sit beside ones that must move: Null, the zero date,
  // numbers, and texts that are not a full "yyyy-mm-dd hh:mm:ss" or have words after it.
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
  // 00:30 and 01:30 UTC on 31 October both become 02:30, because the clock goes back at 01:00 UTC:
  // the first gains two hours, the second one.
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
  // In a Variant field a Date cell ends as text: 12:00 UTC is stored back as the string
  // "2004-07-01 14:00:00", not as a Date.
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

  // The row holds a time that would become 14:00. That it stays 12:00, and that the cursor is not
  // at EOF, shows that an unknown count stops the conversion before it starts.
  auto uncounted = MakeTable({{"Time", adDate, 8}}, {{At(2004, 7, 1, 12)}});
  uncounted->SetRecordCountUnknown(true);
  ConvertResultTimesToLocal(uncounted);
  EXPECT_EQ(uncounted->StoredValue(0, 0), Variant(At(2004, 7, 1, 12)));
  EXPECT_FALSE(uncounted->IsEOF());

  // A recordset that was never opened and a null pointer have no cells to compare; these calls
  // pass by returning without an exception.
  auto closed = Recordset::Create();
  closed->AppendField("Time", adDate);
  ConvertResultTimesToLocal(closed);
  ConvertResultTimesToLocal(nullptr);
}

TEST_F(ResultTimes, ConvertsEveryVisibleRowOfAFilteredTable) {
  auto table = MakeTable({{"Name", adVarChar, 8}, {"Time", adDate, 8}},
                         {{"a", At(2004, 7, 1, 12)}, {"b", At(2004, 7, 1, 13)}});
  // The filter hides row "a", so only "b" moves, from 13:00 to 15:00. StoredValue still numbers
  // both rows, which is how the hidden one is seen to keep 12:00.
  table->Filter("Name=b");
  ConvertResultTimesToLocal(table);
  EXPECT_EQ(table->StoredValue(0, 1), Variant(At(2004, 7, 1, 12)));
  EXPECT_EQ(table->StoredValue(1, 1), Variant(At(2004, 7, 1, 15)));
}

// A table of dates and numbers only is converted in place; a Text field makes
// the same cells go through the cursor. Both must end alike.
TEST_F(ResultTimes, DateAndNumberTablesConvertAsTheCursorWalkDoes) {
  // The list has the last second before and the first moment of both changes, then Null, the zero
  // date, a time on day 0, a negative serial, a time close to the calendar's end and a half
  // second.
  const std::vector<Variant> times = {At(2004, 3, 28, 0, 59, 59),
                                      At(2004, 3, 28, 1),
                                      At(2004, 10, 31, 0, 59, 59),
                                      At(2004, 10, 31, 1),
                                      Variant::Null(),
                                      Date(),
                                      Date(0.25),
                                      Date(-1.5),
                                      Date(2958465.99),
                                      At(2004, 7, 1, 12, 0, 0.5)};
  auto quick =
      MakeTable({{"Time", adDate, 8}, {"Value", adDouble, 8}, {"Stamp", adDBTimeStamp, 8}});
  auto walked = MakeTable({{"Time", adDate, 8},
                           {"Value", adDouble, 8},
                           {"Stamp", adDBTimeStamp, 8},
                           {"Text", adVarChar, 8}});
  for (std::size_t i = 0; i < times.size(); ++i) {
    // The second date column takes the list in reverse, so the two dates in a row differ and a
    // mix-up of columns would show.
    const Variant other = times[times.size() - 1 - i];
    quick->AppendRow({times[i], static_cast<double>(i), other});
    walked->AppendRow({times[i], static_cast<double>(i), other, "x"});
  }
  ConvertResultTimesToLocal(quick);
  ConvertResultTimesToLocal(walked);
  // The in-place path has to leave the cursor where a walk would, past the last row, although it
  // need not move through the rows.
  EXPECT_TRUE(quick->IsEOF());
  EXPECT_FALSE(quick->IsBOF());
  EXPECT_EQ(quick->StoredValue(1, 0), Variant(At(2004, 3, 28, 3)));
  EXPECT_EQ(quick->StoredValue(3, 0), Variant(At(2004, 10, 31, 2)));
  for (std::size_t row = 0; row < times.size(); ++row) {
    for (std::int32_t field = 0; field < 3; ++field) {
      EXPECT_EQ(quick->StoredValue(row, field), walked->StoredValue(row, field))
          << row << "," << field;
    }
  }
}

TEST_F(ResultTimes, AnEditInProgressIsSavedByTheWalk) {
  auto table = MakeTable({{"Time", adDate, 8}}, {{At(2004, 7, 1, 12)}});
  // The new row is still being edited when the conversion starts. It must be saved as row 1 and
  // converted as well, so 13:00 ends as 15:00 with no edit pending.
  table->AddNew();
  table->Fields(0).Value(Variant(At(2004, 7, 1, 13)));
  ConvertResultTimesToLocal(table);
  EXPECT_EQ(table->EditMode(), adEditNone);
  EXPECT_EQ(table->StoredValue(0, 0), Variant(At(2004, 7, 1, 14)));
  EXPECT_EQ(table->StoredValue(1, 0), Variant(At(2004, 7, 1, 15)));
}

// The walk converts a column by runs of equal offset; every cell must come
// out as its own conversion does, whatever the order of the times: in order
// across both changes of a year, backwards, and jumping between years.
TEST(ResultTimesRuns, EveryCellAsItsOwnConversion) {
  std::vector<Date> times;
  // 2004 is a leap year, so 366 days of 96 quarter hours give 35136 times in rising order.
  for (int quarter = 0; quarter < 366 * 96; ++quarter) {
    times.push_back(Date(At(2004, 1, 1).Serial() + quarter / 96.0));
  }
  // The same quarters run backwards, each 0.004 day (about 5 min 46 s) later, so these times do
  // not fall on the changes themselves.
  for (int quarter = 366 * 96; quarter-- > 0;) {
    times.push_back(Date(At(2004, 1, 1).Serial() + quarter / 96.0 + 0.004));
  }
  // Odd steps count from 2003 and even ones from 2005, so neighbouring rows lie years apart and an
  // offset kept from the row before is often wrong.
  for (int day = 0; day < 400; ++day) {
    times.push_back(Date(At(day % 2 ? 2003 : 2005, 1, 1).Serial() + day * 0.9));
  }
  const TimeZoneInformation zones[] = {testing::CentralEurope(), testing::UsEastern(),
                                       testing::Sydney(), testing::Tokyo(), testing::Utc()};
  for (const auto& zone : zones) {
    testing::ScopedTimeZone scope(zone);
    auto table = MakeTable({{"Time", adDate, 8}});
    for (const auto& time : times) table->AppendRow({Variant(time)});
    ConvertResultTimesToLocal(table);
    for (std::size_t row = 0; row < times.size(); ++row) {
      // UtcToLocal on the single time is the reference. ASSERT ends the test at the first wrong
      // cell instead of reporting up to 70672 rows for a zone.
      ASSERT_EQ(table->StoredValue(row, 0), Variant(UtcToLocal(times[row])))
          << "bias " << zone.bias << ", row " << row;
    }
  }
}

}  // namespace
}  // namespace kiv
