// ComponentTest against the scripted portal: the result table, and the pass
// and fail outcome of each check.
#include <gtest/gtest.h>

#include <functional>

#include "selftest/network_name.hpp"
#include "unit/selftest/selftest_harness.hpp"

namespace kiv::testing {
namespace {

// Drives RunTests itself to get at the table, and therefore has to script the service first.
TEST(ComponentTestTable, HasTheThreeFieldsAndOneRowPerCheckInOrder) {
  SelfTestHarness h;
  h.Script();
  auto table = h.test->RunTests();
  ASSERT_EQ(table->State(), adStateOpen);
  ASSERT_EQ(table->FieldCount(), 3);
  const struct {
    const char* name;
    std::int32_t type;
    // A size of 0 means that the size is not compared, as for the boolean column.
    std::int32_t size;
  } fields[] = {
      {"Name", adVarChar, 64}, {"Description", adVarChar, 256}, {"Succeeded", adBoolean, 0}};
  for (std::int32_t i = 0; i < 3; ++i) {
    auto field = table->Fields(i);
    EXPECT_EQ(field.Name(), fields[i].name);
    EXPECT_EQ(field.Type(), fields[i].type);
    if (fields[i].size) {
      EXPECT_EQ(field.DefinedSize(), fields[i].size);
    }
  }

  EXPECT_EQ(table->RecordCount(), 4);
  EXPECT_EQ(table->AbsolutePosition(), 4);  // left on the last row
  EXPECT_EQ(table->EditMode(), adEditNone);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"TestOpenConectionWithCorrectUserNameandPassword",
       "Test Open connection for Clients with the Correct User Name and Password."},
      {"TestOpenConectionWithWrongUserNameandPassword",
       "Test Open connection for Clients with the Wrong User Name and Password."},
      {"TestFilterStringForGivenID", "TestFilterStringForGivenID"},
      {"TestAddPermissionsForMatchingElementID", "Test Add Permissions For Matching ElementID"}};
  // The run leaves the cursor on the fourth row, so the walk has to go back to the first.
  table->MoveFirst();
  for (const auto& [name, description] : rows) {
    ASSERT_FALSE(table->IsEOF());
    EXPECT_EQ(table->Value("Name"), Variant(name));
    EXPECT_EQ(table->Value("Description"), Variant(description));
    EXPECT_EQ(table->Value("Succeeded"), Variant(true)) << name;
    table->MoveNext();
  }
}

// Shows what the checks send. Four checks run but only three connections are opened, because the
// filter string check needs none: the first two use an empty machine name and the permission check
// the name of this machine.
TEST(ComponentTestCalls, ChecksUseTheirLoginsOverTheDistributedTransport) {
  SelfTestHarness h;
  h.Run();
  EXPECT_EQ(h.remotingObjects, 0);
  EXPECT_EQ(h.machines, (std::vector<std::string>{"", "", detail::NetworkName()}));
  std::vector<std::string> logins;
  for (const auto& call : h.service->CallsTo("TestConnection"))
    logins.push_back(CStr(call.args[0]));
  // One login per connection, in the order of the checks: the right user, the wrong one, then the
  // second server's user for the permission check.
  EXPECT_EQ(logins, (std::vector<std::string>{"st,admin,0,pw", "st,nobody,0,", "st2,user2,0,pw2"}));

  // The permission check's own exchanges for item 16 come after the open's
  // top level; the matching item 18 is then loaded with its information.
  const auto elements = h.service->CallsTo("Elements");
  ASSERT_FALSE(elements.empty());
  EXPECT_EQ(elements.back().args,
            (std::vector<Variant>{"st2,user2,0,pw2", std::int32_t{kivTypeItem}, std::int32_t{16}}));
  std::vector<std::int32_t> levels;
  for (const auto& call : h.service->CallsTo("GetItem")) {
    EXPECT_EQ(CStr(call.args[0]), "st2,user2,0,pw2");
    levels.push_back(CLng(call.args[1]));
  }
  // Level -1 is the top level read by the open, 16 is the check's own request, and 18 is the
  // matching item being loaded.
  EXPECT_EQ(levels, (std::vector<std::int32_t>{-1, 16, 18}));
}

// One change to the harness with the results expected after it. The four results follow the
// table's rows: right login, wrong login, filter string, permissions. The label becomes part of
// the test's name, so it has to be unique and made of letters, digits or underscores.
struct OutcomeCase {
  const char* label;
  std::function<void(SelfTestHarness&)> change;
  std::vector<bool> expected;
};

class ComponentTestOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

// Each case gets a fresh harness and changes it before the run, so no case affects another.
TEST_P(ComponentTestOutcomes, EachCheckReportsItsOwnOutcome) {
  SelfTestHarness h;
  GetParam().change(h);
  EXPECT_EQ(h.Run(), GetParam().expected);
}

// In the cases below the second value of a row is the element and the last one the flags. {9, 18,
// 2, 5, 31} is the row that passes.
RecordsetPtr Permissions(const std::vector<std::vector<Variant>>& rows) {
  return MakeTable(kPermissionColumns, rows);
}

// At namespace scope, so the lambdas below can use it without a capture.
const Variant kNull = Variant::Null();

// The wrong login check passes only when the service answers with a refusal. Accepting the user
// fails it, and so does an error or an unreachable server. The filter string check passes in every
// case, since it works without the service.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComponentTestOutcomes,
    ::testing::Values(
        OutcomeCase{"AllPass", [](SelfTestHarness&) {}, {true, true, true, true}},
        OutcomeCase{"NoServerReachable",
                    [](SelfTestHarness& h) { h.distributedFailure = Error(463, "x", "y"); },
                    {false, false, true, false}},
        OutcomeCase{"AdministratorRefused",
                    [](SelfTestHarness& h) { h.accepted.erase("st,admin,0,pw"); },
                    {false, true, true, true}},
        OutcomeCase{"WrongUserAccepted",
                    [](SelfTestHarness& h) { h.accepted.insert("st,nobody,0,"); },
                    {true, false, true, true}},
        OutcomeCase{"TestServerRaises",
                    [](SelfTestHarness& h) {
                      h.Script();
                      // Two errors are queued because the first two checks make one TestConnection
                      // call each. The permission check makes the third call, gets the normal
                      // answer and passes.
                      h.service->Queue("TestConnection", FakePortalService::Throws(1, "s", "d"));
                      h.service->Queue("TestConnection", FakePortalService::Throws(1, "s", "d"));
                    },
                    {false, false, true, true}},
        OutcomeCase{"SecondLoginRefused",
                    [](SelfTestHarness& h) { h.accepted.erase("st2,user2,0,pw2"); },
                    {true, true, true, false}},
        OutcomeCase{"ItemSixteenUnknown",
                    [](SelfTestHarness& h) { h.topLevel.clear(); },
                    {true, true, true, false}},
        OutcomeCase{"NoLevelTable",
                    [](SelfTestHarness& h) { h.levelTable = false; },
                    {true, true, true, false}},
        OutcomeCase{"LevelWithOneItemOnly",
                    [](SelfTestHarness& h) { h.level16.pop_back(); },
                    {true, true, true, false}},
        OutcomeCase{"NoPermissionTable",
                    [](SelfTestHarness& h) { h.permissions = nullptr; },
                    {true, true, true, false}},
        OutcomeCase{"OtherFlags",
                    [](SelfTestHarness& h) {
                      // Differs from the passing row only in its flags, 15 instead of 31.
                      h.permissions = Permissions({{9, 18, 2, 5, 15}});
                    },
                    {true, true, true, false}},
        OutcomeCase{"TwoRowsForTheItem",
                    [](SelfTestHarness& h) {
                      // The first row alone would pass; a second row for element 18 is enough to
                      // fail the check.
                      h.permissions = Permissions({{9, 18, 2, 5, 31}, {10, 18, 3, 6, 1}});
                    },
                    {true, true, true, false}},
        // The loader filters the table to the second item's rows.
        OutcomeCase{"RowOfTheFirstItem",
                    [](SelfTestHarness& h) {
                      // Right in everything but the element: 17 is filtered out, so no row is left
                      // for 18.
                      h.permissions = Permissions({{9, 17, 2, 5, 31}});
                    },
                    {true, true, true, false}},
        OutcomeCase{"RowOfAnotherItemBesides",
                    [](SelfTestHarness& h) {
                      // Two rows again, but the one for 17 is filtered out, which leaves exactly
                      // the passing row.
                      h.permissions = Permissions({{8, 17, 3, 6, 1}, {9, 18, 2, 5, 31}});
                    },
                    {true, true, true, true}},
        OutcomeCase{"NullFieldInTheRow",
                    [](SelfTestHarness& h) {
                      // A Null in the middle of the row changes the text built from it, so the
                      // check fails.
                      h.permissions = Permissions({{9, 18, kNull, 5, 31}});
                    },
                    {true, true, true, false}},
        // A leading Null adds no comma.
        OutcomeCase{"LeadingNullField",
                    [](SelfTestHarness& h) {
                      // The extra column comes first and is Null, so the row gives the same text
                      // as the passing row without that column.
                      h.permissions = MakeTable({{"Extra", adInteger, 4},
                                                 {"PermissionID", adInteger, 4},
                                                 {"ElementID", adInteger, 4},
                                                 {"ID", adInteger, 4},
                                                 {"LoginTypeID", adInteger, 4},
                                                 {"Flags", adInteger, 4}},
                                                {{kNull, 9, 18, 2, 5, 31}});
                    },
                    {true, true, true, true}},
        OutcomeCase{"LevelExchangeRaises",
                    [](SelfTestHarness& h) {
                      // The answers are queued on top of the normal script and used up in order,
                      // so the first must serve the open and the second the check's own request.
                      h.Script();
                      // The open's top level, then the check's own exchange.
                      h.service->Queue("GetItem", [&h](std::vector<Variant>& args) -> Variant {
                        // The table goes back through the argument list, which is passed by
                        // reference; the return value only reports success.
                        args[2] = Variant(ItemTable(h.topLevel));
                        return true;
                      });
                      h.service->Queue("GetItem", [](std::vector<Variant>& args) -> Variant {
                        // Raises for level 16 only, so the failure is tied to the check's own
                        // exchange and not to the open.
                        if (CLng(args[1]) == 16) throw Error(5, "s", "d");
                        return true;
                      });
                    },
                    {true, true, true, false}}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace kiv::testing
