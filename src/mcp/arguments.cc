/*
 * Checks the JSON arguments of a tool call against declared rules and stores the accepted values
 * in a ToolArgs. check_arguments runs the rules in order, and each looks its argument up by name
 * and branches on its kind. A value that is absent or of another kind goes to not_given, which
 * applies the rule's presence; any other is held to the bounds and written through the member
 * pointer in slot_. Kind and slot type must agree, since std::get throws on a mismatch; the
 * factories pair them. The same rule fields also yield the property schema, so the two stay in
 * step.
 */
#include "mcp/arguments.h"

#include <algorithm>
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
  // An unsigned value above the signed maximum has no signed form and yields nothing, so
  // check_integer treats 9223372036854775808 as mistyped, not as too large, and a clamp never sees
  // it.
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
  // Counts one character for each decode step; the loop ends only if decode_at returns at least 1
  // every time.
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
// The slot is an optional, which not_given cannot fill with a default: for this kind it asks for
// the plain uint64_t member. Such a rule must therefore not be given defaults_to. The empty
// message stands until a later presence call on the rule replaces it.
ArgRule ArgRule::unsigned_integer(std::string_view name, std::optional<uint64_t> ToolArgs::*slot) {
  return ArgRule(name, Kind::kUnsignedInteger, slot).optional("");
}
ArgRule ArgRule::string(std::string_view name, std::optional<std::string> ToolArgs::*slot) {
  return ArgRule(name, Kind::kString, slot).optional("");
}
ArgRule ArgRule::names(std::string_view name,
                       std::optional<std::vector<std::string>> ToolArgs::*slot) {
  return ArgRule(name, Kind::kNames, slot).optional("");
}
ArgRule ArgRule::one_of(std::string_view name, std::initializer_list<std::string_view> values,
                        std::string ToolArgs::*slot) {
  ArgRule rule(name, Kind::kString, slot);
  // The rule keeps views, so the listed texts must outlive it, as string literals do.
  rule.values_ = values;
  return rule;
}

// Settles an argument that the kind checks could not read: `v` is null when it is absent and set
// when it is of another kind. An absent optional argument succeeds and leaves its member as
// ToolArgs initialised it.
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
  // Only defaulted rules get here, and each case names the plain slot type of its kind.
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
      // Defaults of number and boolean kinds share one unsigned field, so any nonzero default
      // means true.
      into.*std::get<bool ToolArgs::*>(slot_) = default_number_ != 0;
      break;
    case Kind::kNames:
      break;  // never defaulted
  }
  return {};
}

Status ArgRule::check_unsigned(const Value* v, ToolArgs& into) const {
  // The form is tested before the bounds, so -3 for a defaulted and clamped rule takes the default
  // and not the minimum.
  if (v == nullptr || !v->is_unsigned()) return not_given(v, into);
  uint64_t u = v->as_unsigned();
  // Bounds are signed: a negative minimum admits every value, a negative
  // maximum none.
  const bool below =
      (minimum_ && *minimum_ > 0 && u < static_cast<uint64_t>(*minimum_)) || (not_zero_ && u == 0);
  const bool above = maximum_ && (*maximum_ < 0 || u > static_cast<uint64_t>(*maximum_));
  if (below || above) {
    // A zero refused by not_zero fails even on a clamped rule. Past this line `below` therefore
    // implies that minimum_ is set, which makes the dereference in the next line valid. With
    // bounds 1 to 200 and a clamp, 0 becomes 1 and 500 becomes 200.
    if (!clamped_ || (not_zero_ && u == 0)) return fail(range_message());
    u = below ? static_cast<uint64_t>(*minimum_) : static_cast<uint64_t>(*maximum_);
  }
  // The same kind serves a plain and an optional member, so the slot's type decides how the value
  // is stored.
  if (const auto* plain = std::get_if<uint64_t ToolArgs::*>(&slot_)) {
    into.** plain = u;
  } else {
    into.*std::get<std::optional<uint64_t> ToolArgs::*>(slot_) = u;
  }
  return {};
}

Status ArgRule::check_integer(const Value* v, ToolArgs& into) const {
  std::optional<int64_t> i = integer_form(v);
  if (!i) return not_given(v, into);
  const bool below = (minimum_ && *i < *minimum_) || (not_zero_ && *i == 0);
  const bool above = maximum_ && *i > *maximum_;
  if (below || above) {
    // As with unsigned values, a forbidden zero is never clamped: within -5 to 5 it has no nearest
    // bound to move to.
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
    // A value that compares with nothing counts as both below and above when both bounds are set,
    // and then becomes the minimum.
    d = below ? static_cast<double>(*minimum_) : static_cast<double>(*maximum_);
  }
  into.*std::get<std::optional<double> ToolArgs::*>(slot_) = d;
  return {};
}

// Applies the string rules in a fixed order: trim, minimum, maximum or cut, characters, listed
// values. Each step sees the text as the earlier ones left it. The result is a view and not an
// owned copy, so callers copy it into a std::string before storing it.
Result<std::string_view> ArgRule::checked_text(std::string_view s) const {
  if (trimmed_) s = unicode::trim_white_space(s);
  const auto units = [&](std::string_view text) {
    // Only one dash is left out of the count: "-abc" counts 3 and "--a" counts 2. The dash stays
    // in the text and must still pass the character set, so kNameChars would refuse it.
    if (dash_prefix_ && text.starts_with('-')) text.remove_prefix(1);
    return static_cast<int64_t>(count_ == Count::kBytes ? text.size() : count_characters(text));
  };
  if (min_length_ && units(s) < *min_length_) return Failure(std::string(range_message()));
  if (max_length_ && units(s) > *max_length_) {
    // Cutting comes before the character and value checks, so whatever lies beyond the cut cannot
    // make the call fail.
    if (!cut_) return Failure(std::string(range_message()));
    const auto keep = static_cast<size_t>(*max_length_);
    s = count_ == Count::kBytes ? s.substr(0, keep) : unicode::first_scalars(s, keep);
  }
  for (char c : s) {
    if (!is_allowed_byte(c, chars_)) return Failure(std::string(range_message()));
  }
  if (!values_.empty()) {
    bool listed = false;
    for (std::string_view value : values_) listed = listed || value == s;
    if (!listed) return Failure(std::string(range_message()));
  }
  return s;
}

Status ArgRule::check_string(const Value* v, ToolArgs& into) const {
  if (v == nullptr || !v->is_string()) return not_given(v, into);
  std::string_view s = v->as_string();
  // Trimming here only decides whether the text is empty; `s` itself stays untrimmed because
  // checked_text trims it again.
  if (empty_is_absent_ && (trimmed_ ? unicode::trim_white_space(s) : s).empty()) {
    // Null is passed instead of `v` so that an empty string counts as absent. With `v`, an
    // optional argument would fail as mistyped.
    return not_given(nullptr, into);
  }
  Result<std::string_view> checked = checked_text(s);
  if (!checked.ok()) return std::move(checked).failure();
  if (const auto* plain = std::get_if<std::string ToolArgs::*>(&slot_)) {
    into.** plain = std::string(*checked);
  } else {
    into.*std::get<std::optional<std::string> ToolArgs::*>(slot_) = std::string(*checked);
  }
  return {};
}

Status ArgRule::check_names(const Value* v, ToolArgs& into) const {
  if (v == nullptr || !v->is_array()) return not_given(v, into);
  const json::Array& given = v->as_array();
  const auto count = static_cast<int64_t>(given.size());
  // The number of elements is checked first, so an array that is too long fails before its
  // elements are examined.
  if ((min_items_ && count < *min_items_) || (max_items_ && count > *max_items_)) {
    return fail(range_message());
  }
  std::vector<std::string> names;
  names.reserve(given.size());
  for (const Value& element : given) {
    // An element of another kind fails with the range message whatever the rule's presence, since
    // the argument itself was given as an array.
    if (!element.is_string()) return fail(range_message());
    Result<std::string_view> checked = checked_text(element.as_string());
    if (!checked.ok()) return std::move(checked).failure();
    // Duplicates are sought among the checked texts, so on a trimmed rule "a" and " a" count as
    // the same name.
    if (std::find(names.begin(), names.end(), *checked) != names.end()) {
      return fail(range_message());
    }
    names.emplace_back(*checked);
  }
  // Stored only once every element has passed; a failure leaves the member untouched.
  into.*std::get<std::optional<std::vector<std::string>> ToolArgs::*>(slot_) = std::move(names);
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
    case Kind::kNames:
      return check_names(v, into);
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
    case Kind::kNames:
      type = "array";
      break;
  }
  json::Object s;
  s.set("type", Value::string(type));
  if (!description_.empty()) s.set("description", Value::string(std::string(description_)));
  if (minimum_) s.set("minimum", Value::integer(*minimum_));
  if (maximum_) s.set("maximum", Value::integer(*maximum_));
  // A leading "-" adds one character to what the schema admits.
  const int64_t dash = dash_prefix_ ? 1 : 0;
  // Collected apart because the lengths of a names rule describe its elements and belong under
  // "items", while those of a string belong to the property itself. Only the maximum grows by the
  // dash: a maximum of 20 becomes 21, but the minimum stays, since a text without a dash may be
  // that short.
  json::Object lengths;
  if (min_length_) lengths.set("minLength", Value::integer(*min_length_));
  if (max_length_) lengths.set("maxLength", Value::integer(*max_length_ + dash));
  if (kind_ == Kind::kNames) {
    lengths.set("type", Value::string("string"));
    s.set("items", std::move(lengths));
    if (min_items_) s.set("minItems", Value::integer(*min_items_));
    if (max_items_) s.set("maxItems", Value::integer(*max_items_));
    s.set("uniqueItems", Value::boolean(true));
  } else {
    for (const json::Member& m : lengths) s.set(m.key, m.value);
  }
  if (!values_.empty()) {
    json::Array values;
    for (std::string_view v : values_) values.push_back(Value::string(std::string(v)));
    s.set("enum", std::move(values));
  }
  return s;
}

Result<ToolArgs> check_arguments(const std::vector<ArgRule>& rules, const Value& args,
                                 bool modern) {
  ToolArgs checked;
  for (const ArgRule& rule : rules) {
    // A rule passed over here cannot fail, and its member keeps the value ToolArgs starts with.
    if (rule.is_modern() && !modern) continue;
    // Values already stored are dropped with `checked`, so a caller never sees a partly filled
    // result.
    if (Status s = rule.check(args, checked); !s.ok()) return s.failure();
  }
  return checked;
}

namespace {

// Both lookups are dereferenced as they come, so the tool and the argument must be in the tool
// table.
const ArgRule& declared(std::string_view tool, std::string_view argument) {
  return *find_tool(tool)->argument(argument);
}

}  // namespace

std::string reason_or_default(const Value& args) {
  ToolArgs checked;
  (void)declared("kvar_kick", "reason").check(args, checked);  // cannot fail
  return checked.reason;
}

// By the declared rule, 0 gives 1 and 500 gives 200, while -3 or "7" gives 50 because neither is
// an unsigned integer.
uint64_t audit_lines(const Value& args) {
  ToolArgs checked;
  (void)declared("kvar_audit_tail", "lines").check(args, checked);  // cannot fail
  return checked.lines;
}

Result<std::optional<double>> optional_coordinate(const Value& args, std::string_view key) {
  const ArgRule& rule = declared("kvar_vehicle_spawn", key);
  ToolArgs checked;
  if (Status s = rule.check(args, checked); !s.ok()) return s.failure();
  // Reads back through the rule's own slot, so the member is the one the check filled, whichever
  // coordinate `key` names. It is empty when the argument is absent.
  return checked.*std::get<std::optional<double> ToolArgs::*>(rule.slot());
}

}  // namespace kvar::mcp
