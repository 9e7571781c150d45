// The JSON reader judged against nlohmann-json on the same text: both must
// accept or both refuse it, and what both accept must be the same value,
// number forms included (our unsigned form is nlohmann's unsigned integer,
// our negative form its signed integer, our floating form its float).
// Shared by the differential unit test and the JSON reader fuzz target.
//
// The known differences, each on purpose on our side:
// - Nesting: we refuse more than 127 levels ("recursion limit exceeded");
//   nlohmann has no limit.
// - "-0" (and "-0" with no fraction or exponent in general): we keep it
//   floating (-0.0); nlohmann makes it the integer 0. Both are zero.
// - A UTF-8 byte order mark before the text: nlohmann skips it; for us it
//   is not white space, so the text is refused.
// - A NUL byte outside strings: nlohmann takes it as the end of the input
//   and judges only what came before; for us it is an unexpected byte like
//   any other, so the text is refused.
// Numbers beyond the integer ranges become floating in both; numbers beyond
// the double range are refused by both; invalid UTF-8 and unpaired
// surrogates are refused by both.
#pragma once

#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace kvar::json::differential {

// What a scan of `text` finds outside strings: how deeply brackets and
// braces nest, and whether a NUL byte occurs. Good enough for texts that are
// mostly JSON.
struct Outline {
  int depth = 0;
  bool nul = false;
};

inline Outline outline(std::string_view text) {
  Outline o;
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > o.depth) o.depth = depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '\0') {
      o.nul = true;
    }
  }
  return o;
}

// Empty when `ours` and `theirs` are the same value; otherwise what differs.
inline std::string value_difference(const Value& ours, const nlohmann::json& theirs) {
  using Kind = Value::Kind;
  switch (ours.kind()) {
    case Kind::kNull:
      return theirs.is_null() ? "" : "null vs " + theirs.dump();
    case Kind::kBool:
      return theirs.is_boolean() && theirs.get<bool>() == ours.as_bool()
                 ? ""
                 : to_string(ours) + " vs " + theirs.dump();
    case Kind::kUnsigned:
      return theirs.is_number_unsigned() && theirs.get<uint64_t>() == ours.as_unsigned()
                 ? ""
                 : "unsigned " + to_string(ours) + " vs " + theirs.dump();
    case Kind::kNegative:
      return theirs.is_number_integer() && !theirs.is_number_unsigned() &&
                     theirs.get<int64_t>() == ours.as_negative()
                 ? ""
                 : "negative " + to_string(ours) + " vs " + theirs.dump();
    case Kind::kFloat: {
      const double d = ours.as_float();
      // "-0": ours is floating -0.0, theirs the integer 0.
      if (d == 0.0 && std::signbit(d) && theirs.is_number_integer() && theirs.get<int64_t>() == 0) {
        return "";
      }
      if (theirs.is_number_float()) {
        const double t = theirs.get<double>();
        if (t == d && std::signbit(t) == std::signbit(d)) return "";
      }
      return "floating " + to_string(ours) + " vs " + theirs.dump();
    }
    case Kind::kString:
      return theirs.is_string() && theirs.get_ref<const std::string&>() == ours.as_string()
                 ? ""
                 : "string " + to_string(ours) + " vs " + theirs.dump();
    case Kind::kArray: {
      if (!theirs.is_array() || theirs.size() != ours.as_array().size()) {
        return "array of " + std::to_string(ours.as_array().size()) + " vs " + theirs.dump();
      }
      for (size_t i = 0; i < ours.as_array().size(); ++i) {
        std::string why = value_difference(ours.as_array()[i], theirs[i]);
        if (!why.empty()) return "[" + std::to_string(i) + "] " + why;
      }
      return "";
    }
    case Kind::kObject: {
      if (!theirs.is_object() || theirs.size() != ours.as_object().size()) {
        return "object of " + std::to_string(ours.as_object().size()) + " vs " + theirs.dump();
      }
      for (const Member& m : ours.as_object()) {
        auto it = theirs.find(m.key);
        if (it == theirs.end()) return "member " + m.key + " missing in theirs";
        std::string why = value_difference(m.value, *it);
        if (!why.empty()) return "." + m.key + " " + why;
      }
      return "";
    }
    default:
      // The reader builds only the kinds above.
      return "a value of kind " + std::to_string(static_cast<int>(ours.kind())) +
             " from the reader";
  }
}

// Empty when both readers agree on `text` (or differ only as documented
// above); otherwise what differs.
inline std::string reader_difference(std::string_view text) {
  const Result<Value> ours = parse(text);
  const std::string owned(text);
  const nlohmann::json theirs =
      nlohmann::json::parse(owned.begin(), owned.end(), nullptr, /*allow_exceptions=*/false);
  const bool they_accept = !theirs.is_discarded();
  if (!ours.ok()) {
    if (!they_accept) return "";
    const std::string& message = ours.failure().message();
    const Outline o = outline(text);
    if (message.rfind("recursion limit exceeded", 0) == 0 && o.depth > kMaxDepth) return "";
    if (o.nul) return "";
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return "";
    return "we refuse (" + message + "), nlohmann accepts " + theirs.dump();
  }
  if (!they_accept) return "we accept " + to_string(*ours) + ", nlohmann refuses";
  return value_difference(*ours, theirs);
}

}  // namespace kvar::json::differential
