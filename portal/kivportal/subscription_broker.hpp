// The subscriptions of a service: who follows which attributes of which
// database, and what each has not collected yet. One feed per database reads
// the change log (change_log.hpp) once for every subscriber, as soon as a
// change is committed: woken by the service's own writes, by PRAGMA
// data_version on SQLite (writes of other processes), by LISTEN on
// PostgreSQL (writes through other daemons). Each subscription buffers what
// its client has not collected, up to a bound; past it, and for a client
// that resumes from further back, the missed changes are read back from the
// log. A rights marker in the log has every subscription of the database
// checked again: an attribute the login may no longer read leaves its
// subscription with an "access" gap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth.hpp"
#include "change_log.hpp"
#include "database.hpp"
#include "kivportal.hpp"
#include "wire/parking.hpp"

namespace kiv::portal {

// A change as delivered: the logged change and the attribute's data type.
struct DeliveredChange {
  LoggedChange change;
  std::int32_t dataType = 0;
};

struct DeliveredGap {
  std::optional<std::int64_t> attributeId;
  std::int64_t from = 0;
  std::optional<std::int64_t> to;
  std::string reason;
  // When the lost changes were stored (UTC seconds), as far as is known:
  // an "access" gap starts when the right was lost and has no end; a
  // "trimmed" one ends when the oldest change still kept was stored.
  std::optional<std::int64_t> startTime;
  std::optional<std::int64_t> endTime;
};

struct Delivery {
  std::vector<DeliveredChange> changes;
  std::vector<DeliveredGap> gaps;
  std::int64_t covered = 0;  // the sequence the delivery covers up to
};

// An attribute a login may follow, with its data type.
struct FollowedAttribute {
  std::int64_t id = 0;
  std::int32_t dataType = 0;
};

class SubscriptionBroker {
 public:
  // The most changes one delivery holds.
  static constexpr std::size_t kDeliveryRows = 10'000;
  // The longest wait of one Changes call.
  static constexpr std::chrono::milliseconds kLongestWait{60'000};

  explicit SubscriptionBroker(SubscriptionLimits limits);
  ~SubscriptionBroker();
  SubscriptionBroker(const SubscriptionBroker&) = delete;
  SubscriptionBroker& operator=(const SubscriptionBroker&) = delete;

  // A new subscription of the caller to attributes of database (checked by
  // the service), starting after `after` (the log's last sequence when it
  // is 0, which goes back in after). Raises kLimitReached.
  // postgresUri: the database's PostgreSQL store, empty for SQLite.
  std::string Subscribe(const std::string& name, const DatabasePtr& database,
                        const std::string& postgresUri, const Caller& caller,
                        std::vector<FollowedAttribute> attributes, std::int64_t& after);
  // Raises kNoSubscription, kLimitReached.
  void Change(const std::string& name, const Caller& caller, const std::string& id,
              std::vector<FollowedAttribute> added, const std::vector<std::int64_t>& removed);
  // What the subscription holds after `after`; waits until deadline when
  // that is nothing (blocking, or parking into slot when there is one).
  Delivery Collect(const std::string& name, const Caller& caller, const std::string& id,
                   std::int64_t after, std::chrono::milliseconds wait, wire::ParkingSlot* slot);
  void Unsubscribe(const std::string& name, const Caller& caller, const std::string& id);
  // The service committed changes to the database: its feed (made now if
  // there is none, so that the log is trimmed) reads them at once.
  void Poke(const std::string& name, const DatabasePtr& database, const std::string& postgresUri);

  // The subscriptions and waiting calls now (tests, benchmarks).
  std::size_t Subscriptions() const;
  std::size_t WaitingCalls() const;

 private:
  struct Subscription;
  struct Feed;
  class Waiter;
  struct WaitCounts;
  using Clock = std::chrono::steady_clock;

  Subscription& Find(const std::string& name, const Caller& caller, const std::string& id);
  Feed& FeedFor(const std::string& name, const DatabasePtr& database,
                const std::string& postgresUri);
  void RunFeed(Feed& feed);
  bool ReadFeed(Feed& feed, Connection& connection);
  void Distribute(Feed& feed, const std::vector<LoggedChange>& changes);
  void CheckRights(Feed& feed, Connection& connection, const LoggedChange& marker);
  void Expire(Clock::time_point now);
  void Remove(const std::string& id);
  void Wake(Subscription& subscription);
  void FireWaiters(Subscription& subscription);
  std::chrono::milliseconds FireDue(Feed& feed, Clock::time_point now);
  // What the subscription holds after `after`, under the lock; reads the
  // log back (without the lock) when the buffer does not reach that far.
  Delivery Take(std::unique_lock<std::mutex>& lock, Subscription& subscription, std::int64_t after);
  std::shared_ptr<Waiter> AddWaiter(Subscription& subscription);

  const SubscriptionLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::unique_ptr<Subscription>> subscriptions_;
  std::map<std::string, std::unique_ptr<Feed>> feeds_;
  std::map<std::string, std::size_t> perLogin_;
  std::shared_ptr<WaitCounts> counts_;
  Clock::time_point lastExpiry_{};
  bool stopping_ = false;
};

}  // namespace kiv::portal
