// An untrusted CommitData value through the portal's value conversion. The
// first byte picks the data type, the rest is the value's text. An accepted
// value's canonical text is accepted again unchanged, and reads back as a
// value that the single-value result column of DataRequest takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/error.hpp"
#include "kiv/recordset.hpp"
#include "stored_values.hpp"
#include "support/fuzz/fuzz_check.hpp"

namespace kiv::fuzz {

inline void StoredValuesInput(std::string_view input) {
  if (input.empty()) return;
  const std::int32_t dataType = static_cast<unsigned char>(input[0]) % 16;
  std::string error;
  const auto stored = portal::NormaliseValue(dataType, input.substr(1), error);
  if (!stored) {
    Check(!error.empty(), "refused without a reason");
    return;
  }
  std::string again;
  Check(portal::NormaliseValue(dataType, *stored, again) == stored, "canonical text changes");
  auto table = Recordset::Create();
  const auto type = portal::ValueColumnType(dataType);
  table->AppendField("Value", type, type == adVarChar ? portal::kMaxStoredTextLength : 8,
                     adFldIsNullable);
  table->Open();
  try {
    table->AppendRow({portal::TypedValue(dataType, *stored)});
  } catch (const Error&) {
    Check(false, "the result column refuses the stored value");
  }
}

}  // namespace kiv::fuzz
