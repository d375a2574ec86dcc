// The computer's time zone, and conversions between local time and UTC.
//
// The zone comes from the environment: TZ when set (a zone file name such as
// "Europe/Berlin" or ":/path/file", else a POSIX rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3"; the empty TZ is UTC), otherwise the rule at
// the end of /etc/localtime. A zone without a readable rule is UTC. The same
// present rules apply to every year. Tests and applications may inject a zone
// and a clock instead; the library never changes process state (no setenv,
// no tzset). Safe to call from several threads.
//
// None of the conversions raises an error of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/export.hpp"
#include "kiv/recordset.hpp"
#include "kiv/variant.hpp"

namespace kiv {

// When a change between standard and daylight-saving time happens in a year.
struct KIV_API TransitionRule {
  enum class Form : std::int8_t {
    kNone,          // the zone has no daylight-saving time
    kMonthWeekDay,  // the week-th dayOfWeek of month (week 5: the last one)
    kJulian,        // day 1-365 of the year, February 29 never counted
    kDayOfYear,     // day 0-365 of the year, February 29 counted
  };
  Form form = Form::kNone;
  std::int32_t month = 0;      // 1-12
  std::int32_t week = 0;       // 1-5
  std::int32_t dayOfWeek = 0;  // 0 = Sunday ... 6 = Saturday
  std::int32_t day = 0;        // kJulian and kDayOfYear
  // Local time of the change in seconds from midnight; may be negative or
  // beyond one day (the change then falls on an earlier or later day).
  std::int32_t seconds = 7200;

  friend bool operator==(const TransitionRule&, const TransitionRule&) = default;
};

// The zone as the conversions use it. UTC = local + bias minutes in standard
// time, local + bias + daylightBias minutes in daylight-saving time.
struct KIV_API TimeZoneInformation {
  std::int32_t bias = 0;
  std::int32_t daylightBias = 0;
  // End of daylight-saving time, in local daylight time.
  TransitionRule standardRule;
  // Start of daylight-saving time, in local standard time.
  TransitionRule daylightRule;

  // Both rules present.
  bool HasDaylightTime() const {
    return standardRule.form != TransitionRule::Form::kNone &&
           daylightRule.form != TransitionRule::Form::kNone;
  }
  friend bool operator==(const TimeZoneInformation&, const TimeZoneInformation&) = default;
};

// Reads a POSIX TZ rule: "std offset [dst [offset] [,start[/time],end[/time]]]"
// with names of letters or in angle brackets ("<+0330>-3:30"), offsets
// [+-]hh[:mm[:ss]] west of UTC, rules Mm.w.d, Jn or n, times [+-]hh[:mm[:ss]]
// (default 02:00). A daylight name without rules uses M3.2.0,M11.1.0.
// nullopt when the text is no such rule.
KIV_API std::optional<TimeZoneInformation> ParsePosixTimeZone(std::string_view rule);

// The POSIX rule stored at the end of a zone file (TZif version 2 or later),
// given the file's bytes. nullopt for another file, version 1, a damaged
// file or an empty rule.
KIV_API std::optional<std::string> ReadTzifFooter(std::string_view bytes);

// The zone the environment names (see above), read again when TZ or the zone
// file changes.
KIV_API TimeZoneInformation SystemTimeZone();
// The zone every conversion uses: the calling thread's injected one, else the
// injected one, else SystemTimeZone().
KIV_API TimeZoneInformation CurrentTimeZone();
// Injects a zone; nullopt goes back to the system zone.
KIV_API void OverrideTimeZone(std::optional<TimeZoneInformation> zone);
// Injects a zone for the calling thread only, over the one above; nullopt
// removes it. For work that must run in another zone (UTC, to receive
// result tables in UTC) while other threads go on in theirs.
KIV_API void OverrideThreadTimeZone(std::optional<TimeZoneInformation> zone);

// The current UTC time, whole seconds. The injected clock when set.
KIV_API Date UtcNow();
// Injects a clock that returns UTC; an empty function goes back to the
// system clock.
KIV_API void OverrideClock(std::function<Date()> utcNow);
// UtcToLocal(UtcNow()).
KIV_API Date LocalNow();
// True when the current zone is in daylight-saving time at UtcNow().
KIV_API bool IsDaylightTimeNow();

// The local date-time at which a rule takes effect in a year; the zero date
// for a rule of form kNone.
KIV_API Date TransitionDate(const TransitionRule& rule, std::int16_t year);

// Local time to UTC with the current zone. daylight settles the repeated
// hour at the end of daylight-saving time (true: read it as daylight time);
// it has no effect elsewhere. Local times skipped at the start of
// daylight-saving time are read as daylight time. A time to the whole second
// gives a UTC time to the whole second exactly; fractions are kept.
KIV_API Date LocalToUtc(Date local, bool daylight);
// UTC to local time with the current zone, to the nearest whole second.
KIV_API Date UtcToLocal(Date utc);
// UtcToLocal written as the library's date-time text.
KIV_API std::string UtcToLocalText(Date utc);

// Converts, in place, every UTC time of a result table to local time: values
// of the date fields (types 7, 133, 134, 135) other than Null and the zero
// date, and values of other fields that read as a date and begin with the
// date-time text layout (these become the 19-character local text). A record
// with a changed value is saved. Does nothing for no table, a closed one, or
// one whose record count is below 1 or unknown; otherwise leaves the table
// positioned past its last record. Errors of the Recordset pass through.
KIV_API void ConvertResultTimesToLocal(const RecordsetPtr& table);

}  // namespace kiv
