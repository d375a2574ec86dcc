// The column names of the two tables that travel into the service: the
// request table of DataRequest and the write table of CommitData. The client
// builds them and the portal reads them, both with these names
// (docs/protocol.md says which columns are required).
#pragma once

#include <string_view>

namespace kiv::wire {

// One row per parameter of each request.
namespace request_table {
inline constexpr std::string_view kAttribId = "AttribID";
inline constexpr std::string_view kAlias = "Alias";
inline constexpr std::string_view kParamName = "ParamName";
inline constexpr std::string_view kParamValue = "ParamValue";
// Set by the service: the element of its answer that holds the request's result.
inline constexpr std::string_view kArrayIndex = "ArrayIndex";
}  // namespace request_table

// One row per value to store.
namespace write_table {
inline constexpr std::string_view kAttributeId = "AttributeID";
inline constexpr std::string_view kValue = "Value";
}  // namespace write_table

}  // namespace kiv::wire
