// Times as the portal stores them (whole seconds since 1970-01-01 00:00:00
// UTC) and as they travel (Date values, and the UTC date-time text
// "yyyy-mm-dd hh:mm:ss" of request parameters).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/variant.hpp"

namespace kiv::portal {

// The UTC date-time text as seconds and back, read and written by
// detail::ReadPortalDateTimeText and AppendPortalDateTimeText (core/date_text.hpp):
// "yyyy-mm-dd hh:mm:ss" or "yyyy-mm-dd" (midnight), years 100 to 9999,
// spaces around allowed; nullopt for anything else.
std::optional<std::int64_t> ParseUtcText(std::string_view text);
std::string FormatUtcText(std::int64_t seconds);

Date DateFromSeconds(std::int64_t seconds);
// Rounded to the nearest second.
std::int64_t SecondsFromDate(Date date);

}  // namespace kiv::portal
