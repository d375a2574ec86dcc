/*
 * Turns the time parameters of requests into UTC text, sorts the requests into collections that
 * are asked one after another, and reads the answers back as a flat list of tables. The order
 * matters: local times must be converted while the local zone is still in force, and only then
 * does a scoped override make UTC the zone for the exchanges themselves. The caller's parameter
 * objects are rewritten in place and handed on to the new collections, while the answers land in
 * those collections, from which the table list is built.
 */
#include "exchange.hpp"

#include <fmt/format.h>

#include <algorithm>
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
#include "wire/request_parameters.hpp"

namespace kiv::cli {
namespace {

// The parameter's time as UTC text: an ISO 8601 time with an offset as the
// instant it names, anything else as the request builder reads it; nullopt
// for a value that is no time. An end time's daylight marker settles the
// repeated hour for the times read after it.
std::optional<std::string> UtcText(const KivParameter& parameter, bool& daylight) {
  Variant value = parameter.Value();
  if (const auto* text = value.Get<std::string>()) {
    // A time with its own offset needs neither the zone nor the marker, so it returns early and
    // leaves daylight as it was.
    if (const auto exact = ReadExactTime(*text)) return FormatDateTimeText(Variant(ToDate(*exact)));
  }
  if (UCase(parameter.Name()) == wire::kEndDateTime) {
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
  // A plain number is left alone even if it could be read as a date; nullopt makes the caller keep
  // the parameter's value.
  if (!IsDate(value) || IsNumeric(value)) return std::nullopt;
  return FormatDateTimeText(Variant(LocalToUtc(CDate(value), daylight)));
}

// UTC as the zone for as long as it lives.
class UtcZone {
 public:
  UtcZone() { OverrideTimeZone(TimeZoneInformation{}); }
  // Clears the override instead of restoring an earlier one, so two of these must not overlap: the
  // first to end would end UTC for both.
  ~UtcZone() { OverrideTimeZone(std::nullopt); }
  UtcZone(const UtcZone&) = delete;
  UtcZone& operator=(const UtcZone&) = delete;
};

}  // namespace

std::vector<KivDataRequestsPtr> RequestInUtc(KivConnection& connection,
                                             const KivDataRequests& requests, SeriesTables series,
                                             const std::string& what, bool progress) {
  // Shared by all the requests, so a marker in one also affects the times of those after it.
  bool daylight = false;
  for (const auto& request : requests) {
    if (!request->Parameters()) continue;
    for (const auto& parameter : *request->Parameters()) {
      if (const auto text = UtcText(*parameter, daylight)) parameter->Value(Variant(*text));
    }
  }
  std::vector<KivDataRequestsPtr> exchanges;
  KivDataRequestsPtr together;
  KivDataRequestsPtr others;
  const auto fresh = [&requests] {
    auto collection = KivDataRequests::Create();
    collection->AttributeDisplayAs(requests.AttributeDisplayAs());
    return collection;
  };
  const auto isSeries = [](const std::shared_ptr<KivDataRequest>& request) {
    return request->Attrib()->DataFormat() == kivFormatTimeSeries;
  };
  const auto seriesCount = std::count_if(requests.begin(), requests.end(), isSeries);
  for (const auto& request : requests) {
    KivDataRequestsPtr apart;
    // A single series combines with nothing and keeps its place among the
    // others.
    auto& into = !isSeries(request)              ? others
                 : series == SeriesTables::Apart ? apart
                 : seriesCount > 1               ? together
                                                 : others;
    if (!into) into = fresh();
    into->Add(request->Attrib(), request->Parameters());
    if (apart) exchanges.push_back(apart);
  }
  if (together) exchanges.insert(exchanges.begin(), together);
  if (others) exchanges.push_back(others);
  Wait wait(what, progress);
  // Declared last, so the local zone is back before the wait ends, also when a request throws.
  UtcZone utc;
  for (const auto& exchange : exchanges) connection.DataRequest(exchange);
  return exchanges;
}

void StartInUtc(KivSubscription& subscription) {
  UtcZone utc;
  subscription.Start();
}

// RequestInUtc overwrites parameter values, which without this copy would change the attribute
// itself.
std::shared_ptr<KivDataParameters> OwnParameters(KivAttribute& attribute) {
  auto parameters = KivDataParameters::Create();
  for (const auto& parameter : *attribute.Parameters()) {
    parameters->Add(parameter->Name(), parameter->Value(), parameter->DataType(),
                    parameter->Index());
  }
  return parameters;
}

std::vector<ResultTable> ResultTables(const std::vector<KivDataRequestsPtr>& exchanges) {
  std::vector<ResultTable> tables;
  for (const auto& requests : exchanges) {
    if (requests->Data()) {
      ResultTable combined{"", {}, {}, requests->Data()};
      for (const auto& request : *requests) {
        if (request->Data()) continue;
        combined.attributes.push_back(PathOf(*request->Attrib()));
        combined.sources.push_back(request->Attrib());
      }
      combined.name = fmt::format("{}", fmt::join(combined.attributes, ", "));
      tables.push_back(std::move(combined));
    }
    for (const auto& request : *requests) {
      // Without a combined table every request gets an entry, even one with null data, so a
      // missing result still shows up under its path.
      if (request->Data() || !requests->Data()) {
        const auto path = PathOf(*request->Attrib());
        tables.push_back({path, {path}, {request->Attrib()}, request->Data()});
      }
    }
  }
  return tables;
}

}  // namespace kiv::cli
