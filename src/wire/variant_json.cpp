/*
 * Converts Variants to JSON text and back. Encoding walks the value in WriteVariant, which calls
 * itself for array elements and hands tables to WriteRecordset. Decoding starts from the tree
 * ParseJson builds, which DecodeVariant walks through DecodeAny and DecodeTagged. Types that JSON
 * can tell apart travel bare; the others sit in an object whose "$t" names the type, so that the
 * decoder can restore it. The depth is passed down in both directions and checked on entry, which
 * bounds the recursion.
 */
#include "wire/variant_json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "wire/json_reader.hpp"
#include "wire/recordset_json.hpp"

namespace kiv::wire {
namespace {

// 4 * 64 = 256 JSON levels, looser than the value limit because one value can take more than one
// JSON level: a tagged object inside an array adds its own braces.
constexpr int kMaxJsonDepth = 4 * kMaxValueDepth;

// {"$t":tag,"v": followed by the value; the caller closes the object.
void BeginTagged(JsonWriter& out, const char* tag) {
  out.BeginObject();
  out.Key("$t");
  out.String(tag);
  out.Key("v");
}

// Unlike BeginTagged this closes the object itself, as these tags carry no "v".
void TagOnly(JsonWriter& out, const char* tag) {
  out.BeginObject();
  out.Key("$t");
  out.String(tag);
  out.EndObject();
}

// A double as a JSON number, or the text naming a value JSON cannot hold.
void FiniteOrText(JsonWriter& out, double value) {
  if (std::isnan(value)) {
    out.String("NaN");
  } else if (std::isinf(value)) {
    out.String(value > 0 ? "Infinity" : "-Infinity");
  } else {
    out.Double(value);
  }
}

// Reads back the texts of FiniteOrText, matched exactly. Callers test is_number() first, so a
// null, a boolean or other text ends in the DecodeError.
double NonFinite(const Json& v) {
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  throw DecodeError("invalid double value");
}

double NumberOf(const Json& v) {
  if (!v.is_number()) throw DecodeError("number expected");
  return v.get<double>();
}

// The range is inclusive and high must not be negative, since it is compared as unsigned. A number
// parsed as floating, such as 1.0, is refused even when it is whole.
std::int64_t IntegerOf(const Json& v, std::int64_t low, std::int64_t high) {
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // An unsigned value beyond the signed range would wrap in n: 2^64 - 1 reads as -1 and would
    // pass the test below.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
      throw DecodeError("integer out of range");
    }
    if (n >= low && n <= high) return n;
  }
  throw DecodeError("integer out of range");
}

// The constness of J decides whether a table is only read or consumed. Members are looked up
// through a const reference in both cases.
template <class J>
Variant DecodeTagged(J& json, int depth, DecodeOptions* options) {
  const Json& tagged = json;
  const auto& tagJson = RequireMember(tagged, "$t");
  if (!tagJson.is_string()) throw DecodeError("tag must be a string");
  const auto& tag = tagJson.get_ref<const std::string&>();
  if (tag == "empty") return Variant();
  if (tag == "nothing") return Variant(ObjectPtr());
  if (tag == "recordset") {
    if constexpr (std::is_const_v<J>) {
      return Variant(ObjectPtr(DecodeRecordset(json, depth, options)));
    } else {
      // tag refers into json, so nothing may read it once the table decoder has taken the
      // document.
      return Variant(ObjectPtr(DecodeRecordset(std::move(json), depth, options)));
    }
  }
  // Looked up only here because the tags handled above need no "v".
  const auto& v = RequireMember(tagged, "v");
  if (tag == "int16") return Variant(static_cast<std::int16_t>(IntegerOf(v, INT16_MIN, INT16_MAX)));
  if (tag == "single") {
    double d = v.is_number() ? v.get<double>() : NonFinite(v);
    // Converting a finite double beyond the float range is undefined, so 1e39 is refused here. NaN
    // and the infinities skip the test and convert as they are.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
      throw DecodeError("single out of range");
    }
    return Variant(static_cast<float>(d));
  }
  if (tag == "double") return Variant(v.is_number() ? v.get<double>() : NonFinite(v));
  if (tag == "currency") {
    if (!v.is_string()) throw DecodeError("currency must be text");
    return Variant(CurrencyFromText(v.get_ref<const std::string&>()));
  }
  if (tag == "date") {
    double serial = NumberOf(v);
    if (!std::isfinite(serial)) throw DecodeError("invalid date");
    return Variant(Date(serial));
  }
  if (tag == "bytes") {
    if (!v.is_string()) throw DecodeError("bytes must be base64 text");
    return Variant(Base64Decode(v.get_ref<const std::string&>()));
  }
  throw DecodeError("unknown tag \"" + tag + "\"");
}

// Json, or const Json (DecodeVariant(Json&&) or DecodeVariant(const Json&)).
template <class J>
Variant DecodeAny(J& json, int depth, DecodeOptions* options) {
  // Depths 0 to 64 pass: a number inside 64 nested arrays is read, one inside 65 is refused.
  if (depth > kMaxValueDepth) throw DecodeError("value nested too deeply");
  switch (json.type()) {
    case Json::value_t::null:
      return Variant::Null();
    case Json::value_t::boolean:
      return Variant(json.template get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      // Tested before the signed read below, which would wrap for values above INT64_MAX.
      // 2147483647 stays a Long, 2147483648 becomes a Double.
      if (json.is_number_unsigned() && json.template get<std::uint64_t>() > INT32_MAX) {
        return Variant(json.template get<double>());
      }
      auto n = json.template get<std::int64_t>();
      if (n < INT32_MIN || n > INT32_MAX) return Variant(static_cast<double>(n));
      return Variant(static_cast<std::int32_t>(n));
    }
    case Json::value_t::number_float:
      return Variant(json.template get<double>());
    case Json::value_t::string:
      return Variant(json.template get<std::string>());
    case Json::value_t::array: {
      VariantArray array;
      array.reserve(json.size());
      // element takes over the constness of json, so tables inside an array are also consumed when
      // the caller gave up the document.
      for (auto& element : json) array.push_back(DecodeAny(element, depth + 1, options));
      return Variant(std::move(array));
    }
    case Json::value_t::object:
      return DecodeTagged(json, depth, options);
    default:
      throw DecodeError("unsupported JSON value");
  }
}

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// An exception can leave out with a half-written document, for instance when a later array element
// is refused, so the caller must then discard the text.
void WriteVariant(JsonWriter& out, const Variant& value, int depth) {
  if (depth > kMaxValueDepth) throw DecodeError("value nested too deeply");
  switch (value.Type()) {
    case VarType::Empty:
      return TagOnly(out, "empty");
    case VarType::Null:
      return out.Null();
    case VarType::Boolean:
      return out.Boolean(*value.Get<bool>());
    case VarType::Integer:
      // Without the tag the number would come back as a Long.
      BeginTagged(out, "int16");
      out.Integer(*value.Get<std::int16_t>());
      return out.EndObject();
    case VarType::Long:
      return out.Integer(*value.Get<std::int32_t>());
    case VarType::Single:
      BeginTagged(out, "single");
      FiniteOrText(out, *value.Get<float>());
      return out.EndObject();
    case VarType::Double: {
      double d = *value.Get<double>();
      // Comes back as a Double only if the text has a "." or an exponent: DecodeAny reads 5 as a
      // Long and 5.0 as a Double.
      if (std::isfinite(d)) return out.Double(d);
      BeginTagged(out, "double");
      FiniteOrText(out, d);
      return out.EndObject();
    }
    case VarType::Currency:
      BeginTagged(out, "currency");
      out.String(CurrencyToText(*value.Get<Currency>()));
      return out.EndObject();
    case VarType::Date: {
      double serial = value.Get<Date>()->Serial();
      // Dates have no text form for NaN or infinity, so they fail before anything of the tagged
      // object is written.
      if (!std::isfinite(serial)) throw DecodeError("invalid date");
      BeginTagged(out, "date");
      out.Double(serial);
      return out.EndObject();
    }
    case VarType::String:
      return out.String(*value.Get<std::string>());
    case VarType::Bytes:
      BeginTagged(out, "bytes");
      out.String(Base64Encode(*value.Get<Bytes>()));
      return out.EndObject();
    case VarType::Array:
      out.BeginArray();
      for (const auto& element : *value.Get<VariantArray>()) {
        WriteVariant(out, element, depth + 1);
      }
      return out.EndArray();
    case VarType::Object: {
      auto object = value.AsObject();
      if (!object) return TagOnly(out, "nothing");
      if (auto table = std::dynamic_pointer_cast<Recordset>(object)) {
        // The table counts as the same level as the value holding it, so depth is passed on
        // unchanged.
        return WriteRecordset(out, *table, depth);
      }
      throw DecodeError("only Recordsets can travel as objects");
    }
  }
  throw DecodeError("unknown value type");
}

std::string EncodeVariant(const Variant& value) {
  JsonWriter out;
  WriteVariant(out, value);
  return std::move(out.Text());
}

Variant DecodeVariant(const Json& json, int depth, DecodeOptions* options) {
  return DecodeAny(json, depth, options);
}

Variant DecodeVariant(Json&& json, int depth, DecodeOptions* options) {
  // The named parameter json is an lvalue, so J becomes plain Json and the consuming branch for
  // tables is chosen; the const overload gets const Json and leaves the document intact.
  return DecodeAny(json, depth, options);
}

// The reference points into object and must not outlive it. Searching a JSON value that is not an
// object finds nothing, so that case raises the same DecodeError.
const Json& RequireMember(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) throw DecodeError(std::string("missing member \"") + name + "\"");
  return *it;
}

std::string CurrencyToText(Currency value) {
  auto scaled = value.scaled;
  bool negative = scaled < 0;
  // Work on the magnitude as unsigned so that the minimum value has one.
  auto magnitude =
      negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  // The remainder loses its leading zeros and is padded again below: at a scale of 10000, -50005
  // gives 5 and "5", hence "-5.0005".
  auto whole = std::to_string(magnitude / Currency::kScale);
  auto fraction = std::to_string(magnitude % Currency::kScale);
  return (negative ? "-" : "") + whole + "." + std::string(4 - fraction.size(), '0') + fraction;
}

Currency CurrencyFromText(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  auto dot = text.find('.');
  auto whole = text.substr(0, dot);
  auto fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  auto digits = [](std::string_view s) {
    return s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Fifteen digits keep the scaled sum below 10^19, within 64 unsigned bits, so the range test
  // further down sees no wrapped value. "5" and "-5.2" pass; "", "-", ".5", "5." and "+5" do not.
  if (whole.empty() || whole.size() > 15 || !digits(whole) || fraction.size() > 4 ||
      !digits(fraction) || (dot != std::string_view::npos && fraction.empty())) {
    throw DecodeError("invalid currency text");
  }
  std::uint64_t units = 0;
  std::from_chars(whole.data(), whole.data() + whole.size(), units);
  std::uint64_t decimals = 0;
  // Missing decimals count as zeros on the right: "2" runs through 2, 20, 200 to 2000.
  for (std::size_t i = 0; i < 4; ++i) {
    decimals = decimals * 10 + (i < fraction.size() ? static_cast<unsigned>(fraction[i] - '0') : 0);
  }
  // Magnitude up to 2^63 for negative amounts, 2^63 - 1 for positive ones.
  constexpr auto kLimit = static_cast<std::uint64_t>(INT64_MAX);
  std::uint64_t magnitude = units * Currency::kScale + decimals;
  if (units > kLimit / Currency::kScale || magnitude > kLimit + (negative ? 1 : 0)) {
    throw DecodeError("currency out of range");
  }
  // Negating as unsigned also works for 2^63, which has no positive signed counterpart and becomes
  // INT64_MIN.
  return Currency{negative ? static_cast<std::int64_t>(0 - magnitude)
                           : static_cast<std::int64_t>(magnitude)};
}

std::string Base64Encode(const Bytes& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap for fewer than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes form 24 bits, cut into four sextets from the top: 4D 61 6E gives 19, 22, 5, 46,
    // or "TWFu".
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kBase64[(n >> shift) & 63]);
  }
  // One or two bytes are left, with the missing ones as zero bits: 4D alone gives 19 and 16, or
  // "TQ==".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    out.push_back(kBase64[(n >> 18) & 63]);
    out.push_back(kBase64[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Bytes Base64Decode(std::string_view text) {
  static const auto table = [] {
    std::array<std::int8_t, 256> t{};
    // -1 marks characters outside the alphabet. "=" is among them, so padding anywhere but at the
    // end of the last group is refused.
    t.fill(-1);
    for (std::size_t i = 0; i < kBase64.size(); ++i) {
      t[static_cast<unsigned char>(kBase64[i])] = static_cast<std::int8_t>(i);
    }
    return t;
  }();
  // Empty text passes and gives empty Bytes.
  if (text.size() % 4 != 0) throw DecodeError("invalid base64 length");
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int padding = 0;
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      // Padded positions count as zero bits instead of being looked up: with padding 2, j = 2 and
      // 3 are skipped.
      std::int8_t sextet = j >= 4u - padding ? 0 : table[static_cast<unsigned char>(text[i + j])];
      if (sextet < 0) throw DecodeError("invalid base64 character");
      n = (n << 6) | static_cast<std::uint32_t>(sextet);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    // Padding of 0, 1 or 2 leaves three, two or one bytes of the group.
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

// Passing the depth limit here does not mean the value decodes, as DecodeAny applies its own,
// tighter limit.
Json ParseJson(std::string_view body, std::size_t maxValues) {
  return ReadJson(body, {kMaxJsonDepth, maxValues});
}

}  // namespace kiv::wire
