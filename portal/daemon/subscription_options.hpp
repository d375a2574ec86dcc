// The serve options of live-value subscriptions (SubscriptionLimits).
#pragma once

#include <CLI/CLI.hpp>

#include "kivportal.hpp"

namespace kiv::portal::daemon {

// The defaults are read from a default SubscriptionLimits, so that a change there reaches the
// options too.
struct SubscriptionSettings {
  std::size_t maxSubscriptions = SubscriptionLimits{}.maxSubscriptions;
  std::size_t maxLoginSubscriptions = SubscriptionLimits{}.maxLoginSubscriptions;
  std::size_t maxAttributes = SubscriptionLimits{}.maxAttributes;
  std::size_t maxWaitingCalls = SubscriptionLimits{}.maxWaitingCalls;
  std::size_t maxLoginWaitingCalls = SubscriptionLimits{}.maxLoginWaitingCalls;
  int expirySeconds = static_cast<int>(SubscriptionLimits{}.expiry.count());
  // Integer division drops a part of an hour: a count of 5400 would give 1.
  int changeLogHours = static_cast<int>(SubscriptionLimits{}.changeLogKeep.count() / 3600);
  int gatherMs = static_cast<int>(SubscriptionLimits{}.gather.count());

  SubscriptionLimits Limits() const;
};

// The options keep references to the fields, so settings must stay in place until serve is parsed.
void AddSubscriptionOptions(CLI::App& serve, SubscriptionSettings& settings);

}  // namespace kiv::portal::daemon
