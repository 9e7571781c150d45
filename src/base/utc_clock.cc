/*
 * Splits a time point into a UTC date and a time of day with the chrono calendar types, then
 * prints both as fixed-width fields.
 */
#include "base/utc_clock.h"

#include <cstdio>

namespace kvar {

std::string utc_iso8601_ms(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const sys_time<milliseconds> ms = floor<milliseconds>(time);
  // Rounding down, not towards zero, keeps the time of day non-negative before 1970: -1 ms gives
  // 1969-12-31T23:59:59.999Z.
  const sys_days day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> clock{ms - day};
  char text[64];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

}  // namespace kvar
