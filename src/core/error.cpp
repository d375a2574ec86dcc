/*
 * Holds the error type, the standard texts for its numbers and small helpers for flags, recordsets
 * and object references. RaisePlatformError looks up the text for a number and throws it as an
 * Error, with a default source when none is given.
 */
#include "kiv/error.hpp"

#include <utility>

#include "kiv/recordset.hpp"
#include "kiv/variant.hpp"

namespace kiv {

// The base class is built first and copies the description, so moving it into the member
// afterwards is harmless.
Error::Error(std::int32_t number, std::string source, std::string description)
    : std::runtime_error(description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

std::string PlatformErrorText(std::int32_t number) {
  switch (number) {
    case 5:
      return "Invalid procedure call or argument";
    case 6:
      return "Overflow";
    case 7:
      return "Out of memory";
    case 9:
      return "Subscript out of range";
    case 11:
      return "Division by zero";
    case 13:
      return "Type mismatch";
    case 91:
      return "Object variable or With block variable not set";
    case 94:
      return "Invalid use of Null";
    case 424:
      return "Object required";
    case 438:
      return "Object doesn't support this property or method";
    case 450:
      return "Wrong number of arguments or invalid property assignment";
    case 457:
      return "This key is already associated with an element of this collection";
    case 462:
      return "The remote server machine does not exist or is unavailable";
    case 463:
      return "Class not registered on local machine";
    default:
      return "Application-defined or object-defined error";
  }
}

void RaisePlatformError(std::int32_t number, std::string source) {
  if (source.empty()) source = "KivClient";
  throw Error(number, std::move(source), PlatformErrorText(number));
}

// "Data request failed" with the inner text "Overflow" gives "Data request failed (Overflow)".
std::string ComposeErrorText(const std::string& text, const std::string& inner) {
  if (inner.empty()) return text;
  return text + " (" + inner + ")";
}

// One shared bit is enough: value 4 with mask 6 is true. A mask of 0 is always false.
bool IsFlagSet(std::int32_t value, std::int32_t mask) {
  return (value & mask) != 0;
}

bool IsRecordsetOpen(const std::shared_ptr<Recordset>& recordset) {
  return recordset && recordset->State() == adStateOpen;
}

// Object references are replaced by empty ones, while an array keeps its size and its other
// elements. Arrays inside an array are not searched.
void ReleaseObjects(Variant& value) {
  try {
    if (auto* array = value.Get<VariantArray>()) {
      for (auto& element : *array) {
        if (element.IsObject()) element = Variant(ObjectPtr());
      }
    } else if (value.IsObject()) {
      value = Variant(ObjectPtr());
    }
  } catch (...) {
    // Releasing never reports a failure.
  }
}

}  // namespace kiv
