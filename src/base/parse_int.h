// Parsing of unsigned integers from ASCII digits. parse_unsigned is the one
// digit reader; parse_decimal_unsigned adds a leading "+" and the failure
// texts of a standard integer parser.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "base/failure.h"

namespace kvar {

// Reads all of `digits` as a number in `radix` (10 or 16): digits only, no
// sign, no blanks, leading zeros allowed. nullopt when `digits` is empty,
// holds any other byte, or names a value above `max`.
std::optional<uint64_t> parse_unsigned(std::string_view digits, unsigned radix,
                                       uint64_t max = std::numeric_limits<uint64_t>::max());

// Reads `text` as a decimal number no larger than `max`. Failures:
// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type"; digits are read from the left
// and the first problem met is the one reported.
Result<uint64_t> parse_decimal_unsigned(std::string_view text, uint64_t max);

}  // namespace kvar
