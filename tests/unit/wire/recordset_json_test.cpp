// Recordsets over the wire: every field type with Nulls, views and state,
// tables inside arrays, and the refusal of malformed tables.
#include "wire/recordset_json.hpp"

#include <gtest/gtest.h>

#include "support/tables.hpp"
#include "support/wire_tables.hpp"

namespace kiv::wire {
namespace {

using testing::ExpectSameTable;
using testing::MakeTable;

// Sends a table through the whole path: wrapped as an object variant, encoded to text, parsed,
// decoded and cast back. The text is printed if the result is not a recordset.
RecordsetPtr RoundTrip(const RecordsetPtr& table) {
  auto text = EncodeVariant(Variant(ObjectPtr(table)));
  auto back = DecodeVariant(ParseJson(text)).As<Recordset>();
  EXPECT_NE(back, nullptr) << text;
  return back;
}

// A field type with a value that the column can hold.
struct TypedColumn {
  std::int32_t type;
  Variant sample;
};

TEST(RecordsetJson, EveryFieldTypeWithNulls) {
  const TypedColumn columns[] = {
      {adSmallInt, Variant(std::int16_t{-7})},
      {adInteger, Variant(123456)},
      {adSingle, Variant(2.5f)},
      {adDouble, Variant(0.1)},
      {adCurrency, Variant(Currency{-123456})},
      {adDate, Variant(Date(38291.604))},
      {adBSTR, Variant("bstr")},
      {adBoolean, Variant(true)},
      {adVariant, Variant(Currency{5})},
      {adTinyInt, Variant(std::int16_t{-3})},
      {adUnsignedTinyInt, Variant(std::int16_t{200})},
      {adBigInt, Variant(1e12)},
      {adDBDate, Variant(Date(38291))},
      {adDBTime, Variant(Date(0.25))},
      {adDBTimeStamp, Variant(Date(38291.5))},
      {adVarChar, Variant("Pumpe Süd")},
      {adLongVarChar, Variant(std::string(3000, 'x'))},
      {adVarWChar, Variant("wide")},
      {adLongVarWChar, Variant("long wide")},
      {adVarBinary, Variant(Bytes{1, 2, 3})},
      {adLongVarBinary, Variant(Bytes{0, 255, 0, 255, 7})},
  };
  auto table = Recordset::Create();
  std::vector<Variant> samples;
  std::vector<Variant> nulls;
  for (const auto& c : columns) {
    // The type number makes the field names distinct. The size of 4000 leaves room for the
    // 3000-character sample, and the nullable attribute admits the row of Nulls.
    table->AppendField("F" + std::to_string(c.type), c.type, 4000, adFldIsNullable);
    samples.push_back(c.sample);
    nulls.push_back(Variant::Null());
  }
  table->Open();
  table->AppendRow(samples);
  table->AppendRow(nulls);
  // A filled row after the Nulls shows that a Null keeps its place in the column; if it were
  // dropped, these values would move up a row.
  table->AppendRow(samples);
  auto back = RoundTrip(table);
  ExpectSameTable(*table, *back);
  // The decoded table stands on its first row.
  EXPECT_EQ(back->AbsolutePosition(), 1);
}

TEST(RecordsetJson, VariantColumnKeepsEveryKind) {
  // The column type says nothing about the kind of a value here, so it has to travel with the
  // value itself: int16 1 must not come back as a long, nor Empty as Null.
  auto table = MakeTable({{"V", adVariant, 0}}, {{Variant()},
                                                 {Variant(std::int16_t{1})},
                                                 {Variant(2)},
                                                 {Variant(3.5)},
                                                 {Variant("text")},
                                                 {Variant(Date(1.5))},
                                                 {Variant(Bytes{9})},
                                                 {Variant::Null()}});
  ExpectSameTable(*table, *RoundTrip(table));
}

TEST(RecordsetJson, NonFiniteDoublesInTypedColumns) {
  // JSON has no number for infinity, so even a column of doubles needs another form for such a
  // value, next to the ordinary 1.0.
  auto table = MakeTable({{"D", adDouble, 8}},
                         {{Variant(std::numeric_limits<double>::infinity())}, {Variant(1.0)}});
  ExpectSameTable(*table, *RoundTrip(table));
}

TEST(RecordsetJson, ColumnsAreCompact) {
  auto table = MakeTable({{"DateTime", adDate, 8}, {"Value", adDouble, 8}},
                         {{Variant(Date(1.5)), Variant(2.0)}, {Variant::Null(), Variant(3.5)}});
  auto text = EncodeVariant(Variant(ObjectPtr(table)));
  // Values are grouped by column, not by row: the dates are [1.5,null] and the doubles [2.0,3.5].
  // The field type already tells that 1.5 is a date, so it needs no tag of its own.
  EXPECT_NE(text.find(R"("rowCount":2,"columns":[[1.5,null],[2.0,3.5]]})"), std::string::npos)
      << text;
  // The field descriptions stand before the values that depend on them.
  EXPECT_LT(text.find(R"("fields")"), text.find(R"("columns")"));
}

TEST(RecordsetJson, StateViewsAndOptionsTravel) {
  auto table =
      MakeTable({{"ID", adInteger, 4}, {"Name", adVarChar, 20}}, {{Variant(3), Variant("c")},
                                                                  {Variant(1), Variant("a")},
                                                                  {Variant(2), Variant("b")},
                                                                  {Variant(1), Variant("a2")}});
  table->LockType(adLockReadOnly);
  table->CursorLocation(adUseClient);
  table->CursorType(adOpenDynamic);
  table->Sort("Name DESC");
  // The filter leaves the rows "a" and "a2", and the descending sort puts "a2" first. The last
  // check relies on this: it reads the current row without moving, so it fails if either view is
  // lost.
  table->Filter("ID=1");
  // With this flag set, RecordCount gives kRecordCountUnknown although two rows pass the filter.
  table->SetRecordCountUnknown(true);
  auto back = RoundTrip(table);
  ExpectSameTable(*table, *back);
  EXPECT_EQ(back->LockType(), adLockReadOnly);
  EXPECT_EQ(back->CursorLocation(), adUseClient);
  EXPECT_EQ(back->CursorType(), adOpenDynamic);
  EXPECT_EQ(back->Filter(), "ID=1");
  EXPECT_EQ(back->Sort(), "Name DESC");
  EXPECT_EQ(back->RecordCount(), kRecordCountUnknown);
  EXPECT_EQ(back->Value("Name"), Variant("a2"));
}

TEST(RecordsetJson, ClosedTablesAndOtherStates) {
  // The table is never opened, so there are fields but no rows, and decoding must not open it.
  auto closed = Recordset::Create();
  closed->AppendField("A", adInteger, 4);
  auto back = RoundTrip(closed);
  EXPECT_EQ(back->State(), adStateClosed);
  EXPECT_EQ(back->FieldCount(), 1);

  auto fetching = MakeTable({{"A", adInteger, 4}}, {{Variant(1)}});
  // A further bit next to adStateOpen shows that the state travels as a number and not just as
  // open or closed.
  fetching->SetState(adStateOpen | 8);
  ExpectSameTable(*fetching, *RoundTrip(fetching));

  // Unlike the closed table above, this one is open but has no rows, so it is at its beginning and
  // its end at once.
  auto empty = MakeTable({{"A", adInteger, 4}});
  auto emptyBack = RoundTrip(empty);
  EXPECT_TRUE(emptyBack->IsBOF() && emptyBack->IsEOF());
}

TEST(RecordsetJson, TablesInsideArrays) {
  auto a = MakeTable({{"A", adInteger, 4}}, {{Variant(1)}});
  auto b = MakeTable({{"B", adVarChar, 5}}, {{Variant("x")}, {Variant::Null()}});
  // One table sits directly in the array and the other a level deeper, with an Empty between them
  // that must keep its position.
  Variant value(
      VariantArray{Variant(ObjectPtr(a)), Variant(), Variant(VariantArray{Variant(ObjectPtr(b))})});
  auto back = DecodeVariant(ParseJson(EncodeVariant(value)));
  const auto& array = *back.Get<VariantArray>();
  ASSERT_EQ(array.size(), 3u);
  ExpectSameTable(*a, *array[0].As<Recordset>());
  EXPECT_TRUE(array[1].IsEmpty());
  ExpectSameTable(*b, *array[2].Get<VariantArray>()->at(0).As<Recordset>());
}

TEST(RecordsetJson, OnlyRecordsetsTravelAsObjects) {
  // An object of another class has no wire form. The failure comes while encoding, yet it is a
  // DecodeError like those of reading.
  struct Other : Object {};
  EXPECT_THROW(EncodeVariant(Variant(ObjectPtr(std::make_shared<Other>()))), DecodeError);
}

TEST(RecordsetJson, MalformedTablesAreRefused) {
  const std::string field = R"({"name":"A","type":3,"size":4,"attributes":-1})";
  // Joins a field list and the remaining members into a complete table, so a case spells out only
  // what matters to it.
  auto table = [&](const std::string& fields, const std::string& rest) {
    return R"({"$t":"recordset","fields":)" + fields + "," + rest + "}";
  };
  // The first cases set the row count against the columns: too many values, too few, a huge or
  // negative count, a column missing. Then come values unfit for their column, such as 2147483648,
  // one more than a 32-bit integer holds, or four characters in a field of size 2. The others have
  // duplicate, empty or non-text names, an unknown type, a closed table with a row, and options of
  // the wrong form.
  const std::string bad[] = {
      table("[" + field + "]", R"("rowCount":1,"columns":[[1,2]])"),
      table("[" + field + "]", R"("rowCount":2,"columns":[[1]])"),
      table("[" + field + "]", R"("rowCount":1000000000000,"columns":[[]])"),
      table("[" + field + "]", R"("rowCount":-1,"columns":[[]])"),
      table("[" + field + "]", R"("rowCount":0,"columns":[])"),
      table("[" + field + "]", R"("rowCount":1,"columns":[["1"]])"),
      table("[" + field + "]", R"("rowCount":1,"columns":[[2147483648]])"),
      table("[" + field + "]", R"("rowCount":1,"columns":[1])"),
      table("[" + field + "," + field + "]", R"("rowCount":0,"columns":[[],[]])"),
      table(R"([{"name":"A","type":999}])", R"("rowCount":0,"columns":[[]])"),
      table(R"([{"name":"","type":3}])", R"("rowCount":0,"columns":[[]])"),
      table(R"([{"name":7,"type":3}])", R"("rowCount":0,"columns":[[]])"),
      table(R"([{"name":"T","type":200,"size":2}])", R"("rowCount":1,"columns":[["long"]])"),
      table(R"([{"name":"D","type":7}])", R"("rowCount":1,"columns":[[{"$t":"bytes","v":""}]])"),
      table("[" + field + "]", R"("rowCount":1,"state":0,"columns":[[1]])"),
      table("[" + field + "]", R"("rowCount":0,"columns":[[]],"filter":"nonsense")"),
      table("[" + field + "]", R"("rowCount":0,"columns":[[]],"sort":5)"),
      table("[" + field + "]", R"("rowCount":0,"columns":[[]],"lockType":"x")"),
      table("{}", R"("rowCount":0,"columns":[])"),
  };
  for (const auto& json : bad) {
    EXPECT_THROW(DecodeVariant(ParseJson(json)), DecodeError) << json;
  }
}

}  // namespace
}  // namespace kiv::wire
