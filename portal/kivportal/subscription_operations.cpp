// The subscription operations of the reference portal: live values of
// attributes, delivered from the change log by the subscription broker.
#include "kivportal_service.hpp"
#include "portal_errors.hpp"

namespace kiv::portal {
namespace {

[[noreturn]] void RaiseNotAvailable() {
  RaisePortal(PortalError::kInvalidArgument, "Subscriptions are not available yet");
}

}  // namespace

Variant KivPortalService::Subscribe(std::string&, IdList, double&) {
  RaiseNotAvailable();
}

Variant KivPortalService::ChangeSubscription(std::string&, std::string, IdList, IdList) {
  RaiseNotAvailable();
}

Variant KivPortalService::Changes(std::string&, std::string, double&, std::int32_t) {
  RaiseNotAvailable();
}

Variant KivPortalService::Unsubscribe(std::string&, std::string) {
  RaiseNotAvailable();
}

}  // namespace kiv::portal
