// kiv request ATTRIBUTE...: one data request for several attributes; prints
// the result tables (times in local time).
#include <fmt/core.h>

#include <optional>

#include "checks.hpp"
#include "cli.hpp"
#include "kiv/attributes.hpp"
#include "kiv/requests.hpp"
#include "output.hpp"
#include "paths.hpp"
#include "request_charts.hpp"
#include "session.hpp"
#include "times.hpp"

namespace kiv::cli {
namespace {

struct RequestOptions {
  std::vector<std::string> attributes;
  std::string start;
  std::string end;
  std::optional<std::int32_t> interval;
  std::string aggregate;
  std::optional<std::int32_t> maxRows;
  bool combine = false;
  ChartRequest charts;
};

// The attribute's own parameters, with those given on the command line put
// in their place.
std::shared_ptr<KivDataParameters> Parameters(KivAttribute& attribute,
                                              const RequestOptions& options) {
  auto parameters = KivDataParameters::Create();
  for (const auto& parameter : *attribute.Parameters()) {
    parameters->Add(parameter->Name(), parameter->Value(), parameter->DataType(),
                    parameter->Index());
  }
  const auto set = [&](const std::string& name, const Variant& value, kivDataType type) {
    parameters->Remove(name);
    if (!parameters->Add(name, value, type)) {
      throw Failure(fmt::format("the value of {} is not valid", name), kExitUsage);
    }
  };
  if (!options.start.empty()) set("STARTDATETIME", options.start, kivTypeDateTime);
  if (!options.end.empty()) set("ENDDATETIME", options.end, kivTypeDateTime);
  if (options.interval) set("INTERVAL", *options.interval, kivTypeLong);
  if (!options.aggregate.empty()) set("AGGREGATE", options.aggregate, kivTypeString);
  if (options.maxRows) set("MAXROWS", *options.maxRows, kivTypeLong);
  return parameters;
}

// "Pump P-101/Flow": the item's name and the attribute's.
std::string ColumnName(KivAttribute& attribute) {
  const auto item = attribute.ParentItem();
  return item ? item->Name() + "/" + attribute.Name() : attribute.Name();
}

void PrintResult(const std::string& title, const RecordsetPtr& table, Format format, bool& first) {
  if (!first) fmt::print("\n");
  first = false;
  if (format == Format::Text) fmt::print("== {}\n", title);
  if (!table) {
    if (format == Format::Text) fmt::print("(no result)\n");
    return;
  }
  FromRecordset(*table).Print(format);
}

// Puts --start and --end in the form the parameters take; an end before the
// start is wrong usage, not an empty answer.
void ReadTimes(RequestOptions& options) {
  std::optional<RequestTime> start;
  std::optional<RequestTime> end;
  if (!options.start.empty()) start = ReadRequestTime(options.start, "--start");
  if (!options.end.empty()) end = ReadRequestTime(options.end, "--end");
  if (start && end && end->utc < start->utc) {
    throw Failure(fmt::format("--end {} is before --start {}", options.end, options.start),
                  kExitUsage);
  }
  if (start) options.start = start->value;
  // The marker tells the repeated hour's daylight-time half from the other.
  if (end) options.end = end->value + (end->daylight ? " DST" : "");
}

}  // namespace

Command AddRequest(CLI::App& app, const Settings& settings) {
  auto options = std::make_shared<RequestOptions>();
  Command command;
  command.app = app.add_subcommand("request", "Request data of one or more attributes");
  auto& sub = *command.app;
  sub.add_option("attributes", options->attributes, "Attribute paths")->required();
  sub.add_option("--start", options->start, std::string("First time: ") + kTimeForms);
  sub.add_option("--end", options->end, "Last time, in the forms of --start");
  sub.add_option("--interval", options->interval, "Seconds per aggregated row (0: raw samples)")
      ->check(AtLeast(0));
  sub.add_option("--aggregate", options->aggregate, "AVG, MIN, MAX, SUM, COUNT, FIRST or LAST")
      ->check(
          CLI::IsMember({"AVG", "MIN", "MAX", "SUM", "COUNT", "FIRST", "LAST"}, CLI::ignore_case));
  sub.add_option("--max-rows", options->maxRows, "Most rows per result table")->check(AtLeast(1));
  sub.add_flag("--combine", options->combine, "Combine the results into one table");
  AddChartOptions(sub, options->charts);
  command.run = [&settings, options] {
    ReadTimes(*options);
    CheckChartOptions(options->charts);
    Session session(settings);
    auto& connection = session.Open();
    auto requests = KivDataRequests::Create();
    requests->Combine(options->combine);
    for (const auto& path : options->attributes) {
      auto attribute = ResolveAttribute(connection, path);
      attribute->PreferredName(ColumnName(*attribute));
      if (!requests->Add(attribute, Parameters(*attribute, *options))) {
        throw Failure(fmt::format("'{}' is requested twice", path), kExitUsage);
      }
    }
    connection.DataRequest(requests);
    if (options->charts.Wanted()) {
      ShowCharts(*requests, options->charts, false);
      return 0;
    }
    bool first = true;
    if (requests->Data()) PrintResult("combined", requests->Data(), settings.format, first);
    for (const auto& request : *requests) {
      if (request->Data() || !requests->Data()) {
        PrintResult(PathOf(*request->Attrib()), request->Data(), settings.format, first);
      }
    }
    return 0;
  };
  return command;
}

}  // namespace kiv::cli
