/*
 * Reports which type a Variant holds and compares two Variants for equality. Type turns the index
 * of the stored alternative into a VarType, and IsNumber and KindOf switch on that. Equals sorts
 * both sides with KindOf, then compares them as text, as Currency or as Double.
 */
#include "kiv/variant.hpp"

#include "kiv/error.hpp"

namespace kiv {
namespace {

// What a value counts as when two values are compared.
enum class Kind { Empty, Null, Number, Text, Other };

// Boolean and Date land in Number with the numeric types, so True equals -1 and a date equals its
// serial number.
Kind KindOf(const Variant& v) {
  switch (v.Type()) {
    case VarType::Empty:
      return Kind::Empty;
    case VarType::Null:
      return Kind::Null;
    case VarType::String:
      return Kind::Text;
    case VarType::Object:
    case VarType::Array:
    case VarType::Bytes:
      return Kind::Other;
    default:
      return Kind::Number;
  }
}

}  // namespace

// The table must list the types in the order of Storage's alternatives. The assertion checks only
// the count, so two swapped entries would still compile.
VarType Variant::Type() const {
  static constexpr VarType kTypes[] = {
      VarType::Empty,  VarType::Null,   VarType::Boolean,  VarType::Integer, VarType::Long,
      VarType::Single, VarType::Double, VarType::Currency, VarType::Date,    VarType::String,
      VarType::Bytes,  VarType::Array,  VarType::Object};
  static_assert(std::size(kTypes) == std::variant_size_v<Storage>);
  return kTypes[value_.index()];
}

// Date is left out here although KindOf counts it as Number, so IsNumeric gives false for a date.
bool Variant::IsNumber() const {
  switch (Type()) {
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Boolean:
      return true;
    default:
      return false;
  }
}

ObjectPtr Variant::AsObject() const {
  if (const auto* object = Get<ObjectPtr>()) return *object;
  return nullptr;
}

std::optional<bool> Equals(const Variant& a, const Variant& b) {
  const Kind ka = KindOf(a);
  const Kind kb = KindOf(b);
  // Tested before Other, so Null against an object gives nullopt and not a type mismatch.
  if (ka == Kind::Null || kb == Kind::Null) return std::nullopt;
  if (ka == Kind::Other || kb == Kind::Other) RaisePlatformError(ErrorNumber::kTypeMismatch);
  if (ka == Kind::Empty && kb == Kind::Empty) return true;
  // Empty stands for both "" and zero: it equals "" and 0, but not "0", because text is only
  // tested for being empty.
  if (ka == Kind::Empty || kb == Kind::Empty) {
    const Variant& other = ka == Kind::Empty ? b : a;
    if (const auto* text = other.Get<std::string>()) return text->empty();
    return CDbl(other) == 0;
  }
  // Only Number against Text gets past here: 5 and "5" are unequal, and the text is not parsed.
  if (ka != kb) return false;
  if (ka == Kind::Text) return *a.Get<std::string>() == *b.Get<std::string>();
  // Two Currency values compare directly; a mixed pair meets as Double.
  const auto* ca = a.Get<Currency>();
  const auto* cb = b.Get<Currency>();
  if (ca != nullptr && cb != nullptr) return *ca == *cb;
  return CDbl(a) == CDbl(b);
}

}  // namespace kiv
