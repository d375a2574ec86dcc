/*
 * Checks how KivConnection::DataWrite sends one attribute value to the service and reports the
 * outcome. Each table case scripts the CommitData answer of a fake service, then compares the
 * recorded events, the raised error and the number of commits. On failure, DataRequestComplete
 * carries the inner error first, then an Error event carries the composed one, which is also
 * thrown. Separate tests look at the table that is sent, an overlong value, a throwing event
 * handler and the way in through the attribute.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "kiv/attributes.hpp"
#include "support/connection_harness.hpp"
#include "support/loaded_objects.hpp"

namespace kiv {
namespace {

using testing::ConnectionHarness;
using testing::FakePortalService;

constexpr std::int32_t kFailed = kivErrDataWriteFailed;
const std::string kFailedText = std::to_string(kivErrDataWriteFailed);

// An event is recorded as number, description and source. Success is number 0 with both texts
// empty, so it reads "DataRequestComplete(0,,)".
std::string Complete(const std::string& n, const std::string& d, const std::string& s = "") {
  return "DataRequestComplete(" + n + "," + d + "," + s + ")";
}
// Fits only composed errors with the plain source. Where the source names an inner one in
// brackets, the case spells the event out.
std::string ErrorEvent(const std::string& d) {
  return "Error(" + kFailedText + "," + d + ",KivClient.KivConnection)";
}

struct WriteCase {
  const char* name;
  std::int32_t access;
  std::int32_t format;
  bool open;
  std::function<void(FakePortalService&)> script;
  Variant data;
  std::vector<std::string> events;
  std::optional<std::string> description;  // of the raised error; none = success
  // Calls that reached the service: 0 means the write was stopped before it, 1 that the service
  // itself refused or accepted.
  std::size_t commits;
  const char* source = "KivClient.KivConnection";
};

class DataWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(DataWrite, EventsResultAndError) {
  const auto& p = GetParam();
  ConnectionHarness h;
  if (p.open) {
    ASSERT_TRUE(h.Open());
  }
  p.script(*h.service);
  auto attribute = testing::AttributeWith(p.access, p.format, 77);
  // Stays unset unless an error is caught, so the one comparison below finds a missing error as
  // well as an unexpected one.
  std::optional<std::string> description;
  try {
    EXPECT_TRUE(h.connection->DataWrite(attribute, p.data));
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kFailed);
    EXPECT_EQ(e.Source(), p.source);
    description = e.Description();
  }
  EXPECT_EQ(description, p.description);
  EXPECT_EQ(h.events, p.events);
  EXPECT_EQ(h.service->CallsTo("CommitData").size(), p.commits);
}

// The answer decides the outcome: an empty Variant or empty text accepts the write, while a text
// such as "Locked" refuses it and becomes the error description. It is captured by value because
// the returned function outlives this call.
auto Answers(Variant answer) {
  return [answer](FakePortalService& s) { s.On("CommitData", FakePortalService::Returns(answer)); };
}

// The inner error when no connection is open. Only DataRequestComplete shows it; the raised error
// says "Cannot connect to server" instead.
const std::string kNotSet = "91,Object variable or With block variable not set,KivClient";

// The right to write and the format are checked before the service is used. kivAccessDataWrite
// alone is enough, but a time series is refused even with full access. In ClosedAndRefused both
// obstacles meet: DataRequestComplete reports the refused attribute, while the raised error names
// the closed connection.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataWrite,
    ::testing::Values(
        WriteCase{"Accepted",
                  kivAccessFull,
                  kivFormatSingleValue,
                  true,
                  Answers(Variant()),
                  "12.5",
                  {"DataRequestBegin", Complete("0", "")},
                  {},
                  1},
        WriteCase{"AcceptedEmptyText",
                  kivAccessDataWrite,
                  kivFormatSingleValue,
                  true,
                  Answers(""),
                  std::int32_t{3},
                  {"DataRequestBegin", Complete("0", "")},
                  {},
                  1},
        WriteCase{"NoWriteRight",
                  kivAccessView | kivAccessDataRead,
                  kivFormatSingleValue,
                  true,
                  Answers(Variant()),
                  "1",
                  {"DataRequestBegin", Complete(kFailedText, "Attribute cannot be written"),
                   ErrorEvent("Data write failed (Attribute cannot be written)")},
                  "Data write failed (Attribute cannot be written)",
                  0},
        WriteCase{"TimeSeries",
                  kivAccessFull,
                  kivFormatTimeSeries,
                  true,
                  Answers(Variant()),
                  "1",
                  {"DataRequestBegin", Complete(kFailedText, "Attribute cannot be written"),
                   ErrorEvent("Data write failed (Attribute cannot be written)")},
                  "Data write failed (Attribute cannot be written)",
                  0},
        WriteCase{"ServiceMessage",
                  kivAccessFull,
                  kivFormatSingleValue,
                  true,
                  Answers("Locked"),
                  "1",
                  {"DataRequestBegin", Complete(kFailedText, "Locked"),
                   ErrorEvent("Data write failed (Locked)")},
                  "Data write failed (Locked)",
                  1},
        WriteCase{"ClosedConnection",
                  kivAccessFull,
                  kivFormatSingleValue,
                  false,
                  Answers(Variant()),
                  "1",
                  {"DataRequestBegin", "DataRequestComplete(" + kNotSet + ")",
                   ErrorEvent("Data write failed (Cannot connect to server)")},
                  "Data write failed (Cannot connect to server)",
                  0},
        WriteCase{"ClosedAndRefused",
                  kivAccessView,
                  kivFormatSingleValue,
                  false,
                  Answers(Variant()),
                  "1",
                  {"DataRequestBegin", Complete(kFailedText, "Attribute cannot be written"),
                   ErrorEvent("Data write failed (Cannot connect to server)")},
                  "Data write failed (Cannot connect to server)",
                  0},
        WriteCase{
            "ServiceRaises",
            kivAccessFull,
            kivFormatSingleValue,
            true,
            [](FakePortalService& s) {
              // The service's number 5 survives only in DataRequestComplete. The raised error has
              // the number kivErrDataWriteFailed and keeps "down" and "Svc" in brackets. The call
              // still counts as one commit, since it was made before it failed.
              s.On("CommitData", FakePortalService::Throws(5, "Svc", "down"));
            },
            "1",
            {"DataRequestBegin", Complete("5", "down", "Svc"),
             "Error(" + kFailedText + ",Data write failed (down),KivClient.KivConnection (Svc))"},
            "Data write failed (down)",
            1,
            "KivClient.KivConnection (Svc)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataWriteTable, OneRowWithTheIdAndTheValue) {
  ConnectionHarness h;
  ASSERT_TRUE(h.Open("S,U,0,pw"));
  // The service may replace the connection string through argument 0, and the connection has to
  // adopt the new one, as the last check of this test shows.
  h.service->On("CommitData", FakePortalService::WritesBack(0, "S,U,0,renewed"));
  EXPECT_TRUE(h.connection->DataWrite(
      testing::AttributeWith(kivAccessFull, kivFormatSingleValue, 77), 12.5));
  const auto call = h.service->CallsTo("CommitData").at(0);
  // The fake records the arguments as they were sent, so the old password is seen here and not
  // "renewed".
  EXPECT_EQ(CStr(call.args[0]), "S,U,0,pw");
  EXPECT_EQ(call.args[1], Variant(false));
  auto table = call.args[2].As<Recordset>();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->FieldCount(), 2);
  EXPECT_EQ(table->Fields(0).Name(), "AttributeID");
  EXPECT_EQ(table->Fields(0).Type(), adInteger);
  EXPECT_EQ(table->Fields(0).DefinedSize(), 4);
  EXPECT_EQ(table->Fields(1).Name(), "Value");
  EXPECT_EQ(table->Fields(1).Type(), adVarChar);
  EXPECT_EQ(table->Fields(1).DefinedSize(), 50);
  EXPECT_EQ(table->RecordCount(), 1);
  // Values are read from the current row, so the cursor is put on the only one first.
  table->MoveFirst();
  EXPECT_EQ(CLng(table->Value("AttributeID")), 77);
  // The number travels as text in a varchar column, so the expected value goes through CStr as
  // well.
  EXPECT_EQ(CStr(table->Value("Value")), CStr(12.5));
  EXPECT_EQ(h.connection->ConnectionString(), "S,U,0,renewed");
}

TEST(DataWriteTable, ValueTooLongForTheColumnFailsBeforeTheService) {
  ConnectionHarness h;
  ASSERT_TRUE(h.Open());
  try {
    h.connection->DataWrite(testing::AttributeWith(kivAccessFull, kivFormatSingleValue, 1),
                            std::string(51, 'x'));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kFailed);
    // Tests for the prefix only; the text in the brackets is left open.
    EXPECT_EQ(e.Description().rfind("Data write failed (", 0), 0u);
  }
  EXPECT_TRUE(h.service->CallsTo("CommitData").empty());
}

TEST(DataWriteTable, ThrowingBeginHandlerIsTheInnerError) {
  ConnectionHarness h;
  ASSERT_TRUE(h.Open());
  // This replaces the harness's own handler, which is why no DataRequestBegin appears in the
  // expected events. DataRequestComplete must still follow, so that a begin that failed is also
  // closed.
  h.connection->Handlers().DataRequestBegin = [] { throw Error(77, "Handler", "stop"); };
  try {
    h.connection->DataWrite(testing::AttributeWith(kivAccessFull, kivFormatSingleValue, 1), "1");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kFailed);
    EXPECT_EQ(e.Description(), "Data write failed (stop)");
  }
  EXPECT_EQ(h.events, (std::vector<std::string>{Complete("77", "stop", "Handler"),
                                                "Error(" + kFailedText +
                                                    ",Data write failed (stop),"
                                                    "KivClient.KivConnection (Handler))"}));
  EXPECT_TRUE(h.service->CallsTo("CommitData").empty());
}

TEST(DataWriteTable, ThroughTheAttribute) {
  ConnectionHarness h;
  ASSERT_TRUE(h.Open());
  auto attribute = testing::AttributeWith(kivAccessFull, kivFormatSingleValue, 5);
  // WriteData goes through the connection set here. No CommitData answer is scripted, so the
  // fake's default has to count as accepted.
  detail::AttributeTestAccess::SetConnection(*attribute, h.connection);
  EXPECT_TRUE(attribute->WriteData("on"));
  EXPECT_EQ(h.service->CallsTo("CommitData").size(), 1u);
}

}  // namespace
}  // namespace kiv
