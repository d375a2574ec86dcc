// Answers as large as the caller asked for: a table of more cells than any
// fixed count is decoded when its bytes are there, while a table that its
// bytes cannot hold is refused, however its budget grows with the answer.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "kiv/recordset.hpp"
#include "wire/column_text.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::wire {
namespace {

constexpr const char* kHead = R"({"jsonrpc":"2.0","id":1,"result":{"byref":{},"value":)";
constexpr const char* kSeries = R"({"$t":"recordset","fields":[{"name":"When","type":7,"size":8,)"
                                R"("attributes":32},{"name":"Value","type":5,"size":8,)"
                                R"("attributes":32}],"rowCount":)";

// rows one-minute samples from 2024-01-01 10:00 UTC, valued r % 10, with
// column texts of the given rows (fewer than declared for a lying answer).
std::string SeriesAnswer(std::size_t declared, std::size_t rows) {
  std::string body = kHead;
  body.reserve(rows * 8 + 256);
  body += kSeries + std::to_string(declared) + R"(,"columns":[")";
  for (std::size_t r = 0; r < rows; ++r) body += r == 0 ? "1704103200000" : ",60000";
  body += R"(",")";
  for (std::size_t r = 0; r < rows; ++r) {
    if (r) body += ',';
    body += static_cast<char>('0' + r % 10);
  }
  return body + R"("]}}})";
}

TEST(BigAnswer, TenMillionSamplesAreDecodedWhenTheirBytesCame) {
  constexpr std::size_t kRows = 10'000'000;
  static_assert(2 * kRows > kMaxAnswerValues, "the cells must be more than the floor");
  auto table = ParseResponse(SeriesAnswer(kRows, kRows), 1).value.As<Recordset>();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->StoredRowCount(), kRows);
  EXPECT_EQ(table->StoredValue(0, 0), Variant(Date(SerialFromMilliseconds(1704103200000))));
  const auto last = kRows - 1;
  EXPECT_EQ(table->StoredValue(last, 0),
            Variant(Date(SerialFromMilliseconds(1704103200000 + 60000 * std::int64_t{last}))));
  EXPECT_EQ(table->StoredValue(last, 1), Variant(static_cast<double>(last % 10)));
}

TEST(BigAnswer, DeclaredRowsTheBytesCannotHoldAreRefused) {
  // Column texts shorter than the rows they claim, in an answer over the floor.
  EXPECT_THROW(ParseResponse(SeriesAnswer(40'000'000, 10'000'000), 1), DecodeError);
  // A table without fields has only its row count: padding the answer buys one
  // row a byte, not more.
  auto fieldless = [](std::size_t rows, std::size_t padding) {
    return kHead + std::string(padding, ' ') + R"({"$t":"recordset","fields":[],"rowCount":)" +
           std::to_string(rows) + R"(,"columns":[]}}})";
  };
  constexpr std::size_t kPadding = 20'000'000;
  EXPECT_THROW(ParseResponse(fieldless(2 * kPadding, kPadding), 1), BudgetError);
  EXPECT_THROW(ParseResponse(fieldless(1'000'000'000'000, 100), 1), BudgetError);
}

}  // namespace
}  // namespace kiv::wire
