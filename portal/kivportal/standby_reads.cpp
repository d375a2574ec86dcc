#include "standby_reads.hpp"

#include <algorithm>
#include <charconv>
#include <thread>

#include "kiv/error.hpp"
#include "postgres.hpp"

namespace kiv::portal {
namespace {

// The most clients whose last write is remembered one by one; beyond it the
// latest of the forgotten positions stands for every client not remembered.
constexpr std::size_t kMostClients = 65536;
// How long a failed connection keeps reads on the primary.
constexpr std::chrono::seconds kRetryAfter{1};
// How often a read waiting for a write to be replayed asks again.
constexpr std::chrono::milliseconds kPollEvery{2};
// A write whose position is unknown: only the primary has it for sure.
constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

// A log position "X/Y" (hexadecimal halves) as one number; 0 when malformed.
std::uint64_t ParsePosition(const std::string& text) {
  auto slash = text.find('/');
  if (slash == std::string::npos) return 0;
  std::uint64_t high = 0, low = 0;
  std::from_chars(text.data(), text.data() + slash, high, 16);
  std::from_chars(text.data() + slash + 1, text.data() + text.size(), low, 16);
  return (high << 32) | (low & 0xFFFFFFFFu);
}

std::string FormatPosition(std::uint64_t position) {
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, position >> 32, 16).ptr;
  *end++ = '/';
  end = std::to_chars(end, buffer + sizeof buffer, position & 0xFFFFFFFFu, 16).ptr;
  return std::string(buffer, end);
}

// Appended last, it wins over a target_session_attrs the URI names.
std::string StandbyUri(const std::string& uri) {
  return uri + (uri.find('?') == std::string::npos ? '?' : '&') + "target_session_attrs=standby";
}

}  // namespace

StandbyReads::StandbyReads(const std::string& uri, Durability durability,
                           std::chrono::milliseconds maxLag)
    : standbys_(std::make_shared<Database>([uri = StandbyUri(uri), durability](Database&) {
        return std::unique_ptr<Connection>(std::make_unique<PostgresConnection>(uri, durability));
      })),
      maxLag_(maxLag) {}

void StandbyReads::Wrote(std::uint64_t client, Connection& primary) noexcept {
  // The insert position, not the write position: with asynchronous commits
  // the commit record may not have been written out yet. When it cannot be
  // read, the client's reads go to the primary until its next write.
  std::uint64_t position = kUnknown;
  try {
    auto& query = primary.Prepare("SELECT pg_current_wal_insert_lsn()::text");
    if (query.Step()) position = ParsePosition(query.Text(0));
    query.Reset();
  } catch (const Error&) {
  }
  std::lock_guard lock(mutex_);
  if (written_.size() >= kMostClients && !written_.count(client)) {
    for (const auto& entry : written_) {
      if (entry.second != kUnknown) floor_ = std::max(floor_, entry.second);
    }
    written_.clear();
  }
  auto& last = written_[client];
  last = last == kUnknown ? position : std::max(last, position);
}

std::uint64_t StandbyReads::Written(std::uint64_t client) {
  std::lock_guard lock(mutex_);
  auto found = written_.find(client);
  return std::max(floor_, found == written_.end() ? 0 : found->second);
}

std::optional<Database::Lease> StandbyReads::Lease(std::uint64_t client) {
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (now < retryAt_) return std::nullopt;
  }
  auto written = Written(client);
  if (written == kUnknown) return std::nullopt;
  std::optional<Database::Lease> lease;
  try {
    lease.emplace(standbys_->Acquire());
    auto position = FormatPosition(written);
    auto deadline = now + maxLag_;
    // Near enough: still a standby (not promoted) that has replayed
    // everything received while still receiving, or last replayed a commit
    // less than the bound ago.
    auto& check = (*lease)->Prepare(
        "SELECT COALESCE(pg_last_wal_replay_lsn() >= ?1::pg_lsn, false), "
        "pg_is_in_recovery() AND "
        "COALESCE((pg_last_wal_receive_lsn() = pg_last_wal_replay_lsn() AND "
        "EXISTS (SELECT 1 FROM pg_stat_wal_receiver)) OR "
        "now() - pg_last_xact_replay_timestamp() <= ?2 * interval '1 millisecond', false)");
    check.Bind(1, position).Bind(2, static_cast<std::int64_t>(maxLag_.count()));
    for (;;) {
      if (!check.Step()) return std::nullopt;
      bool replayed = check.Text(0) == "t";
      bool near = check.Text(1) == "t";
      check.Reset();
      if (!near) return std::nullopt;
      if (replayed) return lease;
      if (std::chrono::steady_clock::now() + kPollEvery > deadline) return std::nullopt;
      std::this_thread::sleep_for(kPollEvery);
    }
  } catch (const Error&) {
    // No standby reachable (or it went away): the primary serves, and the
    // standbys are tried again a while later.
    std::lock_guard lock(mutex_);
    retryAt_ = std::chrono::steady_clock::now() + kRetryAfter;
    return std::nullopt;
  }
}

}  // namespace kiv::portal
