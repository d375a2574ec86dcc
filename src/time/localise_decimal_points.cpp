#include <charconv>
#include <cmath>
#include <vector>

#include "core/number_text.hpp"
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

// Whether a finite double needs at most 15 significant digits: its text
// then reads back as the very same value, which the walk need not write.
bool FifteenDigitsAtMost(double value) {
  if (!std::isfinite(value)) return false;
  char buffer[32];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  int digits = 0;
  for (const char* p = buffer; p < end && *p != 'e'; ++p) digits += *p >= '0' && *p <= '9';
  return digits <= 15;
}

// The walk, with buffers kept from value to value.
class Localiser {
 public:
  explicit Localiser(Recordset& table)
      : table_(table),
        separator_(GetDecimalSeparator()),
        plainSeparator_(separator_ == "." || separator_ == ",") {}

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
        number && plainSeparator_ && FifteenDigitsAtMost(*number)) {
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

}  // namespace

void LocaliseDecimalPoints(const RecordsetPtr& table) {
  if (!detail::HasRecords(table)) return;
  Recordset& rs = *table;
  std::vector<Kind> kinds(static_cast<std::size_t>(rs.FieldCount()));
  for (std::int32_t i = 0; i < rs.FieldCount(); ++i) kinds[i] = KindOf(rs.Fields(i).Type());
  Localiser localiser(rs);
  rs.MoveFirst();
  while (!rs.IsEOF()) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kinds.size()); ++i) {
      localiser.Value(i, kinds[i]);
    }
    rs.MoveNext();
  }
}

}  // namespace kiv
