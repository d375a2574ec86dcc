// The reference portal's icons reach the caller as pictures, in-process and
// over HTTP: every demo icon gives a 16x16 Small and Selected picture and a
// 32x32 Large picture, its shape opaque in its colour on a transparent
// background.
#include <gtest/gtest.h>

#include <map>

#include "kiv/connection.hpp"
#include "kiv/icons.hpp"
#include "kiv/picture.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

// The standard 16-colour palette the portal draws with, as red, green, blue.
Picture::Rgba Standard(int index) {
  static constexpr std::uint8_t kRgb[16][3] = {
      {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
      {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
      {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  return {kRgb[index][0], kRgb[index][1], kRgb[index][2], 255};
}

void ExpectIcon(const PicturePtr& picture, std::int32_t side, int colour) {
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->Width(), side);
  ASSERT_EQ(picture->Height(), side);
  EXPECT_EQ(picture->Pixel(side / 2, side / 2), Standard(colour));
  EXPECT_EQ(picture->Pixel(0, 0), (Picture::Rgba{0, 0, 0, 0}));
}

// Every icon of the connection, by ID with its colour, has its three
// pictures; the selected one is drawn in the colour's bright or dark
// counterpart.
void ExpectIcons(const KivConnection& connection, const std::map<std::int32_t, int>& colours) {
  const auto icons = connection.Icons();
  ASSERT_NE(icons, nullptr);
  ASSERT_EQ(icons->Count(), static_cast<std::int32_t>(colours.size()));
  for (const auto& [id, colour] : colours) {
    SCOPED_TRACE(id);
    const auto icon = icons->Item(id);
    ASSERT_NE(icon, nullptr);
    ExpectIcon(icon->SmallIcon(), 16, colour);
    ExpectIcon(icon->SelectedIcon(), 16, colour ^ 8);
    ExpectIcon(icon->LargeIcon().As<Picture>(), 32, colour);
  }
}

class IconsEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  PortalFixture portal;
};

TEST_P(IconsEndToEnd, DemoIconsDecodeIntoPictures) {
  auto connection = KivConnection::Create();
  const bool http = GetParam();
  connection->UseHTTP(http);
  if (!http) portal.RegisterLocal();
  ASSERT_TRUE(connection->OpenConnection(portal.ConnectionString(), http ? portal.Address() : ""));
  ExpectIcons(*connection, {{1, 9}, {2, 10}, {3, 12}, {4, 11}, {5, 14}, {6, 13}, {11, 6}});
  EXPECT_EQ(connection->Icons()->Item(3)->Name(), "Pump");
}

TEST(IconsEndToEndSelfTest, SelfTestIconsDecodeIntoPictures) {
  PortalFixtureOptions options;
  options.fixture = portal::Fixture::SelfTest;
  PortalFixture portal(options);
  portal.RegisterLocal();
  auto connection = KivConnection::Create();
  connection->UseHTTP(false);
  ASSERT_TRUE(connection->OpenConnection(portal.ConnectionString(), ""));
  ExpectIcons(*connection, {{1, 2}, {2, 4}, {3, 6}, {11, 12}});
}

INSTANTIATE_TEST_SUITE_P(Transports, IconsEndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Http" : "InProcess"; });

}  // namespace
}  // namespace kiv::testing
