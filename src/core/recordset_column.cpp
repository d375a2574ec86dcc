/*
 * Stores the values of one field as a typed vector beside a vector of Null flags. MakeColumn picks
 * a traits type for the field type, and TypedColumn does the shared work: it sorts out Null,
 * converts through the traits and hands values back as Variants. Filtering first turns the
 * criteria text into a target with FilterTarget and then passes it to KeepMatching. SortRows
 * orders row numbers by precomputed keys and moves no values. The text helpers at the end count
 * UTF-8 characters and compare without regard to case.
 */
#include "core/recordset_column.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/recordset_errors.hpp"
#include "kiv/error.hpp"
#include "kiv/recordset.hpp"

namespace kiv::detail {

namespace {

[[noreturn]] void DoesNotFit() {
  RaiseRecordsetError(kRsValueDoesNotFit);
}

// Keys whose unsigned order is the numeric order (NaNs at the ends).
std::uint64_t OrderedBits(double value) {
  // Turns -0 into +0, which compare equal but differ in the sign bit, so that both get the same
  // key.
  if (value == 0.0) value = 0.0;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // A negative value has all its bits inverted, as a larger magnitude has to sort lower; any other
  // only gets the top bit set. The keys of -2, -1 and 1 begin 0x3FFF, 0x400F and 0xBFF0, and so
  // rise in that order.
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

std::uint64_t OrderedBits(std::int64_t value) {
  // Flipping the sign bit moves the negative half below the positive one: -1 becomes 0x7FFF... and
  // 0 becomes 0x8000....
  return static_cast<std::uint64_t>(value) ^ (std::uint64_t{1} << 63);
}

// Brings each numeric type to one of the two key functions. Currency uses its scaled integer, so
// no precision is lost, and a Single widens to Double exactly.
template <class S>
std::uint64_t KeyOf(S s) {
  if constexpr (std::is_same_v<S, Currency>) {
    return OrderedBits(s.scaled);
  } else if constexpr (std::is_same_v<S, Date>) {
    return OrderedBits(s.Serial());
  } else if constexpr (std::is_integral_v<S>) {
    return OrderedBits(static_cast<std::int64_t>(s));
  } else {
    return OrderedBits(static_cast<double>(s));
  }
}

// Traits of a stored type: conversion on assignment, the value handed out,
// its size, its sort key and equality for filters.
struct NumberTraits {
  static constexpr bool kKeepsEmpty = false;
  static constexpr bool kEmptyTextIsNull = true;
  static constexpr bool kRounds = false;  // assignment rounds (whole numbers, currency)
};

// Whole numbers of up to 16 bits, all converted through CInt and then held to the narrower range.
// 200 fits the unsigned 8-bit type but not the signed one, whose limit is 127.
template <std::int16_t kMin, std::int16_t kMax, class S, std::int64_t kSize>
struct SmallIntTraits : NumberTraits {
  static constexpr bool kRounds = true;
  using Stored = S;
  Stored Convert(const Variant& v) const {
    const std::int16_t n = CInt(v);
    if (n < kMin || n > kMax) DoesNotFit();
    return static_cast<Stored>(n);
  }
  Variant ToVariant(Stored s) const { return Variant(static_cast<std::int16_t>(s)); }
  std::int64_t Size(Stored) const { return kSize; }
  std::uint64_t SortKey(Stored s) const { return KeyOf(s); }
  bool Equal(Stored a, Stored b) const { return a == b; }
};
using TinyIntTraits = SmallIntTraits<-128, 127, std::int8_t, 1>;
using UnsignedTinyIntTraits = SmallIntTraits<0, 255, std::uint8_t, 1>;
using Int16Traits = SmallIntTraits<-32768, 32767, std::int16_t, 2>;

// Types the variant holds as they are stored.
template <class S, S (*kConvert)(const Variant&), std::int64_t kSize>
struct PlainTraits : NumberTraits {
  static constexpr bool kRounds = std::is_integral_v<S> || std::is_same_v<S, Currency>;
  using Stored = S;
  Stored Convert(const Variant& v) const {
    // A value already of the stored type is taken as it is, without going through the conversion
    // function.
    if (const auto* same = v.Get<Stored>()) return *same;
    return kConvert(v);
  }
  Variant ToVariant(Stored s) const { return Variant(s); }
  std::int64_t Size(Stored) const { return kSize; }
  std::uint64_t SortKey(Stored s) const { return KeyOf(s); }
  bool Equal(Stored a, Stored b) const { return a == b; }
};
using Int32Traits = PlainTraits<std::int32_t, &CLng, 4>;
using SingleTraits = PlainTraits<float, &CSng, 4>;
using DoubleTraits = PlainTraits<double, &CDbl, 8>;
using CurrencyTraits = PlainTraits<Currency, &CCur, 8>;
using DateTraits = PlainTraits<Date, &CDate, 8>;

// 64-bit integers travel as Doubles: the variant has no 64-bit integer.
struct Int64Traits : NumberTraits {
  static constexpr bool kRounds = true;
  using Stored = std::int64_t;
  Stored Convert(const Variant& v) const {
    // With the default rounding mode, halves go to the even neighbour: 2.5 becomes 2 and 3.5
    // becomes 4.
    const double d = std::nearbyint(CDbl(v));
    // The upper bound is exclusive because 2^63 is a Double but no 64-bit integer. Written as a
    // negated range, the test also turns NaN away, which would fail either comparison; casting
    // such values would be undefined.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) DoesNotFit();
    return static_cast<Stored>(d);
  }
  Variant ToVariant(Stored s) const { return Variant(static_cast<double>(s)); }
  std::int64_t Size(Stored) const { return 8; }
  std::uint64_t SortKey(Stored s) const { return KeyOf(s); }
  bool Equal(Stored a, Stored b) const { return a == b; }
};

// Stored as one byte, 0 or 1, so False sorts before True. The size reported is 2, not the byte
// held.
struct BooleanTraits : NumberTraits {
  using Stored = std::uint8_t;
  Stored Convert(const Variant& v) const { return CBool(v) ? 1 : 0; }
  Variant ToVariant(Stored s) const { return Variant(s != 0); }
  std::int64_t Size(Stored) const { return 2; }
  std::uint64_t SortKey(Stored s) const { return KeyOf(s); }
  bool Equal(Stored a, Stored b) const { return a == b; }
};

// Text, whose limit counts characters while its reported size counts bytes. Empty text is a value
// here, not Null.
struct TextTraits {
  using Stored = std::string;
  static constexpr bool kRounds = false;
  static constexpr bool kKeepsEmpty = false;
  static constexpr bool kEmptyTextIsNull = false;
  std::size_t maxCharacters = 0;  // 0: unlimited
  Stored Convert(const Variant& v) const {
    std::string text = CStr(v);
    // The cheap byte count comes first: a text never has more characters than bytes, so most short
    // texts need no counting. With a limit of 3, "äöü" has 6 bytes but 3 characters and fits.
    if (maxCharacters > 0 && text.size() > maxCharacters && Utf8Length(text) > maxCharacters) {
      DoesNotFit();
    }
    return text;
  }
  Variant ToVariant(const Stored& s) const { return Variant(s); }
  std::int64_t Size(const Stored& s) const { return static_cast<std::int64_t>(s.size()); }
  std::string SortKey(const Stored& s) const { return UCase(s); }
  bool Equal(const Stored& a, const Stored& b) const { return KeysMatch(a, b); }
};

// Byte strings, with the limit in bytes. Text is accepted and taken byte by byte, while values of
// other types do not fit.
struct BinaryTraits {
  using Stored = Bytes;
  static constexpr bool kRounds = false;
  static constexpr bool kKeepsEmpty = false;
  static constexpr bool kEmptyTextIsNull = false;
  std::size_t maxBytes = 0;  // 0: unlimited
  Stored Convert(const Variant& v) const {
    Bytes bytes;
    if (const auto* b = v.Get<Bytes>()) {
      bytes = *b;
    } else if (const auto* s = v.Get<std::string>()) {
      bytes.assign(s->begin(), s->end());
    } else {
      DoesNotFit();
    }
    if (maxBytes > 0 && bytes.size() > maxBytes) DoesNotFit();
    return bytes;
  }
  Variant ToVariant(const Stored& s) const { return Variant(s); }
  std::int64_t Size(const Stored& s) const { return static_cast<std::int64_t>(s.size()); }
  // std::string compares its characters as unsigned bytes, so 0x80 sorts after 0x7F, and a prefix
  // sorts before the longer value.
  std::string SortKey(const Stored& s) const { return std::string(s.begin(), s.end()); }
  bool Equal(const Stored& a, const Stored& b) const { return a == b; }
};

// Any value, kept as given (Empty included). Sorted Empty first, then numbers
// and dates by value, then texts without regard to case, then the rest.
struct VariantTraits {
  using Stored = Variant;
  static constexpr bool kRounds = false;
  static constexpr bool kKeepsEmpty = true;
  static constexpr bool kEmptyTextIsNull = false;
  Stored Convert(const Variant& v) const { return v; }
  Variant ToVariant(const Stored& s) const { return s; }
  std::int64_t Size(const Stored& s) const {
    if (const auto* text = s.Get<std::string>()) return static_cast<std::int64_t>(text->size());
    if (const auto* bytes = s.Get<Bytes>()) return static_cast<std::int64_t>(bytes->size());
    switch (s.Type()) {
      case VarType::Integer:
      case VarType::Boolean:
        return 2;
      case VarType::Long:
      case VarType::Single:
        return 4;
      case VarType::Double:
      case VarType::Currency:
      case VarType::Date:
        return 8;
      default:
        return 0;
    }
  }
  // The first element is the group and decides before the others are looked at; the unused parts
  // stay 0 or empty. Values of the last group share one key, so they keep the order they had.
  std::tuple<int, std::uint64_t, std::string> SortKey(const Stored& s) const {
    if (s.IsEmpty()) return {0, 0, {}};
    if (const auto* d = s.Get<Date>()) return {1, OrderedBits(d->Serial()), {}};
    if (s.IsNumber()) return {1, OrderedBits(CDbl(s)), {}};
    if (const auto* text = s.Get<std::string>()) return {2, 0, UCase(*text)};
    return {3, 0, {}};
  }
  // The target is the criteria text.
  bool Equal(const Stored& s, const Stored& target) const {
    // The text is read according to what each cell holds, so "5.0" finds a stored Double 5 as well
    // as the text "5.0", but not the text "5". A cell of another kind matches nothing.
    const auto* text = target.Get<std::string>();
    if (text == nullptr) return false;
    if (const auto* stored = s.Get<std::string>()) return KeysMatch(*stored, *text);
    if (const auto* d = s.Get<Date>()) {
      const auto parsed = ParseDate(*text);
      return parsed && *parsed == *d;
    }
    if (s.IsNumber()) {
      const auto parsed = ParseNumber(*text);
      return parsed && *parsed == CDbl(s);
    }
    return false;
  }
};

// The column for one traits type. values_ and nulls_ always grow and shrink together, and a Null
// cell still has a default value in values_, so one row number serves both.
template <class Traits>
class TypedColumn final : public Column {
 public:
  using T = typename Traits::Stored;

  explicit TypedColumn(Traits traits) : traits_(std::move(traits)) {}

  std::unique_ptr<Column> Clone() const override { return std::make_unique<TypedColumn>(*this); }
  std::unique_ptr<Column> CloneEmpty() const override {
    // Passing on the traits keeps a text or binary limit.
    return std::make_unique<TypedColumn>(traits_);
  }

  void Append(const Variant& value) override {
    if (IsNullValue(value)) {
      values_.emplace_back();
      nulls_.push_back(true);
      return;
    }
    // Conversion comes before either vector is touched, so a value that does not fit leaves the
    // column's length alone.
    values_.push_back(Convert(value));
    nulls_.push_back(false);
  }

  void Set(std::size_t row, const Variant& value) override {
    if (IsNullValue(value)) {
      // The old value is replaced too, so that readers of the raw span see a default value under a
      // Null.
      values_[row] = T();
      nulls_[row] = true;
      return;
    }
    values_[row] = Convert(value);
    nulls_[row] = false;
  }

  void AppendFrom(const Column& other, std::size_t otherRow) override {
    // The cast is unchecked: other has to be a column of the same traits type. The stored value is
    // copied without conversion or a check of the limit.
    const auto& from = static_cast<const TypedColumn&>(other);
    values_.push_back(from.values_[otherRow]);
    nulls_.push_back(from.nulls_[otherRow]);
  }

  void SetFrom(std::size_t row, const Column& other, std::size_t otherRow) override {
    const auto& from = static_cast<const TypedColumn&>(other);
    values_[row] = from.values_[otherRow];
    nulls_[row] = from.nulls_[otherRow];
  }

  // Undoes the latest append; the column has to hold at least one row.
  void PopBack() override {
    values_.pop_back();
    nulls_.pop_back();
  }

  void Reserve(std::size_t rows) override {
    values_.reserve(rows);
    nulls_.reserve(rows);
  }

  void Clear() override {
    values_.clear();
    nulls_.clear();
  }

  Variant Get(std::size_t row) const override {
    if (nulls_[row]) return Variant::Null();
    return traits_.ToVariant(values_[row]);
  }

  std::int64_t ActualSize(std::size_t row) const override {
    return nulls_[row] ? 0 : traits_.Size(values_[row]);
  }

  std::span<double> Doubles() override {
    // The span views values_ itself, so writes through it change the cells, and anything that
    // makes the vector reallocate invalidates it. Null flags are not part of it.
    if constexpr (std::is_same_v<T, double>) return values_;
    return {};
  }

  std::span<Date> Dates() override {
    if constexpr (std::is_same_v<T, Date>) return values_;
    return {};
  }

  // Prepares criteria text for KeepMatching; nullopt means that no row can match. Text that counts
  // as Null for this type, such as empty text for a number, gives nullopt as well.
  std::optional<Variant> FilterTarget(std::string_view text) const override {
    const Variant value{text};
    if (IsNullValue(value)) return std::nullopt;
    try {
      auto target = traits_.ToVariant(traits_.Convert(value));
      // A value that assignment would round matches no row: 3.5 is no Integer.
      if constexpr (Traits::kRounds) {
        // For an Integer field, "3.5" converts to 4, and 4 differs from 3.5, so there is no
        // target. "3" converts to 3 and stays.
        if (CDbl(target) != CDbl(value)) return std::nullopt;
      }
      return target;
    } catch (const Error&) {
      // Criteria that cannot be converted are not an error for a filter; they just select nothing.
      return std::nullopt;
    }
  }

  void KeepMatching(std::vector<std::uint32_t>& rows, const Variant& target) const override {
    // Converted once for the whole list. The target comes from FilterTarget and has already passed
    // this conversion.
    const T wanted = traits_.Convert(target);
    std::erase_if(rows, [&](std::uint32_t row) {
      // Null cells are dropped before their default value is compared; otherwise a filter for 0
      // would find them. The remaining rows keep their order.
      return nulls_[row] || !traits_.Equal(values_[row], wanted);
    });
  }

  // Reorders rows by value, with Nulls first when ascending and last when descending. Equal values
  // keep the order in which they came, in both directions. Keys are built once per row, so
  // upper-casing a text is not repeated for every comparison.
  void SortRows(std::vector<std::uint32_t>& rows, bool descending) const override {
    using Key = std::decay_t<decltype(traits_.SortKey(std::declval<const T&>()))>;
    std::vector<std::uint32_t> nullRows;
    std::vector<std::pair<Key, std::uint32_t>> keyed;  // key, position in rows
    keyed.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (nulls_[rows[i]]) {
        nullRows.push_back(rows[i]);
      } else {
        keyed.emplace_back(traits_.SortKey(values_[rows[i]]), static_cast<std::uint32_t>(i));
      }
    }
    if (descending) {
      std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Only the key order is reversed. Positions still rise among equal keys, which a plain
        // reversed comparison of the pairs would turn round. Rows 7, 3, 5 with keys B, A, B give
        // 7, 5, 3.
        if (b.first < a.first) return true;
        if (a.first < b.first) return false;
        return a.second < b.second;
      });
    } else {
      // Pairs compare by key and then by position, so std::sort, which is not stable itself, still
      // gives a stable result. The same rows 7, 3, 5 give 3, 7, 5.
      std::sort(keyed.begin(), keyed.end());
    }
    std::vector<std::uint32_t> sorted;
    sorted.reserve(rows.size());
    if (!descending) sorted.insert(sorted.end(), nullRows.begin(), nullRows.end());
    // The pair holds a position in the old list, which is translated back into a row number here.
    for (const auto& entry : keyed) sorted.push_back(rows[entry.second]);
    if (descending) sorted.insert(sorted.end(), nullRows.begin(), nullRows.end());
    rows = std::move(sorted);
  }

  bool AppendAsStored(double value) override { return AppendSame(value); }
  bool AppendAsStored(Date value) override { return AppendSame(value); }
  std::span<double> ResizeDoubles(std::size_t rows) override { return ResizeAs<double>(rows); }
  std::span<Date> ResizeDates(std::size_t rows) override { return ResizeAs<Date>(rows); }

 private:
  template <class V>
  bool AppendSame(V value) {
    // The type has to be exactly the stored one: a Date offered to a Double column is not
    // converted. False tells the caller that nothing was appended.
    if constexpr (std::is_same_v<T, V>) {
      values_.push_back(value);
      nulls_.push_back(false);
      return true;
    }
    return false;
  }

  template <class V>
  std::span<V> ResizeAs(std::size_t rows) {
    if constexpr (std::is_same_v<T, V>) {
      values_.resize(rows);
      // Added cells start as default values that are not Null, matching the values added above. A
      // column of another type is left untouched and gives an empty span.
      nulls_.resize(rows, false);
      return values_;
    }
    return {};
  }

  // Decides what is stored as Null, before any conversion is tried. Empty becomes Null except in a
  // Variant column, and empty text becomes Null in number, date and Boolean columns, where
  // converting it could fail.
  static bool IsNullValue(const Variant& value) {
    if (value.IsNull()) return true;
    if (value.IsEmpty()) return !Traits::kKeepsEmpty;
    if constexpr (Traits::kEmptyTextIsNull) {
      const auto* text = value.Get<std::string>();
      return text != nullptr && text->empty();
    }
    return false;
  }

  T Convert(const Variant& value) const {
    try {
      return traits_.Convert(value);
    } catch (const Error&) {
      // Whatever the reason a conversion fails, callers of Append and Set get this one error.
      DoesNotFit();
    }
  }

  Traits traits_;
  std::vector<T> values_;
};

template <class Traits>
std::unique_ptr<Column> Make(Traits traits = {}) {
  return std::make_unique<TypedColumn<Traits>>(std::move(traits));
}

// A size of zero or below means no limit, which the text and binary traits express as 0.
std::size_t Limit(std::int32_t definedSize) {
  return definedSize > 0 ? static_cast<std::size_t>(definedSize) : 0;
}

}  // namespace

// Chooses the storage for a field type. definedSize matters only for the variable-length text and
// binary types; the long types and the fixed-size ones ignore it. An unknown type raises before
// anything is created.
std::unique_ptr<Column> MakeColumn(std::int32_t type, std::int32_t definedSize) {
  switch (type) {
    case adTinyInt:
      return Make<TinyIntTraits>();
    case adUnsignedTinyInt:
      return Make<UnsignedTinyIntTraits>();
    case adSmallInt:
      return Make<Int16Traits>();
    case adInteger:
      return Make<Int32Traits>();
    case adBigInt:
      return Make<Int64Traits>();
    case adSingle:
      return Make<SingleTraits>();
    case adDouble:
      return Make<DoubleTraits>();
    case adCurrency:
      return Make<CurrencyTraits>();
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
      return Make<DateTraits>();
    case adBoolean:
      return Make<BooleanTraits>();
    case adVariant:
      return Make<VariantTraits>();
    case adVarChar:
    case adVarWChar:
      return Make(TextTraits{.maxCharacters = Limit(definedSize)});
    case adBSTR:
    case adLongVarChar:
    case adLongVarWChar:
      return Make<TextTraits>();
    case adVarBinary:
      return Make(BinaryTraits{.maxBytes = Limit(definedSize)});
    case adLongVarBinary:
      return Make<BinaryTraits>();
    default:
      RaiseRecordsetError(kRsInvalidArgument);
  }
}

// Compares without regard to case. Two pure ASCII texts are folded here, letter by letter; as soon
// as either has another byte, KeysEqual decides.
bool KeysMatch(std::string_view a, std::string_view b) {
  const auto isAscii = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (!isAscii(a) || !isAscii(b)) return KeysEqual(a, b);
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // The lengths are compared first, because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

std::size_t Utf8Length(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes have the form 10xxxxxx, so counting the others counts characters: "é" is
    // 0xC3 0xA9 and counts once.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Finds the byte at which the given number of characters ends, so a text can be cut without
// splitting one. For "aéb" and 2 characters the result is 3. Asking for more than there are gives
// the text's size.
std::size_t Utf8Offset(std::string_view text, std::size_t characters) {
  std::size_t offset = 0;
  while (offset < text.size() && characters > 0) {
    ++offset;
    // Steps over the rest of the character whose first byte was just passed; the bounds test also
    // covers a text that ends within a character.
    while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
      ++offset;
    }
    --characters;
  }
  return offset;
}

}  // namespace kiv::detail
