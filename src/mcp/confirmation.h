// A person's confirmation before an action: KVAR_CONFIRM names the class of
// tools that needs one ("off", "destructive", "mutating"). In the 2026-07-28
// era, a client that declares form elicitation is answered with an
// input_required result that asks one required boolean "confirm" and
// carries a request state; the retry that brings that state and an accepted
// form with confirm true runs the call once.
//
// A request state is a random value of 128 bits from the operating system,
// kept in this process beside the tool and the exact checked arguments it
// was issued for. It is usable once and for at most kConfirmationLifetime;
// states are compared in constant time.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "json/value.h"
#include "mcp/action_limit.h"
#include "mcp/tool_table.h"

namespace kvar::mcp {

inline constexpr const char* kConfirmVariable = "KVAR_CONFIRM";
inline constexpr std::chrono::minutes kConfirmationLifetime{5};
// The key of the one input request, and the form's one field.
inline constexpr const char* kConfirmKey = "confirm";

enum class ConfirmMode { kOff, kDestructive, kMutating };

// "off", "destructive" or "mutating"; a failure names the variable and value.
Result<ConfirmMode> parse_confirm_mode(const std::string& value);

const char* confirm_mode_text(ConfirmMode mode);

// True when `tool` needs a confirmation under `mode`.
bool needs_confirmation(ConfirmMode mode, const ToolDef& tool);

// The confirmations asked for and not yet answered.
class PendingConfirmations {
 public:
  // A new state for the call that `binding` describes (the tool and its
  // checked arguments). Fails only when the system's generator does.
  Result<std::string> issue(std::string binding, MonotonicClock::time_point now);

  enum class Check { kValid, kUnknown, kExpired, kOtherCall };
  // Looks `state` up; a state found is used up whatever the outcome.
  Check redeem(std::string_view state, std::string_view binding, MonotonicClock::time_point now);

  size_t size() const { return pending_.size(); }

 private:
  struct Pending {
    std::array<unsigned char, 16> secret;
    std::string binding;
    MonotonicClock::time_point expires;
  };
  // No more are kept; the oldest goes first.
  static constexpr size_t kMaxPending = 256;
  std::vector<Pending> pending_;
};

// The answer in the retry's inputResponses: accepted with confirm true, or not.
bool confirmed(const json::Value* input_responses);

// The form elicitation request (method and params) with `message`.
json::Value confirmation_request(const std::string& message);

}  // namespace kvar::mcp
