#include "mcp/arguments.h"

#include <limits>

#include "base/ascii.h"
#include "base/unicode.h"
#include "mcp/tool_table.h"

namespace kvar::mcp {
namespace {

using json::Value;

// The value of a number in integer form (fits a signed 64-bit integer).
std::optional<int64_t> integer_form(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_unsigned() && v->as_unsigned() <= uint64_t{std::numeric_limits<int64_t>::max()}) {
    return static_cast<int64_t>(v->as_unsigned());
  }
  if (v->is_negative()) return v->as_negative();
  return std::nullopt;
}

bool is_allowed_byte(char c, ArgRule::CharSet set) {
  if (set == ArgRule::CharSet::kAny) return true;
  return ascii::is_letter_or_digit(c) || c == '_' ||
         (set == ArgRule::CharSet::kNameCharsAndDash && c == '-');
}

size_t count_characters(std::string_view s) {
  size_t count = 0;
  for (size_t pos = 0; pos < s.size(); ++count) {
    char32_t cp;
    pos += unicode::decode_at(s, pos, cp);
  }
  return count;
}

Status fail(std::string_view message) {
  return Failure(std::string(message));
}

}  // namespace

ArgRule ArgRule::unsigned_integer(std::string_view name, uint64_t ToolArgs::*slot) {
  return ArgRule(name, Kind::kUnsignedInteger, slot);
}
ArgRule ArgRule::integer(std::string_view name, int64_t ToolArgs::*slot) {
  return ArgRule(name, Kind::kInteger, slot);
}
ArgRule ArgRule::number(std::string_view name, std::optional<double> ToolArgs::*slot) {
  return ArgRule(name, Kind::kNumber, slot);
}
ArgRule ArgRule::string(std::string_view name, std::string ToolArgs::*slot) {
  return ArgRule(name, Kind::kString, slot);
}
ArgRule ArgRule::boolean(std::string_view name, bool ToolArgs::*slot) {
  return ArgRule(name, Kind::kBoolean, slot);
}
ArgRule ArgRule::one_of(std::string_view name, std::initializer_list<std::string_view> values,
                        std::string ToolArgs::*slot) {
  ArgRule rule(name, Kind::kString, slot);
  rule.values_ = values;
  return rule;
}

Status ArgRule::not_given(const Value* v, ToolArgs& into) const {
  switch (presence_) {
    case Presence::kRequired:
      return fail(message_);
    case Presence::kOptional:
      if (v == nullptr) return {};
      return fail(message_);
    case Presence::kDefaulted:
      break;
  }
  switch (kind_) {
    case Kind::kUnsignedInteger:
      into.*std::get<uint64_t ToolArgs::*>(slot_) = default_number_;
      break;
    case Kind::kInteger:
      into.*std::get<int64_t ToolArgs::*>(slot_) = static_cast<int64_t>(default_number_);
      break;
    case Kind::kNumber:
      into.*std::get<std::optional<double> ToolArgs::*>(slot_) =
          static_cast<double>(default_number_);
      break;
    case Kind::kString:
      into.*std::get<std::string ToolArgs::*>(slot_) = std::string(default_text_);
      break;
    case Kind::kBoolean:
      into.*std::get<bool ToolArgs::*>(slot_) = default_number_ != 0;
      break;
  }
  return {};
}

Status ArgRule::check_unsigned(const Value* v, ToolArgs& into) const {
  if (v == nullptr || !v->is_unsigned()) return not_given(v, into);
  uint64_t u = v->as_unsigned();
  // Bounds are signed: a negative minimum admits every value, a negative
  // maximum none.
  const bool below =
      (minimum_ && *minimum_ > 0 && u < static_cast<uint64_t>(*minimum_)) || (not_zero_ && u == 0);
  const bool above = maximum_ && (*maximum_ < 0 || u > static_cast<uint64_t>(*maximum_));
  if (below || above) {
    if (!clamped_ || (not_zero_ && u == 0)) return fail(range_message());
    u = below ? static_cast<uint64_t>(*minimum_) : static_cast<uint64_t>(*maximum_);
  }
  into.*std::get<uint64_t ToolArgs::*>(slot_) = u;
  return {};
}

Status ArgRule::check_integer(const Value* v, ToolArgs& into) const {
  std::optional<int64_t> i = integer_form(v);
  if (!i) return not_given(v, into);
  const bool below = (minimum_ && *i < *minimum_) || (not_zero_ && *i == 0);
  const bool above = maximum_ && *i > *maximum_;
  if (below || above) {
    if (!clamped_ || (not_zero_ && *i == 0)) return fail(range_message());
    *i = below ? *minimum_ : *maximum_;
  }
  into.*std::get<int64_t ToolArgs::*>(slot_) = *i;
  return {};
}

Status ArgRule::check_number(const Value* v, ToolArgs& into) const {
  if (v == nullptr || !v->is_number()) return not_given(v, into);
  double d = v->to_double();
  // Written so that a value that compares with nothing is out of range.
  const bool below = minimum_ && !(d >= static_cast<double>(*minimum_));
  const bool above = maximum_ && !(d <= static_cast<double>(*maximum_));
  if (below || above) {
    if (!clamped_) return fail(range_message());
    d = below ? static_cast<double>(*minimum_) : static_cast<double>(*maximum_);
  }
  into.*std::get<std::optional<double> ToolArgs::*>(slot_) = d;
  return {};
}

Status ArgRule::check_string(const Value* v, ToolArgs& into) const {
  if (v == nullptr || !v->is_string()) return not_given(v, into);
  std::string_view s = v->as_string();
  if (trimmed_) s = unicode::trim_white_space(s);
  if (empty_is_absent_ && s.empty()) return not_given(nullptr, into);
  const auto units = [&](std::string_view text) {
    return static_cast<int64_t>(count_ == Count::kBytes ? text.size() : count_characters(text));
  };
  if (min_length_ && units(s) < *min_length_) return fail(range_message());
  if (max_length_ && units(s) > *max_length_) {
    if (!cut_) return fail(range_message());
    const auto keep = static_cast<size_t>(*max_length_);
    s = count_ == Count::kBytes ? s.substr(0, keep) : unicode::first_scalars(s, keep);
  }
  for (char c : s) {
    if (!is_allowed_byte(c, chars_)) return fail(range_message());
  }
  if (!values_.empty()) {
    bool listed = false;
    for (std::string_view value : values_) listed = listed || value == s;
    if (!listed) return fail(range_message());
  }
  into.*std::get<std::string ToolArgs::*>(slot_) = std::string(s);
  return {};
}

Status ArgRule::check_boolean(const Value* v, ToolArgs& into) const {
  if (v == nullptr || !v->is_bool()) return not_given(v, into);
  into.*std::get<bool ToolArgs::*>(slot_) = v->as_bool();
  return {};
}

Status ArgRule::check(const Value& args, ToolArgs& into) const {
  const Value* v = args.get(name_);
  switch (kind_) {
    case Kind::kUnsignedInteger:
      return check_unsigned(v, into);
    case Kind::kInteger:
      return check_integer(v, into);
    case Kind::kNumber:
      return check_number(v, into);
    case Kind::kString:
      return check_string(v, into);
    case Kind::kBoolean:
      return check_boolean(v, into);
  }
  return {};
}

Value ArgRule::property_schema() const {
  const char* type = "string";
  switch (kind_) {
    case Kind::kUnsignedInteger:
    case Kind::kInteger:
      type = "integer";
      break;
    case Kind::kNumber:
      type = "number";
      break;
    case Kind::kString:
      type = "string";
      break;
    case Kind::kBoolean:
      type = "boolean";
      break;
  }
  json::Object s;
  s.set("type", Value::string(type));
  if (minimum_) s.set("minimum", Value::integer(*minimum_));
  if (maximum_) s.set("maximum", Value::integer(*maximum_));
  if (min_length_) s.set("minLength", Value::integer(*min_length_));
  if (max_length_) s.set("maxLength", Value::integer(*max_length_));
  if (!values_.empty()) {
    json::Array values;
    for (std::string_view v : values_) values.push_back(Value::string(std::string(v)));
    s.set("enum", std::move(values));
  }
  return s;
}

Result<ToolArgs> check_arguments(const std::vector<ArgRule>& rules, const Value& args) {
  ToolArgs checked;
  for (const ArgRule& rule : rules) {
    if (Status s = rule.check(args, checked); !s.ok()) return s.failure();
  }
  return checked;
}

namespace {

const ArgRule& declared(std::string_view tool, std::string_view argument) {
  return *find_tool(tool)->argument(argument);
}

}  // namespace

std::string reason_or_default(const Value& args) {
  ToolArgs checked;
  (void)declared("kvar_kick", "reason").check(args, checked);  // cannot fail
  return checked.reason;
}

uint64_t audit_lines(const Value& args) {
  ToolArgs checked;
  (void)declared("kvar_audit_tail", "lines").check(args, checked);  // cannot fail
  return checked.lines;
}

Result<std::optional<double>> optional_coordinate(const Value& args, std::string_view key) {
  const ArgRule& rule = declared("kvar_vehicle_spawn", key);
  ToolArgs checked;
  if (Status s = rule.check(args, checked); !s.ok()) return s.failure();
  return checked.*std::get<std::optional<double> ToolArgs::*>(rule.slot());
}

}  // namespace kvar::mcp
