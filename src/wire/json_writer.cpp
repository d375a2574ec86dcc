/*
 * Appends JSON to one string in the order of the calls. Whatever starts a value first goes through
 * BeforeValue, which picks the comma from a flag kept per open container and leaves it out right
 * after a key. Beginning a container pushes such a flag and ending it pops one, so the two must
 * pair up. A mark holds the text's length and the flags, which lets a caller drop what it wrote
 * since.
 */
#include "wire/json_writer.hpp"

#include <charconv>
#include <system_error>

#include "wire/number_chars.hpp"
#include "wire/utf8.hpp"

namespace kiv::wire {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // In {"a":1,"b":2} the key "a" clears the flag, the 1 skips this step, and the key "b" gets the
  // comma. At top level no container is open and none is written.
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

std::string& JsonWriter::RawValue() {
  BeforeValue();
  return out_;
}

JsonWriter::Mark JsonWriter::Position() const {
  return {out_.size(), !first_.empty() && first_.back(), afterKey_};
}

// Restores only the innermost container's flag, so the containers open now must be those open at
// the mark: any begun since must have ended, and none may have been closed.
void JsonWriter::Rewind(const Mark& mark) {
  out_.resize(mark.size);
  if (!first_.empty()) first_.back() = mark.first;
  afterKey_ = mark.afterKey;
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

void JsonWriter::Boolean(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
  out_.append(buffer, end);
}

void JsonWriter::Double(double value) {
  BeforeValue();
  char buffer[kShortestCharsRoom];
  auto end = ShortestChars(buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out_ += text;
  if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  out_.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      auto length = Utf8SequenceLength(text, i);
      // Just one byte is replaced, and the check starts afresh at the next, so valid text behind a
      // bad byte survives.
      if (length == 0) {
        out_ += kReplacement;
        ++i;
      } else {
        out_.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      default:
        if (c < 0x20) {
          constexpr char kHex[] = "0123456789abcdef";
          out_ += "\\u00";
          out_.push_back(kHex[c >> 4]);
          out_.push_back(kHex[c & 15]);
        } else {
          out_.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out_.push_back('"');
}

void JsonWriter::BeginObject() {
  BeforeValue();
  out_.push_back('{');
  first_.push_back(true);
}

void JsonWriter::Key(std::string_view name) {
  // Writing the name as a string gives it its comma and escapes. The flag must be set afterwards,
  // since BeforeValue inside String would use it up.
  String(name);
  out_.push_back(':');
  afterKey_ = true;
}

void JsonWriter::EndObject() {
  out_.push_back('}');
  first_.pop_back();
}

void JsonWriter::BeginArray() {
  BeforeValue();
  out_.push_back('[');
  first_.push_back(true);
}

void JsonWriter::EndArray() {
  out_.push_back(']');
  first_.pop_back();
}

}  // namespace kiv::wire
