#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "core/number_text.hpp"
#include "core/recordset_bulk.hpp"
#include "kiv/date_time_text.hpp"
#include "time/decimal_point.hpp"
#include "time/result_tables.hpp"

namespace kiv {
namespace {

enum class Kind {
  kSkipped,   // dates, and whole numbers and Booleans, whose text reads back as the same value
  kFraction,  // numbers whose text may round them
  kText,
  kOther,  // Variant fields and the rest: converted as they come
};

Kind KindOf(std::int32_t type) {
  if (detail::IsDateFieldType(type)) return Kind::kSkipped;
  switch (type) {
    case adSmallInt:
    case adInteger:
    case adBoolean:
    case adTinyInt:
    case adUnsignedTinyInt:
      return Kind::kSkipped;
    case adSingle:
    case adDouble:
    case adCurrency:
    case adBigInt:
      return Kind::kFraction;
    case adBSTR:
    case adVarChar:
    case adLongVarChar:
    case adVarWChar:
    case adLongVarWChar:
      return Kind::kText;
    default:
      return Kind::kOther;
  }
}

// The walk, with buffers kept from value to value.
class Localiser {
 public:
  explicit Localiser(Recordset& table)
      : table_(table),
        separator_(GetDecimalSeparator()),
        plainSeparator_(separator_ == "." || separator_ == ",") {}

  // Whether the Double cells may be rounded in place: the separator is one
  // that numbers read back without a doubt (the walk then never stores a
  // text in a Double field).
  bool RoundsInPlace() const { return plainSeparator_; }

  // What the walk stores for a finite Double: the value its text reads back
  // as; nullopt when the text does not read back (the walk must handle it).
  static std::optional<double> Rounded(double number) { return detail::FifteenDigitDouble(number); }

  void Value(std::int32_t field, Kind kind) {
    switch (kind) {
      case Kind::kSkipped:
        return;
      case Kind::kFraction:
        return Fraction(field);
      case Kind::kText:
        return Text(field);
      case Kind::kOther:
        return Other(field);
    }
  }

 private:
  void Fraction(std::int32_t field) {
    const Variant value = table_.Value(field);
    if (const auto* number = value.Get<double>();
        number && plainSeparator_ && detail::FifteenDigitsAtMost(*number)) {
      return;
    }
    text_.clear();
    if (const auto* single = value.Get<float>()) {
      detail::AppendSingle(text_, *single);
    } else if (const auto* currency = value.Get<Currency>()) {
      detail::AppendCurrency(text_, *currency);
    } else if (const auto* number = value.Get<double>()) {
      detail::AppendDouble(text_, *number);
    } else {
      return Other(field);
    }
    Replace(text_);
    // The field reads the text back as a number; do that here without a
    // text value, and write only when the number changed.
    const auto read = ParseNumber(replaced_);
    if (!read) return table_.SetValue(field, Variant(replaced_));
    if (*read != CDbl(value)) table_.SetValue(field, Variant(*read));
  }

  void Text(std::int32_t field) {
    const Variant value = table_.Value(field);
    const auto* text = value.Get<std::string>();
    if (text == nullptr) return Other(field);
    if (separator_ == "." || text->find('.') == std::string::npos) return;
    if (IsDateTimeText(value)) return;
    Replace(*text);
    table_.SetValue(field, Variant(replaced_));
  }

  void Other(std::int32_t field) {
    const Variant value = table_.Value(field);
    switch (value.Type()) {
      case VarType::Null:
      case VarType::Bytes:
      case VarType::Array:
      case VarType::Object:
        return;
      default:
        break;
    }
    if (IsDateTimeText(value)) return;
    Replace(CStr(value));
    table_.SetValue(field, Variant(replaced_));
  }

  // replaced_ := text with every "." replaced by the separator.
  void Replace(std::string_view text) {
    replaced_.clear();
    detail::AppendReplacingPoints(replaced_, text, separator_);
  }

  Recordset& table_;
  const std::string separator_;
  // A separator that numbers read back without a doubt.
  const bool plainSeparator_;
  std::string text_;
  std::string replaced_;
};

// Rounds the Double fields' cells in place, as the walk through the cursor
// would, when the table allows it and holds only Double fields and fields
// the walk skips; false otherwise (the walk then goes through the cursor).
bool LocaliseInPlace(Recordset& rs, const std::vector<Kind>& kinds, Localiser& localiser) {
  if (!localiser.RoundsInPlace() || !detail::CanChangeInPlace(rs)) return false;
  std::vector<std::span<double>> columns;
  std::vector<const std::vector<bool>*> nulls;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(kinds.size()); ++i) {
    if (kinds[i] == Kind::kSkipped) continue;
    if (kinds[i] != Kind::kFraction || rs.Fields(i).Type() != adDouble) return false;
    columns.push_back(detail::StoredDoubles(rs, i));
    nulls.push_back(&detail::StoredNulls(rs, i));
  }
  // A value the walk must handle itself (one that is not finite, or whose
  // text does not read back) sends it over the whole table: the cells
  // rounded so far read back as themselves, so it leaves them as they are.
  bool changed = false;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    auto values = columns[c];
    for (std::size_t row = 0; row < values.size(); ++row) {
      // Most values need no change: told apart without building the rounded one.
      if ((*nulls[c])[row] || detail::FifteenDigitsAtMost(values[row])) continue;
      const auto read = localiser.Rounded(values[row]);
      if (!read) return false;
      if (*read != values[row]) {
        values[row] = *read;
        changed = true;
      }
    }
  }
  detail::EndInPlaceWalk(rs, changed);
  return true;
}

}  // namespace

void LocaliseDecimalPoints(const RecordsetPtr& table) {
  if (!detail::HasRecords(table)) return;
  Recordset& rs = *table;
  std::vector<Kind> kinds(static_cast<std::size_t>(rs.FieldCount()));
  for (std::int32_t i = 0; i < rs.FieldCount(); ++i) kinds[i] = KindOf(rs.Fields(i).Type());
  Localiser localiser(rs);
  if (LocaliseInPlace(rs, kinds, localiser)) return;
  rs.MoveFirst();
  while (!rs.IsEOF()) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kinds.size()); ++i) {
      localiser.Value(i, kinds[i]);
    }
    rs.MoveNext();
  }
}

}  // namespace kiv
