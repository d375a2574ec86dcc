// Dates and std::chrono: a Date is local or UTC as its source says; these
// conversions keep the calendar fields as they are (no zone is applied), so a
// UTC Date becomes the matching system_clock time.
//
// A Date holds its time of day in a double, which keeps about a microsecond
// near the present and less far from it: time points are rounded to the
// nearest millisecond, sys_seconds to the nearest second (halves forward in
// time, as Date::Parts rounds).
#pragma once

#include <chrono>

#include "kiv/export.hpp"
#include "kiv/variant.hpp"

namespace kiv {

// Error 5 when the date lies outside the years 100 to 9999 (or is not a
// number); error 6 when it lies outside what system_clock counts (about the
// years 1678 to 2262 with nanosecond ticks).
KIV_API std::chrono::system_clock::time_point ToTimePoint(Date date);
// Error 5 when the date lies outside the years 100 to 9999.
KIV_API std::chrono::sys_seconds ToSysSeconds(Date date);

// The Date of a time, sub-second parts included.
KIV_API Date ToDate(std::chrono::system_clock::time_point time);
// Error 5 when the time lies outside the years 100 to 9999.
KIV_API Date ToDate(std::chrono::sys_seconds time);

}  // namespace kiv
