/*
 * Keys number text as a 64-bit integer where it fits and a double otherwise, then compares keys
 * without converting an integer to double, which could round above 2^53. The forms chosen by
 * number_key() decide which comparison compare_numbers() runs. Mixed pairs compare the double's
 * floor as an integer first, then its fraction.
 */
#include "json/number_order.h"

#include <charconv>
#include <cmath>

namespace kvar::json {

namespace {

template <class T>
int three_way(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// -1, 0 or 1 as the double `d` is below, equal to or above the integer.
int compare_float_unsigned(double d, uint64_t u) {
  if (d < 0) return -1;
  // At 2^64 or more the cast below would be undefined.
  if (d >= 18446744073709551616.0) return 1;
  const double whole = std::floor(d);
  const auto t = static_cast<uint64_t>(whole);
  if (t != u) return three_way(t, u);
  return d > whole ? 1 : 0;
}

// Needs `i` below zero, since any `d` from zero up is above it. For -2.5 against -3 the floors tie
// at -3 and the fraction gives 1.
int compare_float_negative(double d, int64_t i) {
  if (d >= 0) return 1;
  if (d < -9223372036854775808.0) return -1;
  const double whole = std::floor(d);
  const auto t = static_cast<int64_t>(whole);
  if (t != i) return three_way(t, i);
  return d > whole ? 1 : 0;
}

}  // namespace

NumberKey number_key(std::string_view text) {
  NumberKey key;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (text.front() == '-') {
      if (std::from_chars(begin, end, key.negative).ec == std::errc()) {
        key.form = NumberKey::Form::kNegative;
        return key;
      }
    } else if (std::from_chars(begin, end, key.unsigned_value).ec == std::errc()) {
      key.form = NumberKey::Form::kUnsigned;
      return key;
    }
  }
  // Integers too large for 64 bits, such as 18446744073709551616, also land here.
  key.form = NumberKey::Form::kFloat;
  std::from_chars(begin, end, key.floating);
  return key;
}

int compare_numbers(const NumberKey& a, const NumberKey& b) {
  using Form = NumberKey::Form;
  if (a.form == Form::kFloat) {
    switch (b.form) {
      case Form::kFloat:
        return three_way(a.floating, b.floating);
      case Form::kUnsigned:
        return compare_float_unsigned(a.floating, b.unsigned_value);
      case Form::kNegative:
        return compare_float_negative(a.floating, b.negative);
    }
  }
  // Swaps at most once: `a` is an integer here.
  if (b.form == Form::kFloat) return -compare_numbers(b, a);
  if (a.form != b.form) return a.form == Form::kNegative ? -1 : 1;
  if (a.form == Form::kUnsigned) {
    return three_way(a.unsigned_value, b.unsigned_value);
  }
  return three_way(a.negative, b.negative);
}

}  // namespace kvar::json
