// The portal data service ("KivPortal.KivData"): one member per operation,
// arguments in call order, in/out arguments as references that the service
// may write back. Every failure is raised as kiv::Error.
//
// Results that callers convert (to Boolean, to text) are Variants, so that a
// service answering with an odd value is handled by the caller's conversion.
// Results that are tables are Recordset references; an empty pointer stands
// for a service that answered with no table.
//
// Implementations: the reference portal (kivportal), the JSON-RPC proxy of
// the HTTP and remote transports, and the scripted fake of the tests. The
// portal wire (docs/protocol.md) carries these operations by name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/recordset.hpp"
#include "kiv/variant.hpp"

namespace kiv {

using TextList = std::vector<std::string>;
// Attribute IDs of a subscription.
using IdList = std::vector<std::int32_t>;
// The seven outputs of GetItem, by position.
struct KIV_API ItemOutput {
  enum : std::size_t {
    kChildItems,            // the items of the level below
    kAttributes,            // the item's attributes
    kItemProperties,        // properties of those items
    kItemPermissions,       // permissions on those items
    kAttributeParameters,   // parameters of the attributes
    kAttributeProperties,   // properties of the attributes
    kAttributePermissions,  // permissions on the attributes
    kCount
  };
};
using ItemOutputs = std::array<RecordsetPtr, ItemOutput::kCount>;

class KIV_API PortalService : public Object {
 public:
  ~PortalService() override = default;

  virtual Variant TestConnection(std::string& connectionString) = 0;
  // Takes no connection string.
  virtual Variant RegisteredServers() = 0;
  virtual RecordsetPtr Elements(std::string& connectionString, std::int32_t elementType,
                                std::int32_t& id) = 0;
  virtual RecordsetPtr Element(std::string& connectionString, std::int32_t elementType,
                               std::int32_t& id) = 0;
  virtual Variant GetItem(std::string& connectionString, std::int32_t& itemId,
                          ItemOutputs& outputs) = 0;
  virtual Variant SaveItem(std::string& connectionString, std::int32_t& itemId,
                           std::int32_t parentId, std::int16_t type, std::int32_t& icon,
                           std::string& name, std::string& description, TextList& itemPermissions,
                           TextList& attributes, TextList& parameters,
                           TextList& attributePermissions, Variant& attributeIds) = 0;
  virtual Variant UpdateItem(std::string& connectionString, std::int32_t& itemId, std::string& name,
                             std::string& description) = 0;
  virtual Variant DeleteItem(std::string& connectionString, std::int32_t& itemId) = 0;
  // The connection string is the third argument of this one.
  virtual Variant SaveAttribute(TextList& parameters, TextList& permissions,
                                std::string& connectionString, std::int32_t& attributeId,
                                std::int32_t& parentItemId, std::int32_t& baseAttributeId,
                                std::int32_t& icon, std::string& name,
                                std::string& description) = 0;
  virtual Variant DeleteAttribute(std::string& connectionString, std::int32_t& attributeId) = 0;
  virtual Variant SavePermission(std::string& connectionString, std::int32_t& elementId,
                                 TextList& permissions) = 0;
  virtual Variant DeletePermission(std::string& connectionString, std::int32_t& elementId,
                                   std::int32_t elementType, std::int32_t loginId) = 0;
  virtual RecordsetPtr Icons(std::string& connectionString) = 0;
  virtual Variant DataRequest(std::string& connectionString, bool combine,
                              RecordsetPtr& requestTable) = 0;
  virtual Variant CommitData(std::string& connectionString, bool& flag,
                             RecordsetPtr& writeTable) = 0;

  // Live values (docs/protocol.md, "Subscriptions"). Subscribe answers the
  // subscription's ID; sequence comes in as 0 (start now) or the last
  // sequence a client received (resume after it) and goes back as the
  // sequence the subscription starts after.
  virtual Variant Subscribe(std::string& connectionString, IdList attributeIds,
                            double& sequence) = 0;
  virtual Variant ChangeSubscription(std::string& connectionString, std::string subscriptionId,
                                     IdList added, IdList removed) = 0;
  // The changes after sequence (and any gaps) as an array of two tables;
  // waits up to waitMs for one when there is none. sequence goes back as
  // the last sequence the answer covers.
  virtual Variant Changes(std::string& connectionString, std::string subscriptionId,
                          double& sequence, std::int32_t waitMs) = 0;
  virtual Variant Unsubscribe(std::string& connectionString, std::string subscriptionId) = 0;
};

using PortalServicePtr = std::shared_ptr<PortalService>;

}  // namespace kiv
