// The calendar fields of a UTC time with gmtime_s.
#include <cstdio>
#include <ctime>

#include "base/utc_clock.h"

namespace kvar {

std::string utc_iso8601_ms(std::chrono::system_clock::time_point time) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const long long ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  long long whole = ms / 1000;
  long long part = ms % 1000;
  // Division rounds towards zero, so a time before 1970 can leave a negative remainder. For -1 ms,
  // 0 and -1 become second -1 and 999 ms.
  if (part < 0) {
    part += 1000;
    whole -= 1;
  }
  const std::time_t seconds = static_cast<std::time_t>(whole);
  std::tm fields{};
  // A time that gmtime_s cannot convert yields the text of the epoch, which looks like an ordinary
  // result to the caller.
  if (!(gmtime_s(&fields, &seconds) == 0)) return "1970-01-01T00:00:00.000Z";
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                static_cast<int>(part));
  return text;
}

}  // namespace kvar
