/*
 * Builds a number digit by digit from the left. Both parsers share append_digit and differ in what
 * they make of its Step: one folds every problem into nullopt, the other gives each its own
 * message.
 */
#include "base/parse_int.h"

#include "base/ascii.h"

namespace kvar {
namespace {

enum class Step { kOk, kInvalid, kTooLarge };

// Appends one digit to `value`.
Step append_digit(uint64_t& value, char c, unsigned radix, uint64_t max) {
  const int d = ascii::digit_value(c, radix);
  if (d < 0) return Step::kInvalid;
  const auto digit = static_cast<uint64_t>(d);
  // Tested before the multiplication, which could otherwise wrap: with radix 10 and max 255, a
  // value of 25 accepts a 5, as (255 - 5) / 10 is 25, but refuses a 6, as 249 / 10 is 24.
  if (value > (max - digit) / radix) return Step::kTooLarge;
  value = value * radix + digit;
  return Step::kOk;
}

}  // namespace

std::optional<uint64_t> parse_unsigned(std::string_view digits, unsigned radix, uint64_t max) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (append_digit(value, c, radix, max) != Step::kOk) return std::nullopt;
  }
  return value;
}

Result<uint64_t> parse_decimal_unsigned(std::string_view text, uint64_t max) {
  if (text.empty()) return Failure("cannot parse integer from empty string");
  std::string_view digits = text;
  // One plus sign at most is dropped: "+" alone and "++1" both fail as an invalid digit, not as
  // empty.
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty()) return Failure("invalid digit found in string");
  }
  uint64_t value = 0;
  for (char c : digits) {
    switch (append_digit(value, c, 10, max)) {
      case Step::kOk:
        break;
      case Step::kInvalid:
        return Failure("invalid digit found in string");
      case Step::kTooLarge:
        return Failure("number too large to fit in target type");
    }
  }
  return value;
}

}  // namespace kvar
