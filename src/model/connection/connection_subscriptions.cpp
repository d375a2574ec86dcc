// The connection's subscriptions: made on it, stopped with it.
#include <algorithm>

#include "kiv/connection.hpp"
#include "kiv/subscription.hpp"

namespace kiv {

std::shared_ptr<KivSubscription> KivConnection::CreateSubscription() {
  std::erase_if(subscriptions_, [](const auto& weak) { return weak.expired(); });
  auto subscription = KivSubscription::Make(weak_from_this());
  subscriptions_.push_back(subscription);
  return subscription;
}

void KivConnection::StopSubscriptions() {
  for (const auto& weak : subscriptions_) {
    if (auto subscription = weak.lock()) subscription->Stop();
  }
}

}  // namespace kiv
