// Column texts: number and date columns written as one text in answers to
// a client that announced them, read back to the very same values; dates
// without an exact millisecond form stay arrays; malformed texts, texts
// where none may be, and texts over the cell budget (or the rows of a table
// without fields beyond it) are refused; texts of several of the writer's
// blocks come back exactly.
#include "wire/column_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "support/tables.hpp"
#include "support/wire_tables.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::wire {
namespace {

using testing::ExpectSameTable;
using testing::MakeTable;

RecordsetPtr Sample() {
  return MakeTable(
      {{"When", adDate, 8}, {"Value", adDouble, 8}, {"Small", adSingle, 4}, {"Name", adVarChar, 9}},
      {{Variant(Date(SerialFromMilliseconds(1704103200000))), Variant(98.211), Variant(0.5f),
        Variant("a")},
       {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()},
       {Variant(Date(SerialFromMilliseconds(1704103260123))), Variant(-1e-300), Variant(1e30f),
        Variant("b")},
       {Variant(Date(-1.25)), Variant(std::numeric_limits<double>::infinity()),
        Variant(-std::numeric_limits<float>::infinity()), Variant("c")},
       {Variant(Date(0.0)), Variant(0.1), Variant(-2.0f), Variant::Null()}});
}

// The answer's value member as JSON, and the table read back from the answer.
std::pair<Json, RecordsetPtr> Answer(const RecordsetPtr& table, bool columnTexts) {
  auto body = EncodeResult(1, Variant(ObjectPtr(table)), {}, columnTexts);
  auto json = ParseJson(body)["result"]["value"];
  return {json, ParseResponse(body, 1).value.As<Recordset>()};
}

TEST(ColumnText, NumberAndDateColumnsTravelAsTextsAndComeBackTheSame) {
  auto table = Sample();
  auto [json, back] = Answer(table, true);
  const auto& columns = json["columns"];
  EXPECT_EQ(columns[0], "1704103200000,,60123,-3913329660123,64800000");
  EXPECT_EQ(columns[1], "98.211,,-1e-300,Infinity,0.1");
  EXPECT_TRUE(columns[2].is_string());
  EXPECT_TRUE(columns[3].is_array());
  ASSERT_NE(back, nullptr);
  ExpectSameTable(*table, *back);

  auto [plain, plainBack] = Answer(table, false);
  for (const auto& column : plain["columns"]) EXPECT_TRUE(column.is_array());
  ExpectSameTable(*table, *plainBack);
}

TEST(ColumnText, NaNAndEmptyTablesRoundTrip) {
  auto nan = MakeTable({{"Value", adDouble, 8}}, {{Variant(std::nan(""))}});
  auto [json, back] = Answer(nan, true);
  EXPECT_EQ(json["columns"][0], "NaN");
  EXPECT_TRUE(std::isnan(*back->StoredValue(0, 0).Get<double>()));

  auto empty = MakeTable({{"When", adDate, 8}, {"Value", adDouble, 8}});
  auto [emptyJson, emptyBack] = Answer(empty, true);
  EXPECT_EQ(emptyJson["columns"][0], "");
  EXPECT_EQ(emptyBack->StoredRowCount(), 0u);
  auto oneNull = MakeTable({{"When", adDate, 8}}, {{Variant::Null()}});
  auto [nullJson, nullBack] = Answer(oneNull, true);
  EXPECT_EQ(nullJson["columns"][0], "");
  EXPECT_TRUE(nullBack->StoredValue(0, 0).IsNull());
}

TEST(ColumnText, DatesWithoutAnExactMillisecondFormStayArrays) {
  // A third of a millisecond, and a time of day on the wrong side of day 0.
  for (double serial : {38291.604224537037 + 1.0 / 3 / 86'400'000, -0.25}) {
    auto table =
        MakeTable({{"When", adDate, 8}, {"Value", adDouble, 8}},
                  {{Variant(Date(45000.5)), Variant(1.0)}, {Variant(Date(serial)), Variant(2.0)}});
    auto [json, back] = Answer(table, true);
    EXPECT_TRUE(json["columns"][0].is_array()) << serial;
    EXPECT_TRUE(json["columns"][1].is_string()) << serial;
    ExpectSameTable(*table, *back);
  }
}

TEST(ColumnText, MalformedTextsAndTextsWhereNoneMayBeAreRefused) {
  auto answer = [](const std::string& fields, const std::string& columns, int rows) {
    return R"({"jsonrpc":"2.0","id":1,"result":{"byref":{},"value":{"$t":"recordset","fields":)" +
           fields + R"(,"rowCount":)" + std::to_string(rows) + R"(,"columns":)" + columns + "}}}";
  };
  const std::string number = R"([{"name":"V","type":5,"size":8,"attributes":32}])";
  const std::string date = R"([{"name":"T","type":7,"size":8,"attributes":32}])";
  const std::string integer = R"([{"name":"N","type":3,"size":4,"attributes":32}])";
  EXPECT_NO_THROW(ParseResponse(answer(number, R"(["1,2.5,"])", 3), 1));
  const std::pair<std::string, std::string> bad[] = {
      {number, R"(["1,2"])"},                 // fewer cells than rows
      {number, R"(["1,2,3,4"])"},             // more
      {number, R"(["1,inf,2"])"},             // not a number of the form
      {number, R"(["1,-,2"])"},               //
      {number, R"(["1,2x,3"])"},              //
      {number, R"(["1, 2,3"])"},              // no spaces
      {date, R"(["1,1.5,2"])"},               // milliseconds are whole
      {date, R"(["9007199254740993,0,0"])"},  // beyond 2^53
      {integer, R"(["1,2,3"])"},              // no text form for this field type
  };
  for (const auto& [fields, columns] : bad) {
    EXPECT_THROW(ParseResponse(answer(fields, columns, 3), 1), DecodeError) << columns;
  }
  // A text too short for its rows is refused before the column is made.
  EXPECT_THROW(ColumnTextReader("1,2", ColumnText::Number, 10'000'000), DecodeError);
  EXPECT_NO_THROW(ColumnTextReader(",,", ColumnText::Number, 3));
  // Not in requests, nor wherever the decoder was not told to take them.
  auto value = R"({"$t":"recordset","fields":)" + number + R"(,"rowCount":1,"columns":["1"]})";
  EXPECT_THROW(DecodeVariant(ParseJson(value)), DecodeError);
  EXPECT_THROW(DecodeParams(ParseJson("[" + value + "]")), RequestError);
}

// Plain decimals take a shortcut past from_chars: both must agree to the bit.
TEST(ColumnText, NumberCellsReadAsFromCharsReadsThem) {
  const std::string cells[] = {"0",
                               "-0",
                               "0.1",
                               "-98.211",
                               "00.5",
                               "1.",
                               "123456789012345",
                               "12345.6789012345",
                               "-0.12345678901234",
                               "1234567890123456",
                               "0.000000000000001",
                               "9007199254740993",
                               "3.141592653589793",
                               "1e-300",
                               "-2.5E+10",
                               "179769313486231570000000000000000000000000000000000000000"};
  std::string text;
  for (const auto& cell : cells) text += (text.empty() ? "" : ",") + cell;
  ColumnTextReader reader(text, ColumnText::Number, std::size(cells));
  for (const auto& cell : cells) {
    double expected = 0;
    std::from_chars(cell.data(), cell.data() + cell.size(), expected);
    double value = 0;
    ASSERT_TRUE(reader.Next(value)) << cell;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected)) << cell;
  }
  reader.Finish();
}

TEST(ColumnText, CellsAreChargedToTheAnswersBudget) {
  std::string cells(1'000, ',');
  auto body = R"({"jsonrpc":"2.0","id":1,"result":{"byref":{},"value":{"$t":"recordset",)"
              R"("fields":[{"name":"V","type":5,"size":8,"attributes":32}],"rowCount":1001,)"
              R"("columns":[")" +
              cells + R"("]}}})";
  EXPECT_NO_THROW(ParseResponse(body, 1, 2'000));
  EXPECT_THROW(ParseResponse(body, 1, 1'000), BudgetError);
}

// Each text column is under the budget on its own; together, in one table or
// in the tables of one answer, they are over it.
TEST(ColumnText, TextColumnsShareTheAnswersBudget) {
  auto table = [](int columns) {
    std::string fields, texts;
    for (int c = 0; c < columns; ++c) {
      fields += std::string(c ? "," : "") + R"({"name":"V)" + std::to_string(c) +
                R"(","type":5,"size":8,"attributes":32})";
      texts += std::string(c ? "," : "") + '"' + std::string(599, ',') + '"';
    }
    return R"({"$t":"recordset","fields":[)" + fields + R"(],"rowCount":600,"columns":[)" + texts +
           "]}";
  };
  auto answer = [](const std::string& byref, const std::string& value) {
    return R"({"jsonrpc":"2.0","id":1,"result":{"byref":{)" + byref + R"(},"value":)" + value +
           "}}";
  };
  EXPECT_NO_THROW(ParseResponse(answer("", table(1)), 1, 1'000));
  EXPECT_NO_THROW(ParseResponse(answer("", table(2)), 1, 1'200));
  EXPECT_THROW(ParseResponse(answer("", table(2)), 1, 1'000), BudgetError);
  EXPECT_THROW(ParseResponse(answer("", table(3)), 1, 1'000), BudgetError);
  EXPECT_THROW(ParseResponse(answer(R"("1":)" + table(1), table(1)), 1, 1'000), BudgetError);
}

// The writer gathers cells in blocks of 16 KiB: texts of several blocks, with
// cells of every length, come back cell for cell, and read as written.
TEST(ColumnText, TextsLongerThanAWriterBlockComeBackExactly) {
  constexpr int kRows = 6'000;
  std::vector<std::vector<Variant>> rows;
  std::string numbers, dates;
  std::int64_t previous = 0;
  for (int r = 0; r < kRows; ++r) {
    const double value =
        r % 7 == 3 ? 0.0 : std::ldexp(1.0 + r / 3.0, r % 40 - 20) * (r % 2 ? -1 : 1);
    const std::int64_t milliseconds = 1'704'103'200'000 + std::int64_t{r} * r * 997;
    if (r % 11 == 5) {
      rows.push_back({Variant::Null(), Variant::Null()});
    } else {
      rows.push_back({Variant(Date(SerialFromMilliseconds(milliseconds))), Variant(value)});
      AppendNumber(numbers, value);
      dates += std::to_string(milliseconds - previous);
      previous = milliseconds;
    }
    if (r + 1 < kRows) {
      numbers += ',';
      dates += ',';
    }
  }
  auto table = MakeTable({{"When", adDate, 8}, {"Value", adDouble, 8}}, rows);
  auto [json, back] = Answer(table, true);
  ASSERT_GT(numbers.size(), 2u * 16'384);
  ASSERT_GT(dates.size(), 2u * 16'384);
  EXPECT_EQ(json["columns"][0], dates);
  EXPECT_EQ(json["columns"][1], numbers);
  ASSERT_NE(back, nullptr);
  ExpectSameTable(*table, *back);
}

// A table without fields has no cells to bound its rows: they are charged to
// the same budget, so a claimed count of billions is refused at once.
TEST(ColumnText, RowsOfATableWithoutFieldsAreChargedToTheBudget) {
  auto fieldless = [](const std::string& rows) {
    return R"({"$t":"recordset","fields":[],"rowCount":)" + rows + R"(,"columns":[]})";
  };
  auto answer = [&](const std::string& rows) {
    return R"({"jsonrpc":"2.0","id":1,"result":{"byref":{},"value":)" + fieldless(rows) + "}}";
  };
  auto back = ParseResponse(answer("1000"), 1, 2'000).value.As<Recordset>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->StoredRowCount(), 1000u);
  EXPECT_THROW(ParseResponse(answer("1001"), 1, 1'000), BudgetError);
  EXPECT_THROW(ParseResponse(answer("1000000000000000"), 1), BudgetError);
  // Two tables share one budget.
  auto two = R"({"jsonrpc":"2.0","id":1,"result":{"byref":{"1":)" + fieldless("600") +
             R"(},"value":)" + fieldless("600") + "}}";
  EXPECT_THROW(ParseResponse(two, 1, 1'000), BudgetError);
  EXPECT_EQ(DecodeVariant(ParseJson(fieldless("3"))).As<Recordset>()->StoredRowCount(), 3u);
  EXPECT_THROW(DecodeVariant(ParseJson(fieldless("1000000000000000"))), BudgetError);
  EXPECT_THROW(DecodeParams(ParseJson("[" + fieldless("1000000000000000") + "]")), RequestError);
}

TEST(ColumnText, TheHeaderNamesTheFormAmongOthers) {
  const std::pair<const char*, bool> cases[] = {
      {"text", true}, {" Text ", true}, {"gzip, text", true}, {"text,other", true},
      {"", false},    {"texts", false}, {"tex", false},       {"gzip", false}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(AnnouncesColumnTexts(value), expected) << value;
  }
}

}  // namespace
}  // namespace kiv::wire
