/*
 * Ties the subscription options of serve to plain settings fields and turns these into
 * SubscriptionLimits. Parsing the command line fills the fields, so Limits reflects the given
 * options only when it is called afterwards; before that it gives the defaults.
 */
#include "subscription_options.hpp"

#include "bounded_option.hpp"

namespace kiv::portal::daemon {

// The plain integers get their units here: an expirySeconds of 90 becomes 90 s, a changeLogHours
// of 2 becomes 2 h and a gatherMs of 50 becomes 50 ms.
SubscriptionLimits SubscriptionSettings::Limits() const {
  SubscriptionLimits limits;
  limits.maxSubscriptions = maxSubscriptions;
  limits.maxLoginSubscriptions = maxLoginSubscriptions;
  limits.maxAttributes = maxAttributes;
  limits.maxWaitingCalls = maxWaitingCalls;
  limits.maxLoginWaitingCalls = maxLoginWaitingCalls;
  limits.expiry = std::chrono::seconds(expirySeconds);
  limits.changeLogKeep = std::chrono::hours(changeLogHours);
  limits.gather = std::chrono::milliseconds(gatherMs);
  return limits;
}

void AddSubscriptionOptions(CLI::App& serve, SubscriptionSettings& settings) {
  const std::size_t most = 100'000'000;
  Bounded(serve.add_option("--max-subscriptions", settings.maxSubscriptions,
                           "Live-value subscriptions of the daemon at once"),
          std::size_t{1}, most);
  Bounded(serve.add_option("--max-login-subscriptions", settings.maxLoginSubscriptions,
                           "Subscriptions of one login at once"),
          std::size_t{1}, most);
  Bounded(serve.add_option("--max-subscription-attributes", settings.maxAttributes,
                           "Attributes of one subscription"),
          std::size_t{1}, most);
  Bounded(serve.add_option("--max-waiting-calls", settings.maxWaitingCalls,
                           "Changes calls waiting at once, all logins together"),
          std::size_t{1}, most);
  Bounded(serve.add_option("--max-login-waiting-calls", settings.maxLoginWaitingCalls,
                           "Changes calls of one login waiting at once"),
          std::size_t{1}, most);
  // The range ends at one day, 86'400 seconds.
  Bounded(serve.add_option("--subscription-expiry", settings.expirySeconds,
                           "Seconds after which a subscription that no call collects ends"),
          1, 86'400, "SECONDS");
  // The upper end, 24 * 366 = 8784 hours, covers a leap year.
  Bounded(serve.add_option("--change-log-hours", settings.changeLogHours,
                           "Hours of changes the change log keeps for clients that resume"),
          1, 24 * 366, "HOURS");
  // Unlike the other ranges this one starts at 0, since a call may answer without gathering; it
  // ends at one second.
  Bounded(
      serve.add_option("--delivery-gather", settings.gatherMs,
                       "Milliseconds a waiting Changes call, once a change came, waits for more to "
                       "answer with (0: at once)"),
      0, 1000, "MS");
}

}  // namespace kiv::portal::daemon
