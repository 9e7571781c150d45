// The wall-clock time in UTC as ISO 8601 text with milliseconds, for records
// that people read ("2027-01-01T02:48:00.123Z"), from the proleptic
// Gregorian calendar of the standard library: no platform call.
#pragma once

#include <chrono>
#include <string>

namespace kvar {

std::string utc_iso8601_ms(std::chrono::system_clock::time_point time);

// The same for now.
inline std::string utc_now_iso8601_ms() {
  return utc_iso8601_ms(std::chrono::system_clock::now());
}

}  // namespace kvar
