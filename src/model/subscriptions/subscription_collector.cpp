// The collecting thread of a subscription: long-polls the portal's Changes,
// turns each answer into a delivery and a gap event, and keeps the
// subscription alive across lost connections and portal restarts by asking
// again after the last sequence it received.
#include <algorithm>
#include <chrono>

#include "core/raise.hpp"
#include "core/tolerant.hpp"
#include "kiv/error.hpp"
#include "model/subscriptions/delivery_tables.hpp"
#include "model/subscriptions/subscription_state.hpp"
#include "transport/http_channel.hpp"

namespace kiv::detail {
namespace {

constexpr auto kFirstPause = std::chrono::milliseconds(100);
constexpr auto kLongestPause = std::chrono::milliseconds(5000);

RecordsetPtr TableAt(const VariantArray& answer, std::size_t index) {
  if (index >= answer.size()) return nullptr;
  return std::dynamic_pointer_cast<Recordset>(answer[index].AsObject());
}

// Raises the event on its handler, or queues it for Next when none is set.
template <class Handler, class... Args>
void RaiseEvent(SubscriptionState& state, const Handler& handler, SubscriptionEvent event,
                Args&&... args) {
  if (handler) {
    handler(std::forward<Args>(args)...);
    return;
  }
  {
    std::lock_guard lock(state.mutex);
    state.queue.push_back(std::move(event));
  }
  state.changed.notify_all();
}

void RaiseTable(SubscriptionState& state, SubscriptionEvent::Kind kind, const RecordsetPtr& table) {
  const auto& handler =
      kind == SubscriptionEvent::Kind::kDelivery ? state.handlers.Delivery : state.handlers.Gap;
  RaiseEvent(state, handler, SubscriptionEvent{kind, table, 0, {}, {}}, table);
}

void RaiseFailure(SubscriptionState& state, SubscriptionEvent::Kind kind, const ErrorInfo& error) {
  const auto& handler =
      kind == SubscriptionEvent::Kind::kRetrying ? state.handlers.Retrying : state.handlers.Error;
  RaiseEvent(state, handler,
             SubscriptionEvent{kind, nullptr, error.number, error.description, error.source},
             error.number, error.description, error.source);
}

// Failures that asking again can mend: the portal out of reach, a call that
// timed out, an answer cut off (a daemon stopping).
bool IsPassing(const ErrorInfo& error) {
  return error.source == transport::kSourceHttp || error.number == ErrorNumber::kRemoteUnavailable;
}

// One Changes call after the last sequence: hands out its gaps, then its
// changes, and keeps the sequence the answer covers.
void CollectOnce(SubscriptionState& state) {
  std::string id;
  double sequence = 0;
  {
    std::lock_guard lock(state.mutex);
    id = state.subscriptionId;
    sequence = state.sequence;
  }
  std::string connectionString = state.connectionString;
  const Variant answer = state.service->Changes(connectionString, id, sequence, state.waitMs);
  const auto* tables = answer.Get<VariantArray>();
  if (tables == nullptr) RaisePlatformError(ErrorNumber::kTypeMismatch);
  const RecordsetPtr changes = TableAt(*tables, 0);
  const RecordsetPtr gaps = TableAt(*tables, 1);
  const RecordsetPtr lost = gaps ? GapTable(*gaps) : nullptr;
  const RecordsetPtr delivery = changes ? DeliveryTable(*changes) : nullptr;
  {
    std::lock_guard lock(state.mutex);
    if (state.stopping) return;
    state.sequence = sequence;
  }
  if (lost) RaiseTable(state, SubscriptionEvent::Kind::kGap, lost);
  if (delivery) RaiseTable(state, SubscriptionEvent::Kind::kDelivery, delivery);
}

// Waits pause or until Stop; true when stopping.
bool PauseOrStop(SubscriptionState& state, std::chrono::milliseconds pause) {
  std::unique_lock lock(state.mutex);
  return state.changed.wait_for(lock, pause, [&] { return state.stopping; });
}

bool Stopping(SubscriptionState& state) {
  std::lock_guard lock(state.mutex);
  return state.stopping;
}

}  // namespace

void SubscribeState(SubscriptionState& state, PortalService& service) {
  std::vector<std::int32_t> attributes;
  double sequence = 0;
  {
    std::lock_guard lock(state.mutex);
    attributes = state.attributes;
    sequence = state.sequence;
  }
  std::string connectionString = state.connectionString;
  const std::string id = CStr(service.Subscribe(connectionString, attributes, sequence));
  std::lock_guard lock(state.mutex);
  state.subscriptionId = id;
  state.sequence = sequence;
}

void CollectChanges(const std::shared_ptr<SubscriptionState>& state) {
  OverrideThreadTimeZone(state->zone);
  auto pause = kFirstPause;
  bool resubscribe = false;
  while (!Stopping(*state)) {
    try {
      if (resubscribe) SubscribeState(*state, *state->service);
      resubscribe = false;
      CollectOnce(*state);
      pause = kFirstPause;
      continue;
    } catch (...) {
      const ErrorInfo error = CaptureInnerError();
      if (Stopping(*state)) break;
      if (error.number == kErrNoSubscription) {
        // Expired, ended, or the portal restarted: subscribe again after the
        // last sequence received, which the portal resumes from.
        if (!resubscribe) {
          resubscribe = true;
          continue;
        }
      } else if (!IsPassing(error)) {
        Tolerant([&] { RaiseFailure(*state, SubscriptionEvent::Kind::kError, error); });
        break;
      }
      RaiseFailure(*state, SubscriptionEvent::Kind::kRetrying, error);
    }
    if (PauseOrStop(*state, pause)) break;
    pause = std::min(pause * 2, kLongestPause);
  }
  std::lock_guard lock(state->mutex);
  state->running = false;
  state->changed.notify_all();
}

}  // namespace kiv::detail
