#include "mcp/arguments.h"

#include <cmath>
#include <limits>

#include "base/unicode.h"

namespace kvar::mcp {
namespace {

using json::Value;

constexpr int64_t kMaxAmount = 1000000;
constexpr uint64_t kMaxReasonCharacters = 200;

const Value* arg(const Value& args, std::string_view key) {
  return args.get(key);
}

// The value of a number in integer form (fits a signed 64-bit integer).
std::optional<int64_t> integer_form(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_unsigned() && v->as_unsigned() <= uint64_t{std::numeric_limits<int64_t>::max()}) {
    return static_cast<int64_t>(v->as_unsigned());
  }
  if (v->is_negative()) return v->as_negative();
  return std::nullopt;
}

std::optional<uint64_t> unsigned_form(const Value* v) {
  if (v != nullptr && v->is_unsigned()) return v->as_unsigned();
  return std::nullopt;
}

bool is_name_byte(char c, bool allow_dash) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (allow_dash && c == '-');
}

bool all_name_bytes(std::string_view s, bool allow_dash) {
  for (char c : s) {
    if (!is_name_byte(c, allow_dash)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> read_only_gate(bool read_only) {
  if (read_only) return std::string(kReadOnlyMessage);
  return std::nullopt;
}

Result<uint64_t> require_positive(const Value& args, std::string_view key) {
  auto v = unsigned_form(arg(args, key));
  if (!v || *v < 1) return Failure(std::string(key) + " (positive integer) is required");
  return *v;
}

Result<uint64_t> require_id(const Value& args) {
  return require_positive(args, "id");
}

Result<std::string> require_player_name(const Value& args) {
  const Value* v = arg(args, "name");
  if (v != nullptr && v->is_string()) {
    const std::string_view trimmed = unicode::trim_white_space(v->as_string());
    if (!trimmed.empty() && trimmed.size() <= 24) return std::string(trimmed);
  }
  return Failure("name (1-24 characters) is required");
}

Result<std::string> require_resource_name(const Value& args) {
  const Value* v = arg(args, "name");
  if (v != nullptr && v->is_string()) {
    const std::string& s = v->as_string();
    if (!s.empty() && s.size() <= 32 && all_name_bytes(s, true)) return s;
  }
  return Failure("name (1-32 letters, digits, _ or -) is required");
}

std::string reason_or_default(const Value& args) {
  const Value* v = arg(args, "reason");
  if (v == nullptr || !v->is_string() || v->as_string().empty()) return kDefaultReason;
  return std::string(unicode::first_scalars(v->as_string(), kMaxReasonCharacters));
}

Result<bool> require_enabled(const Value& args) {
  const Value* v = arg(args, "enabled");
  if (v != nullptr && v->is_bool()) return v->as_bool();
  return Failure("enabled (boolean) is required");
}

Result<int64_t> require_grant_amount(const Value& args) {
  auto v = integer_form(arg(args, "amount"));
  if (!v) return Failure("amount (non-zero integer) is required");
  if (*v == 0 || *v < -kMaxAmount || *v > kMaxAmount) {
    return Failure("amount must be between -1000000 and 1000000");
  }
  return *v;
}

Result<int64_t> require_transfer_amount(const Value& args) {
  auto v = integer_form(arg(args, "amount"));
  if (!v) return Failure("amount (positive integer) is required");
  if (*v < 1 || *v > kMaxAmount) return Failure("amount must be between 1 and 1000000");
  return *v;
}

Result<uint64_t> require_hour(const Value& args) {
  auto v = unsigned_form(arg(args, "hour"));
  if (!v || *v > 23) return Failure("hour (0-23) is required");
  return *v;
}

Result<uint64_t> optional_minute(const Value& args) {
  auto v = unsigned_form(arg(args, "minute"));
  if (!v) return uint64_t{0};
  if (*v > 59) return Failure("minute must be 0-59");
  return *v;
}

Result<uint64_t> require_weather_index(const Value& args) {
  auto v = unsigned_form(arg(args, "index"));
  if (!v || *v > 8) return Failure("index (0-8) is required");
  return *v;
}

Result<std::string> require_action(const Value& args) {
  const Value* v = arg(args, "action");
  if (v != nullptr && v->is_string()) {
    const std::string& s = v->as_string();
    if (s == "start" || s == "stop" || s == "restart") return s;
  }
  return Failure("action must be start, stop or restart");
}

Result<std::string> require_model(const Value& args) {
  const Value* v = arg(args, "model");
  if (v != nullptr && v->is_string()) {
    const std::string_view trimmed = unicode::trim_white_space(v->as_string());
    if (!trimmed.empty() && trimmed.size() <= 32 && all_name_bytes(trimmed, false)) {
      return std::string(trimmed);
    }
  }
  return Failure("model (1-32 letters, digits or _) is required");
}

Result<std::optional<double>> optional_coordinate(const Value& args, std::string_view key) {
  const Value* v = arg(args, key);
  if (v == nullptr) return std::optional<double>{};
  if (v->is_number()) {
    const double d = v->to_double();
    if (std::fabs(d) <= 100000.0) return std::optional<double>{d};
  }
  return Failure(std::string(key) + " must be a number between -100000 and 100000");
}

uint64_t audit_lines(const Value& args) {
  auto v = unsigned_form(arg(args, "lines"));
  if (!v) return 50;
  if (*v < 1) return 1;
  if (*v > 200) return 200;
  return *v;
}

}  // namespace kvar::mcp
