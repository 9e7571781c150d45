// The declaration of one tool argument and the one check step that reads it.
// A rule states the argument's kind, its bounds (which are also the bounds
// of its input schema), whether it is required, the exact failure message,
// and every way in which the check departs from what the schema alone says
// (trimming, lengths counted in bytes, a character set, a clamp, a cut, a
// default). The check reads the call's arguments value (any JSON; when it is
// not an object every argument counts as absent) and fills one member of
// ToolArgs. Number kinds go by the number's form: 5 is an unsigned integer,
// 5.0 and 5e0 are not.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/failure.h"
#include "json/value.h"
#include "mcp/tool.h"

namespace kvar::mcp {

class ArgRule {
 public:
  enum class Kind {
    kUnsignedInteger,  // the unsigned integer form only; schema "integer"
    kInteger,          // a number that fits a signed 64-bit integer; schema "integer"
    kNumber,           // any number form, read as a double; schema "number"
    kString,           // schema "string"
    kBoolean,          // schema "boolean"
    kNames,            // an array of distinct strings; schema "array" of "string"
  };
  enum class Presence {
    kRequired,   // absent or of another kind: fails with the message
    kOptional,   // absent: left out; of another kind: fails with the message
    kDefaulted,  // absent or of another kind: the default value
  };
  enum class Count { kBytes, kCharacters };                    // how a string length is counted
  enum class CharSet { kAny, kNameChars, kNameCharsAndDash };  // ASCII letters, digits, "_" [, "-"]

  using Slot =
      std::variant<uint64_t ToolArgs::*, int64_t ToolArgs::*, std::optional<double> ToolArgs::*,
                   std::string ToolArgs::*, bool ToolArgs::*, std::optional<uint64_t> ToolArgs::*,
                   std::optional<std::string> ToolArgs::*,
                   std::optional<std::vector<std::string>> ToolArgs::*>;

  // The kinds, each with the ToolArgs member it fills.
  static ArgRule unsigned_integer(std::string_view name, uint64_t ToolArgs::*slot);
  static ArgRule integer(std::string_view name, int64_t ToolArgs::*slot);
  static ArgRule number(std::string_view name, std::optional<double> ToolArgs::*slot);
  static ArgRule string(std::string_view name, std::string ToolArgs::*slot);
  static ArgRule boolean(std::string_view name, bool ToolArgs::*slot);
  // Optional kinds that leave their member empty when absent.
  static ArgRule unsigned_integer(std::string_view name, std::optional<uint64_t> ToolArgs::*slot);
  static ArgRule string(std::string_view name, std::optional<std::string> ToolArgs::*slot);
  // An array of distinct strings, each within the bounds of length(), their
  // number within the bounds of items().
  static ArgRule names(std::string_view name,
                       std::optional<std::vector<std::string>> ToolArgs::*slot);
  // A string equal to one of `values` (case-sensitive, not trimmed).
  static ArgRule one_of(std::string_view name, std::initializer_list<std::string_view> values,
                        std::string ToolArgs::*slot);

  // Inclusive bounds of a number (schema "minimum", "maximum").
  ArgRule at_least(int64_t minimum) const { return with(&ArgRule::minimum_, minimum); }
  ArgRule between(int64_t minimum, int64_t maximum) const {
    return with(&ArgRule::minimum_, minimum).with(&ArgRule::maximum_, maximum);
  }
  // Bounds of a string's length (schema "minLength", "maxLength"), counted
  // as `count` says; the schema itself counts characters.
  ArgRule length(std::optional<int64_t> minimum, int64_t maximum, Count count) const {
    return with(&ArgRule::min_length_, minimum)
        .with(&ArgRule::max_length_, maximum)
        .with(&ArgRule::count_, count);
  }

  // Bounds of the number of elements of an array (schema "minItems",
  // "maxItems").
  ArgRule items(int64_t minimum, int64_t maximum) const {
    return with(&ArgRule::min_items_, minimum).with(&ArgRule::max_items_, maximum);
  }

  // Presence, each with the failure message of an absent or mistyped value
  // (a defaulted argument has none).
  ArgRule required(std::string_view message) const {
    return with(&ArgRule::presence_, Presence::kRequired).with(&ArgRule::message_, message);
  }
  ArgRule optional(std::string_view message) const {
    return with(&ArgRule::presence_, Presence::kOptional).with(&ArgRule::message_, message);
  }
  ArgRule defaults_to(uint64_t value) const {
    return with(&ArgRule::presence_, Presence::kDefaulted).with(&ArgRule::default_number_, value);
  }
  ArgRule defaults_to(std::string_view text) const {
    return with(&ArgRule::presence_, Presence::kDefaulted).with(&ArgRule::default_text_, text);
  }
  // The message of a value of the right kind that is out of bounds, when it
  // differs from the message of an absent or mistyped argument.
  ArgRule out_of_range(std::string_view message) const {
    return with(&ArgRule::range_message_, message);
  }

  // Special rules beyond the schema.
  // White space (Unicode White_Space) removed at both ends before the checks.
  ArgRule trimmed() const { return with(&ArgRule::trimmed_, true); }
  // Every byte from `set`.
  ArgRule chars(CharSet set) const { return with(&ArgRule::chars_, set); }
  // 0 is out of range although within the bounds.
  ArgRule not_zero() const { return with(&ArgRule::not_zero_, true); }
  // Out of bounds: the nearest bound, never a failure.
  ArgRule clamped() const { return with(&ArgRule::clamped_, true); }
  // Too long: the first `maximum` units, never a failure.
  ArgRule cut_to_length() const { return with(&ArgRule::cut_, true); }
  // The empty string counts as absent.
  ArgRule empty_is_absent() const { return with(&ArgRule::empty_is_absent_, true); }
  // A leading "-" is not counted in the length, and what follows it must
  // still meet the bounds.
  ArgRule dash_prefix() const { return with(&ArgRule::dash_prefix_, true); }

  // How the catalogue presents the argument: a description in its schema.
  ArgRule described(std::string_view text) const { return with(&ArgRule::description_, text); }
  // Offered in the 2026-07-28 era; in the handshake era only where the
  // operator turns such arguments on. Where it is not offered the check
  // does not run and the argument is ignored, as any unlisted one is.
  ArgRule modern() const { return with(&ArgRule::modern_, true); }
  bool is_modern() const { return modern_; }

  std::string_view name() const { return name_; }
  Kind kind() const { return kind_; }
  Presence presence() const { return presence_; }
  bool is_required() const { return presence_ == Presence::kRequired; }
  std::optional<int64_t> minimum() const { return minimum_; }
  std::optional<int64_t> maximum() const { return maximum_; }
  std::optional<int64_t> min_length() const { return min_length_; }
  std::optional<int64_t> max_length() const { return max_length_; }
  const std::vector<std::string_view>& values() const { return values_; }
  // The ToolArgs member the check fills.
  const Slot& slot() const { return slot_; }
  // The failure message of an absent or mistyped argument.
  std::string_view message() const { return message_; }
  // The failure message of an out-of-range value.
  std::string_view range_message() const {
    return range_message_.empty() ? message_ : range_message_;
  }

  // Reads the argument from `args` into its member of `into`.
  Status check(const json::Value& args, ToolArgs& into) const;

  // The property schema: "type" and the bounds and values declared.
  json::Value property_schema() const;

 private:
  ArgRule(std::string_view name, Kind kind, Slot slot) : name_(name), kind_(kind), slot_(slot) {}

  // A copy with one member changed.
  template <class Member, class Given>
  ArgRule with(Member ArgRule::*member, Given value) const {
    ArgRule changed = *this;
    changed.*member = value;
    return changed;
  }

  Status check_unsigned(const json::Value* v, ToolArgs& into) const;
  Status check_integer(const json::Value* v, ToolArgs& into) const;
  Status check_number(const json::Value* v, ToolArgs& into) const;
  Status check_string(const json::Value* v, ToolArgs& into) const;
  Status check_boolean(const json::Value* v, ToolArgs& into) const;
  Status check_names(const json::Value* v, ToolArgs& into) const;
  // The string rules (trimming, length, characters, values) applied to `s`.
  Result<std::string_view> checked_text(std::string_view s) const;
  // An argument that is absent (`v` null) or of another kind.
  Status not_given(const json::Value* v, ToolArgs& into) const;

  std::string_view name_;
  Kind kind_;
  Slot slot_;
  Presence presence_ = Presence::kRequired;
  std::optional<int64_t> minimum_, maximum_;
  std::optional<int64_t> min_length_, max_length_;
  Count count_ = Count::kBytes;
  std::vector<std::string_view> values_;
  std::string_view message_;
  std::string_view range_message_;
  uint64_t default_number_ = 0;
  std::string_view default_text_;
  bool trimmed_ = false;
  CharSet chars_ = CharSet::kAny;
  bool not_zero_ = false;
  bool clamped_ = false;
  bool cut_ = false;
  bool empty_is_absent_ = false;
  bool dash_prefix_ = false;
  std::optional<int64_t> min_items_, max_items_;
  std::string_view description_;
  bool modern_ = false;
};

// Runs the rules in their order; the first failure ends the checks. The
// rules offered only in the 2026-07-28 era run when `modern` is true and are
// passed over otherwise.
Result<ToolArgs> check_arguments(const std::vector<ArgRule>& rules, const json::Value& args,
                                 bool modern = false);

// Single declared rules read outside a tool call, each exactly as the tool
// table declares it (the dispatcher's tests pin the rules through these).
// "reason": the first 200 characters, or the default text.
std::string reason_or_default(const json::Value& args);
// "lines" of kvar_audit_tail: clamped into 1 to 200; 50 when absent or not
// an unsigned integer.
uint64_t audit_lines(const json::Value& args);
// "x", "y" or "z" of kvar_vehicle_spawn: absent, or any number within
// -100000 to 100000.
Result<std::optional<double>> optional_coordinate(const json::Value& args, std::string_view key);

}  // namespace kvar::mcp
