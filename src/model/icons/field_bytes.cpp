#include "model/icons/field_bytes.hpp"

#include <algorithm>
#include <string_view>

namespace kiv::detail {

namespace {

// Half of min(missing, 1024), halves rounded to the even number, at least 1.
std::int64_t PieceLength(std::size_t missing) {
  const auto capped = static_cast<std::int64_t>(std::min<std::size_t>(missing, 1024));
  std::int64_t half = capped / 2;
  if (capped % 2 != 0 && half % 2 != 0) ++half;
  return std::max<std::int64_t>(half, 1);
}

// Decodes one UTF-8 sequence at text[i]; advances i. Bytes that start no
// valid sequence count as one character each, read as their own value.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + static_cast<std::size_t>(extra) > text.size()) return lead;
  char32_t point = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    point = (point << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return point;
}

void AppendUnit(Bytes& out, char32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  out.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
}

Bytes Utf16Bytes(std::string_view text) {
  Bytes out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size();) {
    const char32_t point = NextCodePoint(text, i);
    if (point > 0xFFFF) {
      const char32_t rest = point - 0x10000;
      AppendUnit(out, 0xD800 + (rest >> 10));
      AppendUnit(out, 0xDC00 + (rest & 0x3FF));
    } else {
      AppendUnit(out, point);
    }
  }
  return out;
}

// The value's length in bytes as this reading gives them.
std::size_t ValueSize(Field& field) {
  const Variant value = field.Value();
  if (const auto* text = value.Get<std::string>()) return Utf16Bytes(*text).size();
  const std::int64_t size = field.ActualSize();
  return size < 1 ? 0 : static_cast<std::size_t>(size);
}

bool Read(Field& field, Bytes& bytes) {
  const std::size_t size = ValueSize(field);
  if (size == 0) return false;
  bytes.resize(size);
  std::size_t filled = 0;
  while (filled < size) {
    const Variant piece = field.GetChunk(PieceLength(size - filled));
    Bytes text;
    const Bytes* part = piece.Get<Bytes>();
    if (const auto* characters = piece.Get<std::string>()) {
      text = Utf16Bytes(*characters);
      part = &text;
    }
    if (!part) return false;
    if (part->empty()) break;
    const std::size_t take = std::min(part->size(), size - filled);
    std::copy_n(part->begin(), take, bytes.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += take;
  }
  return true;
}

}  // namespace

bool ReadFieldBytes(Field field, Bytes& bytes) {
  bytes.clear();
  try {
    if (Read(field, bytes)) return true;
  } catch (...) {
  }
  bytes.clear();
  return false;
}

}  // namespace kiv::detail
