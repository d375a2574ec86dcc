/*
 * Builds a one-row table for each case and checks that ReadFieldBytes either fills the output with
 * the field's whole value or returns false and leaves it empty.
 */
#include "model/icons/field_bytes.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "support/tables.hpp"

namespace kiv {
namespace {

Bytes Counting(std::size_t size) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
  return bytes;
}

struct Case {
  std::string name;
  std::int32_t type;
  Variant value;
  bool read;
  Bytes expected;
};

TEST(ReadFieldBytes, ReadsTheWholeValue) {
  // Text is expected as little-endian UTF-16 without a terminator: U+20AC gives AC 20, and U+1F600
  // gives the surrogate pair D83D DE00, stored as 3D D8 00 DE.
  const std::vector<Case> cases = {
      {"one byte", adLongVarBinary, Bytes{42}, true, {42}},
      {"three pieces", adLongVarBinary, Counting(1500), true, Counting(1500)},
      {"empty binary", adLongVarBinary, Bytes{}, false, {}},
      {"Null", adLongVarBinary, Variant::Null(), false, {}},
      {"text as UTF-16",
       adLongVarWChar,
       "A\xC3\xA9\xE2\x82\xAC",
       true,
       {0x41, 0, 0xE9, 0, 0xAC, 0x20}},
      {"text beyond U+FFFF", adVarWChar, "\xF0\x9F\x98\x80", true, {0x3D, 0xD8, 0x00, 0xDE}},
      {"long text", adLongVarChar, std::string(1500, 'x'), true,
       [] {
         Bytes b;
         for (int i = 0; i < 1500; ++i) b.insert(b.end(), {'x', 0});
         return b;
       }()},
      {"empty text", adLongVarWChar, "", false, {}},
      {"number", adInteger, std::int32_t{5}, false, {}},
  };
  for (const auto& c : cases) {
    auto table = testing::MakeTable({{"Image", c.type, 0}}, {{c.value}});
    // Starts non-empty, so a true case shows that old content is replaced rather than appended to,
    // and a false case that it is cleared.
    Bytes bytes{1, 2, 3};
    EXPECT_EQ(detail::ReadFieldBytes(table->Fields("Image"), bytes), c.read) << c.name;
    EXPECT_EQ(bytes, c.expected) << c.name;
  }
}

TEST(ReadFieldBytes, NoCurrentRowGivesFalse) {
  auto table = testing::MakeTable({{"Image", adLongVarBinary, 0}}, {{Bytes{1}}});
  // Steps past the only row, so the field has no value to read.
  table->MoveNext();
  Bytes bytes;
  EXPECT_FALSE(detail::ReadFieldBytes(table->Fields("Image"), bytes));
}

}  // namespace
}  // namespace kiv
