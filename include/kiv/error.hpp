// The one exception type of the library, and the small shared routines that
// error reporting and access checks use.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "kiv/export.hpp"

namespace kiv {

class Recordset;
class Variant;

// An error carrying exactly a number, a source and a description. The
// library's own numbers are the kivError constants (kiv/enums.hpp); errors of
// the platform layers use the platform's numbers (ErrorNumber below).
class KIV_API Error : public std::runtime_error {
 public:
  Error(std::int32_t number, std::string source, std::string description);

  std::int32_t Number() const { return number_; }
  const std::string& Source() const { return source_; }
  const std::string& Description() const { return description_; }

 private:
  std::int32_t number_;
  std::string source_;
  std::string description_;
};

// Platform error numbers the library raises or relies on.
namespace ErrorNumber {
inline constexpr std::int32_t kInvalidArgument = 5;
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kSubscriptOutOfRange = 9;
inline constexpr std::int32_t kDivisionByZero = 11;
inline constexpr std::int32_t kTypeMismatch = 13;
inline constexpr std::int32_t kObjectNotSet = 91;
inline constexpr std::int32_t kInvalidUseOfNull = 94;
inline constexpr std::int32_t kObjectRequired = 424;
inline constexpr std::int32_t kNotSupported = 438;
inline constexpr std::int32_t kDuplicateKey = 457;
inline constexpr std::int32_t kRemoteUnavailable = 462;
inline constexpr std::int32_t kClassNotRegistered = 463;
}  // namespace ErrorNumber

// The platform's text for one of its error numbers ("Overflow" for 6), or
// "Application-defined or object-defined error" for any other.
KIV_API std::string PlatformErrorText(std::int32_t number);
// Raises a platform error with its standard text; the source is given by the
// layer that raises it ("KivClient" when empty).
[[noreturn]] KIV_API void RaisePlatformError(std::int32_t number, std::string source = {});

// text, or text & " (" & inner & ")" when inner is not empty.
KIV_API std::string ComposeErrorText(const std::string& text, const std::string& inner);
// True when value AND mask is not zero.
KIV_API bool IsFlagSet(std::int32_t value, std::int32_t mask);
// True when the reference is set and its State is exactly 1 (open).
KIV_API bool IsRecordsetOpen(const std::shared_ptr<Recordset>& recordset);
// Clears every object reference among the elements of an array, or the
// value itself when it holds an object. Never raises.
KIV_API void ReleaseObjects(Variant& value);

}  // namespace kiv
