/*
 * Converts single times between UTC and local time. The converter is built anew from the current
 * zone at each call, so an override or a changed TZ takes effect at the next one.
 */
#include "kiv/date_time_text.hpp"
#include "kiv/time_zone.hpp"
#include "time/linear_time.hpp"
#include "time/zone_converter.hpp"

namespace kiv {

Date TransitionDate(const TransitionRule& rule, std::int16_t year) {
  if (rule.form == TransitionRule::Form::kNone || !detail::IsValidRule(rule) || year < 100 ||
      year > 9999) {
    // A missing or invalid rule gives the default Date, not an error.
    return Date();
  }
  return detail::FromLinearSeconds(detail::TransitionSeconds(rule, year));
}

Date LocalToUtc(Date local, bool daylight) {
  return detail::ZoneConverter(CurrentTimeZone()).LocalToUtc(local, daylight);
}

Date UtcToLocal(Date utc) {
  return detail::ZoneConverter(CurrentTimeZone()).UtcToLocal(utc);
}

std::string UtcToLocalText(Date utc) {
  return FormatDateTimeText(UtcToLocal(utc));
}

Date LocalNow() {
  return UtcToLocal(UtcNow());
}

bool IsDaylightTimeNow() {
  // The test uses UTC because a local time in the repeated hour would be ambiguous.
  return detail::ZoneConverter(CurrentTimeZone()).IsDaylightAtUtc(detail::LinearSeconds(UtcNow()));
}

}  // namespace kiv
