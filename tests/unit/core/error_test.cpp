/*
 * Checks the helpers with which the library builds and raises its errors, along with small tests
 * on flags, open tables and the release of object references. The error path runs from a caught
 * exception, through capture and composition with the caller's number, source and text, to the
 * raise that hands out the combined error.
 */
#include "kiv/error.hpp"

#include <gtest/gtest.h>

#include "core/raise.hpp"
#include "kiv/enums.hpp"
#include "kiv/recordset.hpp"
#include "kiv/variant.hpp"

namespace kiv {
namespace {

TEST(ComposeErrorText, JoinsInnerTextInParentheses) {
  EXPECT_EQ(ComposeErrorText("Data write failed", ""), "Data write failed");
  EXPECT_EQ(ComposeErrorText("Data write failed", "Attribute cannot be written"),
            "Data write failed (Attribute cannot be written)");
  EXPECT_EQ(ComposeErrorText("KivClient.KivConnection", ""), "KivClient.KivConnection");
  // An empty outer text is not treated specially, so the space before the parenthesis remains.
  EXPECT_EQ(ComposeErrorText("", "x"), " (x)");
}

TEST(IsFlagSet, TestsTheBitwiseAnd) {
  EXPECT_TRUE(IsFlagSet(kivAccessFull, kivAccessDataWrite));
  EXPECT_FALSE(IsFlagSet(kivAccessView, kivAccessDataWrite));
  // The result says whether the bitwise AND is nonzero, so testing for 0 yields false.
  EXPECT_FALSE(IsFlagSet(0, 0));
}

TEST(IsRecordsetOpen, NeedsASetReferenceInExactlyTheOpenState) {
  EXPECT_FALSE(IsRecordsetOpen(nullptr));
  auto table = Recordset::Create();
  table->AppendField("ID", adInteger, 4);
  EXPECT_FALSE(IsRecordsetOpen(table));
  table->Open();
  EXPECT_TRUE(IsRecordsetOpen(table));
  // The state is compared as a whole, not by its open bit, so a table with a further bit set does
  // not count as open.
  table->SetState(adStateOpen | 8);  // open and still fetching
  EXPECT_FALSE(IsRecordsetOpen(table));
}

// Object elements become null references but keep their object type, while numbers and texts stay
// as they are. The use count of 1 shows that the array gave up its share and only the local
// pointer is left.
TEST(ReleaseObjects, ClearsOnlyObjectReferences) {
  auto table = Recordset::Create();
  Variant array(VariantArray{Variant(1), Variant(table), Variant("x")});
  ReleaseObjects(array);
  const auto& elements = *array.Get<VariantArray>();
  EXPECT_EQ(elements[0], Variant(1));
  EXPECT_TRUE(elements[1].IsObject());
  EXPECT_EQ(elements[1].AsObject(), nullptr);
  EXPECT_EQ(elements[2], Variant("x"));
  EXPECT_EQ(table.use_count(), 1);

  Variant empty;
  ReleaseObjects(empty);
  EXPECT_TRUE(empty.IsEmpty());

  Variant single(table);
  ReleaseObjects(single);
  EXPECT_EQ(single.AsObject(), nullptr);
}

TEST(ErrorNumbers, AreTheApplicationBasePlusIndex) {
  // Works in 64 bits to turn the unsigned value into its negative 32-bit counterpart: 2147745792 -
  // 4294967296 = -2147221504. Index 10 then gives -2147221494, as checked below.
  constexpr std::int64_t base = 0x80040000LL - 0x100000000LL;
  EXPECT_EQ(kivErrUnableToLoadItems, base + 1);
  EXPECT_EQ(kivErrDataRequestFailed, -2147221494);
  EXPECT_EQ(kivErrDataWriteFailed, base + 14);
  Error e(kivErrDataRequestFailed, "s", "d");
  EXPECT_EQ(e.Number(), kivErrDataRequestFailed);
  EXPECT_STREQ(e.what(), "d");
}

TEST(RaiseProcedure, ComposesEachSubstitutionVariant) {
  using namespace detail;
  // The capture takes no argument and reads the exception being handled, so it has to be called
  // inside the catch block.
  auto caught = [] {
    try {
      throw Error(13, "Inner.Source", "Inner text");
    } catch (...) {
      return CaptureInnerError();
    }
  }();
  EXPECT_EQ(caught.number, 13);

  auto composed = Compose(kivErrUnableToSave, kSourceItem, "Could not save", caught);
  EXPECT_EQ(composed.number, kivErrUnableToSave);
  EXPECT_EQ(composed.source, "KivClient.KivItem (Inner.Source)");
  EXPECT_EQ(composed.description, "Could not save (Inner text)");

  // The missing connection supplies an inner text but no inner source, so only the description
  // gains parentheses.
  auto noConnection =
      Compose(kivErrUnableToSave, kSourceItem, "Could not save", WithoutConnection());
  EXPECT_EQ(noConnection.source, "KivClient.KivItem");
  EXPECT_EQ(noConnection.description, "Could not save (No connection)");

  // The appended form adds the suffix as given, without parentheses, and leaves the source alone.
  auto appended = ComposeAppended(kivErrUnableToLoadProps, kSourceAttribute, "Could not load",
                                  " - No Connection");
  EXPECT_EQ(appended.source, "KivClient.KivAttribute");
  EXPECT_EQ(appended.description, "Could not load - No Connection");

  // Only number 463 gets the class name added to its text; number 5 passes through unchanged.
  auto notRegistered = WithProgIdFor463({463, "broker", "Class not registered on local machine"});
  EXPECT_EQ(notRegistered.description, "Class not registered on local machine (KivPortal.KivData)");
  EXPECT_EQ(WithProgIdFor463({5, "", "x"}).description, "x");

  try {
    Raise(composed);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kivErrUnableToSave);
    EXPECT_EQ(e.Source(), composed.source);
    EXPECT_EQ(e.Description(), composed.description);
  }

  // A standard exception carries no number, so it is captured as 5 with its what() text as the
  // description.
  auto fromStd = [] {
    try {
      throw std::runtime_error("plain");
    } catch (...) {
      return CaptureInnerError();
    }
  }();
  EXPECT_EQ(fromStd.number, 5);
  EXPECT_EQ(fromStd.description, "plain");
}

}  // namespace
}  // namespace kiv
