// Date-times as a count running forward in time. A Date's serial counts the
// fraction of a negative day forward from its midnight (-1.25 is 1899-12-29
// 06:00), so serials cannot be added or compared across day 0 directly;
// these counts can.
#pragma once

#include <cstdint>

#include "kiv/variant.hpp"

namespace kiv::detail {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1899-12-30 00:00:00 with the time of day as the fraction, for
// every day (-0.75 is 1899-12-29 06:00). Non-finite serials stay so.
double LinearDays(Date date);
Date FromLinearDays(double days);

// LinearDays in whole seconds, to the nearest second. The date must be
// finite.
std::int64_t LinearSeconds(Date date);
Date FromLinearSeconds(std::int64_t seconds);

// Floor division and the matching remainder (never negative for b > 0).
std::int64_t FloorDiv(std::int64_t a, std::int64_t b);
std::int64_t FloorMod(std::int64_t a, std::int64_t b);

// Day of the week of a day number, 1 = Sunday ... 7 = Saturday.
int WeekdayOfDay(std::int64_t dayNumber);

}  // namespace kiv::detail
