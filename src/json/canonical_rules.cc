// The number rules of the canonical text (see the header).
#include "json/canonical_rules.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace kvar::json {
// Turns a double into its canonical text by having std::to_chars find the shortest round-trip
// digits, then laying those digits out afresh according to the decimal exponent. The result is not
// null-terminated, so callers need the returned end.
char* format_float(double d, char* buf) {
  if (!std::isfinite(d)) {
    std::memcpy(buf, "null", 4);
    return buf + 4;
  }
  // Shortest round-trip digits in the form [-]d[.ddd]e(+|-)xx.
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* p = sci;
  const char* const end = r.ptr;
  char* out = buf;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  // A double needs at most 17 significant digits, so 20 hold them without the point.
  char digits[20];
  int count = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  if (p != end) {
    ++p;  // 'e'
    const bool negative = *p == '-';
    ++p;  // sign
    for (; p != end; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  const auto put = [&out](const char* s, int n) {
    std::memcpy(out, s, static_cast<size_t>(n));
    out += n;
  };
  const auto zeros = [&out](int n) {
    std::memset(out, '0', static_cast<size_t>(n));
    out += n;
  };
  if (exponent >= kPlainFrom && exponent < kPlainTo) {
    const int whole = exponent + 1;
    // 1500 arrives as "1.5e+03": digits "15", whole 4, so two zeros and ".0" give "1500.0". Zero
    // gives "0.0".
    if (count <= whole) {
      put(digits, count);
      zeros(whole - count);
      put(".0", 2);
    } else {
      put(digits, whole);
      *out++ = '.';
      put(digits + whole, count - whole);
    }
  } else if (exponent < kPlainFrom && exponent >= kZerosFrom) {
    put("0.", 2);
    // For 0.00012 the exponent is -4, giving three zeros before "12".
    zeros(-exponent - 1);
    put(digits, count);
  } else {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      put(digits + 1, count - 1);
    }
    *out++ = 'e';
    // Integer to_chars adds no plus sign or padding, so 1e+22 becomes "1e22".
    out = std::to_chars(out, buf + kMaxFloatText, exponent).ptr;
  }
  return out;
}

}  // namespace kvar::json
