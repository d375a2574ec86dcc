/*
 * Raises the errors of a Recordset, choosing the message by error number.
 */
#include "core/recordset_errors.hpp"

#include <string>

#include "kiv/error.hpp"

namespace kiv::detail {

namespace {

// Returns string literals, so the pointer stays valid for the whole run and nobody has to free it.
const char* TextOf(std::int32_t number) {
  switch (number) {
    case kRsInvalidArgument:
      return "Arguments are of the wrong type, are out of acceptable range, or are in conflict "
             "with one another.";
    case kRsNoCurrentRecord:
      return "Either BOF or EOF is True, or the current record has been deleted. Requested "
             "operation requires a current record.";
    case kRsItemNotFound:
      return "Item cannot be found in the collection corresponding to the requested name or "
             "ordinal.";
    case kRsClosed:
      return "Operation is not allowed when the object is closed.";
    case kRsOpen:
      return "Operation is not allowed when the object is open.";
    case kRsValueDoesNotFit:
      return "Multiple-step operation generated errors. Check each status value.";
    // A number without a text of its own still raises, with this general message and the number
    // unchanged.
    default:
      return "Unspecified error.";
  }
}

}  // namespace

void RaiseRecordsetError(std::int32_t number) {
  throw Error(number, "Recordset", TextOf(number));
}

}  // namespace kiv::detail
