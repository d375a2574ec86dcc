/*
 * Tests how the list of logins is filled from the portal and searched. Refresh empties the list,
 * asks the portal's "Elements" operation once for users and once for groups, and adds the rows of
 * both tables to one list whose names are unique without regard to case. The tests script those
 * two answers in that order and then look at the list, the calls recorded or the error raised.
 */
#include <gtest/gtest.h>

#include "kiv/error.hpp"
#include "support/fake_connection.hpp"
#include "support/raised_error.hpp"

namespace kiv::testing {
namespace {

// The third column is deliberately not one the list knows: its texts must not turn up as a login's
// Description.
RecordsetPtr LoginTable(const std::vector<std::vector<Variant>>& rows) {
  return MakeTable({{"ID", adInteger}, {"Name", adVarChar}, {"Extra", adVarChar}}, rows);
}

std::vector<std::string> Names(const KivLogins& logins) {
  std::vector<std::string> out;
  for (const auto& login : logins) out.push_back(login->Name());
  return out;
}

class LoginsTest : public ::testing::Test {
 protected:
  FakeConnection portal;
  std::shared_ptr<KivLogins> logins = NewLogins(portal.connection);

  // The answers are queued, so their order has to match the order in which Refresh asks: users
  // first, then groups.
  void ScriptLogins(RecordsetPtr users, RecordsetPtr groups) {
    portal.fake->Queue("Elements", FakePortalService::Returns(Variant(users)));
    portal.fake->Queue("Elements", FakePortalService::Returns(Variant(groups)));
  }
};

TEST_F(LoginsTest, RefreshWithoutConnectionIsTrueAndEmpty) {
  auto orphan = NewLogins(nullptr);
  // A login is put in beforehand so that the empty list afterwards shows that Refresh cleared it,
  // not that it was empty all along.
  detail::SecurityTestAccess::AddLogin(*orphan, 1, "x", "", false);
  EXPECT_TRUE(orphan->Refresh());
  EXPECT_EQ(orphan->Count(), 0);
}

TEST_F(LoginsTest, RefreshLoadsUsersThenGroupsAndDropsNamesHeldAlready) {
  // Group "B" differs from user "b" only in case and is dropped, so the user loaded first wins.
  ScriptLogins(LoginTable({{1, "A", "x"}, {2, "b", "y"}}),
               LoginTable({{3, "B", ""}, {4, "C", ""}}));
  EXPECT_TRUE(logins->Refresh());

  EXPECT_EQ(Names(*logins), (std::vector<std::string>{"A", "b", "C"}));
  EXPECT_FALSE(logins->Item("A")->IsGroup());
  EXPECT_TRUE(logins->Item("C")->IsGroup());
  for (const auto& login : *logins) EXPECT_EQ(login->Description(), "");

  const auto calls = portal.fake->CallsTo("Elements");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<Variant>{"srv,alice,0,pw", kivTypeLoginUser, -1}));
  EXPECT_EQ(calls[1].args, (std::vector<Variant>{"srv,alice,0,pw", kivTypeLoginGroup, -1}));
}

// Matching without case has to cover letters beyond ASCII, as in "Süd". Positions run from 1 to
// Count, so with two logins both 0 and 3 give a null pointer.
TEST_F(LoginsTest, LookupsFindByNameInAnyCaseAndGiveNothingWhenMissing) {
  ScriptLogins(LoginTable({{1, "Pumpe Süd", ""}, {2, "bob", ""}}), LoginTable({}));
  logins->Refresh();
  EXPECT_EQ(logins->Item("PUMPE SÜD"), logins->ItemByIndex(1));
  EXPECT_EQ(logins->ItemByID(2)->Name(), "bob");
  EXPECT_EQ(logins->Item("nobody"), nullptr);
  EXPECT_EQ(logins->ItemByIndex(0), nullptr);
  EXPECT_EQ(logins->ItemByIndex(3), nullptr);
  EXPECT_EQ(logins->ItemByID(99), nullptr);
}

TEST_F(LoginsTest, BadRowsAreSkippedAndTheWalkGoesOn) {
  // The first two rows have no usable ID and are skipped. "4" is read as the number 4 and its Null
  // name becomes an empty one, while "BOB" falls to the "bob" before it.
  auto users = MakeTable({{"ID", adVarChar}, {"Name", adVarChar}}, {{"x", "not a number"},
                                                                    {Variant::Null(), "null id"},
                                                                    {"4", Variant::Null()},
                                                                    {"5", "bob"},
                                                                    {"6", "BOB"}});
  // A table without a Name column adds nothing.
  auto groups = MakeTable({{"ID", adInteger}}, {{7}, {8}});
  ScriptLogins(users, groups);
  EXPECT_TRUE(logins->Refresh());
  EXPECT_EQ(Names(*logins), (std::vector<std::string>{"", "bob"}));
  EXPECT_EQ(logins->ItemByIndex(1)->ID(), 4);
}

TEST_F(LoginsTest, ATableThatIsNotOpenIsSkipped) {
  auto closed = LoginTable({{1, "A", ""}});
  closed->Close();
  ScriptLogins(closed, LoginTable({{2, "G", ""}}));
  EXPECT_TRUE(logins->Refresh());
  EXPECT_EQ(Names(*logins), (std::vector<std::string>{"G"}));
}

TEST_F(LoginsTest, AFailedSecondExchangeRaisesAndKeepsTheUsers) {
  portal.fake->Queue("Elements", FakePortalService::Returns(Variant(LoginTable({{1, "A", ""}}))));
  portal.fake->Queue("Elements", FakePortalService::Throws(-5, "Portal", "denied"));
  try {
    logins->Refresh();
    FAIL() << "no error";
  } catch (const Error& e) {
    // The portal's own number -5 is replaced by the client's, and its source and text survive only
    // in the brackets.
    EXPECT_EQ(e.Number(), kivErrUnableToLoadLogins);
    EXPECT_EQ(e.Source(), "KivClient.KivLogins (Portal)");
    EXPECT_EQ(e.Description(), "Could not save logins (denied)");
  }
  EXPECT_EQ(Names(*logins), (std::vector<std::string>{"A"}));
}

TEST_F(LoginsTest, RefreshEmptiesTheListFirst) {
  detail::SecurityTestAccess::AddLogin(*logins, 1, "old", "", false);
  // The exchange fails, yet "old" must be gone: the list is cleared before the portal is asked.
  portal.fake->On("Elements", FakePortalService::Throws(-5, "Portal", "down"));
  EXPECT_EQ(RaisedNumber([&] { logins->Refresh(); }), kivErrUnableToLoadLogins);
  EXPECT_EQ(logins->Count(), 0);
}

}  // namespace
}  // namespace kiv::testing
