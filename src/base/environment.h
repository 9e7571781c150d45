// Reads the process environment. The platform file decides how a variable's
// bytes become text. A set variable is always reported as set: one whose
// value is not valid Unicode comes back marked invalid, so that a caller
// never mistakes it for an unset one and falls back to a default.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kvar {

// A set variable's value as UTF-8. When the value is not valid Unicode,
// `valid` is false and `text` holds it with each invalid part replaced by
// U+FFFD, fit for a message only.
struct EnvText {
  std::string text;
  bool valid = true;

  EnvText(std::string value) : text(std::move(value)) {}  // NOLINT: a valid value
  EnvText(std::string value, bool is_valid) : text(std::move(value)), valid(is_valid) {}
};

// The variable `name`, or nullopt when it is unset.
std::optional<EnvText> read_env(const char* name);

// The value of variable `name` as UTF-8, or nullopt when it is unset or not
// valid Unicode.
std::optional<std::string> get_env(const char* name);

}  // namespace kvar
