// Day numbers of the proleptic Gregorian calendar, counted from 1899-12-30.
#pragma once

#include <cstdint>

namespace kiv::detail {

// First and last day numbers of the years 100 to 9999.
inline constexpr std::int64_t kFirstDay = -657434;  // 0100-01-01
inline constexpr std::int64_t kLastDay = 2958465;   // 9999-12-31

std::int64_t DayNumber(std::int64_t year, int month, int day);
void CivilFromDayNumber(std::int64_t day_number, int& year, int& month, int& day);
int DaysInMonth(int year, int month);

}  // namespace kiv::detail
