// Comparison of tables after a trip over the wire.
#pragma once

#include <gtest/gtest.h>

#include "kiv/recordset.hpp"

namespace kiv::testing {

// Same fields (name, type, size, attributes), state and stored values.
inline void ExpectSameTable(Recordset& expected, Recordset& actual) {
  ASSERT_EQ(expected.FieldCount(), actual.FieldCount());
  for (std::int32_t f = 0; f < expected.FieldCount(); ++f) {
    auto a = expected.Fields(f);
    auto b = actual.Fields(f);
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.Type(), b.Type());
    EXPECT_EQ(a.DefinedSize(), b.DefinedSize());
    EXPECT_EQ(a.Attributes(), b.Attributes());
  }
  EXPECT_EQ(expected.State(), actual.State());
  ASSERT_EQ(expected.StoredRowCount(), actual.StoredRowCount());
  for (std::size_t r = 0; r < expected.StoredRowCount(); ++r) {
    for (std::int32_t f = 0; f < expected.FieldCount(); ++f) {
      EXPECT_EQ(expected.StoredValue(r, f), actual.StoredValue(r, f))
          << "row " << r << " field " << expected.Fields(f).Name();
    }
  }
}

}  // namespace kiv::testing
