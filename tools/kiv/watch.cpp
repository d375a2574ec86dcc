// kiv watch ATTRIBUTE...: prints each new value of time series and single
// values with its time, until Ctrl-C: as the portal delivers them to a
// subscription, or by polling every --every seconds a portal that has no
// subscriptions.
#include <fmt/core.h>

#include <chrono>
#include <thread>

#include "checks.hpp"
#include "cli.hpp"
#include "exchange.hpp"
#include "interrupt.hpp"
#include "kiv/attributes.hpp"
#include "kiv/chrono.hpp"
#include "kiv/date_time_text.hpp"
#include "kiv/error.hpp"
#include "kiv/requests.hpp"
#include "kiv/subscription.hpp"
#include "output.hpp"
#include "paths.hpp"
#include "session.hpp"
#include "wire/request_parameters.hpp"

namespace kiv::cli {
namespace {

struct WatchOptions {
  std::vector<std::string> attributes;
  double every = 5;
};

struct Watched {
  std::shared_ptr<KivAttribute> attribute;
  std::string path;
  // The time and value printed last; none before the first.
  std::optional<Date> time;
  Variant value;
};

bool IsDateField(std::int32_t type) {
  return type == adDate || type == adDBDate || type == adDBTime || type == adDBTimeStamp;
}

// The attribute's own parameters; after the first poll a time series is asked
// from the last time printed on.
std::shared_ptr<KivDataParameters> PollParameters(const Watched& watched) {
  auto parameters = OwnParameters(*watched.attribute);
  if (watched.time && watched.attribute->DataFormat() == kivFormatTimeSeries) {
    parameters->Remove(std::string(wire::kStartDateTime));
    parameters->Add(std::string(wire::kStartDateTime), Variant(IsoTime(*watched.time, true)),
                    kivTypeDateTime);
  }
  return parameters;
}

// The (time, value) rows of a result table: its first date column and the
// first column after it.
std::vector<std::pair<Date, Variant>> Samples(const RecordsetPtr& table) {
  std::vector<std::pair<Date, Variant>> samples;
  if (!table || table->State() != adStateOpen) return samples;
  std::int32_t time = -1;
  for (std::int32_t i = 0; i < table->FieldCount() && time < 0; ++i) {
    if (IsDateField(table->Fields(i).Type())) time = i;
  }
  if (time < 0 || time + 1 >= table->FieldCount()) return samples;
  for (table->MoveFirst(); !table->IsEOF(); table->MoveNext()) {
    const Variant when = table->Value(time);
    if (const auto* date = when.Get<Date>()) samples.emplace_back(*date, table->Value(time + 1));
  }
  return samples;
}

// Prints the value when it is new: a sample of a time series after the last
// time printed, a single value whose time or value changed.
void Print(Watched& watched, Date time, const Variant& value, Output& output) {
  const bool series = watched.attribute->DataFormat() == kivFormatTimeSeries;
  if (watched.time &&
      (series ? time <= *watched.time : time == *watched.time && value == watched.value)) {
    return;
  }
  output.Row({time, watched.path, value});
  watched.time = time;
  watched.value = value;
}

// Asks for the attribute's values and prints what is new (the newest alone
// at first).
void Poll(KivConnection& connection, Watched& watched, Output& output) {
  auto requests = KivDataRequests::Create();
  requests->Add(watched.attribute, PollParameters(watched));
  const auto tables = ResultTables(RequestInUtc(connection, *requests, SeriesTables::Together,
                                                "polling " + watched.path, false));
  auto samples = Samples(tables.empty() ? nullptr : tables.front().data);
  if (!watched.time && samples.size() > 1) samples.erase(samples.begin(), samples.end() - 1);
  for (const auto& [time, value] : samples) Print(watched, time, value, output);
}

// A subscription to the watched attributes, started; none when the portal
// has no subscriptions (a note on standard error says that kiv polls).
KivSubscriptionPtr Subscribe(KivConnection& connection, const std::vector<Watched>& watched,
                             double every) {
  auto subscription = connection.CreateSubscription();
  std::vector<std::int32_t> ids;
  for (const auto& one : watched) ids.push_back(one.attribute->ID());
  subscription->Add(ids);
  try {
    Wait wait("subscribing", false);
    StartInUtc(*subscription);
  } catch (const Error& error) {
    if (error.Number() != ErrorNumber::kNotSupported) throw;
    fmt::print(stderr, "kiv: the portal has no subscriptions; polling every {} s\n", every);
    return nullptr;
  }
  return subscription;
}

std::string GapText(const RecordsetPtr& gaps, const std::vector<Watched>& watched) {
  std::string text;
  for (gaps->MoveFirst(); !gaps->IsEOF(); gaps->MoveNext()) {
    const Variant attribute = gaps->Value("AttributeID");
    std::string what = "every attribute";
    for (const auto& one : watched) {
      if (!attribute.IsNull() && one.attribute->ID() == CLng(attribute)) what = one.path;
    }
    const Variant from = gaps->Value("StartTime");
    const Variant to = gaps->Value("EndTime");
    const std::string span =
        from.IsNull() || to.IsNull()
            ? std::string()
            : fmt::format(" from {} to {}", IsoTime(CDate(from), true), IsoTime(CDate(to), true));
    text += fmt::format("kiv: changes of {}{} were lost ({})\n", what, span,
                        CStr(gaps->Value("Reason")));
  }
  return text;
}

// Prints every delivery of the subscription until Ctrl-C; its errors end
// kiv (exit code 1), a lost portal is noted once until values come again.
[[noreturn]] void Follow(KivSubscription& subscription, std::vector<Watched>& watched,
                         Output& output) {
  bool lost = false;
  for (;;) {
    SubscriptionEvent event;
    {
      Wait wait("", false);
      event = subscription.Next(1000);
    }
    switch (event.kind) {
      case SubscriptionEvent::Kind::kDelivery: {
        lost = false;
        auto& table = *event.table;
        for (table.MoveFirst(); !table.IsEOF(); table.MoveNext()) {
          const std::int32_t id = CLng(table.Value("AttributeID"));
          const Variant time = table.Value("DateTime");
          for (auto& one : watched) {
            if (one.attribute->ID() == id && time.Get<Date>()) {
              Print(one, *time.Get<Date>(), table.Value("Value"), output);
            }
          }
        }
        break;
      }
      case SubscriptionEvent::Kind::kGap:
        fmt::print(stderr, "{}", GapText(event.table, watched));
        break;
      case SubscriptionEvent::Kind::kRetrying:
        if (!lost) fmt::print(stderr, "kiv: {}; trying again\n", event.description);
        lost = true;
        break;
      case SubscriptionEvent::Kind::kError:
        throw Error(event.number, event.source, event.description);
      case SubscriptionEvent::Kind::kNone:
        break;
    }
  }
}

}  // namespace

Command AddWatch(CLI::App& app, const Settings& settings) {
  auto options = std::make_shared<WatchOptions>();
  Command command;
  command.app = app.add_subcommand(
      "watch", "Print each new value of time series and single values until Ctrl-C");
  auto& sub = *command.app;
  sub.add_option("attributes", options->attributes, "Attribute paths")->required();
  sub.add_option("--every", options->every, "Seconds between polls, 0.1 to 86400")
      ->capture_default_str()
      ->check(Between(0.1, 86400));
  command.run = [&settings, options]() -> int {
    if (settings.format == Format::Json) {
      throw Failure("watch writes a line per value and never ends a document: use --format jsonl",
                    kExitUsage);
    }
    Session session(settings);
    auto& connection = session.Open();
    std::vector<Watched> watched;
    for (const auto& path : options->attributes) {
      auto attribute = ResolveAttribute(connection, path);
      const auto format = attribute->DataFormat();
      if (format != kivFormatTimeSeries && format != kivFormatSingleValue) {
        throw Failure(fmt::format("'{}' is {}; watch follows time series and single values", path,
                                  FormatName(format)),
                      kExitUsage);
      }
      watched.push_back({attribute, PathOf(*attribute), std::nullopt, Variant()});
    }
    Output output(settings);
    TableHead head{"watch", {"time", "attribute", "value"}, false, true, false, {}};
    head.streamed = true;
    output.Begin(std::move(head));
    // Subscribed before the first values are asked, so that nothing written
    // meanwhile is missed; what both give is printed once.
    const auto subscription = Subscribe(connection, watched, options->every);
    for (auto& one : watched) Poll(connection, one, output);
    if (subscription) Follow(*subscription, watched, output);
    const auto every = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(options->every));
    for (auto next = std::chrono::steady_clock::now();; next += every) {
      Wait wait("", false);
      std::this_thread::sleep_until(next + every);
      for (auto& one : watched) Poll(connection, one, output);
    }
  };
  return command;
}

}  // namespace kiv::cli
