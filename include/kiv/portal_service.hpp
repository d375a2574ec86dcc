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
// the HTTP and remote transports, and the scripted fake of the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/object.hpp"
#include "kiv/recordset.hpp"
#include "kiv/variant.hpp"

namespace kiv {

using TextList = std::vector<std::string>;
// The seven outputs of GetItem: items of the level below, attributes of the
// item, item properties, item permissions, attribute parameters, attribute
// properties, attribute permissions.
using ItemOutputs = std::array<RecordsetPtr, 7>;

class PortalService : public Object {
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
};

using PortalServicePtr = std::shared_ptr<PortalService>;

// A service whose operations all funnel into one call by name with
// positional Variant arguments; after the call, by-reference arguments are
// read back from the vector. The JSON-RPC proxy and the test fake build on it.
// Argument encoding: texts as String, 32-bit as Long, the type of SaveItem as
// Integer, flags as Boolean, tables as Object (Recordset) or Empty, text lists
// as Array of String, GetItem's outputs as seven trailing arguments.
class InvokingPortalService : public PortalService {
 public:
  virtual Variant Invoke(std::string_view method, std::vector<Variant>& args) = 0;

  Variant TestConnection(std::string& connectionString) override;
  Variant RegisteredServers() override;
  RecordsetPtr Elements(std::string& connectionString, std::int32_t elementType,
                        std::int32_t& id) override;
  RecordsetPtr Element(std::string& connectionString, std::int32_t elementType,
                       std::int32_t& id) override;
  Variant GetItem(std::string& connectionString, std::int32_t& itemId,
                  ItemOutputs& outputs) override;
  Variant SaveItem(std::string& connectionString, std::int32_t& itemId, std::int32_t parentId,
                   std::int16_t type, std::int32_t& icon, std::string& name,
                   std::string& description, TextList& itemPermissions, TextList& attributes,
                   TextList& parameters, TextList& attributePermissions,
                   Variant& attributeIds) override;
  Variant UpdateItem(std::string& connectionString, std::int32_t& itemId, std::string& name,
                     std::string& description) override;
  Variant DeleteItem(std::string& connectionString, std::int32_t& itemId) override;
  Variant SaveAttribute(TextList& parameters, TextList& permissions, std::string& connectionString,
                        std::int32_t& attributeId, std::int32_t& parentItemId,
                        std::int32_t& baseAttributeId, std::int32_t& icon, std::string& name,
                        std::string& description) override;
  Variant DeleteAttribute(std::string& connectionString, std::int32_t& attributeId) override;
  Variant SavePermission(std::string& connectionString, std::int32_t& elementId,
                         TextList& permissions) override;
  Variant DeletePermission(std::string& connectionString, std::int32_t& elementId,
                           std::int32_t elementType, std::int32_t loginId) override;
  RecordsetPtr Icons(std::string& connectionString) override;
  Variant DataRequest(std::string& connectionString, bool combine,
                      RecordsetPtr& requestTable) override;
  Variant CommitData(std::string& connectionString, bool& flag, RecordsetPtr& writeTable) override;
};

// The reverse of InvokingPortalService: calls the named operation of a
// service with positional Variant arguments encoded as above, converting
// each argument to the operation's type (error 13 when it cannot, 450 for a
// wrong number of arguments, 438 for an unknown operation), and writes the
// by-reference arguments back into args.
Variant DispatchPortalCall(PortalService& service, std::string_view method,
                           std::vector<Variant>& args);

// Names of all operations, in interface order.
const std::vector<std::string_view>& PortalOperationNames();

}  // namespace kiv
