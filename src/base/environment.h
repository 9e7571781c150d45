// Reads the process environment. The platform file decides how a variable's
// bytes become text; a value that is not valid Unicode counts as unset.
#pragma once

#include <optional>
#include <string>

namespace kvar {

// The value of variable `name` as UTF-8, or nullopt when it is unset or not
// valid Unicode.
std::optional<std::string> get_env(const char* name);

}  // namespace kvar
