// The argument rules of the tools: each reader takes the call's arguments
// value (any JSON; a non-object means every argument is absent) and yields
// the checked value or the rule's failure message. Number rules depend on
// the number's form: 5 is an unsigned integer, 5.0 and 5e0 are not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "json/value.h"

namespace kvar::mcp {

// The values that a tool's checks produced, handed to its handler.
struct ToolArgs {
  uint64_t id = 0;
  std::string name;  // trimmed player name, or resource name as given
  bool enabled = false;
  int64_t amount = 0;
  uint64_t hour = 0;
  uint64_t minute = 0;
  uint64_t index = 0;
  uint64_t lines = 50;
  std::string action;
  std::string model;
  std::optional<double> x, y, z;
  uint64_t from = 0;
  uint64_t to = 0;
};

inline constexpr const char* kReadOnlyMessage =
    "kvar-mcp is read-only; restart it without --read-only for this action";
inline constexpr const char* kDefaultReason = "kvar-mcp operator action";

// The refusal message in read-only mode, nothing otherwise.
std::optional<std::string> read_only_gate(bool read_only);

// "id": an unsigned integer of at least 1.
Result<uint64_t> require_id(const json::Value& args);
// `key` ("from", "to"): an unsigned integer of at least 1.
Result<uint64_t> require_positive(const json::Value& args, std::string_view key);
// "name" of kvar_allow and kvar_block: trimmed, 1 to 24 bytes of UTF-8.
Result<std::string> require_player_name(const json::Value& args);
// "name" of kvar_resource: 1 to 32 of [A-Za-z0-9_-], not trimmed.
Result<std::string> require_resource_name(const json::Value& args);
// "reason": the first 200 characters, or the default text.
std::string reason_or_default(const json::Value& args);
Result<bool> require_enabled(const json::Value& args);
// "amount" of kvar_grant: non-zero, -1000000 to 1000000.
Result<int64_t> require_grant_amount(const json::Value& args);
// "amount" of kvar_economy_transfer: 1 to 1000000.
Result<int64_t> require_transfer_amount(const json::Value& args);
Result<uint64_t> require_hour(const json::Value& args);
// "minute": 0 when absent or not an unsigned integer; above 59 fails.
Result<uint64_t> optional_minute(const json::Value& args);
Result<uint64_t> require_weather_index(const json::Value& args);
Result<std::string> require_action(const json::Value& args);
// "model": trimmed, 1 to 32 of [A-Za-z0-9_].
Result<std::string> require_model(const json::Value& args);
// "x", "y" or "z": absent, or any number within -100000 to 100000.
Result<std::optional<double>> optional_coordinate(const json::Value& args, std::string_view key);
// "lines": clamped into 1 to 200; 50 when absent or not an unsigned integer.
uint64_t audit_lines(const json::Value& args);

}  // namespace kvar::mcp
