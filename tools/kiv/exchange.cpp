#include "exchange.hpp"

#include <fmt/format.h>

#include <optional>

#include "interrupt.hpp"
#include "kiv/attributes.hpp"
#include "kiv/chrono.hpp"
#include "kiv/date_time_text.hpp"
#include "kiv/error.hpp"
#include "kiv/paths.hpp"
#include "kiv/time_zone.hpp"
#include "time/time_expressions.hpp"
#include "times.hpp"

namespace kiv::cli {
namespace {

// The parameter's time as UTC text: an ISO 8601 time with an offset as the
// instant it names, anything else as the request builder reads it; nullopt
// for a value that is no time. An end time's daylight marker settles the
// repeated hour for the times read after it.
std::optional<std::string> UtcText(const KivParameter& parameter, bool& daylight) {
  Variant value = parameter.Value();
  if (const auto* text = value.Get<std::string>()) {
    if (const auto exact = ReadExactTime(*text)) return FormatDateTimeText(Variant(ToDate(*exact)));
  }
  if (UCase(parameter.Name()) == "ENDDATETIME") {
    std::string text;
    try {
      text = TextOf(value);
    } catch (const Error&) {
      return std::nullopt;
    }
    value = detail::EvaluateParameterValue(Variant(detail::SplitDaylightMarker(text, daylight)));
  } else {
    value = detail::EvaluateParameterValue(value);
  }
  if (!IsDate(value) || IsNumeric(value)) return std::nullopt;
  return FormatDateTimeText(Variant(LocalToUtc(CDate(value), daylight)));
}

// UTC as the zone for as long as it lives.
class UtcZone {
 public:
  UtcZone() { OverrideTimeZone(TimeZoneInformation{}); }
  ~UtcZone() { OverrideTimeZone(std::nullopt); }
  UtcZone(const UtcZone&) = delete;
  UtcZone& operator=(const UtcZone&) = delete;
};

}  // namespace

void RequestInUtc(KivConnection& connection, const std::shared_ptr<KivDataRequests>& requests,
                  const std::string& what, bool progress) {
  bool daylight = false;
  for (const auto& request : *requests) {
    if (!request->Parameters()) continue;
    for (const auto& parameter : *request->Parameters()) {
      if (const auto text = UtcText(*parameter, daylight)) parameter->Value(Variant(*text));
    }
  }
  Wait wait(what, progress);
  UtcZone utc;
  connection.DataRequest(requests);
}

std::shared_ptr<KivDataParameters> OwnParameters(KivAttribute& attribute) {
  auto parameters = KivDataParameters::Create();
  for (const auto& parameter : *attribute.Parameters()) {
    parameters->Add(parameter->Name(), parameter->Value(), parameter->DataType(),
                    parameter->Index());
  }
  return parameters;
}

std::vector<ResultTable> ResultTables(const KivDataRequests& requests) {
  std::vector<ResultTable> tables;
  if (requests.Data()) {
    ResultTable combined{"", {}, requests.Data()};
    for (const auto& request : requests) {
      if (!request->Data()) combined.attributes.push_back(PathOf(*request->Attrib()));
    }
    combined.name = fmt::format("{}", fmt::join(combined.attributes, ", "));
    tables.push_back(std::move(combined));
  }
  for (const auto& request : requests) {
    if (request->Data() || !requests.Data()) {
      const auto path = PathOf(*request->Attrib());
      tables.push_back({path, {path}, request->Data()});
    }
  }
  return tables;
}

}  // namespace kiv::cli
