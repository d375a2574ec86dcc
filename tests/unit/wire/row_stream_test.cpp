// Streamed tables: rows sent in batches ahead of the answer, read piece by
// piece into the tables the answer's head names, give the tables the plain
// answer gives, in whatever pieces the bytes arrive; a body whose frames do
// not hold together is refused at the first byte that shows it, and a
// batch's header before its bytes are taken.
#include "wire/row_stream.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/tables.hpp"
#include "support/wire_tables.hpp"
#include "wire/call_context.hpp"
#include "wire/rpc_message.hpp"
#include "wire/stream_answer_reader.hpp"

namespace kiv::wire {
namespace {

using testing::MakeTable;

constexpr std::size_t kMaxBytes = std::size_t{1} << 26;

// A table of every kind, rows long, with Nulls in every column.
RecordsetPtr EveryKind(std::size_t rows) {
  std::vector<std::vector<Variant>> cells;
  for (std::size_t r = 0; r < rows; ++r) {
    auto null = r % 7 == 3;
    auto v = static_cast<int>(r);
    cells.push_back({null ? Variant::Null() : Variant(static_cast<std::int16_t>(v % 30000 - 15000)),
                     r % 11 == 5 ? Variant::Null() : Variant(-v * 3),
                     null ? Variant::Null() : Variant(static_cast<float>(v) / 3.0f),
                     r % 13 == 1 ? Variant::Null() : Variant(1e300 / (v + 1)),
                     r % 5 == 4 ? Variant::Null() : Variant(Date(45000.0 + v / 86400.0))});
  }
  return MakeTable({{"Small", adSmallInt, 2},
                    {"Long", adInteger, 4},
                    {"Single", adSingle, 4},
                    {"Double", adDouble, 8},
                    {"When", adDate, 8}},
                   cells);
}

RecordsetPtr Series(std::size_t rows) {
  std::vector<std::vector<Variant>> cells;
  for (std::size_t r = 0; r < rows; ++r) {
    cells.push_back({Variant(Date(46000.0 + static_cast<double>(r) / 86400.0)),
                     r % 9 == 2 ? Variant::Null() : Variant(static_cast<double>(r) * 0.5)});
  }
  return MakeTable({{"DateTime", adDate, 8}, {"Value", adDouble, 8}}, cells);
}

// The cell's bytes as a batch carries them.
void PutCell(RowBatch& batch, std::size_t c, const Variant& value) {
  if (value.IsNull()) return batch.SetNull(c);
  if (auto* v = value.Get<std::int16_t>()) return batch.Set(c, v);
  if (auto* v = value.Get<std::int32_t>()) return batch.Set(c, v);
  if (auto* v = value.Get<float>()) return batch.Set(c, v);
  if (auto* v = value.Get<double>()) return batch.Set(c, v);
  if (auto* v = value.Get<Date>()) return batch.Set(c, v);
  FAIL() << "a cell of no binary kind";
}

// Sends the rows of table as a stream, as a read of the store does, and
// returns the table without rows that stands for them.
RecordsetPtr SendAsStream(RowStreams& streams, Recordset& table, std::uint64_t hint) {
  std::vector<BinaryKind> kinds;
  for (std::int32_t f = 0; f < table.FieldCount(); ++f) {
    kinds.push_back(*BinaryKindOf(table.Fields(f).Type()));
  }
  auto stream = streams.Begin(kinds, hint);
  RowBatch batch(kinds);
  for (std::size_t r = 0; r < table.StoredRowCount(); ++r) {
    for (std::int32_t f = 0; f < table.FieldCount(); ++f) {
      PutCell(batch, static_cast<std::size_t>(f), table.StoredValue(r, f));
    }
    batch.EndRow();
    if (batch.Full()) streams.Send(stream, batch);
  }
  streams.Send(stream, batch);
  auto empty = Recordset::Create();
  for (std::int32_t f = 0; f < table.FieldCount(); ++f) {
    auto field = table.Fields(f);
    empty->AppendField(field.Name(), field.Type(), field.DefinedSize(), field.Attributes());
  }
  empty->Open();
  streams.Name(empty, stream);
  return empty;
}

// A streamed answer to request 7 whose result holds the tables, each sent
// as a stream (with its row count as the hint), and a plain table.
std::string StreamedBody(const std::vector<RecordsetPtr>& streamed, RecordsetPtr plain) {
  std::string body;
  RowStreams streams([&](std::string_view bytes) {
    body.append(bytes);
    return true;
  });
  CallContext context;
  context.rows = &streams;
  CallScope scope(context);
  VariantArray tables;
  for (const auto& table : streamed) {
    tables.emplace_back(SendAsStream(streams, *table, table->StoredRowCount()));
  }
  if (plain) tables.emplace_back(plain);
  streams.End(*EncodeBinaryResult(7, Variant(std::move(tables)), {}));
  return body;
}

Response ReadInPieces(std::string_view body, std::size_t piece, std::size_t maxBytes = kMaxBytes) {
  StreamAnswerReader reader(7, maxBytes);
  for (std::size_t at = 0; at < body.size(); at += piece) reader.Feed(body.substr(at, piece));
  return reader.Finish();
}

TEST(StreamedTables, ReadInAnyPiecesTheyGiveTheStreamedTablesWithTheAnswersOwn) {
  // Two batches and a part one; a stream of every kind; one without rows.
  auto series = Series(kMaxBatchRows * 2 + 5);
  auto every = EveryKind(29);
  auto none = Series(0);
  auto plain = EveryKind(3);
  auto body = StreamedBody({series, every, none}, plain);
  for (std::size_t piece : {body.size(), std::size_t{1}, std::size_t{7}, std::size_t{65537}}) {
    SCOPED_TRACE(piece);
    auto response = ReadInPieces(body, piece);
    ASSERT_FALSE(response.failed);
    const auto& tables = *response.value.Get<VariantArray>();
    ASSERT_EQ(tables.size(), 4u);
    testing::ExpectSameTable(*series, *tables[0].As<Recordset>());
    testing::ExpectSameTable(*every, *tables[1].As<Recordset>());
    testing::ExpectSameTable(*none, *tables[2].As<Recordset>());
    testing::ExpectSameTable(*plain, *tables[3].As<Recordset>());
    EXPECT_FALSE(tables[0].As<Recordset>()->IsEOF());
  }
}

TEST(StreamedTables, AnAnswerThatFailsAfterItsRowsIsTheErrorItsRowsDropped) {
  std::string body;
  {
    RowStreams streams([&](std::string_view bytes) {
      body.append(bytes);
      return true;
    });
    auto series = Series(100);
    SendAsStream(streams, *series, 100);
    auto error = EncodeError(7, rpc::kServiceError, {5, "KivPortal", "the store failed"});
    streams.End(BinaryAnswer(error, {}, {}));
  }
  auto response = ReadInPieces(body, 13);
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error.description, "the store failed");
}

TEST(StreamedTables, AClientThatGoesStopsTheStreamAtItsNextWrite) {
  int writes = 0;
  RowStreams streams([&](std::string_view) { return ++writes < 3; });
  auto kinds = std::vector{BinaryKind::Date, BinaryKind::Double};
  auto stream = streams.Begin(kinds, 0);
  RowBatch batch(kinds);
  double cell = 1;
  batch.Set(0, &cell);
  batch.Set(1, &cell);
  batch.EndRow();
  EXPECT_THROW(streams.Send(stream, batch), CallAbandoned);
}

// Little-endian bytes of an integer.
template <class T>
std::string Bytes(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

std::string StreamFrame(std::uint32_t s, std::string kinds, std::uint64_t hint) {
  return "\x01" + Bytes(s) + Bytes(static_cast<std::uint8_t>(kinds.size())) + kinds + Bytes(hint);
}

std::string BatchHeader(std::uint32_t s, std::uint32_t rows) {
  return "\x02" + Bytes(s) + Bytes(rows);
}

const std::string kDateDouble("\x05\x04", 2);

TEST(StreamedTables, MalformedBodiesAreRefusedWhereTheyShowIt) {
  auto good = StreamedBody({Series(20)}, nullptr);
  // Where the end frame begins: after the magic, the stream and one batch.
  auto endOf = [](std::size_t rows) { return 8 + 16 + 9 + 2 * ((rows + 7) / 8) + 16 * rows; };
  ASSERT_EQ(good[endOf(20)], '\x03');
  auto streamOnly = std::string(kStreamMagic) + StreamFrame(0, kDateDouble, 20);
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"no magic", "KIVSTRM2" + good.substr(8)},
      {"a frame of no kind", std::string(kStreamMagic) + "\x09"},
      {"a stream out of order", std::string(kStreamMagic) + StreamFrame(1, kDateDouble, 0)},
      {"a stream of no columns", std::string(kStreamMagic) + StreamFrame(0, "", 0)},
      {"a stream of a kind unknown", std::string(kStreamMagic) + StreamFrame(0, "\x05\x09", 0)},
      {"a batch of a stream not declared", std::string(kStreamMagic) + BatchHeader(0, 1)},
      {"a batch of no rows", streamOnly + BatchHeader(0, 0)},
      {"a batch of too many rows",
       streamOnly + BatchHeader(0, static_cast<std::uint32_t>(kMaxBatchRows + 1))},
      {"a body without its end", good.substr(0, endOf(20))},
      {"a body that ends in its answer", good.substr(0, good.size() - 1)},
      {"a body that runs on after its answer", good + "x"},
      {"an end that names no stream sent", std::string(kStreamMagic) + good.substr(endOf(20))},
      {"an end whose table has other rows than its stream", streamOnly + good.substr(endOf(20))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(ReadInPieces(c.body, 3), DecodeError);
  }
  // A stream of 21 rows named by a table of 20.
  auto longer = StreamedBody({Series(21)}, nullptr);
  EXPECT_THROW(ReadInPieces(longer.substr(0, endOf(21)) + good.substr(endOf(20)), 5), DecodeError);
}

TEST(StreamedTables, TheirCostIsBoundedByTheBytesAllowed) {
  // A hint of more rows than any body holds reserves only what the bytes
  // allowed could bring; the rows then come as usual.
  auto body = StreamedBody({Series(10)}, nullptr);
  auto hinted = body.find(StreamFrame(0, kDateDouble, 10));
  ASSERT_NE(hinted, std::string::npos);
  auto huge = body;
  huge.replace(hinted, 16, StreamFrame(0, kDateDouble, ~std::uint64_t{0}));
  auto response = ReadInPieces(huge, 4, 1 << 16);
  testing::ExpectSameTable(*Series(10),
                           *response.value.Get<VariantArray>()->front().As<Recordset>());
  // A body past the bytes allowed is refused as too large.
  EXPECT_THROW(ReadInPieces(body, 4, body.size() - 1), BudgetError);
}

}  // namespace
}  // namespace kiv::wire
