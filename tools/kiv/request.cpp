// kiv request ATTRIBUTE...: one data request for several attributes; prints
// the result tables (times in local time or UTC).
#include <fmt/core.h>
#include <unistd.h>

#include <optional>
#include <set>

#include "checks.hpp"
#include "cli.hpp"
#include "exchange.hpp"
#include "interrupt.hpp"
#include "kiv/attributes.hpp"
#include "kiv/error.hpp"
#include "kiv/requests.hpp"
#include "output.hpp"
#include "paths.hpp"
#include "request_charts.hpp"
#include "session.hpp"
#include "times.hpp"
#include "wire/request_parameters.hpp"

namespace kiv::cli {
namespace {

struct RequestOptions {
  std::vector<std::string> attributes;
  std::string start;
  std::string end;
  std::optional<std::int32_t> interval;
  std::string aggregate;
  // 0: no cap of kiv's own.
  std::optional<std::int32_t> maxRows;
  bool combine = false;
  ChartRequest charts;
};

// The most rows per time series kiv asks for unless --max-rows says
// otherwise: a request of years of samples stays a request of seconds.
constexpr std::int32_t kDefaultMaxRows = 100'000;

// The attribute's own row cap, when it has one that reads as a number.
std::optional<std::int32_t> OwnMaxRows(const KivDataParameters& parameters) {
  const auto parameter = parameters.Item(std::string(wire::kMaxRows));
  if (!parameter) return std::nullopt;
  try {
    return CLng(parameter->Value());
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The attribute's own parameters, with those given on the command line put
// in their place.
std::shared_ptr<KivDataParameters> Parameters(KivAttribute& attribute,
                                              const RequestOptions& options) {
  auto parameters = OwnParameters(attribute);
  const auto set = [&](std::string_view parameterName, const Variant& value, kivDataType type) {
    const std::string name(parameterName);
    parameters->Remove(name);
    if (!parameters->Add(name, value, type)) {
      throw Failure(fmt::format("the value of {} is not valid", name), kExitUsage);
    }
  };
  if (!options.start.empty()) set(wire::kStartDateTime, options.start, kivTypeDateTime);
  if (!options.end.empty()) set(wire::kEndDateTime, options.end, kivTypeDateTime);
  if (options.interval) set(wire::kInterval, *options.interval, kivTypeLong);
  if (!options.aggregate.empty()) set(wire::kAggregate, options.aggregate, kivTypeString);
  if (options.maxRows == 0) {
    parameters->Remove(std::string(wire::kMaxRows));
  } else if (options.maxRows) {
    set(wire::kMaxRows, *options.maxRows, kivTypeLong);
  } else if (attribute.DataFormat() == kivFormatTimeSeries) {
    const auto own = OwnMaxRows(*parameters);
    if (!own || *own < 1 || *own > kDefaultMaxRows)
      set(wire::kMaxRows, kDefaultMaxRows, kivTypeLong);
  }
  return parameters;
}

// "Pump P-101/Flow": the item's name and the attribute's; the full path when
// another column already has that name.
std::string ColumnName(KivAttribute& attribute, std::set<std::string>& used) {
  const auto item = attribute.ParentItem();
  auto name = item ? item->Name() + "/" + attribute.Name() : attribute.Name();
  if (!used.insert(UCase(name)).second) name = PathOf(attribute);
  used.insert(UCase(name));
  return name;
}

// A table that reached kiv's own cap is named on standard error: there may
// be more rows.
void NoteCap(const ResultTable& table) {
  if (!table.data || table.data->State() != adStateOpen) return;
  if (table.data->RecordCount() < kDefaultMaxRows) return;
  fmt::print(stderr,
             "kiv: {}: {} rows, the most kiv asks for by default; there may be more: give "
             "--max-rows N for up to N rows per series, --max-rows 0 for no cap of kiv's own\n",
             table.name, kDefaultMaxRows);
}

// Checks --start and --end and puts a local time in the form the parameters
// take; a time with an offset stays as typed, to be sent as that instant
// (exchange.hpp). An end before the start is wrong usage, not an empty
// answer.
void ReadTimes(RequestOptions& options) {
  std::optional<RequestTime> start;
  std::optional<RequestTime> end;
  if (!options.start.empty()) start = ReadRequestTime(options.start, "--start");
  if (!options.end.empty()) end = ReadRequestTime(options.end, "--end");
  if (start && end && end->utc < start->utc) {
    throw Failure(fmt::format("--end {} is before --start {}", options.end, options.start),
                  kExitUsage);
  }
  if (start && !ReadExactTime(options.start)) options.start = start->value;
  if (end && !ReadExactTime(options.end)) options.end = end->value;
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
  sub.add_option(
         "--max-rows", options->maxRows,
         fmt::format("Most rows per series (default {}; 0: no cap of kiv's own)", kDefaultMaxRows))
      ->check(AtLeast(0));
  // The time series of a request always come in one table; the flag stays
  // for the scripts that give it.
  sub.add_flag("--combine", options->combine, "Time series in one table (they always are)");
  AddChartOptions(sub, options->charts);
  command.run = [&settings, options] {
    ReadTimes(*options);
    CheckChartOptions(options->charts);
    Session session(settings);
    auto& connection = session.Open();
    auto requests = KivDataRequests::Create();
    std::set<std::string> columns;
    for (const auto& path : options->attributes) {
      auto attribute = ResolveAttribute(connection, path);
      attribute->PreferredName(ColumnName(*attribute, columns));
      if (!requests->Add(attribute, Parameters(*attribute, *options))) {
        throw Failure(fmt::format("'{}' is requested twice", path), kExitUsage);
      }
    }
    // A chart draws each series through its own samples, which a combined
    // table no longer tells apart from the other series' times.
    const auto exchanges = RequestInUtc(
        connection, *requests,
        options->charts.Wanted() ? SeriesTables::Apart : SeriesTables::Together,
        requests->Count() == 1 ? "requesting " + options->attributes.front()
                               : fmt::format("requesting {} attributes", requests->Count()));
    const auto tables = ResultTables(exchanges);
    const auto noteCaps = [&] {
      if (!options->maxRows) {
        for (const auto& table : tables) NoteCap(table);
      }
    };
    if (options->charts.Wanted()) {
      ShowCharts(tables, options->charts, settings.utc);
      noteCaps();
      return 0;
    }
    Output output(settings);
    // Progress only where it does not mix with the output.
    std::optional<Progress> progress;
    if (isatty(STDOUT_FILENO) != 1) {
      progress.emplace([&output] { return fmt::format("{} rows written", output.RowsWritten()); });
    }
    for (const auto& table : tables) {
      TableHead head{table.name, {}, true, true, true, table.attributes};
      if (table.data) {
        output.Records(std::move(head), *table.data);
      } else {
        output.Begin(std::move(head));
        output.End();
      }
    }
    output.Finish();
    progress.reset();
    noteCaps();
    return 0;
  };
  return command;
}

}  // namespace kiv::cli
