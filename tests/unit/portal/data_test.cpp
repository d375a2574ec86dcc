// DataRequest for every data format, request parameters, ArrayIndex
// write-back and combination; CommitData.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv/enums.hpp"
#include "kiv/error.hpp"
#include "portal_errors.hpp"
#include "portal_test_helpers.hpp"
#include "stored_values.hpp"
#include "support/portal_fixture.hpp"
#include "utc_time.hpp"

namespace kiv::testing {
namespace {

using ::testing::ElementsAre;
namespace PE = portal::PortalError;

TEST(PortalUtcTime, TextAndDatesRoundTrip) {
  auto seconds = portal::ParseUtcText("2024-02-29 23:59:58");
  ASSERT_TRUE(seconds);
  EXPECT_EQ(portal::FormatUtcText(*seconds), "2024-02-29 23:59:58");
  EXPECT_EQ(portal::DateFromSeconds(*seconds).Parts(), (DateParts{2024, 2, 29, 23, 59, 58}));
  EXPECT_EQ(portal::SecondsFromDate(Date::FromParts(2024, 2, 29, 23, 59, 58)), *seconds);
  EXPECT_EQ(portal::ParseUtcText("1970-01-01"), 0);
  // Day 0 is 1899-12-30, so -1 is the day before. The fraction counts forward from midnight even
  // in a negative date, which makes .25 six in the morning.
  EXPECT_EQ(portal::SecondsFromDate(Date(-1.25)), portal::ParseUtcText("1899-12-29 06:00:00"));
  // In order: a leap day in a common year, hour 24, missing leading zeros, an empty text, a T as
  // separator and a year that is too early.
  for (const char* bad : {"2023-02-29 00:00:00", "2024-01-01 24:00:00", "2024-1-1", "",
                          "2024-01-01T00:00:00", "0099-01-01"}) {
    EXPECT_FALSE(portal::ParseUtcText(bad)) << bad;
  }
}

// Gives each test its own portal with the demo plant, and shortcuts that look up attributes by
// item path and name and send requests.
class PortalData : public ::testing::Test {
 protected:
  PortalService& service() { return *portal_.Service(); }
  std::string admin() { return portal_.ConnectionString(); }
  std::int32_t Attribute(const std::vector<std::string>& item, const std::string& name) {
    return AttributeId(service(), admin(), item, name);
  }
  const std::vector<std::string> p101{"Demo Plant", "North Area", "Pump P-101"};
  const std::vector<std::string> p102{"Demo Plant", "North Area", "Pump P-102"};
  const std::vector<std::string> t201{"Demo Plant", "South Area", "Tank T-201"};

  // The answer as a vector of tables.
  std::vector<RecordsetPtr> Request(RecordsetPtr& table, bool combine,
                                    std::string cs = std::string()) {
    // An empty connection string stands for the administrator, so that only the tests about rights
    // need to pass one.
    if (cs.empty()) cs = admin();
    // The table is passed by reference and gets its ArrayIndex column filled in, which tests read
    // from their own table afterwards.
    auto answer = service().DataRequest(cs, combine, table);
    std::vector<RecordsetPtr> tables;
    // An answer that is no array gives an empty list, so tests check the size before using an
    // element where that matters.
    if (const auto* array = answer.Get<VariantArray>()) {
      for (const auto& element : *array) tables.push_back(element.As<Recordset>());
    }
    return tables;
  }

  PortalFixture portal_;
};

TEST_F(PortalData, TimeSeriesRangeIntervalAggregateAndRowLimit) {
  auto flow = Attribute(p101, "Flow");
  auto table = RequestTable({{flow, "Flow", "STARTDATETIME", "2024-01-01 11:00:00"},
                             {flow, "Flow", "ENDDATETIME", "2024-01-01 11:09:00"}});
  auto results = Request(table, false);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_THAT(ColumnNames(results[0]), ElementsAre("DateTime", "Value"));
  EXPECT_EQ(results[0]->Fields(0).Type(), adDate);
  // Both ends of the range belong to it: one sample a minute from 11:00 to 11:09 makes ten rows.
  ASSERT_EQ(results[0]->StoredRowCount(), 10u);
  EXPECT_EQ(CDate(results[0]->StoredValue(0, 0)).Parts(), (DateParts{2024, 1, 1, 11, 0, 0}));
  EXPECT_EQ(CDate(results[0]->StoredValue(9, 0)).Parts(), (DateParts{2024, 1, 1, 11, 9, 0}));
  // Two parameter rows for the same attribute form one request, so both point to result 0.
  EXPECT_EQ(Column(table, "ArrayIndex"), (std::vector<std::string>{"0", "0"}));

  auto raw = results[0];
  // The mixed spelling shows that parameter names and aggregates are accepted in either case. 300
  // seconds split the ten samples into 11:00 to 11:04 and 11:05 to 11:09, hence two rows.
  auto hourly = RequestTable({{flow, "", "STARTDATETIME", "2024-01-01 11:00:00"},
                              {flow, "", "ENDDATETIME", "2024-01-01 11:09:00"},
                              {flow, "", "interval", "300"},
                              {flow, "", "Aggregate", "max"}});
  auto aggregated = Request(hourly, false)[0];
  ASSERT_EQ(aggregated->StoredRowCount(), 2u);
  double max = 0;
  // The first five raw rows are exactly the samples of the first interval.
  for (std::size_t r = 0; r < 5; ++r) max = std::max(max, CDbl(raw->StoredValue(r, 1)));
  EXPECT_DOUBLE_EQ(CDbl(aggregated->StoredValue(0, 1)), max);
  EXPECT_EQ(CDate(aggregated->StoredValue(1, 0)).Parts(), (DateParts{2024, 1, 1, 11, 5, 0}));

  auto limited = RequestTable({{flow, "", "MAXROWS", "3"}});
  auto first = Request(limited, false)[0];
  ASSERT_EQ(first->StoredRowCount(), 3u);
  // The limit keeps the early rows and drops the later ones, since the same series has samples
  // well after 10:03.
  EXPECT_EQ(CDate(first->StoredValue(0, 0)).Parts(), (DateParts{2024, 1, 1, 10, 1, 0}));
}

TEST_F(PortalData, BadParametersAreNamedInTheError) {
  auto flow = Attribute(p101, "Flow");
  for (auto [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"STARTDATETIME", "yesterday"},
                                                        {"INTERVAL", "-5"},
                                                        {"AGGREGATE", "MEDIAN"},
                                                        {"MAXROWS", "0"}}) {
    // Each table carries a single bad parameter, so the name found in the error can only be that
    // of the one under test.
    auto table = RequestTable({{flow, "", name, value}});
    try {
      Request(table, false);
      ADD_FAILURE() << name;
    } catch (const Error& error) {
      EXPECT_EQ(error.Number(), PE::kInvalidArgument);
      EXPECT_THAT(error.Description(), ::testing::HasSubstr(name));
    }
  }
}

TEST_F(PortalData, EveryFormatAnswersItsTableWithArrayIndexWrittenBack) {
  auto flow = Attribute(p101, "Flow");
  auto setpoint = Attribute(p101, "Setpoint");
  auto status = Attribute(p101, "Status");
  auto alarms = Attribute(p101, "Alarms");
  auto manual = Attribute(p101, "Manual");
  auto batches = Attribute(t201, "Batches");
  auto report = Attribute(t201, "Daily report");
  // Eight rows ask for seven results, because the alarms need one row for the start and one for
  // the end. An empty parameter name asks for the attribute without any setting.
  auto table = RequestTable({{setpoint, "Setpoint", "", ""},
                             {flow, "Flow", "MAXROWS", "5"},
                             {status, "Status", "", ""},
                             {alarms, "Alarms", "STARTDATETIME", "2023-12-31 00:00:00"},
                             {alarms, "Alarms", "ENDDATETIME", "2024-01-01 12:00:00"},
                             {manual, "Manual", "", ""},
                             {batches, "Batches", "", ""},
                             {report, "Report", "", ""}});
  auto results = Request(table, false);
  ASSERT_EQ(results.size(), 7u);
  // Results are numbered in the order in which the attributes first appear, and both alarm rows
  // share number 3.
  EXPECT_THAT(Column(table, "ArrayIndex"), ElementsAre("0", "1", "2", "3", "3", "4", "5", "6"));

  EXPECT_THAT(ColumnNames(results[0]), ElementsAre("DateTime", "Value"));
  EXPECT_EQ(results[0]->Fields(1).Type(), adDouble);
  EXPECT_DOUBLE_EQ(CDbl(results[0]->StoredValue(0, 1)), 42.5);
  EXPECT_EQ(results[1]->StoredRowCount(), 5u);
  EXPECT_THAT(Column(results[2], "Name"), ElementsAre("Mode", "Running", "Hours"));
  EXPECT_THAT(ColumnNames(results[3]), ElementsAre("DateTime", "Priority", "State", "Message"));
  EXPECT_EQ(results[3]->StoredRowCount(), 4u) << "alarms every 8 hours over 36 hours";
  EXPECT_THAT(ColumnNames(results[4]), ElementsAre("Title", "URL"));
  EXPECT_THAT(Column(results[4], "URL"), ElementsAre("https://manuals.example.com/pumps/p-101"));
  EXPECT_THAT(ColumnNames(results[5]), ElementsAre("Batch", "Started", "Volume", "Operator"));
  EXPECT_EQ(results[5]->StoredRowCount(), 5u);
  EXPECT_EQ(results[5]->Fields(1).Type(), adDate);
  EXPECT_THAT(ColumnNames(results[6]), ElementsAre("Title", "ContentType", "Content"));
}

TEST_F(PortalData, CombineJoinsTimeSeriesOnTheirTimes) {
  auto flow = Attribute(p101, "Flow");
  auto other = Attribute(p102, "Flow");
  auto setpoint = Attribute(p101, "Setpoint");
  auto table = RequestTable({{flow, "Flow", "STARTDATETIME", "2024-01-01 11:58:00"},
                             {other, "Flow", "STARTDATETIME", "2024-01-01 11:59:00"},
                             {setpoint, "Setpoint", "", ""}});
  auto results = Request(table, true);
  ASSERT_EQ(results.size(), 2u);
  // Both series ask for the name Flow; the second column comes out as Value2.
  EXPECT_THAT(ColumnNames(results[0]), ElementsAre("DateTime", "Flow", "Value2"));
  ASSERT_EQ(results[0]->StoredRowCount(), 3u);
  // The joined times are 11:58, 11:59 and 12:00. The second series starts a minute later, so its
  // first cell is Null while the row is kept for the first series.
  EXPECT_TRUE(results[0]->StoredValue(0, 2).IsNull());
  EXPECT_FALSE(results[0]->StoredValue(1, 2).IsNull());
  // The two joined series share table 0. The setpoint is a single value and stays apart in table
  // 1.
  EXPECT_THAT(Column(table, "ArrayIndex"), ElementsAre("0", "0", "1"));
}

TEST_F(PortalData, RequestsNeedTheReadRight) {
  // Written straight into the database to give the login nothing but flags 1 on item 4. The login
  // has to be inserted first, because the second statement takes its id from that row and would
  // otherwise insert nothing.
  portal::WithDatabase(portal_.Stores(), portal_.Name(), [](portal::Connection& c) {
    c.Execute("INSERT INTO logins(name, is_group) VALUES ('looker', 0)");
    c.Execute(
        "INSERT INTO item_permissions(item_id, login_id, flags)"
        " SELECT 4, id, 1 FROM logins WHERE name = 'looker'");
  });
  portal_.SetPassword("looker", "pw");
  auto flow = Attribute(p101, "Flow");
  auto table = RequestTable({{flow, "", "", ""}});
  EXPECT_EQ(ErrorNumberOf([&] { Request(table, false, portal_.ConnectionString("looker", "pw")); }),
            PE::kAccessDenied);
  // An attribute that does not exist is reported as not found, as opposed to one that the login
  // may not read.
  auto unknown = RequestTable({{99999, "", "", ""}});
  EXPECT_EQ(ErrorNumberOf([&] { Request(unknown, false); }), PE::kNotFound);
  auto empty = RequestTable({});
  std::string cs = admin();
  // A request without rows is no error and gives an Empty value, not an array of length 0.
  EXPECT_TRUE(service().DataRequest(cs, false, empty).IsEmpty());
}

TEST_F(PortalData, CommitDataStoresSingleValuesInTheirType) {
  auto setpoint = Attribute(p101, "Setpoint");
  auto flow = Attribute(p101, "Flow");
  std::string cs = admin();
  bool flag = false;
  // Decimal point and decimal comma are both accepted and stored as the same number, 17.25.
  for (const char* text : {"17.25", "17,25"}) {
    auto write = WriteTable(setpoint, text);
    // A value that is refused is reported through the returned text; an empty text means it was
    // stored.
    EXPECT_EQ(CStr(service().CommitData(cs, flag, write)), "") << text;
    auto request = RequestTable({{setpoint, "", "", ""}});
    EXPECT_DOUBLE_EQ(CDbl(Request(request, false)[0]->StoredValue(0, 1)), 17.25);
  }
  auto notNumber = WriteTable(setpoint, "fast");
  EXPECT_EQ(CStr(service().CommitData(cs, flag, notNumber)), "The value is not a number");
  auto series = WriteTable(flow, "1");
  EXPECT_EQ(CStr(service().CommitData(cs, flag, series)), "Attribute cannot be written");
  std::string wrong = portal_.ConnectionString("admin", "wrong");
  // A failed login is raised as an error, unlike the refusals above, which come back as text.
  EXPECT_EQ(ErrorNumberOf([&] { service().CommitData(wrong, flag, series); }), PE::kLoginFailed);
}

// A text is stored only when the value column of DataRequest can hold it, so
// that what CommitData accepts can always be read back.
TEST_F(PortalData, CommitDataRefusesATextLongerThanItsValueColumn) {
  auto version = Attribute({"System"}, "Portal version");
  std::string cs = admin();
  bool flag = false;
  auto write = [&](const std::string& text) {
    // The column is declared far wider than the limit, so that the service has to refuse the text
    // and not the table built here.
    auto table = MakeTable({{"AttributeID", adInteger, 4}, {"Value", adVarChar, 4000}},
                           {{Variant(version), text}});
    return CStr(service().CommitData(cs, flag, table));
  };
  auto stored = [&] {
    auto request = RequestTable({{version, "", "", ""}});
    return CStr(Request(request, false).at(0)->StoredValue(0, 1));
  };
  std::string longest;
  // Each character takes two bytes in UTF-8, so the longest text is twice as many bytes as
  // characters. Its acceptance shows that the limit counts characters.
  for (int i = 0; i < portal::kMaxStoredTextLength; ++i) longest += "\xc3\xa9";  // e acute
  EXPECT_EQ(write(longest), "");
  EXPECT_EQ(stored(), longest);
  EXPECT_EQ(write(longest + "x"), "The value is longer than 1024 characters");
  // A refused write leaves the value stored before it.
  EXPECT_EQ(stored(), longest);
}

TEST_F(PortalData, AggregatesSkipNullSamples) {
  auto flow = Attribute(p102, "Flow");
  portal::WithDatabase(portal_.Stores(), portal_.Name(), [&](portal::Connection& c) {
    // Removes the samples the attribute starts with, so that the ten below are the only ones
    // aggregated.
    c.Execute("DELETE FROM samples WHERE attribute_id = " + std::to_string(flow));
    auto& insert = c.Prepare("INSERT INTO samples(attribute_id, t, value) VALUES (?1, ?2, ?3)");
    // Times -2 .. 7 with values 1 .. 10; the sample at time 1 is Null, and
    // times 5 .. 7 hold Nulls only for the third interval.
    for (std::int64_t i = 0; i < 10; ++i) {
      insert.Start().Bind(1, std::int64_t{flow}).Bind(2, i - 2);
      // The time is i - 2, so i == 3 is the Null at time 1, and i from 7 to 9 are the Nulls at
      // times 5 to 7.
      if (i == 3 || i >= 7) {
        insert.BindNull(3);
      } else {
        insert.Bind(3, static_cast<double>(i + 1));
      }
      insert.Run();
    }
  });
  // Intervals of 4 seconds from 1970-01-01: [-4, -1] holds 1, 2; [0, 3]
  // holds 3, Null, 5, 6; [4, 7] holds 7 and three Nulls.
  struct Case {
    // Nulls count neither as rows nor as zeros: the second interval sums 3 + 5 + 6 = 14 over 3
    // samples, so its average is 14 / 3. In the third, LAST gives 7, the last sample with a value,
    // although three Nulls follow it.
    const char* aggregate;
    std::vector<double> values;
  } cases[] = {{"AVG", {1.5, 14.0 / 3, 7}}, {"MIN", {1, 3, 7}},   {"MAX", {2, 6, 7}},
               {"SUM", {3, 14, 7}},         {"COUNT", {2, 3, 1}}, {"FIRST", {1, 3, 7}},
               {"LAST", {2, 6, 7}}};
  for (const auto& c : cases) {
    auto table = RequestTable({{flow, "", "INTERVAL", "4"}, {flow, "", "AGGREGATE", c.aggregate}});
    auto result = Request(table, false)[0];
    std::vector<double> values;
    for (std::size_t r = 0; r < result->StoredRowCount(); ++r) {
      values.push_back(CDbl(result->StoredValue(r, 1)));
    }
    EXPECT_EQ(values, c.values) << c.aggregate;
    // A row carries the start of its interval, not the time of its first sample, which is -2.
    // Intervals before 1970 must therefore be rounded down: rounding toward zero would put -2 into
    // the interval at 0.
    EXPECT_EQ(portal::SecondsFromDate(CDate(result->StoredValue(0, 0))), -4) << c.aggregate;
  }
  auto limited = RequestTable({{flow, "", "INTERVAL", "4"}, {flow, "", "MAXROWS", "2"}});
  // The limit counts finished intervals, not samples: three intervals are cut to two.
  EXPECT_EQ(Request(limited, false)[0]->StoredRowCount(), 2u);
}

TEST_F(PortalData, ManySamplesInOneTransaction) {
  auto flow = Attribute(p102, "Flow");
  auto start = *portal::ParseUtcText("2020-01-01 00:00:00");
  portal::CreateSamples(portal_.Stores(), portal_.Name(), flow, start, 1, 20000);
  // The end date keeps out the samples this attribute already has in 2024, so the count is exactly
  // that of the new ones. With no MAXROWS given, all 20000 come back.
  auto table = RequestTable({{flow, "", "ENDDATETIME", "2020-12-31 00:00:00"}});
  auto result = Request(table, false)[0];
  EXPECT_EQ(result->StoredRowCount(), 20000u);
}

}  // namespace
}  // namespace kiv::testing
