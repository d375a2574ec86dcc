// Data requests against the reference portal, in-process and over HTTP: one
// time series alone, two series combined by the service, and two series with
// different ranges merged by the library. The zone is fixed to Central
// European time, so the demo's samples (one a minute up to 2024-01-01 12:00
// UTC) are 13:00 local at the end.
#include <gtest/gtest.h>

#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "kiv/requests.hpp"
#include "support/locale_override.hpp"
#include "support/portal_fixture.hpp"
#include "support/zones.hpp"

namespace kiv::testing {
namespace {

// Time series are requested through a KivConnection and the returned tables are checked column by
// column. Each test runs once in-process and once over HTTP, on the connection that SetUp opens
// and the attribute helpers share. Range builds the parameters of a request, and Times and Column
// read the resulting Recordset into vectors, which are compared with the times from Minutes.
// Reading a column moves the table's cursor to its end, so each read starts again from the first
// row.
std::vector<Variant> Column(Recordset& table, std::int32_t column) {
  std::vector<Variant> values;
  for (table.MoveFirst(); !table.IsEOF(); table.MoveNext()) values.push_back(table.Value(column));
  return values;
}

// Only the minute grows, without a wrap at the hour: ten minutes from 12:51 end with hour 12,
// minute 60, so this relies on FromParts carrying that into 13:00.
std::vector<Date> Minutes(Date first, int count) {
  std::vector<Date> times;
  const auto p = first.Parts();
  for (int i = 0; i < count; ++i) {
    times.push_back(Date::FromParts(p.year, p.month, p.day, p.hour, p.minute + i, p.second));
  }
  return times;
}

// Column 0 holds the timestamps. Row order is kept, so comparing the result with Minutes checks
// order and gaps as well as values.
std::vector<Date> Times(Recordset& table) {
  std::vector<Date> times;
  for (const auto& value : Column(table, 0)) times.push_back(CDate(value));
  return times;
}

// Local times from..to, one parameter set.
std::shared_ptr<KivDataParameters> Range(const Variant& from, const Variant& to) {
  // The bounds are passed on as given, which lets the tests mix a Date, plain text and text in the
  // =#...# form.
  auto parameters = KivDataParameters::Create();
  parameters->Add("STARTDATETIME", from, kivTypeDateTime);
  parameters->Add("ENDDATETIME", to, kivTypeDateTime);
  parameters->Add("INTERVAL", 0, kivTypeLong);
  return parameters;
}

// The parameter is true for HTTP and false for in-process. Members are built in declaration order,
// so the zone and decimal separator are fixed before the portal and connection exist, and are
// restored after both are gone.
class RequestsEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  ScopedTimeZone zone{CentralEurope()};
  ScopedDecimalSeparator separator{"."};
  PortalFixture portal;
  KivConnectionPtr connection = KivConnection::Create();

  // The transport is chosen before opening, and in-process the portal must be registered first
  // because no machine name is given. If the assertion fails here, GoogleTest skips the test body.
  void SetUp() override {
    const bool http = GetParam();
    connection->UseHTTP(http);
    if (!http) portal.RegisterLocal();
    ASSERT_TRUE(
        connection->OpenConnection(portal.ConnectionString(), http ? portal.Address() : ""));
  }

  // The IDs come from the fixture, but the objects are looked up through the connection under
  // test. A missing item or attribute gives null, which the callers assert on; the alias is what
  // the tests expect as column name.
  std::shared_ptr<KivAttribute> Attribute(const std::vector<std::string>& item,
                                          const std::string& name, const std::string& alias) {
    const auto parent = connection->Items()->Item(portal.ItemId(item));
    if (!parent) return nullptr;
    auto attribute = parent->Attributes()->ItemByID(portal.AttributeId(item, name));
    if (attribute) attribute->PreferredName(alias);
    return attribute;
  }
  std::shared_ptr<KivAttribute> Flow() {
    return Attribute({"Demo Plant", "North Area", "Pump P-101"}, "Flow", "P101 flow");
  }
  std::shared_ptr<KivAttribute> Level() {
    return Attribute({"Demo Plant", "South Area", "Tank T-201"}, "Level", "T201 level");
  }
};

TEST_P(RequestsEndToEnd, OneTimeSeriesInLocalTime) {
  const auto flow = Flow();
  ASSERT_TRUE(flow);
  std::vector<std::string> events;
  connection->Handlers().DataRequestBegin = [&] { events.push_back("Begin"); };
  connection->Handlers().DataRequestComplete = [&](std::int32_t n, const std::string&,
                                                   const std::string&) {
    events.push_back("Complete " + std::to_string(n));
  };
  // Both bounds belong to the range: with one sample a minute, 12:51 to 13:00 gives ten rows, not
  // nine.
  const auto table = flow->RequestData(Range(At(2024, 1, 1, 12, 51, 0), "2024-01-01 13:00:00"));
  ASSERT_TRUE(table);
  // Comparing the whole list also proves that neither event is raised twice and that Begin comes
  // first.
  EXPECT_EQ(events, (std::vector<std::string>{"Begin", "Complete 0"}));
  ASSERT_EQ(table->FieldCount(), 2);
  EXPECT_EQ(table->Fields(1).Name(), "P101 flow");
  EXPECT_EQ(Times(*table), Minutes(At(2024, 1, 1, 12, 51, 0), 10));
  for (const auto& value : Column(*table, 1)) EXPECT_TRUE(IsNumeric(value));
}

TEST_P(RequestsEndToEnd, TwoSeriesWithOneRangeAreCombinedByTheService) {
  const auto flow = Flow();
  const auto level = Level();
  ASSERT_TRUE(flow && level);
  const auto requests = KivDataRequests::Create();
  // Both attributes get this same parameter object. From 12:56 to 13:00 inclusive makes five rows.
  const auto range = Range("2024-01-01 12:56:00", "=#2024-01-01 13:00:00#");
  ASSERT_TRUE(requests->Add(flow, range));
  ASSERT_TRUE(requests->Add(level, range));
  ASSERT_TRUE(connection->DataRequest(requests));
  EXPECT_TRUE(requests->Combine());
  ASSERT_TRUE(requests->Data());
  auto& table = *requests->Data();
  ASSERT_EQ(table.FieldCount(), 3);
  EXPECT_EQ(table.Fields(1).Name(), "P101 flow");
  EXPECT_EQ(table.Fields(2).Name(), "T201 level");
  EXPECT_EQ(Times(table), Minutes(At(2024, 1, 1, 12, 56, 0), 5));
  for (const auto column : {1, 2}) {
    for (const auto& value : Column(table, column)) EXPECT_TRUE(IsNumeric(value));
  }
  // A combined result is held by the request set alone; the single request for the flow has no
  // table of its own.
  EXPECT_FALSE(requests->Item(flow->ID())->Data());
}

TEST_P(RequestsEndToEnd, SeriesWithDifferentRangesAreMergedByTheLibrary) {
  const auto flow = Flow();
  const auto level = Level();
  ASSERT_TRUE(flow && level);
  const auto requests = KivDataRequests::Create();
  // With this setting the value columns are named "ID" plus the attribute's ID, so the aliases set
  // by Flow and Level do not appear.
  requests->AttributeDisplayAs(AttributeID);
  ASSERT_TRUE(requests->Add(flow, Range("2024-01-01 12:50:00", "2024-01-01 12:53:00")));
  ASSERT_TRUE(requests->Add(level, Range("2024-01-01 12:52:00", "2024-01-01 12:55:00")));
  ASSERT_TRUE(connection->DataRequest(requests));
  EXPECT_TRUE(requests->Combine());
  ASSERT_TRUE(requests->Data());
  auto& table = *requests->Data();
  ASSERT_EQ(table.FieldCount(), 3);
  EXPECT_EQ(table.Fields(0).Name(), "DateTime");
  EXPECT_EQ(table.Fields(1).Name(), "ID" + std::to_string(flow->ID()));
  EXPECT_EQ(table.Fields(2).Name(), "ID" + std::to_string(level->ID()));
  // The merged times are the union of both ranges: 12:50 to 12:53 and 12:52 to 12:55 overlap in
  // two minutes, which leaves 4 + 4 - 2 = 6 rows.
  EXPECT_EQ(Times(table), Minutes(At(2024, 1, 1, 12, 50, 0), 6));
  const auto flows = Column(table, 1);
  const auto levels = Column(table, 2);
  // A series is null in rows outside its own range. Flow fills rows 0 to 3 and level rows 2 to 5,
  // so only rows 2 and 3 have both.
  for (std::size_t i = 0; i < flows.size(); ++i) {
    EXPECT_EQ(flows[i].IsNull(), i >= 4) << i;
    EXPECT_EQ(levels[i].IsNull(), i < 2) << i;
  }
}

// The generator gives each run a readable suffix, Http or InProcess, in place of an index.
INSTANTIATE_TEST_SUITE_P(Transports, RequestsEndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Http" : "InProcess"; });

}  // namespace
}  // namespace kiv::testing
