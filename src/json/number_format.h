// The writer's text for floating numbers, shared by the writer and by the
// canonical transcoder so both lay numbers out the same way: the shortest
// digits that read back to the same double, placed by the decimal exponent e
// of the first digit: plain decimal for 0 <= e < 16 (with ".0" when whole),
// "0.000ddd" for -5 <= e < 0, otherwise "d.ddde-x" scientific without "+" or
// exponent zeros. Infinities and NaN are written as null.
#pragma once

#include <cstddef>

namespace kvar::json {

// Room that format_float() may fill.
inline constexpr size_t kMaxFloatText = 32;

// Writes the text of `d` at `buf`, which has room for kMaxFloatText bytes;
// returns the end of what it wrote.
char* format_float(double d, char* buf);

}  // namespace kvar::json
