/*
 * Reads typed times into a request's parameter text and the matching UTC instant. Text starting
 * with "=" is evaluated as an expression; other text goes through the typed-time reader, and
 * failures of both end in Refuse, a usage error naming the option.
 */
#include "times.hpp"

#include <fmt/core.h>

#include <string_view>

#include "cli.hpp"
#include "kiv/chrono.hpp"
#include "kiv/date_time_text.hpp"
#include "kiv/error.hpp"
#include "kiv/expression.hpp"
#include "kiv/time_zone.hpp"
#include "kiv/variant.hpp"
#include "time/typed_time.hpp"

namespace kiv::cli {
namespace {

[[noreturn]] void Refuse(const std::string& text, const std::string& option,
                         const std::string& why = "") {
  throw Failure(fmt::format("{}: '{}' is not a time{}; use {}", option, text,
                            why.empty() ? "" : " (" + why + ")", kTimeForms),
                kExitUsage);
}

}  // namespace

RequestTime ReadRequestTime(const std::string& text, const std::string& option) {
  if (!text.empty() && text.front() == '=') {
    Variant value;
    try {
      value = EvaluateExpression(std::string_view(text).substr(1));
    } catch (const Error& error) {
      Refuse(text, option, error.Description());
    }
    // A numeric result is refused even if it could pass for a date, so =1+1 is not a time.
    if (!IsDate(value) || IsNumeric(value)) Refuse(text, option, "the expression gives no time");
    const auto local = ToSysSeconds(CDate(value));
    return {text, ToSysSeconds(LocalToUtc(ToDate(local), false)), false};
  }
  const auto typed = detail::ReadTypedTime(text);
  if (!typed) Refuse(text, option);
  // The value is rewritten as local text, so the daylight flag has to travel with it to tell the
  // two passes of a repeated hour apart.
  return {FormatDateTimeText(Variant(ToDate(typed->local))), typed->utc, typed->daylight};
}

std::optional<std::chrono::sys_seconds> ReadExactTime(const std::string& text) {
  const auto typed = detail::ReadTypedTime(text);
  // Without an offset the instant would depend on the local time zone, so such text is not exact.
  if (!typed || !typed->hasOffset) return std::nullopt;
  return typed->utc;
}

}  // namespace kiv::cli
