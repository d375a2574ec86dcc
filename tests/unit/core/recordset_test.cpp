// Building, cursor, editing, copies and the errors of a closed table.
#include "kiv/recordset.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kiv/error.hpp"
#include "support/raised_error.hpp"
#include "support/tables.hpp"

namespace kiv {
namespace {

using testing::MakeTable;
using testing::RaisedNumber;

// Raised when a call needs a current row but the cursor stands before the first row or after the
// last.
constexpr std::int32_t kNoCurrentRecord = 3021;

// Row i holds the number i, so a value is also its one-based position, which the cursor tests rely
// on. Numbers(0) gives an open table without rows.
RecordsetPtr Numbers(int rows) {
  std::vector<std::vector<Variant>> values;
  for (int i = 1; i <= rows; ++i) values.push_back({Variant(i)});
  return MakeTable({{"N", adInteger, 4}}, values);
}

// Reads the first column from the first row to the end. It moves the table's own cursor and leaves
// it at EOF, so a test that cares about the current row must check it before calling this.
std::vector<std::int32_t> Walk(Recordset& table) {
  std::vector<std::int32_t> seen;
  for (table.MoveFirst(); !table.IsEOF(); table.MoveNext()) seen.push_back(CLng(table.Value(0)));
  return seen;
}

// Fields are declared while the table is closed and Open makes it usable. Lookup ignores case but
// Name() gives back the declared spelling, and FindField answers -1 for an unknown name where
// Fields raises an error.
TEST(RecordsetBuild, FieldsKeepTheirDeclaration) {
  auto table = Recordset::Create();
  table->AppendField("ID", adInteger, 4);
  table->AppendField("Value", adVarChar, 50, adFldIsNullable);
  EXPECT_EQ(table->State(), adStateClosed);
  table->Open();
  EXPECT_EQ(table->State(), adStateOpen);
  ASSERT_EQ(table->FieldCount(), 2);
  auto value = table->Fields("value");
  EXPECT_EQ(value.Name(), "Value");
  EXPECT_EQ(value.Type(), adVarChar);
  EXPECT_EQ(value.DefinedSize(), 50);
  EXPECT_EQ(value.Attributes(), adFldIsNullable);
  EXPECT_EQ(value.Index(), 1);
  EXPECT_EQ(table->Fields(0).Attributes(), adFldUnspecified);
  EXPECT_EQ(table->FindField("ID"), 0);
  EXPECT_EQ(table->FindField("nope"), -1);
  EXPECT_EQ(table->FindField("VALUE"), 1);
  EXPECT_EQ(table->LockType(), adLockOptimistic);
  EXPECT_EQ(table->CursorLocation(), adUseClient);
}

// In UTF-8 the letters ü and Ü differ in their bytes, so folding ASCII letters alone would miss
// this match. The accent still counts: "Sud" does not find "Süd".
TEST(RecordsetBuild, FindsNonAsciiNamesWithoutRegardToCase) {
  auto table = MakeTable({{"Pumpe Süd", adInteger, 4}}, {{Variant(3)}});
  EXPECT_EQ(table->FindField("PUMPE SÜD"), 0);
  EXPECT_EQ(table->Value("pumpe süd"), Variant(3));
  EXPECT_EQ(table->FindField("Pumpe Sud"), -1);
}

TEST(RecordsetBuild, AcceptsEveryKnownTypeCode) {
  auto table = Recordset::Create();
  const std::int32_t types[] = {2,  3,   4,   5,   6,   7,   8,   11,  12,  16, 17,
                                20, 133, 134, 135, 200, 201, 202, 203, 204, 205};
  for (const auto type : types) table->AppendField("F" + std::to_string(type), type, 10);
  // The size 10 is passed for fixed-size types too and must not be refused there. The new row then
  // has to read as Null in each field before anything is assigned.
  table->Open();
  table->AddNew();
  for (std::int32_t i = 0; i < table->FieldCount(); ++i) {
    EXPECT_TRUE(table->Value(i).IsNull()) << table->Fields(i).Name();
  }
}

// Three kinds of refusal are told apart by number: 3001 for a bad declaration (unknown type, a
// name differing only in case, an empty name), 3705 for a call that needs a closed table, and 3265
// for a field that is not there.
TEST(RecordsetBuild, RefusesBadFields) {
  auto table = Recordset::Create();
  table->AppendField("Name", adVarChar, 10);
  EXPECT_EQ(RaisedNumber([&] { table->AppendField("X", 99, 0); }), 3001);
  EXPECT_EQ(RaisedNumber([&] { table->AppendField("NAME", adInteger, 4); }), 3001);
  EXPECT_EQ(RaisedNumber([&] { table->AppendField("", adInteger, 4); }), 3001);
  table->Open();
  EXPECT_EQ(RaisedNumber([&] { table->AppendField("Other", adInteger, 4); }), 3705);
  EXPECT_EQ(RaisedNumber([&] { table->Open(); }), 3705);
  // None of the refused declarations may leave a field behind, so only "Name" counts.
  EXPECT_EQ(table->FieldCount(), 1);
  EXPECT_EQ(RaisedNumber([&] { table->Fields("missing"); }), 3265);
  EXPECT_EQ(RaisedNumber([&] { table->Fields(1); }), 3265);
  EXPECT_EQ(RaisedNumber([&] { table->Fields(-1); }), 3265);
}

TEST(RecordsetBuild, ErrorsCarryNumberSourceAndText) {
  auto table = Recordset::Create();
  table->AppendField("N", adInteger, 4);
  try {
    // The table was never opened, which is what makes this call fail. FAIL() returns from the test
    // instead of throwing, so the handler below sees only the table's own error.
    table->MoveFirst();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 3704);
    EXPECT_EQ(e.Source(), "Recordset");
    EXPECT_EQ(e.Description(), "Operation is not allowed when the object is closed.");
  }
}

// Close is in the list as well: closing a closed table is an error, not a no-op. The index in the
// failure message tells which call misbehaved.
TEST(RecordsetBuild, ClosedTableRefusesRowOperations) {
  auto table = Numbers(2);
  table->Close();
  const std::vector<std::function<void()>> calls = {
      [&] { table->Value(0); },      [&] { table->SetValue(0, Variant(1)); },
      [&] { table->MoveFirst(); },   [&] { table->MoveLast(); },
      [&] { table->MoveNext(); },    [&] { table->MovePrevious(); },
      [&] { table->AddNew(); },      [&] { table->Update(); },
      [&] { table->RecordCount(); }, [&] { table->IsEOF(); },
      [&] { table->Filter("N=1"); }, [&] { table->Sort("N"); },
      [&] { table->Close(); },       [&] { table->Fields(0).ActualSize(); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(RaisedNumber(calls[i]), 3704) << "call " << i;
  }
}

// Closing also clears the filter; if "N=2" survived, the reopened table would start with a
// restricted view. The second AppendField is allowed because the table is closed again at that
// point.
TEST(RecordsetBuild, CloseDropsRowsAndKeepsFields) {
  auto table = Numbers(3);
  table->Filter("N=2");
  table->Close();
  table->AppendField("Extra", adVarChar, 5);
  table->Open();
  EXPECT_EQ(table->FieldCount(), 2);
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_EQ(table->Filter(), "");
  EXPECT_TRUE(table->IsBOF());
  EXPECT_TRUE(table->IsEOF());
}

TEST(RecordsetBuild, StateBitsAndUnknownCount) {
  auto table = Numbers(2);
  // The state is reported as it was set: adStateOpen is 1, so 1 | 8 reads back as 9. The open bit
  // is still there, so row operations keep working.
  table->SetState(adStateOpen | 8);
  EXPECT_EQ(table->State(), 9);
  EXPECT_EQ(table->RecordCount(), 2);
  // Only the reported count changes. Loops must therefore end on IsEOF and not on RecordCount, as
  // Walk does.
  table->SetRecordCountUnknown(true);
  EXPECT_EQ(table->RecordCount(), kRecordCountUnknown);
  EXPECT_EQ(Walk(*table), (std::vector<std::int32_t>{1, 2}));
}

// The parameter is the number of rows: 0 for the empty table, 1 where the first row is also the
// last, and 5 for the ordinary case.
class RecordsetCursor : public ::testing::TestWithParam<int> {};

TEST_P(RecordsetCursor, WalksForwardAndBackward) {
  const int rows = GetParam();
  auto table = Numbers(rows);
  EXPECT_EQ(table->RecordCount(), rows);
  EXPECT_EQ(table->IsBOF(), rows == 0);
  EXPECT_EQ(table->IsEOF(), rows == 0);

  std::vector<std::int32_t> expected;
  for (int i = 1; i <= rows; ++i) expected.push_back(i);
  EXPECT_EQ(Walk(*table), expected);
  EXPECT_TRUE(table->IsEOF());
  // After a full walk a table with rows is at EOF only, while an empty one is at BOF and EOF at
  // once.
  EXPECT_EQ(table->IsBOF(), rows == 0);
  // Stepping onto EOF is allowed, but stepping on from there raises an error. MovePrevious at BOF
  // behaves the same way further down.
  EXPECT_EQ(RaisedNumber([&] { table->MoveNext(); }), kNoCurrentRecord);
  EXPECT_EQ(RaisedNumber([&] { table->Value(0); }), kNoCurrentRecord);
  EXPECT_EQ(table->AbsolutePosition(), -1);

  std::vector<std::int32_t> backward;
  // With no rows MoveLast must not raise an error and must leave BOF set, so the body is skipped
  // and backward stays empty.
  for (table->MoveLast(); !table->IsBOF(); table->MovePrevious()) {
    backward.push_back(CLng(table->Value("n")));
    EXPECT_EQ(table->AbsolutePosition(), backward.back());
  }
  EXPECT_EQ(backward, std::vector<std::int32_t>(expected.rbegin(), expected.rend()));
  EXPECT_EQ(RaisedNumber([&] { table->MovePrevious(); }), kNoCurrentRecord);
  EXPECT_EQ(RaisedNumber([&] { table->SetValue(0, Variant(5)); }), kNoCurrentRecord);
  if (rows > 0) {
    table->MoveNext();  // from BOF onto the first row
    EXPECT_EQ(table->Value(0), Variant(1));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordsetCursor, ::testing::Values(0, 1, 5));

// The parameterised tests run under the name Rows/RecordsetCursor, so this plain TEST can use the
// same suite name. Here the row is appended before Open, and opening has to put the cursor on it.
TEST(RecordsetCursor, OpenWithRowsStartsOnTheFirst) {
  auto table = Recordset::Create();
  table->AppendField("N", adInteger, 4);
  table->AppendRow({Variant(7)});
  table->Open();
  EXPECT_FALSE(table->IsBOF());
  EXPECT_EQ(table->Value(0), Variant(7));
  EXPECT_EQ(table->AbsolutePosition(), 1);
}

TEST(RecordsetCursor, AppendRowAtEofStaysAtEof) {
  auto table = Numbers(1);
  // Moves past the only row. The appended row must not become current by itself; one step back
  // from EOF then reaches it, because it is now the last row.
  table->MoveNext();
  table->AppendRow({Variant(2)});
  EXPECT_TRUE(table->IsEOF());
  table->MovePrevious();
  EXPECT_EQ(table->Value(0), Variant(2));
}

TEST(RecordsetEdit, AddNewUpdateAndEditMode) {
  auto table = MakeTable({{"ID", adInteger, 4}, {"Name", adVarChar, 50}});
  EXPECT_EQ(table->EditMode(), adEditNone);
  table->AddNew();
  EXPECT_EQ(table->EditMode(), adEditAdd);
  EXPECT_TRUE(table->Value("ID").IsNull());
  table->SetValue("ID", Variant(1));
  // Writing through the field object changes the same pending row as SetValue, so the mode stays
  // adEditAdd until Update.
  table->Fields("Name").Value(Variant("one"));
  EXPECT_EQ(table->EditMode(), adEditAdd);
  table->Update();
  EXPECT_EQ(table->EditMode(), adEditNone);
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(table->StoredValue(0, 1), Variant("one"));
  table->Update();  // nothing in progress
  EXPECT_EQ(table->RecordCount(), 1);
}

// Leaving a changed row saves it just as Update would, so 20 stays in the second row and the edit
// mode returns to none.
TEST(RecordsetEdit, EditingAnExistingRowAndMovingSavesIt) {
  auto table = Numbers(3);
  table->MoveNext();
  table->SetValue(0, Variant(20));
  EXPECT_EQ(table->EditMode(), adEditInProgress);
  table->MoveNext();
  EXPECT_EQ(table->EditMode(), adEditNone);
  EXPECT_EQ(Walk(*table), (std::vector<std::int32_t>{1, 20, 3}));
}

// The last MoveNext goes from row 4 to EOF and must save 40 on the way, although there is no next
// row to land on.
TEST(RecordsetEdit, RewritingEveryRowInAWalkKeepsTheValues) {
  auto table = Numbers(4);
  for (table->MoveFirst(); !table->IsEOF(); table->MoveNext()) {
    table->SetValue(0, Variant(CLng(table->Value(0)) * 10));
  }
  EXPECT_EQ(Walk(*table), (std::vector<std::int32_t>{10, 20, 30, 40}));
}

// The first AddNew saves the 5 and the second saves the added 6 and starts a blank row.
// CancelUpdate removes only that blank row, which leaves 5 and 6.
TEST(RecordsetEdit, AddNewWhileEditingSavesTheEdit) {
  auto table = Numbers(1);
  table->SetValue(0, Variant(5));
  table->AddNew();
  table->SetValue(0, Variant(6));
  table->AddNew();
  table->CancelUpdate();
  EXPECT_EQ(Walk(*table), (std::vector<std::int32_t>{5, 6}));
}

TEST(RecordsetEdit, CancelUpdateDropsAnAddedRowAndReturns) {
  auto table = Numbers(3);
  table->MoveNext();
  table->AddNew();
  table->SetValue(0, Variant(99));
  table->CancelUpdate();
  EXPECT_EQ(table->EditMode(), adEditNone);
  EXPECT_EQ(table->RecordCount(), 3);
  // The stored count is checked beside RecordCount, so a row that was merely hidden from the view
  // would be noticed. The cursor then has to be back on row 2, where it stood before AddNew.
  EXPECT_EQ(table->StoredRowCount(), 3u);
  EXPECT_EQ(table->Value(0), Variant(2));
}

// There is no earlier row to return to here, so the cursor must go back to the state of an empty
// table, with both ends set.
TEST(RecordsetEdit, CancelUpdateOnAnEmptyTableLeavesItEmpty) {
  auto table = Numbers(0);
  table->AddNew();
  table->CancelUpdate();
  EXPECT_TRUE(table->IsBOF());
  EXPECT_TRUE(table->IsEOF());
  EXPECT_EQ(table->RecordCount(), 0);
}

TEST(RecordsetEdit, CancelUpdateRestoresEditedValues) {
  auto table =
      MakeTable({{"ID", adInteger, 4}, {"Name", adVarChar, 50}}, {{Variant(1), Variant("one")}});
  table->SetValue(0, Variant(2));
  table->SetValue(1, Variant("two"));
  // The first field is changed twice. Cancelling has to bring back 1, the value before the edit
  // began, and not the 2 written in between.
  table->SetValue(0, Variant(3));
  table->CancelUpdate();
  EXPECT_EQ(table->Value(0), Variant(1));
  EXPECT_EQ(table->Value(1), Variant("one"));
  EXPECT_EQ(table->EditMode(), adEditNone);
}

// The starting values belong to one edit at a time. Moving on makes 10 final, so the later cancel
// only turns 20 back into 2, and the refused "x" does not disturb that.
TEST(RecordsetEdit, EachEditCancelsToItsOwnStartingValues) {
  auto table = Numbers(2);
  table->SetValue(0, Variant(10));
  table->MoveNext();  // saves 10
  table->SetValue(0, Variant(20));
  EXPECT_EQ(RaisedNumber([&] { table->SetValue(0, Variant("x")); }), -2147217887);
  table->CancelUpdate();
  EXPECT_EQ(Walk(*table), (std::vector<std::int32_t>{10, 2}));
}

// The copy takes over the pending edit together with its starting value. Update then keeps 5 in
// the original, while cancelling the copy brings back 1 there, so neither touches the other.
TEST(RecordsetEdit, ACopyTakenDuringAnEditCancelsOnItsOwn) {
  auto table = Numbers(1);
  table->SetValue(0, Variant(5));
  Recordset copy(*table);
  table->Update();
  copy.CancelUpdate();
  EXPECT_EQ(copy.Value(0), Variant(1));
  EXPECT_EQ(table->Value(0), Variant(5));
}

TEST(RecordsetEdit, AppendRowConvertsAndRefusesWholeRows) {
  auto table = MakeTable({{"ID", adInteger, 4}, {"Name", adVarChar, 3}});
  table->AppendRow({Variant("12"), Variant(4.5)});
  // A row may be shorter than the field list, and the missing fields become Null. A longer row is
  // refused with 3001, and a text of four characters in a field of three with the conversion
  // error.
  table->AppendRow({Variant(2)});
  EXPECT_EQ(RaisedNumber([&] { table->AppendRow({Variant(3), Variant("long")}); }), -2147217887);
  EXPECT_EQ(RaisedNumber([&] { table->AppendRow({Variant(3), Variant("a"), Variant(1)}); }), 3001);
  ASSERT_EQ(table->StoredRowCount(), 2u);
  EXPECT_EQ(table->StoredValue(0, 0), Variant(12));
  EXPECT_EQ(table->StoredValue(0, 1), Variant("4.5"));
  EXPECT_TRUE(table->StoredValue(1, 1).IsNull());
  EXPECT_EQ(RaisedNumber([&] { table->StoredValue(2, 0); }), 3001);
  // The refused row left no value behind in the columns before the failing one.
  table->AppendRow({Variant(4), Variant("b")});
  EXPECT_EQ(table->StoredValue(2, 0), Variant(4));
}

TEST(RecordsetCopy, IsDeepAndKeepsTheCursor) {
  auto table = MakeTable({{"ID", adInteger, 4}, {"Name", adVarChar, 50}},
                         {{Variant(1), Variant("one")}, {Variant(2), Variant("two")}});
  table->MoveNext();
  Recordset copy(*table);
  EXPECT_EQ(copy.Value(0), Variant(2));
  copy.SetValue(1, Variant("changed"));
  copy.Update();
  copy.AddNew();
  EXPECT_EQ(table->Value(1), Variant("two"));
  EXPECT_EQ(table->RecordCount(), 2);
  // The row begun by AddNew already counts before Update, hence 3 in the copy while the original
  // stays at 2.
  EXPECT_EQ(copy.RecordCount(), 3);

  Recordset assigned;
  // Assignment copies the unfinished AddNew too. Cancelling it in the new table drops that row and
  // returns to the second one, whose saved text is "changed", while copy keeps its three rows.
  assigned = copy;
  assigned.CancelUpdate();
  EXPECT_EQ(assigned.RecordCount(), 2);
  EXPECT_EQ(copy.RecordCount(), 3);
  EXPECT_EQ(assigned.Value(1), Variant("changed"));
}

}  // namespace
}  // namespace kiv
