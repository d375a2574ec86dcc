/*
 * Delivers logged attribute changes to subscribers. One thread per database reads the change log
 * in order and copies each followed change into the buffers of its subscriptions. Collect answers
 * from that buffer, from the log where the buffer does not reach back, or waits by blocking its
 * thread or by parking the call with a Waiter. Subscriptions, feeds and buffers share the broker's
 * mutex_, which the feed and the read-back let go while they read the log. A subscription must be
 * unlinked from its feed before it is destroyed, because feeds point to it without owning it.
 */
#include "subscription_broker.hpp"

#include <sodium.h>

#include <algorithm>
#include <deque>
#include <thread>
#include <unordered_map>

#include "access.hpp"
#include "change_signal.hpp"
#include "kiv/enums.hpp"
#include "portal_errors.hpp"

namespace kiv::portal {
namespace {

// How often a feed without a blocking signal looks for other processes'
// commits, and how long one waits after its store failed.
constexpr std::chrono::milliseconds kSignalPace{20};
constexpr std::chrono::milliseconds kRetryAfterFailure{500};
// How often a feed that nobody follows keeps house (expiry, trimming).
constexpr std::chrono::milliseconds kIdlePace{1000};
constexpr auto kTrimEvery = std::chrono::minutes(1);
// Pages of the change log one read-back scans at most.
constexpr int kReadBackPages = 16;

// 32 random bytes become 64 hex digits, so the text buffer is 65 characters with the terminator
// that sodium_bin2hex writes.
std::string NewSubscriptionId() {
  unsigned char secret[32];
  randombytes_buf(secret, sizeof(secret));
  char text[sizeof(secret) * 2 + 1];
  sodium_bin2hex(text, sizeof(text), secret, sizeof(secret));
  return text;
}

// The newline parts the database name from the number, as in "plant\n12". The key counts
// subscriptions and waiting calls, and Find compares it to tell the owner, so one login is limited
// separately in each database.
std::string LoginKey(const std::string& name, const Caller& caller) {
  return name + '\n' + std::to_string(caller.loginId);
}

[[noreturn]] void RaiseLimit(std::string_view what, std::size_t limit) {
  RaisePortal(PortalError::kLimitReached,
              "Too many " + std::string(what) + " (at most " + std::to_string(limit) + ")");
}

[[noreturn]] void RaiseNoSubscription() {
  RaisePortal(PortalError::kNoSubscription,
              "No such subscription: it expired, was ended, or the portal restarted; "
              "subscribe again with the last sequence received");
}

}  // namespace

// Owned by subscriptions_. The feed's followers and due hold plain pointers to it, which Remove
// takes out before the object goes.
struct SubscriptionBroker::Subscription {
  std::string id;
  std::string database;
  std::string login;
  Caller caller;
  std::map<std::int64_t, std::int32_t> attributes;  // ID: data type
  // Collect raises a smaller `after` to this, so a client that passes 0 starts here and not at the
  // beginning of the log.
  std::int64_t start = 0;                           // the sequence it starts after
  // The buffer holds every change of the subscription after bufferFrom that
  // its feed has read; older ones are read back from the log.
  std::int64_t bufferFrom = 0;
  // Kept in ascending sequence, which Take needs when it drops what the client has from the front.
  std::deque<DeliveredChange> buffer;
  std::vector<DeliveredGap> gaps;
  Clock::time_point lastCollected;
  // Raised by calls that block their thread; parked ones are found through waiters. Expire spares
  // a subscription that has either.
  std::size_t collecting = 0;  // calls waiting (blocked or parked)
  // Only compared for change: a blocked call remembers the value and wakes up when it differs.
  std::uint64_t deliveries = 0;
  std::vector<std::weak_ptr<Waiter>> waiters;
};

// Once made, a feed stays in feeds_ until the broker ends, so its thread and the functions under
// the lock may keep references to it.
struct SubscriptionBroker::Feed {
  std::string name;
  DatabasePtr database;
  std::string postgresUri;  // empty: SQLite
  // The last log sequence handed out. It changes under the broker's lock together with the
  // buffers, so a reader sees both in step.
  std::int64_t position = 0;
  // Stays set until the feed takes it, so a poke that comes while the feed is busy reading is not
  // lost.
  bool poked = false;
  std::unordered_map<std::int64_t, std::vector<Subscription*>> followers;
  // Subscriptions with changes whose parked calls are woken at their time.
  std::map<Subscription*, Clock::time_point> due;
  std::condition_variable wake;
  std::thread thread;

  void Follow(Subscription* subscription, std::int64_t attribute) {
    followers[attribute].push_back(subscription);
  }
  // An emptied entry is erased because RunFeed takes an empty map to mean that nobody follows
  // anything.
  void Unfollow(Subscription* subscription, std::int64_t attribute) {
    auto found = followers.find(attribute);
    if (found == followers.end()) return;
    std::erase(found->second, subscription);
    if (found->second.empty()) followers.erase(found);
  }
};

// The calls waiting now, of the service and per login; shared with the
// waits of parked calls, which may outlive the broker.
struct SubscriptionBroker::WaitCounts {
  // Separate from the broker's mutex, since a Waiter gives its count back without holding that
  // one. Add is called with the broker's mutex held, so nothing may take the two in the opposite
  // order.
  std::mutex mutex;
  std::size_t all = 0;
  std::map<std::string, std::size_t> perLogin;

  // Counts one more call of login; raises kLimitReached over a limit.
  void Add(const std::string& login, const SubscriptionLimits& limits) {
    // Both limits are checked before either counter rises, so a refused call leaves the counts as
    // they were.
    std::lock_guard lock(mutex);
    if (all >= limits.maxWaitingCalls) {
      RaiseLimit("waiting calls on this portal", limits.maxWaitingCalls);
    }
    auto& ofLogin = perLogin[login];
    if (ofLogin >= limits.maxLoginWaitingCalls) {
      // The lookup above made an entry at zero if the login had none; with a limit of 0 it would
      // otherwise stay behind.
      if (ofLogin == 0) perLogin.erase(login);
      RaiseLimit("waiting calls of this login", limits.maxLoginWaitingCalls);
    }
    ++all;
    ++ofLogin;
  }
  void Remove(const std::string& login) {
    std::lock_guard lock(mutex);
    --all;
    if (--perLogin[login] == 0) perLogin.erase(login);
  }
};

// A parked call's wait: woken once by a delivery to its subscription, or
// cancelled by the server. Counts as a waiting call until then.
class SubscriptionBroker::Waiter final : public wire::ParkedWait {
 public:
  // Takes over a count that AddWaiter has already added; the constructor adds none itself.
  Waiter(std::shared_ptr<WaitCounts> counts, std::string login)
      : counts_(std::move(counts)), login_(std::move(login)) {}
  ~Waiter() override { Cancel(); }

  // If the wait ended before the server registered its callback, the callback runs at once;
  // otherwise a delivery between parking and registration would go unnoticed. It runs outside the
  // lock so that it may use this object again.
  void OnWake(std::function<void()> wake) override {
    {
      std::lock_guard lock(mutex_);
      if (!fired_) {
        wake_ = std::move(wake);
        return;
      }
    }
    wake();
  }
  void Cancel() override { Finish(false); }
  void Fire() { Finish(true); }
  bool Done() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  // The first of Fire, Cancel and the destructor wins. fired_ makes the later ones return early,
  // so the count is given back exactly once.
  void Finish(bool fire) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (fired_) return;
      fired_ = true;
      if (fire) wake = std::move(wake_);
      wake_ = {};
    }
    // Given back before the callback, so that a call which runs again and parks anew does not
    // compete with its own old count.
    counts_->Remove(login_);
    if (wake) wake();
  }

  std::shared_ptr<WaitCounts> counts_;
  const std::string login_;
  std::mutex mutex_;
  bool fired_ = false;
  std::function<void()> wake_;
};

SubscriptionBroker::SubscriptionBroker(SubscriptionLimits limits)
    : limits_(limits), counts_(std::make_shared<WaitCounts>()) {}

// The threads are joined without the lock, because RunFeed needs it to see stopping_. A feed
// inside signal->Wait notices only once that returns, which can delay the join.
SubscriptionBroker::~SubscriptionBroker() {
  std::vector<std::weak_ptr<Waiter>> waiters;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [name, feed] : feeds_) feed->wake.notify_all();
    for (auto& [id, subscription] : subscriptions_) {
      for (auto& waiter : subscription->waiters) waiters.push_back(waiter);
    }
  }
  changed_.notify_all();
  for (auto& [name, feed] : feeds_) {
    if (feed->thread.joinable()) feed->thread.join();
  }
  // Parked calls are answered (their subscription is gone) when the server
  // runs them again.
  for (auto& waiter : waiters) {
    if (auto alive = waiter.lock()) alive->Fire();
  }
}

// Call with mutex_ held. The feed is made on first use, and a different database object under a
// known name is refused.
SubscriptionBroker::Feed& SubscriptionBroker::FeedFor(const std::string& name,
                                                      const DatabasePtr& database,
                                                      const std::string& postgresUri) {
  auto found = feeds_.find(name);
  if (found != feeds_.end() && found->second->database == database) return *found->second;
  if (found != feeds_.end()) {
    // The store was replaced (AddPostgresStore): the old feed ends.
    RaisePortal(PortalError::kUnknownDatabase, "The database was replaced");
  }
  auto feed = std::make_unique<Feed>();
  feed->name = name;
  feed->database = database;
  feed->postgresUri = postgresUri;
  auto lease = database->Acquire();
  // A new feed starts at the end of the log. Older changes reach a resuming subscriber through
  // Take's read-back, not through the buffer.
  feed->position = LastSequence(*lease);
  auto* raw = feed.get();
  feeds_.emplace(name, std::move(feed));
  // Started after the feed is in the map, which owns it from then on. The raw pointer holds
  // because the map moves only the unique_ptr.
  raw->thread = std::thread([this, raw] { RunFeed(*raw); });
  return *raw;
}

std::string SubscriptionBroker::Subscribe(const std::string& name, const DatabasePtr& database,
                                          const std::string& postgresUri, const Caller& caller,
                                          std::vector<FollowedAttribute> attributes,
                                          std::int64_t& after) {
  if (attributes.size() > limits_.maxAttributes) {
    RaiseLimit("attributes in one subscription", limits_.maxAttributes);
  }
  std::int64_t last = 0;
  {
    auto lease = database->Acquire();
    last = LastSequence(*lease);
  }
  // With a last sequence of 500, an `after` of 500 is accepted and 501 is refused.
  if (after > last) {
    RaisePortal(PortalError::kInvalidArgument,
                "The sequence is beyond the last change (" + std::to_string(last) + ")");
  }
  std::lock_guard lock(mutex_);
  auto login = LoginKey(name, caller);
  if (subscriptions_.size() >= limits_.maxSubscriptions) {
    RaiseLimit("subscriptions on this portal", limits_.maxSubscriptions);
  }
  if (perLogin_[login] >= limits_.maxLoginSubscriptions) {
    if (perLogin_[login] == 0) perLogin_.erase(login);
    RaiseLimit("subscriptions of this login", limits_.maxLoginSubscriptions);
  }
  auto& feed = FeedFor(name, database, postgresUri);
  auto subscription = std::make_unique<Subscription>();
  subscription->id = NewSubscriptionId();
  subscription->database = name;
  subscription->login = login;
  subscription->caller = caller;
  // An attribute listed twice is followed once, with the data type given last.
  for (const auto& attribute : attributes) {
    subscription->attributes[attribute.id] = attribute.dataType;
  }
  subscription->start = after == 0 ? last : after;
  // The feed buffers only what it has yet to hand out. With `after` 90 and the feed at 120, Take
  // reads 91 to 120 from the log, and changes from 121 on arrive in the buffer.
  subscription->bufferFrom = feed.position;
  subscription->lastCollected = Clock::now();
  for (const auto& [id, type] : subscription->attributes) feed.Follow(subscription.get(), id);
  feed.poked = true;  // a feed that kept house only looks again now
  feed.wake.notify_all();
  after = subscription->start;
  ++perLogin_[login];
  auto id = subscription->id;
  subscriptions_.emplace(id, std::move(subscription));
  return id;
}

SubscriptionBroker::Subscription& SubscriptionBroker::Find(const std::string& name,
                                                           const Caller& caller,
                                                           const std::string& id) {
  auto found = subscriptions_.find(id);
  // An ID that belongs to another login or database gets the same error as an unknown one, so the
  // answer does not reveal that it exists.
  if (found == subscriptions_.end() || found->second->login != LoginKey(name, caller)) {
    RaiseNoSubscription();
  }
  return *found->second;
}

void SubscriptionBroker::Change(const std::string& name, const Caller& caller,
                                const std::string& id, std::vector<FollowedAttribute> added,
                                const std::vector<std::int64_t>& removed) {
  std::lock_guard lock(mutex_);
  auto& subscription = Find(name, caller, id);
  auto& feed = *feeds_.at(name);
  // The new set is built in a copy, so a refusal over the limit leaves the subscription unchanged.
  // Removals come first: an attribute in both lists ends up followed.
  auto attributes = subscription.attributes;
  for (auto attribute : removed) attributes.erase(attribute);
  for (const auto& attribute : added) attributes[attribute.id] = attribute.dataType;
  if (attributes.size() > limits_.maxAttributes) {
    RaiseLimit("attributes in one subscription", limits_.maxAttributes);
  }
  for (const auto& [attribute, type] : subscription.attributes) {
    feed.Unfollow(&subscription, attribute);
  }
  // What the buffer holds of removed attributes goes; an added one's
  // changes come from the feed's position on.
  std::erase_if(subscription.buffer, [&](const DeliveredChange& change) {
    // The ID can be dereferenced because ReadFeed keeps rights markers out of what Distribute
    // buffers.
    return !attributes.contains(*change.change.attributeId);
  });
  subscription.attributes = std::move(attributes);
  for (const auto& [attribute, type] : subscription.attributes) {
    feed.Follow(&subscription, attribute);
  }
  subscription.lastCollected = Clock::now();
  feed.poked = true;
  feed.wake.notify_all();
}

void SubscriptionBroker::Unsubscribe(const std::string& name, const Caller& caller,
                                     const std::string& id) {
  std::lock_guard lock(mutex_);
  Find(name, caller, id);
  Remove(id);
}

// Under the lock.
void SubscriptionBroker::Remove(const std::string& id) {
  auto found = subscriptions_.find(id);
  if (found == subscriptions_.end()) return;
  auto& subscription = *found->second;
  // The feed's pointers are cleared while the subscription still exists; one left in followers or
  // due would dangle after the erase below.
  auto& feed = *feeds_.at(subscription.database);
  for (const auto& [attribute, type] : subscription.attributes) {
    feed.Unfollow(&subscription, attribute);
  }
  feed.due.erase(&subscription);
  if (--perLogin_[subscription.login] == 0) perLogin_.erase(subscription.login);
  // Moved out so that the waiters fire after the subscription has left the map; a call that runs
  // again then finds it gone.
  auto waiters = std::move(subscription.waiters);
  subscriptions_.erase(found);
  changed_.notify_all();
  for (const auto& waiter : waiters) {
    if (auto alive = waiter.lock()) alive->Fire();
  }
}

// Under the lock: a delivery for the subscription's waiting calls.
void SubscriptionBroker::Wake(Subscription& subscription) {
  // Blocked calls notice this number once the caller of Wake notifies changed_; only parked calls
  // are handled below.
  ++subscription.deliveries;
  // try_emplace keeps the first due time. With a gather time of 50 ms, changes at 0, 20 and 40 ms
  // lead to one wake due at 50 ms, and a steady stream cannot push it back.
  if (limits_.gather.count() > 0 && !subscription.waiters.empty()) {
    // Parked calls wait a moment for more changes to come with these.
    feeds_.at(subscription.database)->due.try_emplace(&subscription, Clock::now() + limits_.gather);
    return;
  }
  FireWaiters(subscription);
}

// Under the lock.
void SubscriptionBroker::FireWaiters(Subscription& subscription) {
  // Callbacks run with the broker's mutex held, so a wake function must not call back into the
  // broker on the same thread.
  auto waiters = std::move(subscription.waiters);
  subscription.waiters.clear();
  for (const auto& waiter : waiters) {
    if (auto alive = waiter.lock()) alive->Fire();
  }
}

std::shared_ptr<SubscriptionBroker::Waiter> SubscriptionBroker::AddWaiter(
    Subscription& subscription) {
  // Raises before a Waiter exists. From then on the Waiter's end gives the count back.
  counts_->Add(subscription.login, limits_);
  auto waiter = std::make_shared<Waiter>(counts_, subscription.login);
  subscription.waiters.push_back(waiter);
  return waiter;
}

void SubscriptionBroker::Poke(const std::string& name, const DatabasePtr& database,
                              const std::string& postgresUri) {
  std::lock_guard lock(mutex_);
  // Keeps a late poke from starting a new feed thread while the destructor joins the others.
  if (stopping_) return;
  auto& feed = FeedFor(name, database, postgresUri);
  feed.poked = true;
  feed.wake.notify_all();
}

std::size_t SubscriptionBroker::Subscriptions() const {
  std::lock_guard lock(mutex_);
  return subscriptions_.size();
}

std::size_t SubscriptionBroker::WaitingCalls() const {
  std::lock_guard lock(counts_->mutex);
  return counts_->all;
}

// ---- collecting ------------------------------------------------------------

Delivery SubscriptionBroker::Take(std::unique_lock<std::mutex>& lock, Subscription& subscription,
                                  std::int64_t after) {
  // What the client has is let go: asking for it again reads the log back.
  while (!subscription.buffer.empty() && subscription.buffer.front().change.sequence <= after) {
    subscription.buffer.pop_front();
  }
  // Moves up with the changes just dropped: after this call the buffer answers only for what comes
  // later than `after`.
  subscription.bufferFrom = std::max(subscription.bufferFrom, after);
  // A client that passes a sequence at or past a gap's start has been told of the gap, so it is
  // not reported again.
  std::erase_if(subscription.gaps, [&](const DeliveredGap& gap) { return gap.from <= after; });
  Delivery delivery;
  delivery.covered = after;
  auto& feed = *feeds_.at(subscription.database);
  if (after < subscription.bufferFrom) {
    // Read back from the log what the buffer does not hold.
    const auto id = subscription.id;
    // Copies, since the subscription may change or go while the lock is released for the log read.
    const auto attributes = subscription.attributes;
    const auto until = subscription.bufferFrom;
    auto database = feed.database;
    lock.unlock();
    std::int64_t scanned = after;
    OldestChange oldest;
    {
      auto lease = database->Acquire();
      oldest = OldestLoggedChange(*lease);
      for (int page = 0;
           page < kReadBackPages && scanned < until && delivery.changes.size() < kDeliveryRows;
           ++page) {
        // At most 16 pages of 10,000 rows are scanned, followed or not, so a rarely changing
        // attribute cannot hold one call over the whole log.
        auto changes = ReadChanges(*lease, scanned, kDeliveryRows);
        if (changes.empty()) {
          scanned = until;
          break;
        }
        for (auto& change : changes) {
          // Rows past `until` are the buffer's to deliver; taking them here as well would repeat
          // them.
          if (change.sequence > until) {
            scanned = until;
            break;
          }
          // Advances for unfollowed rows and markers too, so the client need not scan them again.
          scanned = change.sequence;
          if (change.IsRightsMarker()) continue;
          auto followed = attributes.find(*change.attributeId);
          if (followed == attributes.end()) continue;
          delivery.changes.push_back({std::move(change), followed->second});
          if (delivery.changes.size() == kDeliveryRows) break;
        }
      }
    }
    lock.lock();
    // References into the subscription may be used again only after this check.
    if (!subscriptions_.contains(id)) {
      RaiseNoSubscription();
    }
    // With `after` 100 and 151 as the oldest row kept, the gap is 101 to 150; with 101 as the
    // oldest, nothing is missing.
    if (oldest.sequence > after + 1) {
      delivery.gaps.push_back(
          {std::nullopt, after + 1, oldest.sequence - 1, "trimmed", std::nullopt, oldest.written});
    }
    delivery.covered = std::min(scanned, until);
    // An unfinished read-back must not go on to the buffer, which would skip the rows between.
    // From 1,000 towards 500,000 with no numbers missing, 16 pages reach 161,000, and the client
    // asks again from there.
    if (delivery.covered < until) return delivery;
  }
  for (const auto& change : subscription.buffer) {
    if (delivery.changes.size() == kDeliveryRows) break;
    if (change.change.sequence <= delivery.covered) continue;
    // Copied, not removed: the change stays until a later call passes a sequence at or past it, so
    // a lost answer can be asked for again.
    delivery.changes.push_back(change);
  }
  // A full delivery ends at its last change. Otherwise the feed's position counts: with the last
  // followed change at 140 and the feed at 180, the client continues from 180.
  delivery.covered = delivery.changes.size() == kDeliveryRows
                         ? delivery.changes.back().change.sequence
                         : std::max(delivery.covered, feed.position);
  for (const auto& gap : subscription.gaps) {
    // A gap past the covered range is held back for the delivery that reaches it.
    if (gap.from <= delivery.covered) delivery.gaps.push_back(gap);
  }
  return delivery;
}

Delivery SubscriptionBroker::Collect(const std::string& name, const Caller& caller,
                                     const std::string& id, std::int64_t after,
                                     std::chrono::milliseconds wait, wire::ParkingSlot* slot) {
  wait = std::clamp(wait, std::chrono::milliseconds(0), kLongestWait);
  const auto now = Clock::now();
  std::unique_lock lock(mutex_);
  auto* subscription = &Find(name, caller, id);
  subscription->lastCollected = now;
  after = std::max(after, subscription->start);
  auto delivery = Take(lock, *subscription, after);
  // Looked up again because Take may have released the lock.
  subscription = &Find(name, caller, id);
  // Counted from the first parking, not from each run: a 30 s wait that is woken after 12 s
  // without result has 18 s left.
  auto deadline = (slot && slot->firstParked ? *slot->firstParked : now) + wait;
  if (!delivery.changes.empty() || !delivery.gaps.empty() || now >= deadline ||
      (slot && slot->answerNow) || stopping_) {
    return delivery;
  }
  if (slot) {
    // Added under the same lock that found nothing to deliver, so no delivery can slip in between.
    slot->wait = AddWaiter(*subscription);
    if (!slot->firstParked) slot->firstParked = now;
    slot->deadline = deadline;
    // Leaves by exception; the slot now holds the wait and the deadline for the server.
    throw wire::ParkCall{};
  }
  // In-process: this thread waits.
  auto login = subscription->login;
  counts_->Add(login, limits_);
  ++subscription->collecting;
  while (true) {
    auto seen = subscription->deliveries;
    // The predicate tests that the ID still exists before it touches the subscription, which may
    // have been removed during the wait.
    bool woken = changed_.wait_until(lock, deadline, [&] {
      return stopping_ || !subscriptions_.contains(id) || subscription->deliveries != seen;
    });
    if (stopping_ || !subscriptions_.contains(id)) break;
    delivery = Take(lock, *subscription, after);
    if (!subscriptions_.contains(id)) break;
    subscription = &Find(name, caller, id);
    // A wake that brings nothing past `after` goes back to waiting; at the deadline the empty
    // delivery is the answer.
    if (!delivery.changes.empty() || !delivery.gaps.empty() || !woken) break;
  }
  counts_->Remove(login);
  if (!subscriptions_.contains(id)) Find(name, caller, id);  // raises
  --subscription->collecting;
  subscription->lastCollected = Clock::now();
  return delivery;
}

// ---- the feed --------------------------------------------------------------

void SubscriptionBroker::RunFeed(Feed& feed) {
  auto lastTrim = Clock::now();
  while (true) {
    try {
      // After an exception the connection and signal are made anew, while the position lives in
      // the feed, so reading resumes where it stopped.
      auto lease = feed.database->Acquire();
      auto signal = lease->Kind() == Engine::Sqlite ? SqliteChangeSignal(*lease)
                                                    : PostgresChangeSignal(feed.postgresUri);
      bool read = true;  // what was committed before the signal listened
      while (true) {
        if (read) {
          while (ReadFeed(feed, *lease)) {
          }
        }
        {
          std::unique_lock lock(mutex_);
          if (stopping_) return;
          Expire(Clock::now());
          auto wait = FireDue(feed, Clock::now());
          // Nobody follows anything: the feed only keeps house.
          if (feed.followers.empty()) wait = kIdlePace;
          // A signal that cannot block is waited for here, where a poke ends the sleep early. A
          // blocking one waits further down, after the lock is released.
          if (!signal->Blocks()) {
            feed.wake.wait_for(lock, wait, [&] { return stopping_ || feed.poked; });
            if (stopping_) return;
          }
          read = feed.poked;
          feed.poked = false;
        }
        if (Clock::now() - lastTrim >= kTrimEvery) {
          lastTrim = Clock::now();
          auto keep = std::chrono::duration_cast<std::chrono::seconds>(limits_.changeLogKeep);
          TrimChanges(*lease, std::time(nullptr) - keep.count());
        }
        std::chrono::milliseconds wait(0);
        if (signal->Blocks()) {
          std::lock_guard lock(mutex_);
          wait = feed.followers.empty() ? kIdlePace : FireDue(feed, Clock::now());
        }
        // Wait stands first so that it runs even when a poke has already set read; the other way
        // round, || would skip it.
        read = signal->Wait(wait) || read;
      }
    } catch (...) {
      std::unique_lock lock(mutex_);
      if (feed.wake.wait_for(lock, kRetryAfterFailure, [&] { return stopping_; })) return;
    }
  }
}

// Hands out one page and returns true if it was full, so the caller keeps reading until the log is
// drained.
bool SubscriptionBroker::ReadFeed(Feed& feed, Connection& connection) {
  std::int64_t position = 0;
  {
    std::lock_guard lock(mutex_);
    position = feed.position;
  }
  auto changes = ReadChanges(connection, position, kDeliveryRows);
  if (changes.empty()) return false;
  // Changes before a rights marker are delivered before the rights are
  // checked again; those after it, after.
  auto from = changes.begin();
  for (auto at = changes.begin(); at != changes.end(); ++at) {
    if (!at->IsRightsMarker()) continue;
    Distribute(feed, {from, at});
    CheckRights(feed, connection, *at);
    from = std::next(at);
  }
  Distribute(feed, {from, changes.end()});
  return changes.size() == kDeliveryRows;
}

void SubscriptionBroker::Distribute(Feed& feed, const std::vector<LoggedChange>& changes) {
  // Happens when a marker starts or ends a page or follows another; back() below needs at least
  // one change.
  if (changes.empty()) return;
  std::lock_guard lock(mutex_);
  std::vector<Subscription*> touched;
  for (const auto& change : changes) {
    auto found = feed.followers.find(*change.attributeId);
    if (found == feed.followers.end()) continue;
    for (auto* subscription : found->second) {
      // Covers rows that the buffer has already given up to the log or the client has passed.
      if (change.sequence <= subscription->bufferFrom) continue;
      if (subscription->buffer.size() >= limits_.bufferRows) {
        // Past its bound the buffer goes: the client reads the log back.
        subscription->buffer.clear();
        // If the change that finds the buffer full has sequence 7,000, the buffer restarts empty
        // after 7,000, and a client at 5,000 gets 5,001 to 7,000 from the log.
        subscription->bufferFrom = change.sequence;
      } else {
        subscription->buffer.push_back({change, subscription->attributes.at(*change.attributeId)});
      }
      touched.push_back(subscription);
    }
  }
  // Set before anyone is woken, so that their answers cover the whole batch.
  feed.position = changes.back().sequence;
  // Sorted so that unique finds the repeats: each subscription is woken once per batch, however
  // many of its attributes changed.
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (auto* subscription : touched) Wake(*subscription);
  changed_.notify_all();
}

// Works in three steps so that rights are not queried under the lock: copy who follows what, check
// it in one read transaction, then apply the losses under the lock.
void SubscriptionBroker::CheckRights(Feed& feed, Connection& connection,
                                     const LoggedChange& marker) {
  struct Followed {
    std::string id;
    std::int64_t loginId;
    std::vector<std::int64_t> attributes;
  };
  std::vector<Followed> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, subscription] : subscriptions_) {
      if (subscription->database != feed.name) continue;
      Followed followed{id, subscription->caller.loginId, {}};
      for (const auto& [attribute, type] : subscription->attributes) {
        followed.attributes.push_back(attribute);
      }
      all.push_back(std::move(followed));
    }
  }
  std::map<std::string, std::vector<std::int64_t>> lost;
  {
    Transaction reading(connection, Transaction::Kind::Read);
    for (const auto& followed : all) {
      auto caller = CallerNow(connection, followed.loginId);
      for (auto attribute : followed.attributes) {
        // A login that CallerNow no longer finds loses every attribute; otherwise both the view
        // and the data read right are needed.
        auto rights = caller ? AttributeRights(connection, *caller, attribute) : std::nullopt;
        if (!rights || !Has(rights->rights, kivAccessView) ||
            !Has(rights->rights, kivAccessDataRead)) {
          lost[followed.id].push_back(attribute);
        }
      }
    }
    reading.Commit();
  }
  std::lock_guard lock(mutex_);
  // The feed has read up to the marker before anyone is woken, so that a
  // woken call's answer covers the marker and with it the gaps it made.
  feed.position = marker.sequence;
  for (const auto& [id, attributes] : lost) {
    auto found = subscriptions_.find(id);
    if (found == subscriptions_.end()) continue;
    auto& subscription = *found->second;
    for (auto attribute : attributes) {
      // The client may have dropped the attribute itself during the check; then there is no gap to
      // report.
      if (!subscription.attributes.erase(attribute)) continue;
      feed.Unfollow(&subscription, attribute);
      // What is already buffered of the attribute stays, as it was logged before the marker.
      subscription.gaps.push_back(
          {attribute, marker.sequence, std::nullopt, "access", marker.written, std::nullopt});
    }
    Wake(subscription);
  }
  changed_.notify_all();
}

// Under the lock: wakes the parked calls whose time has come; how long the
// feed may wait before the next one's.
std::chrono::milliseconds SubscriptionBroker::FireDue(Feed& feed, Clock::time_point now) {
  auto wait = kSignalPace;
  for (auto at = feed.due.begin(); at != feed.due.end();) {
    if (at->second <= now) {
      FireWaiters(*at->first);
      at = feed.due.erase(at);
    } else {
      // Rounded up: 7.4 ms becomes 8 ms, since 7 would wake the feed too early. With nothing due
      // sooner, the result is the 20 ms signal pace.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(at->second - now));
      ++at;
    }
  }
  return wait;
}

// Under the lock.
void SubscriptionBroker::Expire(Clock::time_point now) {
  // Every feed calls this for the subscriptions of all databases, so the shared time holds the
  // scan to once a second.
  if (now - lastExpiry_ < std::chrono::seconds(1)) return;
  lastExpiry_ = now;
  std::vector<std::string> expired;
  for (const auto& [id, subscription] : subscriptions_) {
    std::erase_if(subscription->waiters, [](const std::weak_ptr<Waiter>& waiter) {
      auto alive = waiter.lock();
      return !alive || alive->Done();
    });
    if (subscription->collecting == 0 && subscription->waiters.empty() &&
        now - subscription->lastCollected >= limits_.expiry) {
      // Only noted here, because Remove erases from the map this loop walks.
      expired.push_back(id);
    }
  }
  for (const auto& id : expired) Remove(id);
}

}  // namespace kiv::portal
