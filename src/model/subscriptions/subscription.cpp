// KivSubscription's members: the attributes followed, Start and Stop, and
// the queue that Next reads.
#include "kiv/subscription.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "core/raise.hpp"
#include "core/tolerant.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "model/connection/connection_access.hpp"
#include "model/subscriptions/subscription_state.hpp"

namespace kiv {
namespace {

constexpr std::int32_t kShortestWait = 100;
constexpr std::int32_t kLongestWait = 60000;

// kivErrSubscriptionFailed composed with inner; 438 kept for a portal that
// has no subscription operations, so that callers can fall back to polling.
[[noreturn]] void RaiseFailed(detail::ErrorInfo inner) {
  const std::int32_t number =
      inner.number == ErrorNumber::kNotSupported ? inner.number : kivErrSubscriptionFailed;
  detail::Raise(detail::Compose(number, detail::kSourceSubscription, "Subscription failed", inner));
}

// The wait of one Changes call: the subscription's, kept a second below a
// time-out of the HTTP channel so that an idle wait never times out.
std::int32_t CallWait(std::int32_t wait, std::int32_t timeout) {
  if (timeout <= 0) return wait;
  return std::max(std::min(wait, std::max(timeout - 1000, timeout / 2)), kShortestWait);
}

}  // namespace

std::shared_ptr<KivSubscription> KivSubscription::Make(std::weak_ptr<KivConnection> connection) {
  return std::make_shared<KivSubscription>(Token{}, std::move(connection));
}

KivSubscription::KivSubscription(Token, std::weak_ptr<KivConnection> connection)
    : connection_(std::move(connection)), state_(std::make_shared<detail::SubscriptionState>()) {}

KivSubscription::~KivSubscription() {
  Stop();
  if (!thread_.joinable()) return;
  // Destroyed by its own handler: the thread ends after that handler.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

std::vector<std::int32_t> KivSubscription::Attributes() const {
  std::lock_guard lock(state_->mutex);
  return state_->attributes;
}

bool KivSubscription::Running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

double KivSubscription::Sequence() const {
  std::lock_guard lock(state_->mutex);
  return state_->sequence;
}

void KivSubscription::Sequence(double value) {
  if (!(value >= 0)) RaisePlatformError(ErrorNumber::kInvalidArgument);
  std::lock_guard lock(state_->mutex);
  if (!state_->running) state_->sequence = value;
}

void KivSubscription::WaitTime(std::int32_t milliseconds) {
  if (milliseconds < kShortestWait || milliseconds > kLongestWait) {
    RaisePlatformError(ErrorNumber::kInvalidArgument);
  }
  waitTime_ = milliseconds;
}

void KivSubscription::Add(const std::vector<std::int32_t>& AttribIDs) {
  ChangeAttributes(AttribIDs, true);
}

void KivSubscription::Remove(const std::vector<std::int32_t>& AttribIDs) {
  ChangeAttributes(AttribIDs, false);
}

void KivSubscription::ChangeAttributes(const std::vector<std::int32_t>& ids, bool adding) {
  auto& state = *state_;
  std::vector<std::int32_t> changed;
  bool running = false;
  std::string id;
  {
    std::lock_guard lock(state.mutex);
    // Sets, so that ten thousand attributes take no quadratic time.
    const std::unordered_set<std::int32_t> followed(state.attributes.begin(),
                                                    state.attributes.end());
    std::unordered_set<std::int32_t> seen;
    for (const auto attribute : ids) {
      if (followed.contains(attribute) != adding && seen.insert(attribute).second) {
        changed.push_back(attribute);
      }
    }
    running = state.running;
    id = state.subscriptionId;
  }
  if (changed.empty()) return;
  if (running) {
    try {
      std::string connectionString = state.connectionString;
      const std::vector<std::int32_t> none;
      state.control->ChangeSubscription(connectionString, id, adding ? changed : none,
                                        adding ? none : changed);
    } catch (...) {
      auto inner = detail::CaptureInnerError();
      // A subscription the portal lost is subscribed again by the collecting
      // thread, with the attributes listed then.
      if (inner.number != detail::kErrNoSubscription) RaiseFailed(std::move(inner));
    }
  }
  std::lock_guard lock(state.mutex);
  if (adding) {
    state.attributes.insert(state.attributes.end(), changed.begin(), changed.end());
  } else {
    const std::unordered_set<std::int32_t> removed(changed.begin(), changed.end());
    std::erase_if(state.attributes, [&](std::int32_t a) { return removed.contains(a); });
  }
}

void KivSubscription::Start() {
  if (Running()) return;
  if (thread_.joinable()) thread_.join();
  auto& state = *state_;
  auto connection = connection_.lock();
  if (!connection || !detail::ConnectionAccess::ServerObject(*connection)) {
    RaiseFailed(detail::WithoutConnection("Cannot connect to server"));
  }
  try {
    state.control = detail::ConnectionAccess::CreateSubscriptionService(*connection);
    state.service = detail::ConnectionAccess::CreateSubscriptionService(*connection);
    if (!state.control || !state.service) RaisePlatformError(ErrorNumber::kObjectNotSet);
    state.connectionString = detail::ConnectionAccess::ConnectionString(*connection);
    state.waitMs = CallWait(waitTime_, connection->Timeout());
    state.handlers = events_;
    state.zone = CurrentTimeZone();
    {
      std::lock_guard lock(state.mutex);
      state.stopping = false;
      state.queue.clear();
    }
    detail::SubscribeState(state, *state.control);
  } catch (...) {
    RaiseFailed(detail::CaptureInnerError());
  }
  {
    std::lock_guard lock(state.mutex);
    state.running = true;
  }
  thread_ = std::thread([shared = state_] { detail::CollectChanges(shared); });
}

void KivSubscription::Stop() {
  auto& state = *state_;
  std::string id;
  {
    std::lock_guard lock(state.mutex);
    if (!state.running || state.stopping) return;
    state.stopping = true;
    id = state.subscriptionId;
  }
  state.changed.notify_all();
  // Ending the subscription at the portal ends its waiting call at once.
  const auto unsubscribe = [&](const std::string& ending) {
    detail::Tolerant([&] {
      std::string connectionString = state.connectionString;
      state.control->Unsubscribe(connectionString, ending);
    });
  };
  unsubscribe(id);
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
  // A subscription made again meanwhile (the portal had lost the first) ends
  // too, rather than waiting for its expiry.
  std::string last;
  {
    std::lock_guard lock(state.mutex);
    last = state.subscriptionId;
  }
  if (last != id) unsubscribe(last);
}

SubscriptionEvent KivSubscription::Next(std::int32_t timeoutMs) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                           [&] { return !state_->queue.empty() || !state_->running; });
  if (state_->queue.empty()) return {};
  auto event = std::move(state_->queue.front());
  state_->queue.pop_front();
  return event;
}

}  // namespace kiv
