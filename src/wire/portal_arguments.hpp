// How each argument type of the portal operations travels as positional
// Variants: how many positions it takes, how it is put and taken, how a
// caller reads back a by-reference value, and how the dispatcher tells
// whether the service changed it.
//
//   Put       the caller's value into its positions
//   Take      the service's value from its positions (raises on a value
//             that does not convert)
//   ReadBack  a returned value into the caller's; a value of the wrong kind
//             leaves the caller's own alone
//   Keep / Changed   a snapshot before the call, and for each position
//             whether the value after the call differs from it
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/raise.hpp"
#include "kiv/portal_service.hpp"
#include "wire/variant_json.hpp"

namespace kiv::wire {

inline Variant ListToVariant(const TextList& list) {
  VariantArray array;
  array.reserve(list.size());
  for (const auto& text : list) array.emplace_back(text);
  return Variant(std::move(array));
}

inline TextList VariantToList(const Variant& value) {
  TextList list;
  if (const auto* array = value.Get<VariantArray>()) {
    list.reserve(array->size());
    for (const auto& element : *array) list.push_back(TextOf(element));
  } else if (!value.IsEmpty()) {
    RaisePlatformError(ErrorNumber::kTypeMismatch);
  }
  return list;
}

inline Variant TableToVariant(const RecordsetPtr& table) {
  return table ? Variant(ObjectPtr(table)) : Variant();
}

inline RecordsetPtr VariantToTable(const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return nullptr;
  if (value.IsObject()) {
    if (!value.AsObject()) return nullptr;
    if (auto table = value.As<Recordset>()) return table;
  }
  RaisePlatformError(ErrorNumber::kTypeMismatch);
}

// Types whose values are compared as they are.
template <class T>
struct PlainArgument {
  static constexpr std::size_t kWidth = 1;
  using Snapshot = T;
  static Snapshot Keep(const T& value) { return value; }
  static bool Changed(const Snapshot& before, const T& after, std::size_t) {
    return !(before == after);
  }
  static void Put(const T& value, Variant* out) { out[0] = Variant(value); }
};

template <class T>
struct WireArgument;

template <>
struct WireArgument<std::string> : PlainArgument<std::string> {
  static constexpr std::string_view kType = "text";
  static std::string Take(const Variant* in) { return TextOf(in[0]); }
  static void ReadBack(const Variant* in, std::string& out) {
    if (const auto* text = in[0].Get<std::string>()) out = *text;
  }
};

// Numbers and flags: converted on arrival; read back from a number or text.
template <class T, T (*Convert)(const Variant&)>
struct ConvertedArgument : PlainArgument<T> {
  static T Take(const Variant* in) { return Convert(in[0]); }
  static void ReadBack(const Variant* in, T& out) {
    if (in[0].IsNumber() || in[0].IsString()) out = Convert(in[0]);
  }
};

template <>
struct WireArgument<std::int32_t> : ConvertedArgument<std::int32_t, CLng> {
  static constexpr std::string_view kType = "Long";
};

template <>
struct WireArgument<std::int16_t> : ConvertedArgument<std::int16_t, CInt> {
  static constexpr std::string_view kType = "Integer";
};

template <>
struct WireArgument<bool> : ConvertedArgument<bool, CBool> {
  static constexpr std::string_view kType = "Boolean";
};

template <>
struct WireArgument<double> : ConvertedArgument<double, CDbl> {
  static constexpr std::string_view kType = "Double";
};

template <>
struct WireArgument<IdList> : PlainArgument<IdList> {
  static constexpr std::string_view kType = "array of Longs";
  static void Put(const IdList& value, Variant* out) {
    VariantArray array(value.begin(), value.end());
    out[0] = Variant(std::move(array));
  }
  static IdList Take(const Variant* in) {
    IdList list;
    if (const auto* array = in[0].Get<VariantArray>()) {
      list.reserve(array->size());
      for (const auto& element : *array) list.push_back(CLng(element));
    } else if (!in[0].IsEmpty()) {
      RaisePlatformError(ErrorNumber::kTypeMismatch);
    }
    return list;
  }
  static void ReadBack(const Variant* in, IdList& out) {
    if (in[0].IsArray()) out = Take(in);
  }
};

template <>
struct WireArgument<TextList> : PlainArgument<TextList> {
  static constexpr std::string_view kType = "array of texts";
  static void Put(const TextList& value, Variant* out) { out[0] = ListToVariant(value); }
  static TextList Take(const Variant* in) { return VariantToList(in[0]); }
  static void ReadBack(const Variant* in, TextList& out) {
    if (in[0].IsArray()) out = VariantToList(in[0]);
  }
};

// Values that may hold a table the service changes in place: compared by
// their wire text.
template <class T>
struct EncodedArgument {
  static constexpr std::size_t kWidth = 1;
  using Snapshot = std::string;
  static Snapshot Keep(const T& value) { return EncodeVariant(WireArgument<T>::ToVariant(value)); }
  static bool Changed(const Snapshot& before, const T& after, std::size_t) {
    return Keep(after) != before;
  }
  static void Put(const T& value, Variant* out) { out[0] = WireArgument<T>::ToVariant(value); }
};

template <>
struct WireArgument<RecordsetPtr> : EncodedArgument<RecordsetPtr> {
  static constexpr std::string_view kType = "Recordset";
  static Variant ToVariant(const RecordsetPtr& table) { return TableToVariant(table); }
  static RecordsetPtr Take(const Variant* in) { return VariantToTable(in[0]); }
  static void ReadBack(const Variant* in, RecordsetPtr& out) {
    if (in[0].IsObject() || in[0].IsEmpty()) out = VariantToTable(in[0]);
  }
};

template <>
struct WireArgument<Variant> : EncodedArgument<Variant> {
  static constexpr std::string_view kType = "any value";
  static Variant ToVariant(const Variant& value) { return value; }
  static Variant Take(const Variant* in) { return in[0]; }
  static void ReadBack(const Variant* in, Variant& out) { out = in[0]; }
};

// GetItem's outputs: seven tables in a row. They are outputs only, so what
// the caller sends in their places is not read.
template <>
struct WireArgument<ItemOutputs> {
  static constexpr std::size_t kWidth = ItemOutput::kCount;
  static constexpr std::string_view kType = "Recordset";
  static constexpr std::array<std::string_view, kWidth> kNames{
      "items of the level below", "attributes",           "item properties",
      "item permissions",         "attribute parameters", "attribute properties",
      "attribute permissions"};
  // Nothing comes in, so every table the service made is a change.
  struct Snapshot {};
  static Snapshot Keep(const ItemOutputs&) { return {}; }
  static bool Changed(const Snapshot&, const ItemOutputs& after, std::size_t position) {
    return after[position] != nullptr;
  }
  static void Put(const ItemOutputs& tables, Variant* out) {
    for (std::size_t i = 0; i < kWidth; ++i) out[i] = TableToVariant(tables[i]);
  }
  static ItemOutputs Take(const Variant*) { return {}; }
  static void ReadBack(const Variant* in, ItemOutputs& out) {
    for (std::size_t i = 0; i < kWidth; ++i) WireArgument<RecordsetPtr>::ReadBack(in + i, out[i]);
  }
};

}  // namespace kiv::wire
