// How often mutating calls may be carried out: KVAR_ACTION_LIMIT, written
// N/PERIOD ("20/min", "5/10s", "100/h"), lets a mutating call go ahead only
// when fewer than N were carried out in the PERIOD before it. The window
// slides on the monotonic clock, so changes of the wall clock move nothing;
// refused calls do not count. The count belongs to the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "base/failure.h"

namespace kvar::mcp {

inline constexpr const char* kActionLimitVariable = "KVAR_ACTION_LIMIT";

using MonotonicClock = std::chrono::steady_clock;

struct ActionLimit {
  uint64_t count = 0;              // 1 to 1,000,000
  std::chrono::seconds period{0};  // 1 s to 24 h
  std::string text;                // as the operator wrote it

  // N from 1 to 1000000, then "/", then an optional count and one of "s",
  // "min", "h", the whole from 1 s to 24 h. A failure's message names the
  // variable, the value and the fault.
  static Result<ActionLimit> parse(const std::string& value);
};

class ActionLimiter {
 public:
  explicit ActionLimiter(ActionLimit limit) : limit_(std::move(limit)) {}

  // Nothing when a call at `now` may go ahead; otherwise the refusal, which
  // says when the next one is allowed.
  std::optional<std::string> refusal(MonotonicClock::time_point now);
  // Counts a call carried out at `now`.
  void carried_out(MonotonicClock::time_point now);

 private:
  void forget_before(MonotonicClock::time_point now);

  ActionLimit limit_;
  std::deque<MonotonicClock::time_point> done_;  // oldest first, at most limit_.count
};

}  // namespace kvar::mcp
