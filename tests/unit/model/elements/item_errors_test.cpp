// The errors of the item and items members, as number, source and
// description, with and without a connection.
#include <gtest/gtest.h>

#include <functional>

#include "kiv/items.hpp"
#include "support/connection_harness.hpp"
#include "support/loaded_objects.hpp"

namespace kiv {
namespace {

using testing::ConnectionHarness;
using testing::FakePortalService;
using testing::ScriptTree;

// Fixes the ID and type cells of the scripted tree at 32-bit integers.
std::int32_t I(std::int32_t v) {
  return v;
}

// One row of the table below. The name becomes part of the test name, so it must be unique and
// made of characters valid in an identifier.
struct ErrorCase {
  const char* name;
  bool connected;  // the failing service call answers with 5 "down" from "Svc"
  // Cases without a connection ignore the harness and build their own detached object.
  std::function<void(ConnectionHarness&)> call;
  std::int32_t number;
  const char* source;
  const char* description;
};

class ItemErrors : public ::testing::TestWithParam<ErrorCase> {};

// A loaded top-level group 1 whose children are not loaded yet.
std::shared_ptr<KivItem> Group(ConnectionHarness& h) {
  // Connected cases call this after the service methods have been made to fail. Item 1 must
  // therefore be available from the opened connection, or the error would come from this lookup
  // and not from the member under test.
  return h.connection->Items()->Item(1);
}

// Has an ID but no connection, so an operation that needs the service must fail before it can call
// it.
std::shared_ptr<KivItem> Unconnected() {
  auto item = KivItem::Create();
  item->ID(8);
  return item;
}

TEST_P(ItemErrors, NumberSourceDescription) {
  const auto& p = GetParam();
  // Each case gets its own harness, so failures scripted for one do not reach the next.
  ConnectionHarness h;
  // The tree must be scripted before Open, and the failures only after it, so that the connection
  // opens normally and just the call under test meets the error.
  ScriptTree(*h.service, {{-1, {{I(1), "Plant", I(64)}}}});
  ASSERT_TRUE(h.Open());
  if (p.connected) {
    // Covers the methods that the cases may reach for loading, looking up, refreshing and
    // deleting, so a case need not say which one it uses.
    for (const char* method : {"Elements", "Element", "DeleteItem", "GetItem"}) {
      h.service->On(method, FakePortalService::Throws(5, "Svc", "down"));
    }
  }
  try {
    p.call(h);
    // Reached only if the call returns normally, which would mean that the error was lost.
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), p.number);
    EXPECT_EQ(e.Source(), p.source);
    EXPECT_EQ(e.Description(), p.description);
  }
}

// Errors from the service carry "(Svc)" in the source and "(down)" in the description. Errors for
// a missing connection keep the plain class name as source. The texts are compared exactly,
// including the dash that FirstChild puts before "No connection" where the other members use
// parentheses.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemErrors,
    ::testing::Values(
        ErrorCase{"FirstChild", true, [](ConnectionHarness& h) { Group(h)->FirstChild(); },
                  kivErrUnableToLoadItems, "KivClient.KivItem (Svc)",
                  "Could not load item children (down)"},
        ErrorCase{"FirstChildInfoMode", true,
                  [](ConnectionHarness& h) {
                    // Children are loaded in another mode here, yet the caller must get the same
                    // error as in the case before.
                    h.connection->LoadElementInfoOnInstance(true);
                    Group(h)->FirstChild();
                  },
                  kivErrUnableToLoadItems, "KivClient.KivItem (Svc)",
                  "Could not load item children (down)"},
        ErrorCase{"FirstChildNoConnection", false,
                  [](ConnectionHarness&) { Unconnected()->FirstChild(); }, kivErrUnableToLoadItems,
                  "KivClient.KivItem", "Could not load item children - No connection"},
        ErrorCase{"Refresh", true, [](ConnectionHarness& h) { Group(h)->Refresh(); },
                  kivErrUnableToRefresh, "KivClient.KivItem (Svc)",
                  "Could not refresh item (down)"},
        ErrorCase{"RefreshNoConnection", false,
                  [](ConnectionHarness&) { Unconnected()->Refresh(); }, kivErrUnableToRefresh,
                  "KivClient.KivItem", "Could not refresh item (No connection)"},
        ErrorCase{"CountNoConnection", false,
                  [](ConnectionHarness&) { detail::ItemTestAccess::CreateEmpty()->Count(); },
                  kivErrUnableToLoadItems, "KivClient.KivItems",
                  "Could not load root items (No connection)"},
        ErrorCase{"EnumerateNoConnection", false,
                  [](ConnectionHarness&) { detail::ItemTestAccess::CreateEmpty()->begin(); },
                  kivErrUnableToLoadItems, "KivClient.KivItems",
                  "Could not load root items (No connection)"},
        ErrorCase{"ItemById", true, [](ConnectionHarness& h) { h.connection->Items()->Item(42); },
                  kivErrUnableToLoadItems, "KivClient.KivItems (Svc)",
                  "Could not load item with ID '42' (down)"},
        ErrorCase{"ItemByIdNoConnection", false,
                  [](ConnectionHarness&) { detail::ItemTestAccess::CreateEmpty()->ItemByID(-3); },
                  kivErrUnableToLoadItems, "KivClient.KivItems",
                  "Could not load item with ID '-3' (No connection)"},
        ErrorCase{"Delete", true, [](ConnectionHarness& h) { h.connection->Items()->Delete(5); },
                  kivErrUnableToDeleteItem, "KivClient.KivItems (Svc)",
                  "Could not delete item ID=5 (down)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Gathers the members that answer a failure with null or false, in contrast to the raising ones in
// the table above.
TEST(ItemErrorsSwallowed, LoadsThatNeverRaise) {
  ConnectionHarness h;
  ScriptTree(*h.service, {{-1, {{I(1), "Plant", I(64)}}}});
  ASSERT_TRUE(h.Open());
  auto items = h.connection->Items();
  // This item has a connection and the ID of a parent, but no parent object, so asking for the
  // parent requires a service call.
  auto alone = KivItem::Create();
  detail::ItemTestAccess::SetConnection(*alone, h.connection);
  detail::ItemTestAccess::ParentID(*alone, 7);
  h.service->On("Element", FakePortalService::Throws(5, "Svc", "down"));
  // A parent known only by ID that fails to load gives none, every time.
  EXPECT_EQ(alone->Parent(), nullptr);
  // Finding a sibling goes through the parent, so the same failed load gives null here too.
  EXPECT_EQ(alone->NextSibling(), nullptr);
  // One call for Parent and one for NextSibling: the failure is not remembered.
  EXPECT_EQ(h.service->CallsTo("Element").size(), 2u);
  EXPECT_EQ(items->Count(), 1);
  // Without a connection Delete returns false, whereas a failing service call makes it raise.
  EXPECT_FALSE(detail::ItemTestAccess::CreateEmpty()->Delete(1));
  // An index out of range gives null even when it is negative.
  EXPECT_EQ(items->ItemByIndex(-1), nullptr);
}

}  // namespace
}  // namespace kiv
