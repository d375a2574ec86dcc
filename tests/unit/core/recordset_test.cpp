#include "kiv/recordset.hpp"

#include <gtest/gtest.h>

#include "kiv/error.hpp"
#include "support/tables.hpp"

namespace kiv {
namespace {

using testing::MakeTable;

TEST(Recordset, BuildsAndWalksATable) {
  auto table = MakeTable({{"ID", adInteger, 4}, {"Name", adVarChar, 50}},
                         {{Variant(1), Variant("a")}, {Variant(2), Variant("b")}});
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_EQ(table->Value("id"), Variant(1));
  table->MoveNext();
  EXPECT_EQ(table->Value("NAME"), Variant("b"));
  table->MoveNext();
  EXPECT_TRUE(table->IsEOF());
}

}  // namespace
}  // namespace kiv
