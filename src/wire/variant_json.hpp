// Typed values to and from JSON, the encoding of docs/protocol.md:
//
//   Empty      {"$t":"empty"}             Null      null
//   Boolean    true / false               Long      integer (32-bit range)
//   Integer    {"$t":"int16","v":n}       Double    number with "." or exponent
//   Single     {"$t":"single","v":x}      non-finite Double {"$t":"double","v":"NaN"}
//   Currency   {"$t":"currency","v":"12.3400"}
//   Date       {"$t":"date","v":serial}   String    string (UTF-8)
//   Bytes      {"$t":"bytes","v":"<base64>"}
//   Array      [ ... ]                    no object {"$t":"nothing"}
//   Recordset  {"$t":"recordset", ...}    (recordset_json.hpp)
//
// Decoding accepts hostile input: every malformed, oversized or too deeply
// nested value raises DecodeError and nothing else.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kiv/variant.hpp"
#include "wire/json_writer.hpp"

namespace kiv::wire {

using Json = nlohmann::json;

// Nesting of arrays (and Recordsets inside arrays) that a value may have.
inline constexpr int kMaxValueDepth = 64;

// A wire value that cannot be decoded (or a value that cannot be encoded).
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// JSON text that holds more values than allowed.
class BudgetError : public DecodeError {
 public:
  using DecodeError::DecodeError;
};

// What a decoder accepts beyond the plain encoding: column texts
// (column_text.hpp), which come only in answers to a client that announced
// them. Each text column charges its cells to cellsLeft (BudgetError once it
// is spent), and so does a table without fields each of its rows, so that
// they bound the table as the value budget bounds the document.
// An answer with binary columns (binary_columns.hpp) has its number and
// date columns as {"$b":k}: the decoder files each one in binary, to be
// filled from block k after the head.
struct BinaryColumns;
struct DecodeOptions {
  bool columnTexts = false;
  std::size_t cellsLeft = 0;
  BinaryColumns* binary = nullptr;
};

// Raises DecodeError for an object other than a Recordset, and for values
// nested deeper than kMaxValueDepth.
void WriteVariant(JsonWriter& out, const Variant& value, int depth = 0);
// The JSON text of one value.
std::string EncodeVariant(const Variant& value);
Variant DecodeVariant(const Json& json, int depth = 0, DecodeOptions* options = nullptr);
// The same, taking the document: each column of a table is freed as soon as
// it is read, so that a large answer's columns and its table are not held
// whole at once. The rest of the document is the caller's to release.
Variant DecodeVariant(Json&& json, int depth = 0, DecodeOptions* options = nullptr);

// The member name of a JSON object; DecodeError when it has none.
const Json& RequireMember(const Json& object, const char* name);

// Currency as text: optional "-", digits, "." and exactly four decimals on
// encoding; up to four decimals on decoding.
std::string CurrencyToText(Currency value);
Currency CurrencyFromText(std::string_view text);

std::string Base64Encode(const Bytes& bytes);
Bytes Base64Decode(std::string_view text);

// Parses a whole body. Rejects (DecodeError) text that is not JSON and
// documents nested deeper than a fixed limit, and (BudgetError) documents of
// more than maxValues values (json_reader.hpp counts them), before building
// more than the budget allows. Messages pass their budget (rpc_message.hpp); the
// default bounds the depth only.
Json ParseJson(std::string_view body, std::size_t maxValues = static_cast<std::size_t>(-1));

}  // namespace kiv::wire
