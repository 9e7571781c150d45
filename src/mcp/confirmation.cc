/*
 * Decides which tools need a person's confirmation and keeps the single-use states that tie one
 * confirmation to one call. issue() stores a random secret with the call's binding and an expiry,
 * and returns the secret in printable form; redeem() turns that form back into bytes, removes the
 * matching entry and judges it. The person's answer is read apart from this by confirmed(), which
 * knows nothing of states, so a caller has to consult both. No lock is taken here, so calls on one
 * PendingConfirmations must not overlap.
 */
#include "mcp/confirmation.h"

#include <algorithm>
#include <cstring>

#include "base/random.h"

namespace kvar::mcp {
namespace {

using json::Array;
using json::Object;
using json::Value;

constexpr char kStatePrefix[] = "kvar-confirm-";
constexpr char kHex[] = "0123456789abcdef";

// True when the two 16-byte values are equal, in time that depends on
// neither.
bool same_secret(const std::array<unsigned char, 16>& a, const std::array<unsigned char, 16>& b) {
  // XOR leaves a bit set wherever two bytes differ and OR keeps it, so diff ends at 0 only when
  // all 16 pairs match. Returning at the first mismatch would let the time taken show how far the
  // values agree.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Lowercase only, matching what issue() writes: an uppercase digit gives -1, so each secret has
// just one accepted spelling.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The secret of a state of the form this process issues, or nullopt.
std::optional<std::array<unsigned char, 16>> secret_of(std::string_view state) {
  // sizeof counts the terminating zero, hence the minus one: 13 characters of prefix and 32 hex
  // digits make a state of exactly 45 characters.
  const size_t prefix = sizeof kStatePrefix - 1;
  if (state.size() != prefix + 32 || state.substr(0, prefix) != kStatePrefix) return std::nullopt;
  std::array<unsigned char, 16> secret{};
  int bad = 0;
  for (size_t i = 0; i < 16; ++i) {
    const int high = hex_value(state[prefix + 2 * i]);
    const int low = hex_value(state[prefix + 2 * i + 1]);
    // The OR of the two digits is negative as soon as either is -1. The fault is only noted, and
    // the loop still runs to its end.
    bad |= (high | low) < 0 ? 1 : 0;
    // Masking with 15 keeps a -1 from being shifted. The digits "a7" give 10 and 7, so the byte is
    // 10 * 16 + 7 = 167.
    secret[i] = static_cast<unsigned char>(((high & 15) << 4) | (low & 15));
  }
  if (bad != 0) return std::nullopt;
  return secret;
}

}  // namespace

Result<ConfirmMode> parse_confirm_mode(const std::string& value) {
  if (value == "off") return ConfirmMode::kOff;
  if (value == "destructive") return ConfirmMode::kDestructive;
  if (value == "mutating") return ConfirmMode::kMutating;
  return Failure("invalid value '" + value + "' for " + kConfirmVariable +
                 ": expected off, destructive or mutating");
}

const char* confirm_mode_text(ConfirmMode mode) {
  switch (mode) {
    case ConfirmMode::kOff:
      return "off";
    case ConfirmMode::kDestructive:
      return "destructive";
    case ConfirmMode::kMutating:
      return "mutating";
  }
  return "off";
}

// The two active modes read different properties: the destructive hint among the tool's
// annotations, or the table's own mutating flag, which the read-only gate also goes by.
bool needs_confirmation(ConfirmMode mode, const ToolDef& tool) {
  switch (mode) {
    case ConfirmMode::kOff:
      return false;
    case ConfirmMode::kDestructive:
      return tool.annotations().destructive;
    case ConfirmMode::kMutating:
      return tool.mutating;
  }
  return false;
}

Result<std::string> PendingConfirmations::issue(std::string binding,
                                                MonotonicClock::time_point now) {
  // Drawn before pending_ is touched, so a failing generator leaves the confirmations already
  // waiting as they were.
  Result<std::string> random = system_random_bytes(16);
  if (!random.ok()) return std::move(random).failure();
  // Expired entries go first, so a live one is pushed out only when 256 live ones remain.
  std::erase_if(pending_, [&](const Pending& p) { return p.expires <= now; });
  // Entries are appended at the back, so the front is the oldest. Its state later redeems as
  // kUnknown, not kExpired.
  if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
  Pending entry{{}, std::move(binding), now + kConfirmationLifetime};
  std::memcpy(entry.secret.data(), random->data(), entry.secret.size());
  std::string state = kStatePrefix;
  for (unsigned char byte : entry.secret) {
    state += kHex[byte >> 4];
    state += kHex[byte & 15];
  }
  pending_.push_back(std::move(entry));
  return state;
}

PendingConfirmations::Check PendingConfirmations::redeem(std::string_view state,
                                                         std::string_view binding,
                                                         MonotonicClock::time_point now) {
  const std::optional<std::array<unsigned char, 16>> secret = secret_of(state);
  if (!secret) return Check::kUnknown;
  // Every pending state is compared, so the time taken tells nothing of
  // which one, if any, matched.
  size_t found = pending_.size();
  // An index equal to size() stands for "no match".
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (same_secret(pending_[i].secret, *secret)) found = i;
  }
  if (found == pending_.size()) return Check::kUnknown;
  // Taken out and erased before the checks below, so a state that is expired or belongs to another
  // call is spent too and cannot be tried again.
  const Pending entry = std::move(pending_[found]);
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(found));
  // The lifetime's end is exclusive: a state redeemed exactly five minutes after its issue is
  // expired. Expiry is judged before the binding, so an old state of another call reports
  // kExpired.
  if (entry.expires <= now) return Check::kExpired;
  if (entry.binding != binding) return Check::kOtherCall;
  return Check::kValid;
}

bool confirmed(const Value* input_responses) {
  if (input_responses == nullptr) return false;
  const Value* response = input_responses->get(kConfirmKey);
  if (response == nullptr) return false;
  const Value* action = response->get("action");
  if (action == nullptr || !action->is_string() || action->as_string() != "accept") return false;
  const Value* content = response->get("content");
  const Value* confirm = content != nullptr ? content->get(kConfirmKey) : nullptr;
  // Accepting the form is not enough: a missing, non-boolean or false "confirm" still counts as a
  // refusal.
  return confirm != nullptr && confirm->is_bool() && confirm->as_bool();
}

Value confirmation_request(const std::string& message) {
  Object field{
      {"type", Value::string("boolean")},
      {"title", Value::string("Carry out this action")},
      {"description", Value::string("true carries the action out once; false cancels it")}};
  Object schema{{"type", Value::string("object")},
                {"properties", Object{{kConfirmKey, std::move(field)}}},
                {"required", Array{Value::string(kConfirmKey)}}};
  Object params{{"mode", Value::string("form")},
                {"message", Value::string(message)},
                {"requestedSchema", std::move(schema)}};
  return Object{{"method", Value::string("elicitation/create")}, {"params", std::move(params)}};
}

}  // namespace kvar::mcp
