// Conversion on assignment, ActualSize and GetChunk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/recordset.hpp"
#include "support/locale_override.hpp"
#include "support/raised_error.hpp"
#include "support/tables.hpp"

namespace kiv {
namespace {

using testing::MakeTable;
using testing::RaisedNumber;

// Raised when a value cannot be converted to the field's type or is outside its range or size.
// Misuse of a call, such as a row index out of range, has other numbers.
constexpr std::int32_t kDoesNotFit = -2147217887;

// One value assigned to a field of the given type and size. Empty can serve as the mark for a
// refusal because fields other than adVariant turn it into Null and so do not give it back; a
// Variant field does, and has a test of its own below.
struct Assignment {
  std::int32_t type;
  std::int32_t size;
  Variant given;
  Variant stored;  // Empty: refused
};

class RecordsetAssignment : public ::testing::TestWithParam<Assignment> {};

TEST_P(RecordsetAssignment, ConvertsToTheFieldTypeOrRefuses) {
  const auto& c = GetParam();
  auto table = MakeTable({{"F", c.type, c.size}});
  table->AddNew();
  if (c.stored.IsEmpty()) {
    // Ends the AddNew first. Otherwise the mode would be adEditAdd already, and the check below
    // could not show that a refused value starts no edit.
    table->Update();
    const Variant before = table->Value(0);
    EXPECT_EQ(RaisedNumber([&] { table->SetValue(0, c.given); }), kDoesNotFit);
    EXPECT_EQ(table->Value(0), before);
    EXPECT_EQ(table->EditMode(), adEditNone);
  } else {
    table->SetValue(0, c.given);
    EXPECT_EQ(table->Value(0), c.stored);
  }
}

// Exactly as long as the 50-character fields below allow, so it must fit and the same text with
// one more character must not.
const std::string kFifty(50, 'x');

// Ranges are tried at their edges: 127 fits adTinyInt and 128 does not, while the unsigned type
// takes 255 but not -1. Currency counts ten-thousandths, so 1.23456 becomes 12346, that is 1.2346.
// Text length is counted in characters: "Süd" has four bytes in UTF-8 but fits a size of 3. A size
// of 0 sets no limit, and adLongVarWChar takes 50 characters despite its size of 5.
INSTANTIATE_TEST_SUITE_P(
    Types, RecordsetAssignment,
    ::testing::Values(
        // whole numbers round half to even; overflow and non-numbers are refused
        Assignment{adInteger, 4, Variant(2.5), Variant(2)},
        Assignment{adInteger, 4, Variant(" 12 "), Variant(12)},
        Assignment{adInteger, 4, Variant(true), Variant(-1)},
        Assignment{adInteger, 4, Variant("abc"), Variant()},
        Assignment{adInteger, 4, Variant(3e9), Variant()},
        Assignment{adSmallInt, 2, Variant(40000), Variant()},
        Assignment{adSmallInt, 2, Variant("-7"), Variant(std::int16_t{-7})},
        Assignment{adTinyInt, 1, Variant(127), Variant(std::int16_t{127})},
        Assignment{adTinyInt, 1, Variant(128), Variant()},
        Assignment{adUnsignedTinyInt, 1, Variant(255), Variant(std::int16_t{255})},
        Assignment{adUnsignedTinyInt, 1, Variant(-1), Variant()},
        Assignment{adBigInt, 8, Variant(5000000000.0), Variant(5000000000.0)},
        Assignment{adBigInt, 8, Variant(1e30), Variant()},
        // floating point, currency, dates, Booleans
        Assignment{adDouble, 8, Variant("1.5"), Variant(1.5)},
        Assignment{adDouble, 8, Variant(std::int16_t{3}), Variant(3.0)},
        Assignment{adDouble, 8, Variant("1,5x"), Variant()},
        Assignment{adSingle, 4, Variant(0.5), Variant(0.5f)},
        Assignment{adCurrency, 8, Variant(1.23456), Variant(Currency{12346})},
        Assignment{adDate, 8, Variant("2004-10-31 02:30:00"),
                   Variant(Date::FromParts(2004, 10, 31, 2, 30, 0))},
        Assignment{adDBTimeStamp, 16, Variant(1.5), Variant(Date(1.5))},
        Assignment{adDate, 8, Variant("no date"), Variant()},
        Assignment{adBoolean, 2, Variant("true"), Variant(true)},
        Assignment{adBoolean, 2, Variant(0), Variant(false)},
        Assignment{adBoolean, 2, Variant("maybe"), Variant()},
        // Null and Empty store Null; the empty text is Null in a number field
        Assignment{adInteger, 4, Variant::Null(), Variant::Null()},
        Assignment{adInteger, 4, Variant(), Variant::Null()},
        Assignment{adDouble, 8, Variant(""), Variant::Null()},
        Assignment{adVarChar, 50, Variant(), Variant::Null()},
        // text: converted to text, at most DefinedSize characters
        Assignment{adVarChar, 50, Variant(12), Variant("12")},
        Assignment{adVarChar, 50, Variant(true), Variant("True")},
        Assignment{adVarChar, 50, Variant(""), Variant("")},
        Assignment{adVarChar, 50, Variant(kFifty), Variant(kFifty)},
        Assignment{adVarChar, 50, Variant(kFifty + "y"), Variant()},
        Assignment{adVarWChar, 3, Variant("Süd"), Variant("Süd")},
        Assignment{adVarWChar, 3, Variant("Süds"), Variant()},
        Assignment{adVarChar, 0, Variant(kFifty + kFifty), Variant(kFifty + kFifty)},
        Assignment{adLongVarWChar, 5, Variant(kFifty), Variant(kFifty)},
        // binary: bytes or the bytes of a text
        Assignment{adLongVarBinary, 0, Variant(Bytes{1, 2}), Variant(Bytes{1, 2})},
        Assignment{adVarBinary, 2, Variant("ab"), Variant(Bytes{'a', 'b'})},
        Assignment{adVarBinary, 2, Variant(Bytes{1, 2, 3}), Variant()},
        Assignment{adVarBinary, 2, Variant(5), Variant()},
        // a Variant field keeps the value as given
        Assignment{adVariant, 0, Variant(std::int16_t{4}), Variant(std::int16_t{4})},
        Assignment{adVariant, 0, Variant("x"), Variant("x")}));

// A Variant field keeps Empty and Null apart, unlike the other types, which store Null for both.
TEST(RecordsetAssignment, VariantFieldKeepsEmpty) {
  auto table = MakeTable({{"V", adVariant, 0}});
  table->AddNew();
  table->SetValue(0, Variant());
  EXPECT_TRUE(table->Value(0).IsEmpty());
  table->SetValue(0, Variant::Null());
  EXPECT_TRUE(table->Value(0).IsNull());
}

// The separator works in both directions: "3,25" is read as 3.25 for the number field, and 3.25 is
// written as "3,25" into the text field.
TEST(RecordsetAssignment, NumbersFromTextFollowTheUserSeparator) {
  testing::ScopedDecimalSeparator comma(",");
  auto table = MakeTable({{"D", adDouble, 8}, {"T", adVarChar, 20}});
  table->AppendRow({Variant("3,25"), Variant(3.25)});
  EXPECT_EQ(table->StoredValue(0, 0), Variant(3.25));
  EXPECT_EQ(table->StoredValue(0, 1), Variant("3,25"));
}

// The text is one character over the limit of 50. The row was not being edited before, so the
// refusal must leave it unedited as well as unchanged.
TEST(RecordsetAssignment, RefusedValueKeepsTheEditedRowIntact) {
  auto table =
      MakeTable({{"ID", adInteger, 4}, {"Value", adVarChar, 50}}, {{Variant(1), Variant("old")}});
  EXPECT_EQ(RaisedNumber([&] { table->SetValue("Value", Variant(std::string(51, 'z'))); }),
            kDoesNotFit);
  EXPECT_EQ(table->Value("Value"), Variant("old"));
  EXPECT_EQ(table->EditMode(), adEditNone);
}

// The expected size is in bytes, also for text.
struct SizeCase {
  std::int32_t type;
  Variant value;
  std::int64_t size;
};

// "Süd" gives 4 because ü takes two bytes in UTF-8. Numbers report the width of their type, Null
// and empty text report 0, and a Variant field reports the size of the text it holds.
TEST(RecordsetField, ActualSizeOfEachKindOfValue) {
  const SizeCase cases[] = {
      {adVarChar, Variant("Süd"), 4},  {adLongVarBinary, Variant(Bytes(7)), 7},
      {adInteger, Variant(5), 4},      {adDouble, Variant(1.0), 8},
      {adVarChar, Variant::Null(), 0}, {adVarChar, Variant(""), 0},
      {adVariant, Variant("abc"), 3},
  };
  for (const auto& c : cases) {
    auto table = MakeTable({{"F", c.type, 0}}, {{c.value}});
    EXPECT_EQ(table->Fields(0).ActualSize(), c.size) << c.type;
  }
}

TEST(RecordsetField, GetChunkReadsBinaryInSequence) {
  auto table = MakeTable({{"B", adLongVarBinary, 0}, {"C", adLongVarBinary, 0}},
                         {{Variant(Bytes{1, 2, 3, 4, 5}), Variant(Bytes{9})},
                          {Variant(Bytes{7, 8}), Variant::Null()}});
  // The field objects are fetched once and used across row moves; they read whatever row is
  // current at the time of the call.
  auto b = table->Fields("B");
  auto c = table->Fields("C");
  EXPECT_EQ(b.GetChunk(2), Variant(Bytes{1, 2}));
  EXPECT_EQ(b.GetChunk(2), Variant(Bytes{3, 4}));
  EXPECT_EQ(c.GetChunk(5), Variant(Bytes{9}));  // another field starts over
  EXPECT_EQ(b.GetChunk(2), Variant(Bytes{1, 2}));
  // Asking for more than is left returns the rest, here three bytes after the first two. Only the
  // call after that gives Null, which is how a reading loop knows it has finished.
  EXPECT_EQ(b.GetChunk(10), Variant(Bytes{3, 4, 5}));
  EXPECT_TRUE(b.GetChunk(1).IsNull());
  // Moving the cursor also resets the read position: b had reached its end in the first row, yet
  // it delivers the second row's bytes from the start. The Null in c gives Null at once.
  table->MoveNext();
  EXPECT_EQ(b.GetChunk(10), Variant(Bytes{7, 8}));
  EXPECT_TRUE(c.GetChunk(1).IsNull());
  table->MovePrevious();
  EXPECT_EQ(b.GetChunk(1), Variant(Bytes{1}));  // another row starts over
}

// The length counts characters: the first two, "Sü", take three bytes, and a cut after two bytes
// would split the ü. Only long data can be read this way here, so the integer field raises 3001.
TEST(RecordsetField, GetChunkReadsTextByCharacters) {
  auto table =
      MakeTable({{"T", adLongVarWChar, 0}, {"N", adInteger, 4}}, {{Variant("Süden"), Variant(1)}});
  auto t = table->Fields(0);
  EXPECT_EQ(t.GetChunk(2), Variant("Sü"));
  EXPECT_EQ(t.GetChunk(9), Variant("den"));
  EXPECT_TRUE(t.GetChunk(1).IsNull());
  EXPECT_EQ(RaisedNumber([&] { table->Fields(1).GetChunk(1); }), 3001);
  // The table has one row, so this moves to EOF. The field object still exists but has no row to
  // read, which gives 3021 instead of Null.
  table->MoveNext();
  EXPECT_EQ(RaisedNumber([&] { t.GetChunk(1); }), 3021);
  EXPECT_EQ(RaisedNumber([&] { t.ActualSize(); }), 3021);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// StoredIsNull takes the row first and then the field, so (2, 1) is the -2.0 in the last row and
// (2, 2) the missing name beside it.
TEST(RecordsetStoredColumns, DoublesAndDatesReadInPlaceWithTheirNulls) {
  const Date when(45292.5);
  auto table = testing::MakeTable(
      {{"When", adDate, 8}, {"Value", adDouble, 8}, {"Name", adVarChar, 8}},
      {{when, 1.5, "a"}, {Variant::Null(), Variant::Null(), "b"}, {when, -2.0, Variant::Null()}});
  table->Filter("Name=b");  // the stored order and every stored row, whatever the view
  // The filter leaves one row in the view, yet both columns must have three entries, indexed by
  // stored row. A Null row keeps its place in the column, so a reader has to ask StoredIsNull
  // before using an entry.
  const auto dates = table->StoredDates(0);
  const auto values = table->StoredDoubles(1);
  ASSERT_EQ(dates.size(), 3u);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(dates[2], when);
  EXPECT_EQ(values[0], 1.5);
  EXPECT_EQ(values[2], -2.0);
  EXPECT_TRUE(table->StoredIsNull(1, 0));
  EXPECT_TRUE(table->StoredIsNull(1, 1));
  EXPECT_FALSE(table->StoredIsNull(2, 1));
  EXPECT_TRUE(table->StoredIsNull(2, 2));
  // A column of another type gives an empty result instead of an error, so callers can fall back
  // to reading it value by value. A field that does not exist raises 3265, and a row beyond the
  // last raises 3001.
  EXPECT_TRUE(table->StoredDoubles(0).empty());
  EXPECT_TRUE(table->StoredDates(2).empty());
  EXPECT_EQ(testing::RaisedNumber([&] { table->StoredDoubles(3); }), 3265);
  EXPECT_EQ(testing::RaisedNumber([&] { table->StoredIsNull(3, 0); }), 3001);
}

}  // namespace
}  // namespace kiv
