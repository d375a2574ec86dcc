// What a subscription and its collecting thread share: the portal's
// subscription ID, the last sequence received and the attributes followed
// (under the mutex), the handlers and service copied at Start, and the queue
// of events whose handler is unset.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kiv/portal_service.hpp"
#include "kiv/subscription.hpp"
#include "kiv/time_zone.hpp"

namespace kiv::detail {

inline constexpr std::string_view kSourceSubscription = "KivClient.KivSubscription";

// The portal's answer to a subscription it no longer holds (expired, ended,
// or the daemon restarted): subscribe again after the last sequence.
inline constexpr std::int32_t kErrNoSubscription = -2147220983;

struct SubscriptionState {
  std::mutex mutex;
  // Wakes the collecting thread's pause between retries, and Next.
  std::condition_variable changed;
  bool stopping = false;
  bool running = false;
  std::string subscriptionId;
  double sequence = 0;
  std::vector<std::int32_t> attributes;
  std::deque<SubscriptionEvent> queue;

  // Fixed while the thread runs.
  KivSubscription::Events handlers;
  // The collecting thread's channel, and the one that subscribes, changes
  // and ends the subscription from the caller's thread.
  PortalServicePtr service;
  PortalServicePtr control;
  std::string connectionString;
  TimeZoneInformation zone;
  std::int32_t waitMs = 20000;
  std::thread::id collector;
};

// The collecting thread's loop (subscription_collector.cpp): asks for
// changes until stopping, resubscribes after the last sequence when the
// portal lost the subscription, retries passing failures, and raises each
// delivery and gap.
void CollectChanges(const std::shared_ptr<SubscriptionState>& state);

// Subscribes state's attributes after state's sequence through service and
// stores the ID and the sequence the subscription starts after.
void SubscribeState(SubscriptionState& state, PortalService& service);

}  // namespace kiv::detail
