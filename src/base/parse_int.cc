#include "base/parse_int.h"

namespace kvar {

Result<uint64_t> parse_decimal_unsigned(std::string_view text, uint64_t max) {
  if (text.empty()) return Failure("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty()) return Failure("invalid digit found in string");
  }
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Failure("invalid digit found in string");
    const auto d = static_cast<uint64_t>(c - '0');
    if (value > (max - d) / 10) return Failure("number too large to fit in target type");
    value = value * 10 + d;
  }
  return value;
}

}  // namespace kvar
