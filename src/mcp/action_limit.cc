/*
 * Reads a rate such as 5/10s and enforces it over a sliding window. The limiter keeps the times of
 * calls carried out, and both of its public methods first drop those that have left the window.
 * Asking for a refusal records nothing, so the caller must report each call it carries out for
 * that call to count.
 */
#include "mcp/action_limit.h"

#include <cstdio>

#include "base/parse_int.h"

namespace kvar::mcp {
namespace {

constexpr uint64_t kMaxCount = 1000000;
constexpr std::chrono::seconds kMaxPeriod = std::chrono::hours(24);

// Picks the largest unit that divides the period evenly: 3600 gives '1 h', 5400 gives '90 min' and
// 90 stays '90 s'.
std::string period_words(std::chrono::seconds period) {
  const auto s = static_cast<unsigned long long>(period.count());
  if (s % 3600 == 0) return std::to_string(s / 3600) + " h";
  if (s % 60 == 0) return std::to_string(s / 60) + " min";
  return std::to_string(s) + " s";
}

// A wait as people read it, rounded up to the next tenth of a second.
std::string wait_words(MonotonicClock::duration wait) {
  // Adding 99 before dividing rounds up: 1234 ms becomes 1333 / 100 = 13, shown as 1.3 s.
  const auto tenths =
      (std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 99) / 100;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%lld s", static_cast<long long>(tenths / 10),
                static_cast<long long>(tenths % 10));
  return text;
}

}  // namespace

Result<ActionLimit> ActionLimit::parse(const std::string& value) {
  auto fault = [&](const std::string& what) {
    return Failure("invalid value '" + value + "' for " + kActionLimitVariable + ": " + what +
                   " (write N/PERIOD, such as 20/min, 5/10s or 100/h)");
  };
  const size_t slash = value.find('/');
  if (slash == std::string::npos) return fault("no '/' between the count and the period");
  const std::string_view whole(value);
  const std::optional<uint64_t> count = parse_unsigned(whole.substr(0, slash), 10, kMaxCount);
  if (!count || *count == 0) return fault("the count must be a number from 1 to 1000000");

  const std::string_view period = whole.substr(slash + 1);
  // The digits are optional: '10s' splits into 10 and 's', while 'min' has none and means one
  // minute.
  size_t digits = 0;
  while (digits < period.size() && period[digits] >= '0' && period[digits] <= '9') ++digits;
  const std::string_view unit = period.substr(digits);
  uint64_t unit_seconds = 0;
  if (unit == "s") {
    unit_seconds = 1;
  } else if (unit == "min") {
    unit_seconds = 60;
  } else if (unit == "h") {
    unit_seconds = 3600;
  } else {
    return fault("the period must end in s, min or h");
  }
  uint64_t times = 1;
  if (digits > 0) {
    // The cap is 24 h in seconds, which also keeps the multiplication below far from overflow.
    // '25h' passes here but makes 90000 s and is refused by the range check.
    const std::optional<uint64_t> n = parse_unsigned(period.substr(0, digits), 10, 86400);
    if (!n) return fault("the period must be from 1 s to 24 h");
    times = *n;
  }
  const uint64_t seconds = times * unit_seconds;
  if (seconds < 1 || seconds > static_cast<uint64_t>(kMaxPeriod.count())) {
    return fault("the period must be from 1 s to 24 h");
  }
  return ActionLimit{*count, std::chrono::seconds(seconds), value};
}

// Stops at the first recent entry, so times must be recorded in order. With a 10 s period, a call
// made at 0 s no longer counts at 10 s.
void ActionLimiter::forget_before(MonotonicClock::time_point now) {
  // A call counts while it lies within the period before `now`.
  while (!done_.empty() && now - done_.front() >= limit_.period) done_.pop_front();
}

std::optional<std::string> ActionLimiter::refusal(MonotonicClock::time_point now) {
  forget_before(now);
  if (done_.size() < limit_.count) return std::nullopt;
  // Room appears when the oldest call expires: under 5/10s, with the oldest at 2 s and now at 7 s,
  // the wait is 5 s. Reading the front relies on a count of at least 1, which parse() ensures.
  const auto wait = done_.front() + limit_.period - now;
  return "the action limit " + std::string(kActionLimitVariable) + "=" + limit_.text +
         " is reached: " + std::to_string(done_.size()) +
         (done_.size() == 1 ? " mutating call was" : " mutating calls were") +
         " carried out in the last " + period_words(limit_.period) +
         "; the next one is allowed in " + wait_words(wait) + "; nothing was sent to the shard";
}

// Does not test the limit itself; the list stays within the count only if refusal() let the call
// through first.
void ActionLimiter::carried_out(MonotonicClock::time_point now) {
  forget_before(now);
  done_.push_back(now);
}

}  // namespace kvar::mcp
