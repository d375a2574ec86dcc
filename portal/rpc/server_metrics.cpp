/*
 * Counts calls, refused logins and store errors as they happen, and writes the totals as a page of
 * Prometheus text. The recording methods add to atomics shared by the calling threads; Render
 * reads them, together with the gate's figures it is handed and, where a source is set, the store
 * pools' figures. No lock is taken, so a page read during traffic may mix moments slightly.
 * Recording and rendering both find a method's counters by its place in PortalOperationNames, so
 * that order ties them together.
 */
#include "rpc/server_metrics.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "wire/portal_calls.hpp"

namespace kiv::portal {
namespace {

// Atomicity is enough here: no other data is published through these counters, so their order
// among threads does not matter.
constexpr auto kRelaxed = std::memory_order_relaxed;
// Indexed like the calls counters: 0 for success, 1 for an error.
constexpr std::string_view kResults[] = {"ok", "error"};

// The operation's place in PortalOperationNames; the last place for any
// other name.
std::size_t MethodIndex(std::string_view method, std::size_t other) {
  // Unknown names share one place, so a client sending made-up methods cannot add series to the
  // page. Record uses the result unchecked, so the list of names must stay shorter than kMethods.
  const auto& names = kiv::PortalOperationNames();
  auto at = std::find(names.begin(), names.end(), method);
  return at == names.end() ? other : static_cast<std::size_t>(at - names.begin());
}

// The inverse of MethodIndex: a place past the names reads "other".
std::string_view MethodName(std::size_t index) {
  const auto& names = kiv::PortalOperationNames();
  return index < names.size() ? names[index] : "other";
}

// A bucket bound as Prometheus writes it ("0.005", "1", "+Inf").
std::string Bound(std::size_t bucket) {
  // The place after the last bound holds the calls slower than every bound.
  if (bucket >= ServerMetrics::kBuckets.size()) return "+Inf";
  char text[32];
  // %g drops trailing zeros, so 1.0 is written "1".
  std::snprintf(text, sizeof(text), "%g", ServerMetrics::kBuckets[bucket]);
  return text;
}

// Written once per metric, ahead of its samples. The help text goes in unescaped, so it must hold
// no line break or backslash.
void Header(std::string& page, std::string_view name, std::string_view type,
            std::string_view help) {
  page.append("# HELP ").append(name).append(" ").append(help).append("\n");
  page.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// Meant for whole numbers: to_string would cut a double to six decimals. Labels come ready made,
// with their quotes, and are not escaped.
template <class Number>
void Line(std::string& page, std::string_view name, std::string_view labels, Number value) {
  page.append(name);
  if (!labels.empty()) page.append("{").append(labels).append("}");
  page.append(" ").append(std::to_string(value)).append("\n");
}

template <class Number>
void Single(std::string& page, std::string_view name, std::string_view type, std::string_view help,
            Number value) {
  Header(page, name, type, help);
  Line(page, name, "", value);
}

}  // namespace

// Each call adds to one result counter, one bucket and the time total of its method.
void ServerMetrics::Record(const RequestRecord& record) {
  auto& method = methods_[MethodIndex(record.method, kMethods - 1)];
  method.calls[record.error ? 1 : 0].fetch_add(1, kRelaxed);
  const double seconds = std::chrono::duration<double>(record.duration).count();
  // lower_bound finds the first bound not below the duration, so a call that takes exactly a bound
  // counts in that bound's bucket, as "le" requires. Past the last bound it gives kBuckets.size(),
  // the "+Inf" place.
  auto bucket = static_cast<std::size_t>(
      std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) - kBuckets.begin());
  method.buckets[bucket].fetch_add(1, kRelaxed);
  // A negative duration counts as zero; cast to unsigned it would add an enormous number to the
  // total.
  method.nanoseconds.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(
                                   0, static_cast<std::int64_t>(record.duration.count()))),
                               kRelaxed);
}

// A held back login counts in both figures, so the second is a part of the first.
void ServerMetrics::LoginRefused(bool heldBack) {
  loginsRefused_.fetch_add(1, kRelaxed);
  if (heldBack) loginsHeldBack_.fetch_add(1, kRelaxed);
}

void ServerMetrics::StoreError() {
  storeErrors_.fetch_add(1, kRelaxed);
}

std::string ServerMetrics::Render(const GateStats& gate) const {
  std::string page;
  page.reserve(32 << 10);
  Header(page, "kiv_portal_calls_total", "counter",
         "Calls answered, by method and result (a batch counts each of its calls).");
  for (std::size_t m = 0; m < kMethods; ++m) {
    // Series still at zero are written too, so each exists before its first call.
    for (std::size_t r = 0; r < 2; ++r) {
      Line(page, "kiv_portal_calls_total",
           "method=\"" + std::string(MethodName(m)) + "\",result=\"" + std::string(kResults[r]) +
               "\"",
           methods_[m].calls[r].load(kRelaxed));
    }
  }
  Header(page, "kiv_portal_call_duration_seconds", "histogram",
         "Time from a call's request to its answer, by method.");
  for (std::size_t m = 0; m < kMethods; ++m) {
    const std::string method = "method=\"" + std::string(MethodName(m)) + "\"";
    // Record counts a call in one bucket only, while the format wants running totals: buckets of
    // 3, 2 and 1 are written as 3, 5 and 6.
    std::uint64_t count = 0;
    for (std::size_t b = 0; b <= kBuckets.size(); ++b) {
      count += methods_[m].buckets[b].load(kRelaxed);
      Line(page, "kiv_portal_call_duration_seconds_bucket", method + ",le=\"" + Bound(b) + "\"",
           count);
    }
    char sum[32];
    // Nine decimals keep single nanoseconds: 400 ns is written 0.000000400.
    std::snprintf(sum, sizeof(sum), "%.9f",
                  static_cast<double>(methods_[m].nanoseconds.load(kRelaxed)) / 1e9);
    page.append("kiv_portal_call_duration_seconds_sum{").append(method).append("} ");
    page.append(sum).append("\n");
    // The count is the buckets' own running total, so it equals the "+Inf" line even when calls
    // are recorded meanwhile.
    Line(page, "kiv_portal_call_duration_seconds_count", method, count);
  }
  Single(page, "kiv_portal_logins_refused_total", "counter",
         "Logins refused, whatever the reason (held back ones included).",
         loginsRefused_.load(kRelaxed));
  Single(page, "kiv_portal_logins_held_back_total", "counter",
         "Logins refused for too many failed attempts or checks at once.",
         loginsHeldBack_.load(kRelaxed));
  Single(page, "kiv_portal_store_errors_total", "counter",
         "Calls answered with the store's error (a database that failed or could not be reached).",
         storeErrors_.load(kRelaxed));
  if (storePool_) {
    // Asked once, so the three pool figures come from the same answer.
    const auto pool = storePool_();
    Single(page, "kiv_portal_store_connections", "gauge",
           "Connections of the stores' pools, idle or lent to a call.", pool.open);
    Single(page, "kiv_portal_store_connections_lent", "gauge",
           "Connections of the stores' pools lent to a call now.", pool.lent);
    Single(page, "kiv_portal_store_connections_dropped_total", "counter",
           "Pooled connections found ended by their server and dropped; a call that needs one "
           "then connects anew.",
           pool.dropped);
  }
  Single(page, "kiv_portal_connections", "gauge", "Client connections open.", gate.connections);
  Single(page, "kiv_portal_workers_busy", "gauge", "Worker threads serving a request.",
         gate.busyWorkers);
  Single(page, "kiv_portal_workers", "gauge", "Worker threads.", gate.workers);
  Single(page, "kiv_portal_body_bytes_held", "gauge",
         "Bytes of large request bodies held, of the body budget.", gate.bodyBytesHeld);
  Single(page, "kiv_portal_body_budget_bytes", "gauge", "The body budget.", gate.bodyBudget);
  Single(page, "kiv_portal_bodies_refused_total", "counter",
         "Requests refused because their body did not fit in the body budget.", gate.bodiesRefused);
  return page;
}

}  // namespace kiv::portal
