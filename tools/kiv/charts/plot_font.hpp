// The small bitmap font of the PNG charts: 5 x 8 dots a character (7 above
// the baseline, 1 below), printable ASCII and a few signs units use (°, µ,
// ², ³); anything else shows as '?'. Texts are drawn kFontScale times larger,
// and the SVG charts use a monospace font of the same advance.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kiv::charts {

inline constexpr int kFontScale = 2;
inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 8;
inline constexpr int kGlyphAscent = 7;
// Pixels from one character to the next, and the height of a text, drawn.
inline constexpr int kAdvance = (kGlyphColumns + 1) * kFontScale;
inline constexpr int kTextAscent = kGlyphAscent * kFontScale;

// Rows from the top; bit 4 is the left column.
using Glyph = std::array<std::uint8_t, kGlyphRows>;

const Glyph& GlyphOf(char32_t character);

// The characters of UTF-8 text (a malformed byte is one character).
std::u32string Characters(const std::string& text);

// Width of text drawn, in pixels.
int TextWidth(const std::string& text);
// text cut with "..." to at most width pixels, between characters.
std::string FitText(const std::string& text, int width);

}  // namespace kiv::charts
