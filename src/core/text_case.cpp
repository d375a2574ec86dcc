/*
 * Changes the case of UTF-8 text and compares texts without regard to case, one character at a
 * time. Text is decoded to code points, mapped through the locale's tables and, for UCase and
 * LCase, encoded again; KeysEqual compares as it goes and builds no copies. Bytes that are not
 * well-formed UTF-8 are kept as they are and equal only the same byte. Mapping is one character to
 * one, so a letter never becomes two.
 */
#include <locale.h>
#include <wctype.h>

#include "kiv/variant.hpp"

namespace kiv {
namespace {

// Case mapping tables of the C.UTF-8 locale, opened once; none when the
// system lacks it (then only ASCII letters change case).
locale_t CaseLocale() {
  // Initialising a static local runs once even when several threads arrive together. The locale is
  // passed explicitly to the mapping calls, so the program's own locale setting has no effect on
  // them.
  static const locale_t locale = [] {
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (loc == locale_t{}) loc = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t{});
    return loc;
  }();
  return locale;
}

// Lies above 0x10FFFF, so no decoded character can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one character at text[pos] and advances pos; kInvalid (advancing one
// byte) for a byte that does not start a well-formed UTF-8 sequence.
char32_t Decode(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 could only start overlong forms, and leads above F4 would exceed 0x10FFFF. min is
  // the smallest code point that needs the length. For C3 A9, cp starts as 3 and becomes 3 * 64 +
  // 0x29 = 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kInvalid;
  }
  if (pos + length > text.size()) {
    ++pos;
    return kInvalid;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      // Skips only the lead byte, so that decoding resumes at the byte that broke the sequence or
      // before it.
      ++pos;
      return kInvalid;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // Refuses overlong forms, such as E0 80 80 for 0, and surrogates, which UTF-8 does not allow.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kInvalid;
  }
  pos += length;
  return cp;
}

// Expects a valid code point, which Decode and MapCase provide; 0xE9 becomes C3 A9.
void Encode(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t MapCase(char32_t cp, bool upper) {
  // ASCII is mapped without the locale, so it works the same where none could be opened.
  if (cp < 0x80) {
    if (upper && cp >= 'a' && cp <= 'z') return cp - 32;
    if (!upper && cp >= 'A' && cp <= 'Z') return cp + 32;
    return cp;
  }
  const locale_t locale = CaseLocale();
  if (locale == locale_t{}) return cp;
  const wint_t mapped = upper ? towupper_l(static_cast<wint_t>(cp), locale)
                              : towlower_l(static_cast<wint_t>(cp), locale);
  // Keeps the text well formed whatever the tables say.
  if (mapped == 0 || mapped > 0x10FFFF || (mapped >= 0xD800 && mapped <= 0xDFFF)) return cp;
  return static_cast<char32_t>(mapped);
}

std::string ChangeCase(std::string_view text, bool upper) {
  std::string out;
  // Only a first guess, since a mapped character can take more or fewer bytes than the original.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = Decode(text, pos);
    if (cp == kInvalid) {
      out += text[start];
    } else {
      Encode(out, MapCase(cp, upper));
    }
  }
  return out;
}

}  // namespace

std::string UCase(std::string_view text) {
  return ChangeCase(text, true);
}

std::string LCase(std::string_view text) {
  return ChangeCase(text, false);
}

bool KeysEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Each text has its own index because matching characters can differ in byte length.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    // Letter cases differ only in bit 0x20, but so do '@' and '`'. The range test rejects those:
    // 0x60 - 'a' is -1, which as unsigned is far above 25.
    if ((ca | cb) < 0x80) {
      // Equal, or the same ASCII letter in the other case.
      if (ca != cb && ((ca ^ cb) != 0x20 || static_cast<unsigned>((ca | 0x20) - 'a') > 25u)) {
        return false;
      }
      ++i;
      ++j;
      continue;
    }
    const std::size_t start_a = i;
    const std::size_t start_b = j;
    const char32_t da = Decode(a, i);
    const char32_t db = Decode(b, j);
    if (da == kInvalid || db == kInvalid) {
      // Both must be invalid and the same byte; each index has then moved on by one.
      if (da != db || a[start_a] != b[start_b]) return false;
      continue;
    }
    // Either mapping may show a match: the two small sigmas, σ and ς, stay different in lower case
    // but share the capital Σ.
    if (da != db && MapCase(da, false) != MapCase(db, false) &&
        MapCase(da, true) != MapCase(db, true)) {
      return false;
    }
  }
  // Text left over on one side means a difference, as in "ab" and "abc".
  return i == a.size() && j == b.size();
}

// Removes spaces only, so tabs and line ends stay; a text of spaces alone becomes empty.
std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace kiv
