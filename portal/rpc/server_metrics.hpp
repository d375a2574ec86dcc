// What the daemon counts for /metrics (Prometheus text format): calls by
// method and result with their latency, refused logins, store errors, and
// the gate's connections and bodies. Counting takes no lock: each figure is
// an atomic that the serving threads add to, and a scrape reads them one by
// one (so one scrape may see a call in its count but not yet in its
// histogram).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "rpc/gated_server.hpp"
#include "rpc/request_log.hpp"
#include "wire/portal_operations.hpp"

namespace kiv::portal {

// The connections of the stores' pools (see PooledConnections in the
// portal's database.hpp).
struct StorePoolFigures {
  std::int64_t open = 0;
  std::int64_t lent = 0;
  std::uint64_t dropped = 0;
};

class ServerMetrics {
 public:
  // Upper bounds of the latency histogram's buckets, in seconds.
  static constexpr std::array<double, 13> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                   0.25,  0.5,    1,     2.5,  5,     10};

  // storePool: read at each scrape; empty: the page has no store pool.
  explicit ServerMetrics(std::function<StorePoolFigures()> storePool = {})
      : storePool_(std::move(storePool)) {}
  ServerMetrics(const ServerMetrics&) = delete;
  ServerMetrics& operator=(const ServerMetrics&) = delete;

  // One call answered (a request, or a call of a batch). A method the portal
  // does not have counts as "other", so that clients cannot add series.
  void Record(const RequestRecord& record);
  // A login refused; heldBack: for too many failed attempts or checks at
  // once, before its password was looked at.
  void LoginRefused(bool heldBack);
  // A call answered with the store's error.
  void StoreError();

  // The page: every figure, with its HELP and TYPE lines. Readiness is not
  // one of them: its check may take a store's round trip (/ready answers
  // it).
  std::string Render(const GateStats& gate) const;

 private:
  struct Method {
    std::array<std::atomic<std::uint64_t>, 2> calls{};                      // ok, error
    std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets{};  // not cumulative
    std::atomic<std::uint64_t> nanoseconds{0};
  };
#define KIV_COUNT_OPERATION(...) +1
  // The portal's operations, and "other".
  static constexpr std::size_t kMethods = 1 KIV_PORTAL_OPERATIONS(KIV_COUNT_OPERATION);
#undef KIV_COUNT_OPERATION

  std::function<StorePoolFigures()> storePool_;
  std::array<Method, kMethods> methods_;
  std::atomic<std::uint64_t> loginsRefused_{0};
  std::atomic<std::uint64_t> loginsHeldBack_{0};
  std::atomic<std::uint64_t> storeErrors_{0};
};

}  // namespace kiv::portal
