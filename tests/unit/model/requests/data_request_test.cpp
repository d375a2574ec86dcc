/*
 * Drives KivConnection::DataRequest and KivAttribute::RequestData against a scripted fake service,
 * checking events, errors, the combine flag that is sent and where the returned tables end up. A
 * test first adds requests, then scripts the answer, then calls Run, because the fake replies
 * while Run is executing. What was sent is read back from the calls the fake recorded, and results
 * are read from the requests or from their collection. The harness zone is one hour ahead of UTC
 * in January, so a table sent with 08:00 shows 09:00 once it has been converted to local time.
 */
#include <gtest/gtest.h>

#include "kiv/error.hpp"
#include "unit/model/requests/request_harness.hpp"

namespace kiv::testing {
namespace {

// The text between the parentheses of a recorded Complete event: number, description and source
// joined by commas, as the harness handler writes them.
const std::string kNotSet = "91,Object variable or With block variable not set,KivClient";
const std::string kFailed = std::to_string(kivErrDataRequestFailed);

// The harness is a protected base, so test bodies use its members directly and can pass *this as a
// RequestHarness& only from within the fixture or its derived classes.
class DataRequest : public ::testing::Test, protected RequestHarness {
 protected:
  // Runs the request; the error raised, if any, is kept.
  bool Run() {
    // Only kiv Error is caught, so another exception type still fails the test through GoogleTest.
    // A false result has two meanings, no data or an error, and callers tell them apart by looking
    // at raised.
    try {
      return connection->DataRequest(requests);
    } catch (const Error& e) {
      raised = e;
      return false;
    }
  }
  std::optional<Error> raised;
};

// --- events --------------------------------------------------------------

struct EventCase {
  // Becomes the suffix of the generated test name, so it must be unique within the suite and hold
  // no spaces or punctuation.
  const char* name;
  // Runs after one time series request has been added and before Run, so it can script the service
  // or change the connection.
  std::function<void(RequestHarness&)> script;
  bool result;
  std::vector<std::string> events;
  std::string raisedSource;  // empty: nothing raised
  std::string raisedDescription;
};

class DataRequestEvents : public DataRequest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(DataRequestEvents, ComeInOrder) {
  const auto& c = GetParam();
  // The same single request serves each case, so differences in the events come from the script
  // alone.
  Add(1, kivFormatTimeSeries);
  c.script(*this);
  EXPECT_EQ(Run(), c.result);
  EXPECT_EQ(events, c.events);
  if (c.raisedSource.empty()) {
    EXPECT_FALSE(raised);
  } else {
    // ASSERT rather than EXPECT, because the lines below dereference the optional and must not run
    // when it is empty.
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->Number(), kivErrDataRequestFailed);
    EXPECT_EQ(raised->Source(), c.raisedSource);
    EXPECT_EQ(raised->Description(), c.raisedDescription);
  }
}

// Begin comes first in each case, then Complete, then Error if the call raises. Complete(0,,)
// means that no error occurred, not that data arrived: the EmptyAnswer case gets it although Run
// returns false.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataRequestEvents,
    ::testing::Values(
        EventCase{"Success",
                  [](RequestHarness& h) { h.Answer(Tables({SeriesTable({})})); },
                  true,
                  {"Begin", "Complete(0,,)"},
                  "",
                  ""},
        EventCase{"EmptyAnswer",
                  [](RequestHarness& h) { h.Answer(Variant()); },
                  false,
                  {"Begin", "Complete(0,,)"},
                  "",
                  ""},
        EventCase{
            "ServiceFails",
            [](RequestHarness& h) {
              // Complete reports the service's own error (13, boom, Portal), while the Error event
              // and the raised error carry the wrapped form: the request-failed number, the old
              // description in parentheses and the old source appended to the connection's.
              h.fake->On("DataRequest", FakePortalService::Throws(13, "Portal", "boom"));
            },
            false,
            {"Begin", "Complete(13,boom,Portal)",
             "Error(" + kFailed + ",Data request failed (boom),KivClient.KivConnection (Portal))"},
            "KivClient.KivConnection (Portal)",
            "Data request failed (boom)"},
        EventCase{"NoService",
                  [](RequestHarness& h) {
                    // A null server object is noticed after Begin. Complete then shows error 91,
                    // but the raised text says that the server cannot be reached, and its source
                    // has no part in parentheses.
                    detail::ConnectionTestAccess::SetServerObject(*h.connection, nullptr);
                  },
                  false,
                  {"Begin", "Complete(" + kNotSet + ")",
                   "Error(" + kFailed +
                       ",Data request failed (Cannot connect to server),KivClient.KivConnection)"},
                  "KivClient.KivConnection",
                  "Data request failed (Cannot connect to server)"},
        EventCase{"FailureNumberedZero",
                  [](RequestHarness& h) {
                    // An error whose number is 0 ends the call quietly: Run returns false, nothing
                    // is raised, and neither Complete nor Error follows Begin.
                    h.fake->On("DataRequest", FakePortalService::Throws(0, "Portal", "odd"));
                  },
                  false,
                  {"Begin"},
                  "",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataRequest, AThrowingBeginHandlerIsIgnored) {
  Add(1, kivFormatTimeSeries);
  Answer(Tables({SeriesTable({})}));
  // This replaces the harness handler that records "Begin", which is why the expected list holds
  // Complete alone.
  connection->Handlers().DataRequestBegin = [] { throw Error(5, "Handler", "no"); };
  EXPECT_TRUE(Run());
  EXPECT_FALSE(raised);
  EXPECT_EQ(events, (std::vector<std::string>{"Complete(0,,)"}));
}

TEST_F(DataRequest, SendsTheConnectionStringAndKeepsWhatTheServiceLeavesThere) {
  Add(1, kivFormatSingleValue);
  // Argument 0 of the service call is the connection string, passed so that the service can change
  // it. The recorded call must still show the text as it was sent, with "pw", while the connection
  // holds the renewed one afterwards.
  fake->On("DataRequest", FakePortalService::WritesBack(0, "srv,alice,0,renewed"));
  Run();
  EXPECT_EQ(fake->CallsTo("DataRequest").at(0).args[0], Variant("srv,alice,0,pw"));
  EXPECT_EQ(connection->ConnectionString(), "srv,alice,0,renewed");
}

// A new parameter starts Empty, which compares equal to these values; Add
// stores them all the same.
TEST_F(DataRequest, ValuesEqualToEmptyGivenToAddAreSent) {
  const auto request = Add(1, kivFormatTimeSeries);
  const auto& parameters = request->Parameters();
  ASSERT_TRUE(parameters->Add("INTERVAL", 0, kivTypeLong));
  ASSERT_TRUE(parameters->Add("OFFSET", 0.0, kivTypeDouble));
  ASSERT_TRUE(parameters->Add("RAW", false, kivTypeBoolean));
  ASSERT_TRUE(parameters->Add("TEXT", "", kivTypeString));
  // An empty answer is enough here: the request table is recorded before the result is looked at,
  // so Run's false return does not matter.
  Answer(Variant());
  Run();
  ASSERT_TRUE(SentTable());
  EXPECT_EQ(ColumnValues(*SentTable(), "ParamName"),
            (std::vector<Variant>{"INTERVAL", "OFFSET", "RAW", "TEXT"}));
  // Values travel as text whatever their type, so the double 0.0 arrives as "0" and the boolean as
  // "False".
  EXPECT_EQ(ColumnValues(*SentTable(), "ParamValue"),
            (std::vector<Variant>{"0", "0", "False", ""}));
}

TEST_F(DataRequest, AFailureLeavesNoDataAnywhere) {
  const auto request = Add(1, kivFormatSingleValue);
  // Data is planted on both the request and the collection beforehand. Without it the two checks
  // at the end would pass even if a failed call left old results in place.
  request->Data(SeriesTable({}));
  requests->Data(SeriesTable({}));
  fake->On("DataRequest", FakePortalService::Throws(13, "Portal", "boom"));
  Run();
  EXPECT_FALSE(request->Data());
  EXPECT_FALSE(requests->Data());
}

TEST_F(DataRequest, NoCollectionCallsNoService) {
  // A null collection is accepted without an error. Begin and Complete still fire as a pair, so
  // handlers that wait for the end of a request are not left hanging.
  requests = nullptr;
  EXPECT_FALSE(Run());
  EXPECT_TRUE(fake->Calls().empty());
  EXPECT_EQ(events, (std::vector<std::string>{"Begin", "Complete(0,,)"}));
}

// --- the combine decision --------------------------------------------------

struct CombineCase {
  const char* name;
  std::vector<std::pair<std::int32_t, Parameters>> requests;  // format, parameters
  // The flag set on the collection before the call. It reaches the service unchanged for mixed
  // formats, but is replaced when all requests are time series.
  bool callerCombine;
  // The flag the service must receive as argument 1.
  bool sentCombine;
};

class CombineDecision : public DataRequest, public ::testing::WithParamInterface<CombineCase> {};

TEST_P(CombineDecision, FollowsFormatsAndParameters) {
  std::int32_t id = 1;
  for (const auto& [format, parameters] : GetParam().requests) Add(id++, format, "", parameters);
  requests->Combine(GetParam().callerCombine);
  // Only the flag that was sent is checked, so the service need not return data.
  Answer(Variant());
  Run();
  EXPECT_EQ(SentCombine(), GetParam().sentCombine);
}

const Parameters kEnd1 = {{"ENDDATETIME", "2024-01-01"}};
const Parameters kEnd2 = {{"ENDDATETIME", "2024-01-02"}};
// When all requests are time series, the flag is true unless two of them give the same parameter
// different values, whatever the caller asked for. Names match without regard to case, and 60
// equals 60.0 but not the text "60". Null differs from nothing, and a name that one request lacks
// does not count. In LaterPairDiffers the first request holds Null, so comparing with the first
// alone would miss 60 against 61; each pair has to be looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, CombineDecision,
    ::testing::Values(CombineCase{"OneSeries", {{kivFormatTimeSeries, kEnd1}}, false, true},
                      CombineCase{"EqualParameters",
                                  {{kivFormatTimeSeries, kEnd1}, {kivFormatTimeSeries, kEnd1}},
                                  false,
                                  true},
                      CombineCase{"DifferentEndTimes",
                                  {{kivFormatTimeSeries, kEnd1}, {kivFormatTimeSeries, kEnd2}},
                                  true,
                                  false},
                      CombineCase{"NamesInOtherCase",
                                  {{kivFormatTimeSeries, {{"Interval", 60}}},
                                   {kivFormatTimeSeries, {{"INTERVAL", 600}}}},
                                  true,
                                  false},
                      CombineCase{"NumberAndTextDiffer",
                                  {{kivFormatTimeSeries, {{"INTERVAL", 60}}},
                                   {kivFormatTimeSeries, {{"INTERVAL", "60"}}}},
                                  true,
                                  false},
                      CombineCase{"NullNeverDiffers",
                                  {{kivFormatTimeSeries, {{"INTERVAL", Variant::Null()}}},
                                   {kivFormatTimeSeries, {{"INTERVAL", 60}}},
                                   {kivFormatTimeSeries, {{"INTERVAL", 60.0}}}},
                                  false,
                                  true},
                      CombineCase{"ParametersOfOtherNames",
                                  {{kivFormatTimeSeries, {{"INTERVAL", 60}}},
                                   {kivFormatTimeSeries, {{"MAXROWS", 5}}}},
                                  false,
                                  true},
                      CombineCase{"LaterPairDiffers",
                                  {{kivFormatTimeSeries, {{"INTERVAL", Variant::Null()}}},
                                   {kivFormatTimeSeries, {{"INTERVAL", 60}}},
                                   {kivFormatTimeSeries, {{"INTERVAL", 61}}}},
                                  true,
                                  false},
                      CombineCase{"MixedKeepsTheCallersFalse",
                                  {{kivFormatTimeSeries, {}}, {kivFormatSingleValue, {}}},
                                  false,
                                  false},
                      CombineCase{"MixedKeepsTheCallersTrue",
                                  {{kivFormatTimeSeries, kEnd1}, {kivFormatTesselAlarm, kEnd2}},
                                  true,
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataRequest, AValueThatCannotBeComparedCountsAsDifferent) {
  Add(1, kivFormatTimeSeries);
  const auto second = Add(2, kivFormatTimeSeries);
  // Only the second request has LIST, so the array counts as different without a partner of the
  // same name. The parameter is created with a plain text first, and the array is then stored
  // directly in it.
  const auto list = second->Parameters()->Add("LIST", "", kivTypeVariant);
  detail::ParameterTestAccess::SetRawValue(*list, Variant(VariantArray{1, 2}));
  requests->Combine(true);
  Answer(Variant());
  Run();
  EXPECT_FALSE(SentCombine());
}

// --- handing results out -----------------------------------------------------

TEST_F(DataRequest, CombinedResultsGoToTheCollection) {
  const auto flow = Add(1, kivFormatTimeSeries, "Flow");
  const auto level = Add(2, kivFormatTimeSeries, "Level");
  // The service numbers the value columns by request: Value1 belongs to the first, Value2 to the
  // second. The client renames them to the preferred names, giving Flow and Level.
  const auto combined =
      MakeTable({{"DateTime", adDate, 8}, {"Value1", adDouble, 8}, {"Value2", adDouble, 8}},
                {{At(2024, 1, 15, 8, 0, 0), 1.5, 2.5}});
  Answer(Tables({combined}));
  ASSERT_TRUE(Run());
  // Nothing in this test sets the flag, so finding it true shows that the decision made for two
  // matching series is stored on the collection.
  EXPECT_TRUE(requests->Combine());
  ASSERT_TRUE(requests->Data());
  EXPECT_FALSE(flow->Data());
  EXPECT_FALSE(level->Data());
  auto& data = *requests->Data();
  EXPECT_EQ(ColumnNames(data), (std::vector<std::string>{"DateTime", "Flow", "Level"}));
  // The table is handed over with its cursor at the end, so a reader has to call MoveFirst. This
  // check must come before ColumnValues, which moves the cursor.
  EXPECT_TRUE(data.IsEOF());
  EXPECT_EQ(ColumnValues(data, "DateTime"), (std::vector<Variant>{At(2024, 1, 15, 9, 0, 0)}));
  EXPECT_EQ(ColumnValues(data, "Level"), (std::vector<Variant>{2.5}));
}

TEST_F(DataRequest, SeparateResultsFollowTheReturnedArrayIndex) {
  const Date utc = At(2024, 1, 15, 8, 0, 0);
  const Date local = At(2024, 1, 15, 9, 0, 0);
  // Two parameters give this request two rows in the request table, so the alarms are row 2 and
  // the single value is row 3, counting from 0.
  const auto series = Add(1, kivFormatTimeSeries, "Flow", {{"INTERVAL", 60}, {"MAXROWS", 9}});
  const auto alarms = Add(2, kivFormatTesselAlarm);
  const auto single = Add(3, kivFormatSingleValue);
  const auto alarmTable = MakeTable({{"DateTime", adDate, 8}, {"Message", adVarChar, 50}},
                                    {{utc, "2024-01-15 08:00:00"}});
  const auto singleTable =
      MakeTable({{"DateTime", adDate, 8}, {"Value", adDouble, 8}}, {{utc, 4.5}});
  // The second row of the series says 0: the first row decides.
  Answer(Tables({alarmTable, singleTable, SeriesTable({{utc, 1.0}})}), {2, 0, 0, 1});
  ASSERT_TRUE(Run());
  EXPECT_FALSE(requests->Combine());
  EXPECT_FALSE(requests->Data());

  ASSERT_TRUE(series->Data());
  EXPECT_EQ(ColumnNames(*series->Data()), (std::vector<std::string>{"DateTime", "Flow"}));
  EXPECT_EQ(ColumnValues(*series->Data(), "DateTime"), (std::vector<Variant>{local}));
  // Comparing the pointers shows that the service's own recordset is handed out and changed in
  // place, not a copy.
  ASSERT_EQ(alarms->Data(), alarmTable);
  EXPECT_EQ(ColumnValues(*alarmTable, "DateTime"), (std::vector<Variant>{local}));
  // For alarms the time written inside the message text is shifted along with the DateTime column.
  EXPECT_EQ(ColumnValues(*alarmTable, "Message"), (std::vector<Variant>{"2024-01-15 09:00:00"}));
  ASSERT_EQ(single->Data(), singleTable);
  // A single value keeps the UTC time it was sent with, unlike the series and the alarms in the
  // same answer.
  EXPECT_EQ(ColumnValues(*singleTable, "DateTime"), (std::vector<Variant>{utc}));
}

TEST_F(DataRequest, AlarmsAloneAreHandedOutInLocalTime) {
  const Date utc = At(2024, 1, 15, 8, 0, 0);
  const auto north = Add(1, kivFormatTesselAlarm);
  const auto south = Add(2, kivFormatTesselAlarm);
  const auto northTable = MakeTable({{"DateTime", adDate, 8}, {"Message", adVarChar, 50}},
                                    {{utc, "2024-01-15 08:00:00"}});
  // This table has no Message column, so the time conversion has to cope without one.
  const auto southTable = MakeTable({{"DateTime", adDate, 8}}, {{utc}});
  Answer(Tables({southTable, northTable}), {1, 0});
  ASSERT_TRUE(Run());
  EXPECT_FALSE(requests->Data());
  ASSERT_EQ(north->Data(), northTable);
  ASSERT_EQ(south->Data(), southTable);
  const Date local = At(2024, 1, 15, 9, 0, 0);
  EXPECT_EQ(ColumnValues(*northTable, "DateTime"), (std::vector<Variant>{local}));
  EXPECT_EQ(ColumnValues(*northTable, "Message"), (std::vector<Variant>{"2024-01-15 09:00:00"}));
  EXPECT_EQ(ColumnValues(*southTable, "DateTime"), (std::vector<Variant>{local}));
}

TEST_F(DataRequest, ACombinedTableOfMixedFormatsIsInLocalTime) {
  Add(1, kivFormatTimeSeries);
  Add(2, kivFormatTesselAlarm);
  requests->Combine(true);
  const auto table = MakeTable({{"DateTime", adDate, 8}, {"Value1", adDouble, 8}},
                               {{At(2024, 1, 15, 8, 0, 0), 1.0}});
  // With the combine flag set, the first table goes to the collection despite the array indexes 0
  // and 1, which would otherwise name one table per request.
  Answer(Tables({table, SeriesTable({})}), {0, 1});
  ASSERT_TRUE(Run());
  ASSERT_EQ(requests->Data(), table);
  EXPECT_EQ(ColumnValues(*table, "DateTime"), (std::vector<Variant>{At(2024, 1, 15, 9, 0, 0)}));
}

TEST_F(DataRequest, AllSingleValuesSeparateAreLeftAsSent) {
  const Date utc = At(2024, 1, 15, 8, 0, 0);
  const auto single = Add(3, kivFormatSingleValue);
  Add(4, kivFormatSingleValue);
  const auto table = MakeTable({{"DateTime", adDate, 8}, {"Value", adDouble, 8}}, {{utc, 4.5}});
  // Index -1 stands for no table, so the second request gets nothing while the first takes table
  // 0.
  Answer(Tables({table}), {0, -1});
  ASSERT_TRUE(Run());
  ASSERT_EQ(single->Data(), table);
  EXPECT_EQ(ColumnValues(*table, "DateTime"), (std::vector<Variant>{utc}));
}

TEST_F(DataRequest, IndexesThatNameNoTableLeaveRequestsWithoutData) {
  std::vector<std::shared_ptr<KivDataRequest>> added;
  for (std::int32_t id = 1; id <= 6; ++id) added.push_back(Add(id, kivFormatSingleValue));
  auto answer = Tables({SeriesTable({})});
  // The array now holds a table at 0 and the number 42 at 1, so index 1 is within range but names
  // something that is not a table.
  answer.Get<VariantArray>()->push_back(Variant(42));
  // One index per request, in order: -1, 7 past the end, Null, -5, 1 for the number 42, and 0 for
  // the real table. Only the sixth request gets data, and none of the bad indexes makes the call
  // fail.
  Answer(answer, {-1, 7, Variant::Null(), -5, 1, 0});
  ASSERT_TRUE(Run());
  for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(added[i]->Data()) << i;
  EXPECT_TRUE(added[5]->Data());
}

TEST_F(DataRequest, ATableWithoutArrayIndexOrWithoutTheAttributeHandsNothingOut) {
  const auto first = Add(1, kivFormatSingleValue);
  const auto second = Add(2, kivFormatSingleValue);
  // The service replaces the whole request table, argument 2. Attribute 1 is found in it but has
  // no ArrayIndex column to read, and attribute 2 is not in it at all. Run still returns true,
  // since the answer itself held a table.
  fake->On("DataRequest", FakePortalService::WritesBack(
                              2, Variant(MakeTable({{"AttribID", adInteger, 4}}, {{1}, {9}})),
                              Tables({SeriesTable({})})));
  EXPECT_TRUE(Run());
  EXPECT_FALSE(first->Data());
  EXPECT_FALSE(second->Data());
}

TEST_F(DataRequest, AReturnedTableWithoutRowsHandsNothingOut) {
  Add(1, kivFormatSingleValue);
  Add(2, kivFormatTesselAlarm);
  fake->On("DataRequest",
           FakePortalService::WritesBack(2, Variant(MakeTable({{"AttribID", adInteger, 4}})),
                                         Tables({SeriesTable({})})));
  // A returned request table without rows turns the result to false even though the answer holds a
  // table. It is not an error, so Complete reports 0.
  EXPECT_FALSE(Run());
  EXPECT_EQ(events, (std::vector<std::string>{"Begin", "Complete(0,,)"}));
}

TEST_F(DataRequest, DifferingSeriesAreMergedIntoTheCollection) {
  const auto flow = Add(1, kivFormatTimeSeries, "Flow", kEnd1);
  const auto level = Add(2, kivFormatTimeSeries, "Level", kEnd2);
  // The end times differ, so the service is told not to combine and returns one table per request.
  // The client then merges them itself: rows at 08:00 and 08:05 become 09:00 and 09:05 in one
  // table, with one column per series.
  Answer(Tables({SeriesTable({{At(2024, 1, 15, 8, 0, 0), 1.0}}),
                 SeriesTable({{At(2024, 1, 15, 8, 5, 0), 2.0}})}),
         {0, 1});
  ASSERT_TRUE(Run());
  EXPECT_FALSE(SentCombine());
  // False was sent to the service, yet the collection says true afterwards, because its own Data
  // now holds the merged result and the requests hold none.
  EXPECT_TRUE(requests->Combine());
  EXPECT_FALSE(flow->Data());
  EXPECT_FALSE(level->Data());
  ASSERT_TRUE(requests->Data());
  auto& merged = *requests->Data();
  EXPECT_EQ(ColumnNames(merged), (std::vector<std::string>{"DateTime", "Flow", "Level"}));
  EXPECT_EQ(ColumnValues(merged, "DateTime"),
            (std::vector<Variant>{At(2024, 1, 15, 9, 0, 0), At(2024, 1, 15, 9, 5, 0)}));
}

// --- KivAttribute::RequestData -------------------------------------------------

TEST_F(DataRequest, RequestDataSendsOneRequestWithCopiedParameters) {
  const auto attribute =
      Attribute(40, kivFormatTimeSeries, "Flow", {{"INTERVAL", 60}, {"MAXROWS", 10}});
  Answer(Tables({SeriesTable({{At(2024, 1, 15, 8, 0, 0), 1.0}})}));
  const auto table = attribute->RequestData();
  ASSERT_TRUE(table);
  EXPECT_EQ(ColumnNames(*table), (std::vector<std::string>{"DateTime", "Flow"}));
  const auto sent = SentTable();
  EXPECT_EQ(ColumnValues(*sent, "ParamName"), (std::vector<Variant>{"INTERVAL", "MAXROWS"}));
  // The parentheses matter: this builds two copies of 40, one for each parameter row.
  EXPECT_EQ(ColumnValues(*sent, "AttribID"), (std::vector<Variant>(2, std::int32_t{40})));
  EXPECT_TRUE(SentCombine());
}

TEST_F(DataRequest, RequestDataUsesAGivenParameterSet) {
  const auto attribute = Attribute(41, kivFormatSingleValue, "", {{"INTERVAL", 60}});
  // A set passed in replaces the attribute's own parameters rather than adding to them, so
  // INTERVAL must not be sent.
  const auto own = KivDataParameters::Create();
  own->Add("MAXROWS", 1, kivTypeLong);
  const auto answer = MakeTable({{"Value", adDouble, 8}}, {{3.5}});
  Answer(Tables({answer}), {0});
  EXPECT_EQ(attribute->RequestData(own), answer);
  EXPECT_EQ(ColumnValues(*SentTable(), "ParamName"), (std::vector<Variant>{"MAXROWS"}));
}

TEST_F(DataRequest, RequestDataWithoutDataOrConnection) {
  const auto attribute = Attribute(42, kivFormatSingleValue);
  Answer(Variant());
  EXPECT_FALSE(attribute->RequestData());
  // Drops the events of the first call, so the final check covers only the attribute without a
  // connection, which must fail before Begin is raised.
  events.clear();
  const auto orphan = AttributeWithParameters(43, kivFormatSingleValue);
  try {
    orphan->RequestData();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ErrorNumber::kObjectNotSet);
  }
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace kiv::testing
