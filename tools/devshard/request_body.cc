/*
 * Checks and extracts members of a JSON request body. The body is first parsed into an object,
 * then the readers pick single members from it, each returning nothing on success or a 400
 * refusal. Null is treated as absent throughout, so a required member set to null is refused and
 * an optional one gets its default. Two further parsers take ids and model keys from plain text
 * and return an empty optional when it does not fit.
 */
#include "request_body.h"

#include <cmath>
#include <limits>

#include "base/parse_int.h"
#include "base/unicode.h"
#include "json/reader.h"

namespace kvar::devshard {
namespace {

Refusal bad(std::string message) {
  return Refusal{400, std::move(message)};
}

// The member, or nullptr when it is absent or null.
const json::Value* member(const json::Object& body, std::string_view key) {
  const json::Value* v = body.find(key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

}  // namespace

std::optional<Refusal> parse_body(std::string_view body, json::Object& out) {
  // Only valid UTF-8 is tested for white space; other bytes go on to the JSON parser.
  if (unicode::is_valid_utf8(body) && unicode::is_all_white_space(body)) {
    out = json::Object{};
    return std::nullopt;
  }
  Result<json::Value> parsed = json::parse(body);
  if (!parsed.ok()) return bad("request body is not JSON: " + parsed.failure().message());
  if (!parsed->is_object()) return bad("request body must be a JSON object");
  out = std::move(parsed->as_object());
  return std::nullopt;
}

std::optional<Refusal> read_reason(const json::Object& body, std::string& reason) {
  const json::Value* v = member(body, "reason");
  // Cleared before the checks, so an absent reason leaves an empty string and not the caller's
  // earlier text.
  reason.clear();
  if (v == nullptr) return std::nullopt;
  if (!v->is_string() || !unicode::is_valid_utf8(v->as_string())) {
    return bad("reason must be a string");
  }
  // Cutting by scalar values keeps a multi-byte character from being split at the limit.
  reason = std::string(unicode::first_scalars(v->as_string(), kMaxReason));
  return std::nullopt;
}

std::optional<Refusal> read_integer(const json::Object& body, std::string_view key, int64_t min,
                                    int64_t max, std::optional<int64_t> fallback, int64_t& out) {
  const std::string rule = std::string(key) + " (integer from " + std::to_string(min) + " to " +
                           std::to_string(max) + ") is required";
  const json::Value* v = member(body, key);
  if (v == nullptr) {
    if (!fallback) return bad(rule);
    out = *fallback;
    return std::nullopt;
  }
  int64_t value;
  // The comparison is made unsigned, before the cast, so a value above the int64_t range cannot
  // turn negative. A negative max is raised to 0 here, since casting it would give a huge limit; a
  // 0 that then passes is refused by the range check below.
  if (v->is_unsigned() && v->as_unsigned() <= static_cast<uint64_t>(max < 0 ? 0 : max)) {
    value = static_cast<int64_t>(v->as_unsigned());
  } else if (v->is_negative()) {
    value = v->as_negative();
  } else {
    return bad(rule);
  }
  // The lower bound is still open for unsigned values: with a range of 1 to 10, 0 passes the first
  // test and stops here.
  if (value < min || value > max) return bad(rule);
  out = value;
  return std::nullopt;
}

std::optional<Refusal> read_id(const json::Object& body, std::string_view key, uint64_t& out) {
  const json::Value* v = member(body, key);
  if (v == nullptr || !v->is_unsigned() || v->as_unsigned() == 0) {
    return bad(std::string(key) + " (player id, a positive integer) is required");
  }
  out = v->as_unsigned();
  return std::nullopt;
}

std::optional<Refusal> read_bool(const json::Object& body, std::string_view key, bool& out) {
  const json::Value* v = member(body, key);
  if (v == nullptr || !v->is_bool()) return bad(std::string(key) + " (boolean) is required");
  out = v->as_bool();
  return std::nullopt;
}

std::optional<Refusal> read_player_name(const json::Object& body, std::string& out) {
  const std::string rule = "name (1-" + std::to_string(kMaxPlayerName) + " bytes) is required";
  const json::Value* v = member(body, "name");
  if (v == nullptr || !v->is_string() || !unicode::is_valid_utf8(v->as_string())) return bad(rule);
  // The length limit applies to the trimmed name, which is also what gets stored.
  std::string_view name = unicode::trim_white_space(v->as_string());
  if (name.empty() || name.size() > kMaxPlayerName) return bad(rule);
  for (char c : name) {
    // Without the unsigned cast, bytes of multi-byte characters could be negative where char is
    // signed, and would count as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return bad("name must not hold control characters");
  }
  out = std::string(name);
  return std::nullopt;
}

std::optional<Refusal> read_coordinate(const json::Object& object, std::string_view key,
                                       double& out) {
  const json::Value* v = member(object, key);
  // Set first, so that an absent coordinate reads as 0 and not as whatever the caller held.
  out = 0;
  if (v == nullptr) return std::nullopt;
  if (!v->is_number() || !std::isfinite(v->to_double())) {
    return bad("position." + std::string(key) + " must be a number");
  }
  out = v->to_double();
  return std::nullopt;
}

std::optional<uint64_t> parse_id_segment(std::string_view segment) {
  // The largest uint64_t, 18446744073709551615, has 20 digits; longer text is refused even if it
  // is padded with zeros.
  if (segment.size() > 20) return std::nullopt;
  std::optional<uint64_t> id = parse_unsigned(segment, 10);
  if (!id || *id == 0) return std::nullopt;
  return id;
}

std::optional<uint64_t> parse_model_key(std::string_view text) {
  std::optional<uint64_t> key;
  // The order of the cases settles ambiguous text. Sixteen characters without 0x are read as hex
  // even if all are decimal digits, while shorter digits are decimal: 10 is ten, but 1a fails as
  // decimal and becomes 26.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // More than 16 digits after 0x leaves the key empty, and the other forms are not tried.
    if (text.size() - 2 <= 16) key = parse_unsigned(text.substr(2), 16);
  } else if (text.size() == 16) {
    key = parse_unsigned(text, 16);
  } else if (auto decimal = parse_unsigned(text, 10)) {
    key = decimal;
  } else if (text.size() <= 16) {
    key = parse_unsigned(text, 16);
  }
  if (!key || *key == 0) return std::nullopt;
  return key;
}

}  // namespace kvar::devshard
