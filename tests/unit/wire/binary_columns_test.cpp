// Answers with binary columns: written piece by piece from the tables and read
// piece by piece into them, they give the tables the plain JSON answer gives,
// bit for bit, in whatever pieces the bytes arrive; a body whose blocks do not
// match its head, or its length, is refused before room is made for its rows.
#include "wire/binary_columns.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "core/recordset_bulk.hpp"
#include "support/tables.hpp"
#include "support/wire_tables.hpp"
#include "wire/binary_answer_reader.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::wire {
namespace {

using testing::MakeTable;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Every binary kind, a text and a currency column that stay JSON, 13 rows
// (a null map ending in a part byte), Nulls, extremes and dates without an
// exact millisecond form.
RecordsetPtr EveryKind() {
  auto null = Variant::Null();
  std::vector<std::vector<Variant>> rows;
  for (int r = 0; r < 13; ++r) {
    bool isNull = r % 5 == 3;
    rows.push_back({isNull ? null : Variant(static_cast<std::int16_t>(r == 0 ? INT16_MIN : r)),
                    isNull ? null : Variant(r == 1 ? INT32_MAX : -r),
                    isNull ? null : Variant(static_cast<float>(r) / 3.0f),
                    isNull ? null
                           : Variant(r == 2   ? -0.0
                                     : r == 4 ? 5e-324
                                              : 1e308 / (r + 1)),
                    isNull ? null : Variant(Date(r == 0 ? -1.25 : 46371.709027777775 + r)),
                    r == 7 ? null : Variant(Date(45000.0 + r / 7.0)),
                    Variant("row " + std::to_string(r)), Variant(Currency::FromDouble(r * 1.25)),
                    Variant(r % 2 == 0)});
  }
  return MakeTable({{"Small", adSmallInt, 2},
                    {"Long", adInteger, 4},
                    {"Single", adSingle, 4},
                    {"Double", adDouble, 8},
                    {"When", adDate, 8},
                    {"Stamp", adDBTimeStamp, 8},
                    {"Text", adVarChar, 50},
                    {"Money", adCurrency, 8},
                    {"Flag", adBoolean, 2}},
                   rows);
}

std::string BodyOf(const BinaryAnswer& answer) {
  std::string body(answer.Size(), '\0');
  EXPECT_EQ(answer.Read(0, body.data(), body.size()), body.size());
  return body;
}

Response ReadInPieces(std::string_view body, std::size_t piece, std::size_t announced) {
  BinaryAnswerReader reader(7, announced);
  for (std::size_t at = 0; at < body.size(); at += piece) reader.Feed(body.substr(at, piece));
  return reader.Finish();
}

RecordsetPtr TableOf(const Variant& value) {
  auto table = value.As<Recordset>();
  EXPECT_NE(table, nullptr);
  return table;
}

TEST(BinaryColumns, ReadInAnyPiecesTheyGiveThePlainAnswersTablesBitForBit) {
  auto value = EveryKind();
  value->Sort("Long DESC");
  // A by-reference table beyond position 9, whose key sorts before "2".
  auto request = MakeTable({{"Value", adDouble, 8}, {"Name", adVarChar, 9}},
                           {{Variant(std::nan("")), Variant("a")},
                            {Variant(-kInf), Variant("b")},
                            {Variant(kInf), Variant::Null()}});
  Changes byref{{2, Variant(ObjectPtr(EveryKind()))}, {10, Variant(ObjectPtr(request))}};
  auto plain = ParseResponse(EncodeResult(7, Variant(ObjectPtr(value)), byref), 7);
  auto answer = EncodeBinaryResult(7, Variant(ObjectPtr(value)), byref);
  auto body = BodyOf(*answer);
  // Six binary columns in each EveryKind table, one in the request table.
  std::size_t blocks = 0;
  for (auto at = body.find("{\"$b\":"); at != std::string::npos;
       at = body.find("{\"$b\":", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 13u);
  // Pieces that are read in several calls must give the same bytes.
  std::string pieced;
  for (std::size_t at = 0; at < answer->Size();) {
    char piece[5];
    auto n = answer->Read(at, piece, sizeof(piece));
    pieced.append(piece, n);
    at += n;
  }
  EXPECT_EQ(pieced, body);

  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{10}, body.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    auto response = ReadInPieces(body, piece, body.size());
    auto table = TableOf(response.value);
    testing::ExpectSameTable(*TableOf(plain.value), *table);
    EXPECT_EQ(table->Sort(), "Long DESC");
    EXPECT_EQ(table->Fields("Long").Value(), Variant(INT32_MAX));  // the sorted view's first row
    ASSERT_EQ(response.byref.size(), 2u);
    testing::ExpectSameTable(*TableOf(plain.byref[0].second), *TableOf(response.byref[0].second));
    auto doubles = detail::StoredDoubles(*TableOf(response.byref[1].second), 0);
    ASSERT_EQ(doubles.size(), 3u);
    EXPECT_TRUE(std::isnan(doubles[0]));
    EXPECT_EQ(doubles[1], -kInf);
    EXPECT_EQ(doubles[2], kInf);
    auto exact = detail::StoredDoubles(*table, 3);
    auto expected = detail::StoredDoubles(*TableOf(plain.value), 3);
    for (std::size_t r = 0; r < exact.size(); ++r) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(exact[r]), std::bit_cast<std::uint64_t>(expected[r]));
    }
  }
}

TEST(BinaryColumns, TablesWithoutRowsOrNumberColumnsKeepTheirJson) {
  auto empty = MakeTable({{"Value", adDouble, 8}});
  auto texts = MakeTable({{"Name", adVarChar, 9}}, {{Variant("x")}});
  VariantArray both{Variant(ObjectPtr(empty)), Variant(ObjectPtr(texts)), Variant(3)};
  auto answer = EncodeBinaryResult(7, Variant(both), {});
  auto body = BodyOf(*answer);
  EXPECT_EQ(body.find("$b"), std::string::npos);
  auto response = ReadInPieces(body, 4, body.size());
  const auto& values = *response.value.Get<VariantArray>();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(TableOf(values[0])->StoredRowCount(), 0u);
  EXPECT_EQ(TableOf(values[1])->StoredValue(0, 0), Variant("x"));
  EXPECT_EQ(values[2], Variant(3));
}

// A head and blocks written by hand.
std::string Body(const std::string& head, const std::string& blocks) {
  std::string body(kBinaryMagic);
  std::uint64_t length = head.size();
  body.append(reinterpret_cast<const char*>(&length), sizeof(length));
  return body + head + blocks;
}

// An answer of id whose value is a table of the given fields and columns.
std::string Head(const std::string& rowCount, const std::string& fields, const std::string& columns,
                 int id = 7) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"result":{"byref":{},"value":{"$t":"recordset","fields":[)" + fields +
         R"(],"rowCount":)" + rowCount + R"(,"columns":[)" + columns + "]}}}";
}

std::string Field(const std::string& name, const std::string& type = "5") {
  return R"({"name":")" + name + R"(","type":)" + type + R"(,"size":8,"attributes":32})";
}

std::string Block(std::uint8_t kind, std::uint64_t rows, std::size_t width) {
  std::string block(1, static_cast<char>(kind));
  block.append(reinterpret_cast<const char*>(&rows), sizeof(rows));
  block.append((rows + 7) / 8, '\0');
  return block + std::string(rows * width, '\0');
}

TEST(BinaryColumns, BodiesThatDoNotMatchTheirHeadOrLengthAreRefused) {
  const auto block = Block(4, 2, 8);
  const auto good = Body(Head("2", Field("V"), R"({"$b":0})"), block);
  ASSERT_NO_THROW(ReadInPieces(good, 3, good.size()));
  struct Case {
    const char* what;
    std::string body;
    std::size_t announced;  // 0: the body's size
  };
  auto changed = [&](std::size_t at, char byte) {
    auto body = good;
    body[at] = byte;
    return body;
  };
  const auto blockAt = good.size() - block.size();
  const Case cases[] = {
      {"another magic", changed(0, 'X'), 0},
      {"a head longer than the body", changed(12, '\x7f'), 0},
      {"a body longer than announced", good, good.size() - 1},
      {"a body shorter than announced", good, good.size() + 1},
      {"a block of another kind", changed(blockAt, 5), 0},
      {"a block of another length", changed(blockAt + 1, 3), 0},
      {"rows the body cannot hold", Body(Head("1000000000000", Field("V"), R"({"$b":0})"), block),
       0},
      {"a block the head does not declare", Body(Head("2", Field("V"), R"({"$b":1})"), block), 0},
      {"two columns of one block",
       Body(Head("2", Field("V") + "," + Field("W"), R"({"$b":0},{"$b":0})"), block + block), 0},
      {"a binary column of a text field", Body(Head("2", Field("V", "200"), R"({"$b":0})"), block),
       0},
      {"a binary column with more members", Body(Head("2", Field("V"), R"({"$b":0,"x":1})"), block),
       0},
      {"an answer to another request", Body(Head("2", Field("V"), R"({"$b":0})", 8), block), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto announced = c.announced ? c.announced : c.body.size();
    EXPECT_THROW(ReadInPieces(c.body, 5, announced), DecodeError);
  }
  // A plain JSON answer never holds binary columns.
  EXPECT_THROW(ParseResponse(Head("2", Field("V"), R"({"$b":0})"), 7), DecodeError);
}

}  // namespace
}  // namespace kiv::wire
