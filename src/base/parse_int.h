// Strict decimal parsing of unsigned integers: digits with at most one
// leading "+", failing with the texts of a standard integer parser.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/failure.h"

namespace kvar {

// Reads `text` as a decimal number no larger than `max`. Failures:
// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type"; digits are read from the left
// and the first problem met is the one reported.
Result<uint64_t> parse_decimal_unsigned(std::string_view text, uint64_t max);

}  // namespace kvar
