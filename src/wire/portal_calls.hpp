// The two adapters between the typed PortalService and calls by name with
// positional Variant arguments, both generated from the one list of
// operations (portal_operations.hpp). The JSON-RPC proxy and the test fake
// build on InvokingPortalService; the RPC server calls DispatchPortalCall.
//
// Argument encoding: texts as String, 32-bit as Long, the type of SaveItem as
// Integer, flags as Boolean, tables as Object (Recordset) or Empty, text lists
// as Array of String, GetItem's outputs as seven trailing arguments.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "kiv/portal_service.hpp"
#include "wire/portal_operations.hpp"

namespace kiv {

// A service whose operations all funnel into one call by name; after the
// call, by-reference arguments are read back from the vector (a value of
// the wrong kind leaves the caller's own value alone).
class InvokingPortalService : public PortalService {
 public:
  virtual Variant Invoke(std::string_view method, std::vector<Variant>& args) = 0;

  KIV_PORTAL_SERVICE_OVERRIDES
};

// The reverse: calls the named operation of a service with positional
// Variant arguments encoded as above, converting each argument to the
// operation's type (error 13 when it cannot, 450 for a wrong number of
// arguments, 438 for an unknown operation; see portal_dispatch.hpp). After
// the call, each by-reference argument the service changed is written back
// into args and, when changed is given, its position is appended there in
// ascending order; the other arguments stay as they came.
Variant DispatchPortalCall(PortalService& service, std::string_view method,
                           std::vector<Variant>& args, std::vector<std::size_t>* changed = nullptr);

// Names of all operations, in interface order.
const std::vector<std::string_view>& PortalOperationNames();

namespace wire {

enum class Passing { kIn, kInOut, kOut };

// One position of an operation's arguments on the wire.
struct ParameterInfo {
  std::string_view name;  // as documented
  std::string_view type;  // "text", "Long", "Integer", "Boolean", "array of texts", ...
  Passing passing;
};

struct OperationInfo {
  std::string_view name;
  std::vector<ParameterInfo> parameters;
  std::string_view result;
};

// Every operation as the wire sees it, in interface order.
const std::vector<OperationInfo>& PortalOperations();

}  // namespace wire
}  // namespace kiv
