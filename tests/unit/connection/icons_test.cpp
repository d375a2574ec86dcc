/*
 * Checks how the icon collection is filled from the table that the service returns and how it is
 * read by ID, by position and by iteration. The fixture scripts one table with usable, duplicate
 * and unusable rows, opens the connection and takes the collection, which is then already loaded.
 * Later tests replace the scripted answer and call Load again on that same collection, so their
 * counts start from three icons.
 */
#include "kiv/icons.hpp"

#include <gtest/gtest.h>

#include "unit/connection/connection_harness.hpp"
#include "unit/connection/test_access.hpp"

namespace kiv {
namespace {

using testing::ConnectionHarness;
using testing::FakePortalService;

const Variant kNull = Variant::Null();
// The three images differ in a single byte, so a check can tell which column a stored image came
// from.
const Bytes kNormal{0, 0, 1, 0, 1, 0};
const Bytes kSelected{0, 0, 1, 0, 2, 0};
const Bytes kLarge{0, 0, 1, 0, 3, 0};

RecordsetPtr IconTable(const std::vector<std::vector<Variant>>& rows) {
  return testing::MakeTable({{"ID", adInteger, 4},
                             {"Name", adVarChar, 50},
                             {"Normal", adLongVarBinary, 1 << 20},
                             {"Selected", adLongVarBinary, 1 << 20},
                             {"Large", adLongVarBinary, 1 << 20}},
                            rows);
}

// Fixes an ID cell as a 32-bit integer, matching the adInteger column.
Variant I(std::int32_t v) {
  return v;
}

class Icons : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three of the six rows survive: IDs 1, 2 and 4. Row 3 has only a large image, the second row
    // with ID 1 is a duplicate, and one row has no ID.
    h.service->On("Icons", FakePortalService::Returns(Variant(IconTable({
                               {I(1), "Pump", kNormal, kSelected, kLarge},
                               {I(2), kNull, kNormal, kNull, kNull},
                               {I(3), "Only large", kNull, kNull, kLarge},
                               {I(1), "Second pump", kNormal, kNull, kNull},
                               {kNull, "No ID", kNormal, kNull, kNull},
                               {I(4), "Only selected", Bytes{}, kSelected, kNull},
                           }))));
    ASSERT_TRUE(h.Open());
    icons = h.connection->Icons();
  }
  ConnectionHarness h;
  std::shared_ptr<KivIcons> icons;
};

TEST_F(Icons, LoadKeepsTheRecordsWithASmallOrSelectedImage) {
  ASSERT_EQ(icons->Count(), 3);
  auto pump = icons->Item(1);
  ASSERT_NE(pump, nullptr);
  EXPECT_EQ(pump->Name(), "Pump");
  EXPECT_EQ(pump->SmallImage(), kNormal);
  EXPECT_EQ(pump->SelectedImage(), kSelected);
  EXPECT_EQ(pump->LargeImage(), kLarge);
  auto two = icons->Item(2);
  EXPECT_EQ(two->Name(), "");
  // A null selected image falls back to the normal one.
  EXPECT_EQ(two->SelectedImage(), kNormal);
  EXPECT_TRUE(two->LargeImage().empty());
  EXPECT_EQ(icons->Item(3), nullptr);
  // An empty normal image does not exclude the icon, since its selected image is present.
  EXPECT_EQ(icons->Item(4)->SmallImage(), Bytes{});
  // Positions count from 1 and follow load order, so the third icon is the one with ID 4; position
  // 0 yields null.
  EXPECT_EQ(icons->ItemByIndex(3)->ID(), 4);
  EXPECT_EQ(icons->ItemByIndex(0), nullptr);
  std::vector<std::int32_t> ids;
  for (const auto& icon : *icons) ids.push_back(icon->ID());
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 4}));
}

// Loading adds to the collection and does not replace it: 3 icons plus ID 9 make 4, and ID 1 keeps
// its first name and images.
TEST_F(Icons, SecondLoadAddsOnlyNewIds) {
  h.service->On("Icons", FakePortalService::Returns(Variant(IconTable({
                             {I(1), "Renamed", kSelected, kNull, kNull},
                             {I(9), "New", kNormal, kNull, kNull},
                         }))));
  EXPECT_TRUE(icons->Load());
  EXPECT_EQ(icons->Count(), 4);
  EXPECT_EQ(icons->Item(1)->Name(), "Pump");
  EXPECT_EQ(icons->Item(9)->Name(), "New");
  EXPECT_NE(icons->Item(2), nullptr);
}

// An answer without a table is not an error; Load still returns true and the present icons remain.
TEST_F(Icons, AnswerThatIsNoOpenTableLoadsNothing) {
  h.service->On("Icons", FakePortalService::Returns(Variant()));
  EXPECT_TRUE(icons->Load());
  EXPECT_EQ(icons->Count(), 3);
}

TEST_F(Icons, FailedExchangeRaises) {
  h.service->On("Icons", FakePortalService::Throws(5, "Svc", "down"));
  try {
    icons->Load();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToLoadItems);
    // The number is that of a failed load, but source and text come from the connection's request,
    // with the service's own in parentheses.
    EXPECT_EQ(e.Source(), "KivClient.KivConnection (Svc)");
    EXPECT_EQ(e.Description(), "Data request failed (down)");
  }
}

TEST(IconsAlone, LoadWithoutConnectionRaises) {
  auto icons = detail::TestAccess::IconsWithout();
  try {
    icons->Load();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToLoadItems);
    EXPECT_EQ(e.Source(), "KivClient.KivConnection");
    EXPECT_EQ(e.Description(), "Data request failed (Cannot connect to server)");
  }
  // A lookup after the failed load returns null and does not raise.
  EXPECT_EQ(icons->Item(1), nullptr);
}

}  // namespace
}  // namespace kiv
