// libFuzzer target: untrusted texts through the expression evaluator and the
// parameter value resolution. Anything but kiv::Error escaping, a crash, a
// hang or a leak is a fault. The corpus replay test includes this file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/error.hpp"
#include "kiv/expression.hpp"
#include "time/time_expressions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    kiv::EvaluateExpression(text);
  } catch (const kiv::Error&) {
  }
  bool daylight = false;
  const std::string split = kiv::detail::SplitDaylightMarker(text, daylight);
  kiv::detail::EvaluateParameterValue(kiv::Variant("=" + split));
  return 0;
}
