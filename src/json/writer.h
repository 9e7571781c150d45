// Writes a Value as compact JSON text: members in key order, no spaces,
// only the quotation mark, the backslash and controls below U+0020 escaped,
// floating numbers always with a fraction or exponent (12 as 12.0).
#pragma once

#include <string>

#include "json/value.h"

namespace kvar::json {

// Appends the compact text of `value` to `out`.
void write(const Value& value, std::string& out);

// The compact text of `value`.
std::string to_string(const Value& value);

}  // namespace kvar::json
