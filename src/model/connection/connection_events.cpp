// Raising the connection's events: each runs the registered handler, if any.
#include "kiv/connection.hpp"

namespace kiv {

void KivConnection::RaiseItemAdded(std::int32_t ItemID) {
  if (events_.ItemAdded) events_.ItemAdded(ItemID);
}

void KivConnection::RaiseItemDeleted(std::int32_t ItemID) {
  if (events_.ItemDeleted) events_.ItemDeleted(ItemID);
}

void KivConnection::RaiseItemUpdated(std::int32_t ItemID) {
  if (events_.ItemUpdated) events_.ItemUpdated(ItemID);
}

void KivConnection::RaiseAttributeAdded(std::int32_t AttribID, std::int32_t ParentItemID) {
  if (events_.AttributeAdded) events_.AttributeAdded(AttribID, ParentItemID);
}

void KivConnection::RaiseAttributeDeleted(std::int32_t AttribID, std::int32_t ParentItemID) {
  if (events_.AttributeDeleted) events_.AttributeDeleted(AttribID, ParentItemID);
}

void KivConnection::RaiseAttributeUpdated(std::int32_t AttribID, std::int32_t ParentItemID) {
  if (events_.AttributeUpdated) events_.AttributeUpdated(AttribID, ParentItemID);
}

void KivConnection::RaiseError(std::int32_t number, const std::string& description,
                               const std::string& source) {
  if (events_.Error) events_.Error(number, description, source);
}

void KivConnection::RaiseDataRequestBegin() {
  if (events_.DataRequestBegin) events_.DataRequestBegin();
}

void KivConnection::RaiseDataRequestComplete(std::int32_t number, const std::string& description,
                                             const std::string& source) {
  if (events_.DataRequestComplete) events_.DataRequestComplete(number, description, source);
}

void KivConnection::RaiseStateChanged(kivState state) {
  if (events_.StateChanged) events_.StateChanged(state);
}

void KivConnection::RaiseDataRefreshed() {
  if (events_.DataRefreshed) events_.DataRefreshed();
}

}  // namespace kiv
