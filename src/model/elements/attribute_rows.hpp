// Row-reading helpers of the attribute, parameter, property and permission
// loaders: the value conversions of result columns and the walk over a
// table's rows (statements that run with their failures ignored come from
// core/tolerant.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "core/tolerant.hpp"
#include "kiv/recordset.hpp"
#include "kiv/variant.hpp"

namespace kiv::detail {

// "0" & value, converted to a whole number: Null gives 0, a negative value
// does not convert (error 13).
inline std::int32_t ZeroPrefixed(const Variant& value) {
  return CLng(Variant(Concat("0", value)));
}

// "" & value: Null gives the empty text.
inline std::string TextOrEmpty(const Variant& value) {
  return TextOf(value);
}

// Moves to the first row unless at BOF, then runs handleRow for every row
// until EOF, skipping a row whose handling fails. A cursor that cannot be
// read or moved ends the walk, so it always terminates.
template <class HandleRow>
void WalkRows(Recordset& table, HandleRow&& handleRow) {
  try {
    if (!table.IsBOF()) table.MoveFirst();
    while (!table.IsEOF()) {
      Tolerant(handleRow);
      table.MoveNext();
    }
  } catch (...) {
  }
}

}  // namespace kiv::detail
