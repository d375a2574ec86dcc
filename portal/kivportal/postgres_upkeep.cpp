#include "postgres_upkeep.hpp"

#include <ctime>
#include <memory>

#include "database.hpp"
#include "postgres.hpp"

namespace kiv::portal {
namespace {

// A failed upkeep (the store unreachable) is tried again this soon.
constexpr std::int64_t kRetryAfter = 60;

std::mutex clockMutex;
std::function<std::int64_t()> testClock;
std::atomic<bool> clockSet{false};

}  // namespace

void SetPartitionClock(std::function<std::int64_t()> clock) {
  std::lock_guard lock(clockMutex);
  clockSet = static_cast<bool>(clock);
  testClock = std::move(clock);
}

std::int64_t PartitionClockNow() {
  if (clockSet) {
    std::lock_guard lock(clockMutex);
    if (testClock) return testClock();
  }
  return static_cast<std::int64_t>(std::time(nullptr));
}

PartitionUpkeep::PartitionUpkeep(std::string uri, Durability durability)
    : uri_(std::move(uri)),
      durability_(durability),
      due_(PartitionClockNow() + kPartitionUpkeepEvery) {}

PartitionUpkeep::~PartitionUpkeep() {
  std::lock_guard lock(mutex_);
  if (worker_.joinable()) worker_.join();
}

void PartitionUpkeep::Poke() {
  auto now = PartitionClockNow();
  if (now < due_.load(std::memory_order_relaxed)) return;
  if (running_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  if (worker_.joinable()) worker_.join();  // finished: running_ was false
  worker_ = std::thread([this, now] {
    Run(now);
    running_ = false;
  });
}

void PartitionUpkeep::Run(std::int64_t now) {
  try {
    PostgresConnection connection(uri_, durability_);
    // The spans of now and of the two after it, by the daemon's clock
    // (each made unless a partition covers it already), then those of the
    // rows the default partition holds.
    auto& ahead = connection.Prepare(
        "SELECT kiv_make_sample_partition(CAST(extract(epoch FROM"
        " date_trunc(s.span, to_timestamp(CAST(?1 AS BIGINT)) AT TIME ZONE 'UTC')"
        " + n * CAST('1 ' || s.span AS INTERVAL)) AS BIGINT))"
        " FROM kiv_partition_span s, generate_series(0, 2) AS n");
    ahead.Bind(1, now).Run();
    MakeSamplePartitions(connection);
    due_ = now + kPartitionUpkeepEvery;
  } catch (const std::exception&) {
    // Tried again soon; writes go on meanwhile (a sample outside every
    // partition is kept by the default one).
    due_ = now + kRetryAfter;
  }
}

}  // namespace kiv::portal
