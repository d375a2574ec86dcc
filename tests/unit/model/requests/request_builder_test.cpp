/*
 * Checks BuildRequestTable, which turns a request collection into the table sent to the service,
 * without making a service call. Tests add requests through the harness, build the table and
 * compare it column by column. Parameter values come out as text, with dates converted from local
 * time to UTC, so expected values depend on the harness's fixed zone, clock and decimal separator.
 */
#include "model/requests/request_builder.hpp"

#include <gtest/gtest.h>

#include "unit/model/requests/request_harness.hpp"

namespace kiv::testing {
namespace {

using detail::BuildRequestTable;

class RequestBuilder : public ::testing::Test, protected RequestHarness {
 protected:
  // EXPECT is used because ASSERT cannot return from a function with a result. If the build fails,
  // the pointer may be null when a caller dereferences it.
  RecordsetPtr Build() {
    RecordsetPtr table;
    EXPECT_TRUE(BuildRequestTable(*requests, table));
    return table;
  }
  // The ParamValue texts of the table, in row order.
  std::vector<Variant> SentValues() { return ColumnValues(*Build(), "ParamValue"); }
};

TEST_F(RequestBuilder, TheTableHasItsColumnsAndOneRowPerParameter) {
  Add(12, kivFormatTimeSeries, "Flow", {{"INTERVAL", 60}, {"AGGREGATE", "AVG"}});
  // A request without parameters still gets one row, with empty name and value, so that its
  // attribute is sent at all.
  Add(7, kivFormatSingleValue);
  Add(9, kivFormatTimeSeries, "Level", {{"MAXROWS", 5}, {"INTERVAL", 600}});
  const auto table = Build();
  ASSERT_EQ(table->State(), adStateOpen);
  const struct {
    const char* name;
    std::int32_t type;
    std::int32_t size;
  } columns[] = {{"AttribID", adInteger, 8},
                 {"Alias", adVarChar, 256},
                 {"ParamName", adVarChar, 50},
                 {"ParamValue", adVarChar, 255},
                 {"ArrayIndex", adInteger, 4}};
  ASSERT_EQ(table->FieldCount(), 5);
  for (std::int32_t i = 0; i < 5; ++i) {
    const auto field = table->Fields(i);
    EXPECT_EQ(field.Name(), columns[i].name);
    EXPECT_EQ(field.Type(), columns[i].type);
    EXPECT_EQ(field.DefinedSize(), columns[i].size);
    EXPECT_EQ(field.Attributes(), adFldIsNullable);
  }
  EXPECT_EQ(ColumnValues(*table, "AttribID"), (std::vector<Variant>{12, 12, 7, 9, 9}));
  EXPECT_EQ(ColumnValues(*table, "Alias"),
            (std::vector<Variant>{"Flow", "Flow", "", "Level", "Level"}));
  EXPECT_EQ(ColumnValues(*table, "ParamName"),
            (std::vector<Variant>{"INTERVAL", "AGGREGATE", "", "MAXROWS", "INTERVAL"}));
  EXPECT_EQ(ColumnValues(*table, "ParamValue"),
            (std::vector<Variant>{"60", "AVG", "", "5", "600"}));
  // Each row starts at -1, which names no table, until the service writes an index.
  EXPECT_EQ(ColumnValues(*table, "ArrayIndex"), (std::vector<Variant>(5, std::int32_t{-1})));
}

TEST_F(RequestBuilder, AnEmptyCollectionGivesAnOpenEmptyTable) {
  const auto table = Build();
  EXPECT_EQ(table->State(), adStateOpen);
  EXPECT_EQ(table->RecordCount(), 0);
}

TEST_F(RequestBuilder, EveryDataIsClearedBeforeTheRowsAreWritten) {
  const auto request = Add(1, kivFormatTimeSeries);
  // Old results are planted first to show that building the table clears them, before any service
  // is involved.
  request->Data(SeriesTable({}));
  requests->Data(SeriesTable({}));
  Build();
  EXPECT_FALSE(request->Data());
  EXPECT_FALSE(requests->Data());
}

TEST_F(RequestBuilder, AValueTooLongForItsColumnLeavesThatCellNull) {
  // Each text is one character over its column: 257 for Alias, 51 for ParamName and 256 for
  // ParamValue. Only the cell concerned becomes Null; the rest of the row is still written and the
  // build succeeds.
  Add(1, kivFormatTimeSeries, std::string(257, 'a'),
      {{std::string(51, 'n'), "x"}, {"Long", std::string(256, 'v')}});
  const auto table = Build();
  EXPECT_EQ(ColumnValues(*table, "Alias"), (std::vector<Variant>(2, Variant::Null())));
  EXPECT_EQ(ColumnValues(*table, "ParamName"), (std::vector<Variant>{Variant::Null(), "Long"}));
  EXPECT_EQ(ColumnValues(*table, "ParamValue"), (std::vector<Variant>{"x", Variant::Null()}));
  EXPECT_EQ(ColumnValues(*table, "AttribID"), (std::vector<Variant>(2, std::int32_t{1})));
}

// The zone is Central European time; the clock stands at 2024-01-15 09:00
// UTC (10:00 local, standard time).
struct ValueCase {
  // The parameter's name, not a test label: names repeat here, and the name decides whether a text
  // is read as a date.
  const char* name;
  Variant value;
  Variant sent;
};

class ParameterValues : public RequestBuilder, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ParameterValues, AreSentAsTheServiceReadsThem) {
  Add(1, kivFormatTimeSeries, "", {{GetParam().name, GetParam().value}});
  EXPECT_EQ(SentValues(), (std::vector<Variant>{GetParam().sent}));
}

// Noon on 1 July is summer time, two hours ahead, so 10:00 is sent. "=Now()-1" starts from 10:00
// local and gives 09:00 UTC the day before. On 27 October 02:30 occurs twice: with "dst" it is
// 00:30 UTC, without it 01:30. A formula that cannot be evaluated is sent as text without its
// equals sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterValues,
    ::testing::Values(ValueCase{"STARTDATETIME", At(2024, 7, 1, 12, 0, 0), "2024-07-01 10:00:00"},
                      ValueCase{"STARTDATETIME", "2024-01-10 08:00:00", "2024-01-10 07:00:00"},
                      ValueCase{"STARTDATETIME", "  =Now()-1 ", "2024-01-14 09:00:00"},
                      ValueCase{"ENDDATETIME", "=NOW()", "2024-01-15 09:00:00"},
                      ValueCase{"enddatetime", "2024-10-27 02:30:00 dst", "2024-10-27 00:30:00"},
                      ValueCase{"EndDateTime", "2024-10-27 02:30:00", "2024-10-27 01:30:00"},
                      ValueCase{"ENDDATETIME", "   ", ""},
                      ValueCase{"ENDDATETIME", Variant::Null(), ""},
                      ValueCase{"ENDDATETIME", Variant(VariantArray{1}), ""},
                      ValueCase{"INTERVAL", 12.5, "12.5"}, ValueCase{"INTERVAL", "12.5", "12.5"},
                      ValueCase{"X", "=1+2", "3"}, ValueCase{"X", "=foo(", "foo("},
                      ValueCase{"X", Variant::Null(), ""}, ValueCase{"X", Variant(), ""},
                      ValueCase{"X", true, "True"}));

TEST_F(RequestBuilder, NumbersUseTheUsersDecimalSeparator) {
  // Overrides the harness's point until the test ends. It affects the number but not the date,
  // which is converted to UTC because of its type, although START is not one of the special names.
  ScopedDecimalSeparator comma(",");
  Add(1, kivFormatTimeSeries, "", {{"INTERVAL", 12.5}, {"START", At(2024, 1, 2, 3, 4, 5)}});
  EXPECT_EQ(SentValues(), (std::vector<Variant>{"12,5", "2024-01-02 02:04:05"}));
}

TEST_F(RequestBuilder, TheDaylightFlagOfAnEndTimeHoldsForLaterDatesOfTheBuild) {
  const Date repeated = At(2024, 10, 27, 2, 30, 0);  // shown twice on that day
  // Order matters. The first date is sent before the flag is seen and counts as standard time,
  // 01:30 UTC. The end time's "DST" then applies to X and even to the second request, giving 00:30
  // for the same local time.
  Add(1, kivFormatTimeSeries, "",
      {{"STARTDATETIME", repeated}, {"ENDDATETIME", "2024-10-27 02:30:00 DST"}, {"X", repeated}});
  Add(2, kivFormatTimeSeries, "", {{"STARTDATETIME", repeated}});
  EXPECT_EQ(SentValues(), (std::vector<Variant>{"2024-10-27 01:30:00", "2024-10-27 00:30:00",
                                                "2024-10-27 00:30:00", "2024-10-27 00:30:00"}));
}

}  // namespace
}  // namespace kiv::testing
