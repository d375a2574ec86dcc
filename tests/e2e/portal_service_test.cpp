// The reference portal end to end, through both ways in: calls by name
// through DispatchPortalCall in-process, and JSON-RPC over HTTP through
// RpcServer and the HTTP remoting proxy. Every test runs over both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "kiv/enums.hpp"
#include "kiv/error.hpp"
#include "portal_errors.hpp"
#include "support/portal_fixture.hpp"
#include "support/tables.hpp"
#include "wire/portal_calls.hpp"

namespace kiv::testing {
namespace {

using ::testing::ElementsAre;
namespace PE = portal::PortalError;

// Calls the in-process service by name with Variant arguments, as the RPC
// server does.
class Dispatching final : public InvokingPortalService {
 public:
  explicit Dispatching(PortalServicePtr target) : target_(std::move(target)) {}
  Variant Invoke(std::string_view method, std::vector<Variant>& args) override {
    // The arguments are passed on by reference, so whatever the target writes into them is there
    // for the caller when Invoke returns. The tests of written-back IDs rely on this.
    return DispatchPortalCall(*target_, method, args);
  }

 private:
  PortalServicePtr target_;
};

// Gives 0 when the call raises nothing, so a comparison with an expected number fails both for a
// missing error and for a different one. Exceptions of other types pass through and fail the test.
std::int32_t ErrorNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& error) {
    return error.Number();
  }
  return 0;
}

enum class WayIn { Dispatch, Http };

class PortalEndToEnd : public ::testing::TestWithParam<WayIn> {
 protected:
  // The viewer's password is set here because the test of refused changes logs in with it. Both
  // ways in lead to the same fixture portal, so the expected results can be shared.
  void SetUp() override {
    portal_.SetPassword("viewer", "viewer-pw");
    service_ = GetParam() == WayIn::Http ? portal_.Remote()
                                         : std::make_shared<Dispatching>(portal_.Service());
  }
  PortalService& service() { return *service_; }
  std::string admin() { return portal_.ConnectionString(); }

  // Keeps the order of the stored rows; the tests compare it with ElementsAre and so check the
  // order as well as the names.
  std::vector<std::string> Names(const RecordsetPtr& table) {
    std::vector<std::string> names;
    for (std::size_t r = 0; r < table->StoredRowCount(); ++r) {
      names.push_back(TextOf(table->StoredValue(r, table->FindField("Name"))));
    }
    return names;
  }
  // Looks through one level only. A parent of -1 stands for the top of the tree, which is where
  // Pump begins its chain of lookups.
  std::int32_t Child(std::int32_t parent, const std::string& name) {
    std::string cs = admin();
    return IdByName(service().Elements(cs, kivTypeItem, parent), name);
  }
  std::int32_t AttributeOf(std::int32_t item, const std::string& name) {
    std::string cs = admin();
    return IdByName(service().Elements(cs, kivTypeAttribute, item), name);
  }
  std::int32_t Pump() { return Child(Child(Child(-1, "Demo Plant"), "North Area"), "Pump P-101"); }

  PortalFixture portal_;
  PortalServicePtr service_;
};

TEST_P(PortalEndToEnd, LoginsAreCheckedOnEveryCall) {
  // The password is the last of the comma-separated fields. This one has a comma itself and must
  // still be refused as a failed login, not as a malformed string.
  std::string good = admin(), wrong = portal_.ConnectionString("admin", "wrong,pass");
  EXPECT_TRUE(CBool(service().TestConnection(good)));
  // A refused login is an answer of false here, while Elements below raises an error for the same
  // string.
  EXPECT_FALSE(CBool(service().TestConnection(wrong)));
  std::int32_t top = -1;
  try {
    service().Elements(wrong, kivTypeItem, top);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.Number(), PE::kLoginFailed);
    EXPECT_EQ(error.Source(), "KivPortal.KivData");
    // The description must not repeat the password that was tried.
    EXPECT_THAT(error.Description(), ::testing::Not(::testing::HasSubstr("wrong")));
  }
  // User and password are right, so the database name alone can cause the refusal. A name that
  // steps out of the folder counts as unknown and raises an error instead of answering false.
  std::string escape = "../x,admin,0," + std::string(PortalFixture::kAdminPassword);
  EXPECT_EQ(ErrorNumberOf([&] { service().TestConnection(escape); }), PE::kUnknownDatabase);
  // Takes no connection string, so the names are given without a login.
  EXPECT_EQ(service().RegisteredServers(), Variant(VariantArray{Variant("plant")}));
}

TEST_P(PortalEndToEnd, IntegratedSecurityOnlyInProcess) {
  portal::NewUser me;
  me.user = portal::CurrentOsUser();
  me.integrated = true;
  portal::AddUser(portal_.Stores(), portal_.Name(), me);
  // The 1 in the third field asks for integrated security, and the password after it stays empty.
  // The user is added for both ways in, so only the way in decides the answer; over HTTP it must
  // be false, not an error.
  std::string cs = portal_.Name() + "," + me.user + ",1,";
  EXPECT_EQ(CBool(service().TestConnection(cs)), GetParam() == WayIn::Dispatch);
}

TEST_P(PortalEndToEnd, BrowseTheTreeAndLoadAnItemLevel) {
  std::string cs = admin();
  std::int32_t top = -1;
  auto level = service().Elements(cs, kivTypeItem, top);
  EXPECT_THAT(Names(level), ElementsAre("Templates", "System", "Demo Plant"));
  auto north = Child(Child(-1, "Demo Plant"), "North Area");
  ItemOutputs outputs;
  ASSERT_TRUE(CBool(service().GetItem(cs, north, outputs)));
  // Holds for each table of the answer, with no exception for one without rows.
  for (const auto& table : outputs) ASSERT_TRUE(IsRecordsetOpen(table));
  EXPECT_THAT(Names(outputs[ItemOutput::kChildItems]), ElementsAre("Pump P-101", "Pump P-102"));
  auto icons = service().Icons(cs);
  ASSERT_GT(icons->StoredRowCount(), 0u);
  auto normal = icons->StoredValue(0, icons->FindField("Normal"));
  const auto* bytes = normal.Get<Bytes>();
  ASSERT_TRUE(bytes);
  // An icon file starts with three 16-bit numbers, low byte first: 0, then 1 for the icon type,
  // then the count of images, here 2.
  EXPECT_THAT(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 6),
              ElementsAre(0, 0, 1, 0, 2, 0))
      << "an icon file with two images";
}

TEST_P(PortalEndToEnd, SavesWriteBackTheNewIds) {
  std::string cs = admin();
  auto north = Child(Child(-1, "Demo Plant"), "North Area");
  auto base = AttributeOf(Child(Child(-1, "Templates"), "Attribute catalogue"), "Flow");
  // An ID of 0 asks for a new item; the save replaces it with the ID given.
  std::int32_t id = 0, icon = 3;
  std::string name = "Pump P-103", description = "new";
  // The description "Flow, new" holds a comma of its own. In "base,Flow,Flow, new,0" the base and
  // the name must therefore be taken from the front and the icon from the end, leaving the rest as
  // the description; the check of the stored text below proves it.
  TextList itemPermissions{"1,31"}, attributes{std::to_string(base) + ",Flow,Flow, new,0"},
      parameters{"0,3,60"}, attributePermissions{"0,5, 3"};
  Variant attributeIds;
  EXPECT_TRUE(
      CBool(service().SaveItem(cs, id, north, 32, icon, name, description, itemPermissions,
                               attributes, parameters, attributePermissions, attributeIds)));
  EXPECT_GT(id, 0);
  // The new attribute IDs come back as an array with one entry for each attribute sent.
  const auto* ids = attributeIds.Get<VariantArray>();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 1u);
  std::int32_t attribute = CLng((*ids)[0]);
  auto stored = service().Element(cs, kivTypeAttribute, attribute);
  EXPECT_EQ(TextOf(stored->Value("Description")), "Flow, new");

  // Adds a second attribute to the item just saved, under the ID that the first save wrote back,
  // and from the same base.
  std::int32_t newAttribute = 0, parent = id, baseId = base, attributeIcon = 0;
  std::string attributeName = "Second flow", attributeDescription;
  TextList params{"3,120"}, permissions{""};
  EXPECT_TRUE(CBool(service().SaveAttribute(params, permissions, cs, newAttribute, parent, baseId,
                                            attributeIcon, attributeName, attributeDescription)));
  // IDs grow with each new attribute, so the later one must be the greater.
  EXPECT_GT(newAttribute, attribute);
}

// What an administrator sees of the pump: its row, attributes, parameters
// and permissions, as one text.
std::string Snapshot(PortalService& service, std::string cs, std::int32_t pump) {
  // The mark after each value and the line end after each row keep different tables from giving
  // the same text: the values 1 and 23 become "1|23|", while 12 and 3 become "12|3|".
  std::string out;
  auto add = [&](const RecordsetPtr& table) {
    for (std::size_t r = 0; r < table->StoredRowCount(); ++r) {
      for (std::int32_t c = 0; c < table->FieldCount(); ++c) {
        out += TextOf(table->StoredValue(r, c)) + "|";
      }
      out += "\n";
    }
  };
  add(service.Element(cs, kivTypeItem, pump));
  add(service.Elements(cs, kivTypeItemPermission, pump));
  auto attributes = service.Elements(cs, kivTypeAttribute, pump);
  add(attributes);
  // Parameters and permissions hang on the attributes, so they are fetched for each one by the ID
  // in its first column.
  for (std::size_t r = 0; r < attributes->StoredRowCount(); ++r) {
    std::int32_t id = CLng(attributes->StoredValue(r, 0));
    add(service.Elements(cs, kivTypeParameter, id));
    add(service.Elements(cs, kivTypeAttributePermission, id));
  }
  return out;
}

TEST_P(PortalEndToEnd, EveryChangeWithoutRightsIsRefusedAndChangesNothing) {
  std::string cs = portal_.ConnectionString("viewer", "viewer-pw");
  std::int32_t pump = Pump();
  std::int32_t flow = AttributeOf(pump, "Flow");
  std::int32_t setpoint = AttributeOf(pump, "Setpoint");
  // The IDs and both snapshots are read as administrator, so the viewer's own limits cannot hide a
  // change that did get through.
  std::string adminCs = admin();
  auto before = Snapshot(service(), adminCs, pump);

  // The changes aim at IDs that exist, so the refusal is about rights and not about something that
  // was not found. The lambdas capture by reference and run in the loop below, while the captured
  // values still exist.
  std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"SaveItem",
       [&] {
         std::int32_t id = 0, icon = 0;
         std::string n = "x", d;
         TextList p{"3,31"}, a{}, e{""};
         Variant ids;
         service().SaveItem(cs, id, pump, 32, icon, n, d, p, a, e, e, ids);
       }},
      {"UpdateItem",
       [&] {
         std::string n = "x", d;
         service().UpdateItem(cs, pump, n, d);
       }},
      {"DeleteItem", [&] { service().DeleteItem(cs, pump); }},
      {"SaveAttribute",
       [&] {
         TextList p{"3,1"}, q{""};
         std::int32_t id = flow, parent = pump, base = 0, icon = 0;
         std::string n = "x", d;
         service().SaveAttribute(p, q, cs, id, parent, base, icon, n, d);
       }},
      {"DeleteAttribute", [&] { service().DeleteAttribute(cs, flow); }},
      {"SavePermission",
       [&] {
         TextList list{"3,31"};
         service().SavePermission(cs, pump, list);
       }},
      {"DeletePermission",
       [&] { service().DeletePermission(cs, setpoint, kivTypeAttributePermission, 5); }},
  };
  for (auto& [name, change] : changes) {
    EXPECT_EQ(ErrorNumberOf(change), PE::kAccessDenied) << name;
  }
  bool flag = false;
  auto write = MakeTable({{"AttributeID", adInteger, 4}, {"Value", adVarChar, 50}},
                         {{Variant(setpoint), "1"}});
  // CommitData reports a refused write as text in its result and does not raise an error, so it
  // cannot be one of the entries in the list above.
  EXPECT_NE(CStr(service().CommitData(cs, flag, write)), "");
  // Compared once after all the attempts; a difference shows that something changed, but not which
  // call did it.
  EXPECT_EQ(Snapshot(service(), adminCs, pump), before);
}

TEST_P(PortalEndToEnd, AFailingSaveLeavesNothingBehind) {
  std::string cs = admin();
  auto north = Child(Child(-1, "Demo Plant"), "North Area");
  auto base = AttributeOf(Child(Child(-1, "Templates"), "Attribute catalogue"), "Flow");
  std::int32_t id = 0, icon = 0;
  std::string name = "Half", description;
  // Only the last list is bad. The item, its attribute and the parameter could each be stored, so
  // a portal that stores them step by step has to undo them when the permission fails.
  TextList itemPermissions{"1,31"}, attributes{std::to_string(base) + ",A,,0"},
      parameters{"0,3,60"}, attributePermissions{"0,4242, 3"};  // no login 4242
  Variant ids;
  EXPECT_EQ(ErrorNumberOf([&] {
              service().SaveItem(cs, id, north, 32, icon, name, description, itemPermissions,
                                 attributes, parameters, attributePermissions, ids);
            }),
            PE::kInvalidArgument);
  // The caller's ID must still be 0, since an ID written back would point to an item that does not
  // exist.
  EXPECT_EQ(id, 0);
  EXPECT_THAT(Names(service().Elements(cs, kivTypeItem, north)),
              ElementsAre("Pump P-101", "Pump P-102"));
}

TEST_P(PortalEndToEnd, EveryDataFormatTravels) {
  std::string cs = admin();
  auto pump = Pump();
  auto tank = Child(Child(Child(-1, "Demo Plant"), "South Area"), "Tank T-201");
  std::vector<std::int32_t> attributes = {
      AttributeOf(pump, "Setpoint"), AttributeOf(pump, "Status"), AttributeOf(tank, "Batches"),
      AttributeOf(pump, "Flow"),     AttributeOf(pump, "Alarms"), AttributeOf(tank, "Daily report"),
      AttributeOf(pump, "Manual")};
  // One row for each attribute, with an ArrayIndex of -1 that the portal must replace by the
  // position of the answer. As the attributes all differ, row i must get index i.
  std::vector<std::vector<Variant>> rows;
  for (auto attribute : attributes) {
    rows.push_back({Variant(attribute), "", "STARTDATETIME", "2023-12-31 00:00:00",
                    Variant(std::int32_t{-1})});
  }
  auto table = MakeTable({{"AttribID", adInteger, 8},
                          {"Alias", adVarChar, 256},
                          {"ParamName", adVarChar, 50},
                          {"ParamValue", adVarChar, 255},
                          {"ArrayIndex", adInteger, 4}},
                         rows);
  auto answer = service().DataRequest(cs, false, table);
  const auto* results = answer.Get<VariantArray>();
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), attributes.size());
  std::vector<std::string> firstColumns;
  for (std::size_t i = 0; i < results->size(); ++i) {
    EXPECT_EQ(CLng(table->StoredValue(i, table->FindField("ArrayIndex"))),
              static_cast<std::int32_t>(i));
    auto result = (*results)[i].As<Recordset>();
    ASSERT_TRUE(result);
    EXPECT_GT(result->StoredRowCount(), 0u) << i;
    firstColumns.push_back(result->Fields(0).Name());
  }
  // The name of the first column tells the layouts apart, in the order of the attributes above:
  // Setpoint gives DateTime, Status gives Index and Batches gives Batch.
  EXPECT_THAT(firstColumns,
              ElementsAre("DateTime", "Index", "Batch", "DateTime", "DateTime", "Title", "Title"));
  auto report = (*results)[5].As<Recordset>();
  // The expected name is exactly 10 characters long, so only the start of the text is compared.
  EXPECT_EQ(TextOf(report->StoredValue(0, 2)).substr(0, 10), "Tank T-201");
  auto batches = (*results)[2].As<Recordset>();
  // Types must survive the way back as well: the column is still a date type, not text, and the
  // number reads as 250 exactly.
  EXPECT_EQ(batches->Fields("Started").Type(), adDate);
  EXPECT_DOUBLE_EQ(CDbl(batches->StoredValue(0, 2)), 250.0);
}

TEST_P(PortalEndToEnd, DataRequestWritesTheArrayIndexBack) {
  std::string cs = admin();
  auto pump = Pump();
  auto flow = AttributeOf(pump, "Flow"), setpoint = AttributeOf(pump, "Setpoint");
  // Three rows but two answers: the two Flow rows set the start and the end of one request.
  auto table = MakeTable(
      {{"AttribID", adInteger, 8},
       {"Alias", adVarChar, 256},
       {"ParamName", adVarChar, 50},
       {"ParamValue", adVarChar, 255},
       {"ArrayIndex", adInteger, 4}},
      {{Variant(setpoint), "Setpoint", "", "", Variant(std::int32_t{-1})},
       {Variant(flow), "Flow", "STARTDATETIME", "2024-01-01 11:00:00", Variant(std::int32_t{-1})},
       {Variant(flow), "Flow", "ENDDATETIME", "2024-01-01 11:59:00", Variant(std::int32_t{-1})}});
  auto answer = service().DataRequest(cs, false, table);
  const auto* results = answer.Get<VariantArray>();
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 2u);
  ASSERT_TRUE(table);
  std::vector<std::int32_t> indexes;
  for (std::size_t r = 0; r < table->StoredRowCount(); ++r) {
    indexes.push_back(CLng(table->StoredValue(r, table->FindField("ArrayIndex"))));
  }
  // Each row points to its answer: the Setpoint row to 0 and both Flow rows to 1.
  EXPECT_THAT(indexes, ElementsAre(0, 1, 1));
  auto series = (*results)[1].As<Recordset>();
  ASSERT_TRUE(series);
  // Both ends of the range count: 11:00 to 11:59 is 59 minutes apart, which at one row a minute
  // makes 60 rows.
  EXPECT_EQ(series->StoredRowCount(), 60u);
  EXPECT_EQ(series->Fields(0).Name(), "DateTime");
  EXPECT_EQ(CDate(series->StoredValue(0, 0)).Parts(), (DateParts{2024, 1, 1, 11, 0, 0}));

  bool flag = false;
  auto write = MakeTable({{"AttributeID", adInteger, 4}, {"Value", adVarChar, 50}},
                         {{Variant(setpoint), "33.5"}});
  // Empty text means that the write was accepted; the viewer's write to the same attribute gives a
  // text instead.
  EXPECT_EQ(CStr(service().CommitData(cs, flag, write)), "");
}

TEST_P(PortalEndToEnd, ConcurrentCallersGetConsistentAnswers) {
  // One proxy per thread, as each client connection has its own.
  std::vector<PortalServicePtr> callers;
  // Keeps each remoting object alive for as long as the threads use the proxy it made.
  std::vector<std::shared_ptr<RemotingObject>> remotings;
  for (int t = 0; t < 4; ++t) {
    if (GetParam() == WayIn::Http) {
      remotings.push_back(CreateHttpRemoting());
      callers.push_back(
          remotings.back()->CreateObject("KivPortal.KivData", "http://" + portal_.Address()));
    } else {
      // In-process, all four threads share the one service, so it has to bear calls at the same
      // time.
      callers.push_back(service_);
    }
  }
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is copied because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before the function ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Connection string and parent are made anew for each call, so no thread shares its
        // arguments with another.
        std::string cs = admin();
        std::int32_t top = -1;
        try {
          // The top level of the demo plant has 3 items, and each of the 80 calls must see them
          // all.
          if (callers[static_cast<std::size_t>(t)]
                  ->Elements(cs, kivTypeItem, top)
                  ->StoredRowCount() != 3)
            ++failures;
        } catch (...) {
          // An exception that left the thread function would end the whole test program, so it is
          // counted as a failure instead.
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(WaysIn, PortalEndToEnd, ::testing::Values(WayIn::Dispatch, WayIn::Http),
                         [](const auto& info) {
                           // Turns the parameter into the last part of the test name, so a failure
                           // shows which way in it came from.
                           return info.param == WayIn::Http ? "Http" : "Dispatch";
                         });

}  // namespace
}  // namespace kiv::testing
