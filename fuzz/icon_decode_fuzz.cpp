// libFuzzer target: untrusted icon-file bytes through the icon decoder at
// every width and depth, and through the field reading of the icon cache
// (as a binary and as a text value). A decoded picture must have the
// requested width and encode as PNG. Anything raised, a crash, a hang or a
// leak is a fault. The corpus replay test includes this file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kiv/recordset.hpp"
#include "model/icons/field_bytes.hpp"
#include "model/icons/icon_file.hpp"

namespace {

void ReadAsField(std::int32_t type, const kiv::Variant& value) {
  auto table = kiv::Recordset::Create();
  table->AppendField("Image", type, 0, kiv::adFldIsNullable);
  table->Open();
  try {
    table->AppendRow({value});
  } catch (...) {
    return;  // a value the field refuses
  }
  table->MoveFirst();
  kiv::Bytes bytes;
  kiv::detail::ReadFieldBytes(table->Fields("Image"), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kiv::Bytes bytes(data, data + size);
  for (const std::int32_t width : {16, 32}) {
    for (const std::int32_t depth : {1, 4, 8}) {
      const auto picture = kiv::detail::IconFromBytes(width, depth, bytes);
      if (!picture) continue;
      if (picture->Width() != width) std::abort();
      if (picture->EncodePng().empty()) std::abort();
    }
  }
  ReadAsField(kiv::adLongVarBinary, bytes);
  ReadAsField(kiv::adLongVarWChar, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
