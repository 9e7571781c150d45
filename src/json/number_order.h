// The order of JSON numbers by value, exactly: a number of canonical text is
// held in its form (unsigned integer, negative integer, floating), and two
// numbers compare without rounding, so 9007199254740993 stays above
// 9007199254740992.0 and -0.0 equals 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvar::json {

struct NumberKey {
  enum class Form { kNegative, kUnsigned, kFloat } form = Form::kUnsigned;
  int64_t negative = 0;
  uint64_t unsigned_value = 0;
  double floating = 0;
};

// The key of a number as canonical text writes it.
NumberKey number_key(std::string_view text);

// -1, 0 or 1 as `a` is below, equal to or above `b` in value.
int compare_numbers(const NumberKey& a, const NumberKey& b);

}  // namespace kvar::json
