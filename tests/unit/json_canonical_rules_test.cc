// The canonical rules on their own: which integers and plain decimals are
// copied as they stand, checked at the edges of each range and against what
// format_float() writes for the same number, and how single bytes and code
// points are written in strings.
#include "json/canonical_rules.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace kvar::json {
namespace {

TEST(CanonicalRules, IntegersWithinTheirRangeAreCopied) {
  const struct {
    std::string_view text;
    bool copied;
  } kCases[] = {
      {"0", true},
      {"-0", false},
      {"7", true},
      {"-1", true},
      {"9223372036854775807", true},
      {"9223372036854775808", true},
      {"18446744073709551615", true},
      {"18446744073709551616", false},
      {"99999999999999999999", false},
      {"100000000000000000000", false},
      {"-9223372036854775808", true},
      {"-9223372036854775809", false},
      {"-10000000000000000000", false},
  };
  for (const auto& c : kCases) {
    const bool negative = c.text[0] == '-';
    const std::string_view digits = c.text.substr(negative ? 1 : 0);
    EXPECT_EQ(integer_is_copied(negative, digits.data(), digits.size()), c.copied) << c.text;
  }
}

// Whether the plain decimal `text` (no sign) is copied by the rules.
bool copied(std::string_view text) {
  const size_t point = text.find('.');
  return decimal_is_copied(text.data(), text.data() + point, text.data() + point + 1,
                           text.data() + text.size());
}

// What format_float() writes for the number that `text` reads as.
std::string written(std::string_view text) {
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  EXPECT_EQ(r.ec, std::errc()) << text;
  char buf[kMaxFloatText];
  return std::string(buf, format_float(d, buf));
}

TEST(CanonicalRules, DecimalsAreCopiedExactlyWhenTheyAreTheWritersLayout) {
  const struct {
    std::string_view text;
    bool copied;
  } kCases[] = {
      {"0.0", true},
      {"12.0", true},
      {"12.5", true},
      {"12.50", false},               // a trailing zero
      {"0.00", false},                // likewise
      {"0.00001", true},              // the first digit at 10^-5
      {"0.000001", false},            // at 10^-6: written 1e-6
      {"0.000012345678901", true},    // 11 significant digits after 4 zeros
      {"123456789012345.0", true},    // 15 digits before the point
      {"1234567890123456.0", false},  // 16: not sure to read back as written
      {"1.23456789012345", true},     // 15 significant digits
      {"1.234567890123456", false},   // 16
      {"0.123456789012345", true},
      {"0.1234567890123456", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(copied(c.text), c.copied) << c.text;
    // What the rules copy is what the writer writes for its value.
    if (c.copied) {
      EXPECT_EQ(written(c.text), c.text);
    }
  }
}

TEST(CanonicalRules, EachByteHasOneForm) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    char buf[kMaxEscape];
    const std::string form(buf, put_byte(buf, c));
    EXPECT_EQ(form.size(), 1 + escape_growth(c)) << b;
    if (b < 0x20 || c == '"' || c == '\\') {
      EXPECT_EQ(form[0], '\\') << b;
    } else {
      EXPECT_EQ(form, std::string(1, c)) << b;
    }
  }
  const struct {
    char byte;
    std::string_view form;
  } kForms[] = {{'\n', "\\n"}, {'\t', "\\t"},       {'\b', "\\b"},   {'\f', "\\f"},
                {'\r', "\\r"}, {'"', "\\\""},       {'\\', "\\\\"},  {'\0', "\\u0000"},
                {'/', "/"},    {'\x1f', "\\u001f"}, {'\x7f', "\x7f"}};
  for (const auto& f : kForms) {
    char buf[kMaxEscape];
    EXPECT_EQ(std::string(buf, put_byte(buf, f.byte)), f.form);
  }
}

TEST(CanonicalRules, CodePointsAreUtf8OrTheirEscape) {
  const struct {
    uint32_t cp;
    std::string_view form;
  } kCases[] = {{0x41, "A"},
                {0x0A, "\\n"},
                {0x01, "\\u0001"},
                {0x22, "\\\""},
                {0xE9, "\xC3\xA9"},
                {0x7FF, "\xDF\xBF"},
                {0x800, "\xE0\xA0\x80"},
                {0xFFFF, "\xEF\xBF\xBF"},
                {0x1F600, "\xF0\x9F\x98\x80"},
                {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const auto& c : kCases) {
    char buf[kMaxEscape];
    EXPECT_EQ(std::string(buf, put_code_point(buf, c.cp)), c.form) << c.cp;
  }
}

}  // namespace
}  // namespace kvar::json
