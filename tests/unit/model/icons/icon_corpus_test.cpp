// Replays the icon fuzz corpus through the fuzz target's own entry, so that
// every build runs the inputs that once found faults. The disabled test
// writes the seed files (run with --gtest_also_run_disabled_tests).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "../../../../fuzz/icon_decode_fuzz.cpp"
#include "support/fuzz_corpus.hpp"
#include "unit/model/icons/icon_builder.hpp"

namespace kiv {
namespace {

using testing::IconFile;
using testing::IconImage;

// Four levels up from this source file's folder is the project root. The path rests on __FILE__,
// so a relative one resolves against the working directory.
std::filesystem::path Corpus() {
  return std::filesystem::path(__FILE__).parent_path() / "../../../../fuzz/corpus/icon_decode";
}

TEST(IconCorpus, EveryInputIsDecodedOrRefused) {
  const auto inputs = testing::ReadFuzzCorpus("icon_decode");
  // Without this an empty corpus would pass with nothing replayed.
  ASSERT_FALSE(inputs.empty());
  for (const auto& [name, body] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  }
}

// The default index pattern runs to 15; the builder keeps only the bits that fit, so a 1-bit image
// uses the lowest bit.
IconImage Image(int side, std::uint16_t bits) {
  IconImage image;
  image.width = image.height = side;
  image.bitCount = bits;
  return image;
}

TEST(IconCorpus, DISABLED_WriteSeeds) {
  IconImage shortTable = Image(16, 4);
  // Both are set so that the header's colour count agrees with the entries really written.
  shortTable.coloursUsed = shortTable.paletteEntries = 2;
  IconImage cut = Image(16, 4);
  // The mask is the last 64 bytes of a 16-pixel image, so dropping 3 bytes cuts into it.
  cut.cut = 3;
  IconImage topDown = Image(16, 4);
  topDown.headerHeight = -32;
  IconImage png = Image(16, 4);
  // Only the image data becomes a PNG stream; the directory entry still declares 16 by 16 at 4
  // bits.
  png.raw = Picture::Create(16, 16, Bytes(16 * 16 * 4, 90))->EncodePng();
  const std::map<std::string, Bytes> seeds = {
      {"two_sizes.ico", IconFile({Image(32, 4), Image(16, 4)})},
      {"depths.ico", IconFile({Image(16, 1), Image(16, 8), Image(32, 8)})},
      {"padded_rows.ico", IconFile({Image(20, 4)})},
      {"short_colour_table.ico", IconFile({shortTable})},
      {"cut_in_mask.ico", IconFile({cut})},
      {"top_down.ico", IconFile({topDown})},
      {"png_entry.ico", IconFile({png, Image(16, 4)})},
  };
  std::filesystem::create_directories(Corpus());
  for (const auto& [name, bytes] : seeds) {
    std::ofstream file(Corpus() / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace
}  // namespace kiv
