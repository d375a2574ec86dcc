/*
 * Scripts the fake service's answer to the "Icons" call, opens a connection on it and checks which
 * records become icons and which pictures they hold. The answer is set before Open, so it is in
 * place whenever the icons are first asked for. Later tests replace it and call Load again, which
 * adds to the collection already filled by the fixture. Pictures are recognised by one pixel,
 * because the builder gives each test image its own palette index in the top-left corner.
 */
#include <gtest/gtest.h>

#include "kiv/icons.hpp"
#include "support/connection_harness.hpp"
#include "support/loaded_objects.hpp"
#include "unit/model/icons/icon_builder.hpp"

namespace kiv {
namespace {

using testing::ConnectionHarness;
using testing::FakePortalService;
using testing::IconFile;
using testing::IconImage;

const Variant kNull = Variant::Null();

// At 0,0 the index is just shift, so shift names the image. For example, shift 3 puts palette
// colour 3 in the corner whatever the side.
IconImage Image(int side, int shift) {
  IconImage image;
  image.width = image.height = side;
  image.index = [shift](int x, int y) { return (x + y + shift) % 16; };
  return image;
}

// Each image is told apart by the colour of its top-left pixel.
const Bytes kNormal = IconFile({Image(32, 3), Image(16, 1)});
const Bytes kSelected = IconFile({Image(16, 2)});
// The 16-pixel image comes first and has another shift, so taking the first image instead of the
// 32-pixel one would show.
const Bytes kLarge = IconFile({Image(16, 4), Image(32, 3)});
// Byte 2 is the low byte of the file's type field. Changing it from 1 to 2 makes a file that the
// decoder refuses although its image data is intact.
const Bytes kCursor = [] {
  Bytes b = kSelected;
  b[2] = 2;
  return b;
}();

// Side 16 serves for the 32-pixel pictures too, since the pixel at 0,0 does not depend on the
// side. Its alpha is 0, because the builder's default mask makes x == y transparent.
Picture::Rgba TopLeft(int shift) {
  return testing::Expected(Image(16, shift), 0, 0);
}

RecordsetPtr IconTable(const std::vector<std::vector<Variant>>& rows) {
  return testing::MakeTable({{"ID", adInteger, 4},
                             {"Name", adVarChar, 50},
                             {"Normal", adLongVarBinary, 1 << 20},
                             {"Selected", adLongVarBinary, 1 << 20},
                             {"Large", adLongVarBinary, 1 << 20}},
                            rows);
}

Variant I(std::int32_t v) {
  return v;
}

class Icons : public ::testing::Test {
 protected:
  // The rows cover a repeated ID, a Null ID, a Null name, empty image bytes and files that do not
  // decode. Record 6 has a valid large image, which is not enough to keep it.
  void SetUp() override {
    h.service->On("Icons", FakePortalService::Returns(Variant(IconTable({
                               {I(1), "Pump", kNormal, kSelected, kLarge},
                               {I(2), kNull, kNormal, kNull, kNull},
                               {I(3), "Only large", kNull, kNull, kLarge},
                               {I(1), "Second pump", kNormal, kNull, kNull},
                               {kNull, "No ID", kNormal, kNull, kNull},
                               {I(4), "Only selected", Bytes{}, kSelected, kNull},
                               {I(5), "Cursor selected", kNormal, kCursor, kSelected},
                               {I(6), "Nothing decodes", kCursor, kCursor, kLarge},
                           }))));
    ASSERT_TRUE(h.Open());
    icons = h.connection->Icons();
  }
  ConnectionHarness h;
  std::shared_ptr<KivIcons> icons;
};

TEST_F(Icons, LoadDecodesThePicturesOfEachRecord) {
  auto pump = icons->Item(1);
  ASSERT_NE(pump, nullptr);
  EXPECT_EQ(pump->Name(), "Pump");
  ASSERT_NE(pump->SmallIcon(), nullptr);
  EXPECT_EQ(pump->SmallIcon()->Width(), 16);
  EXPECT_EQ(pump->SmallIcon()->Pixel(0, 0), TopLeft(1));
  ASSERT_NE(pump->SelectedIcon(), nullptr);
  EXPECT_EQ(pump->SelectedIcon()->Pixel(0, 0), TopLeft(2));
  const auto large = pump->LargeIcon().As<Picture>();
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->Width(), 32);
  EXPECT_EQ(large->Height(), 32);
  EXPECT_EQ(large->Pixel(0, 0), TopLeft(3));
}

TEST_F(Icons, SelectedFallsBackToSmallAndRecordsWithoutEitherAreLeftOut) {
  std::vector<std::int32_t> ids;
  for (const auto& icon : *icons) ids.push_back(icon->ID());
  // Records 3 and 6 yield neither a small nor a selected picture, the Null ID is skipped, and the
  // second record with ID 1 does not replace or repeat the first.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 4, 5}));

  auto two = icons->Item(2);
  EXPECT_EQ(two->Name(), "");
  // Both getters return the same picture object, not two equal ones.
  EXPECT_EQ(two->SelectedIcon(), two->SmallIcon());
  // A missing large picture is still a Variant of object type, holding a null object. Callers must
  // test the object and not only the type.
  EXPECT_TRUE(two->LargeIcon().IsObject());
  EXPECT_EQ(two->LargeIcon().As<Picture>(), nullptr);

  // The fallback works one way: a selected picture does not stand in for a missing small one.
  auto onlySelected = icons->Item(4);
  EXPECT_EQ(onlySelected->SmallIcon(), nullptr);
  EXPECT_EQ(onlySelected->SelectedIcon()->Pixel(0, 0), TopLeft(2));

  // A selected image that is present but fails to decode falls back just like a Null one.
  auto cursor = icons->Item(5);
  EXPECT_EQ(cursor->SelectedIcon(), cursor->SmallIcon());
  EXPECT_EQ(cursor->LargeIcon().As<Picture>(), nullptr) << "a file without a 32x32 image";

  EXPECT_EQ(icons->Item(3), nullptr);
  EXPECT_EQ(icons->Item(6), nullptr);
  // Positions count from 1 over the icons kept, 1, 2, 4 and 5, so position 3 is ID 4.
  EXPECT_EQ(icons->ItemByIndex(3)->ID(), 4);
  EXPECT_EQ(icons->ItemByIndex(0), nullptr);
}

TEST_F(Icons, SecondLoadAddsOnlyNewIds) {
  // Kept to show that the second Load leaves the existing picture object in place, although the
  // new answer has other image data for ID 1.
  const auto first = icons->Item(1)->SmallIcon();
  h.service->On("Icons", FakePortalService::Returns(Variant(IconTable({
                             {I(1), "Renamed", kSelected, kNull, kNull},
                             {I(9), "New", kNormal, kNull, kNull},
                         }))));
  EXPECT_TRUE(icons->Load());
  // Four icons from the fixture plus the new ID 9. ID 2 is absent from the second answer and
  // stays.
  EXPECT_EQ(icons->Count(), 5);
  EXPECT_EQ(icons->Item(1)->Name(), "Pump");
  EXPECT_EQ(icons->Item(1)->SmallIcon(), first);
  EXPECT_EQ(icons->Item(9)->Name(), "New");
  EXPECT_NE(icons->Item(2), nullptr);
}

TEST_F(Icons, TableWithoutImageColumnsAddsNothing) {
  h.service->On("Icons", FakePortalService::Returns(Variant(testing::MakeTable(
                             {{"ID", adInteger, 4}, {"Name", adVarChar, 50}}, {{I(9), "Bare"}}))));
  EXPECT_TRUE(icons->Load());
  EXPECT_EQ(icons->Item(9), nullptr);
}

TEST_F(Icons, AnswerThatIsNoOpenTableLoadsNothing) {
  // An empty Variant holds no table. Load still returns true, and the four icons loaded earlier
  // remain.
  h.service->On("Icons", FakePortalService::Returns(Variant()));
  EXPECT_TRUE(icons->Load());
  EXPECT_EQ(icons->Count(), 4);
}

// Load raises kivErrUnableToLoadItems with source and description.
void ExpectLoadRaises(KivIcons& icons, const std::string& source, const std::string& description) {
  try {
    icons.Load();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToLoadItems);
    EXPECT_EQ(e.Source(), source);
    EXPECT_EQ(e.Description(), description);
  }
}

TEST_F(Icons, FailedExchangeRaises) {
  // The service's own source and description end up in parentheses after the client's.
  h.service->On("Icons", FakePortalService::Throws(5, "Svc", "down"));
  ExpectLoadRaises(*icons, "KivClient.KivConnection (Svc)", "Data request failed (down)");
}

TEST(IconsAlone, LoadWithoutConnectionRaises) {
  auto icons = detail::IconAccess::NewIcons();
  ExpectLoadRaises(*icons, "KivClient.KivConnection",
                   "Data request failed (Cannot connect to server)");
  // The collection can still be queried after the failed load and is simply empty.
  EXPECT_EQ(icons->Item(1), nullptr);
}

}  // namespace
}  // namespace kiv
