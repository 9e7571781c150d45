// Pieces of seeded random JSON texts for the differential tests of the
// reader and the canonical transcoder: numbers of every form and at every
// limit, strings with escapes, surrogate pairs and raw UTF-8, white space,
// and byte-level mutations. The same seed gives the same texts on every run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>

namespace kvar::test {

// Builds texts for derived classes, which combine the protected parts below, while mutate()
// damages a finished text. Each choice is a draw from the one rng_, so a text depends on the seed
// and on the number and order of draws before it: adding one draw anywhere changes what every
// later call returns for that seed.
class JsonTextPieces {
 public:
  explicit JsonTextPieces(uint64_t seed) : rng_(seed) {}

  // `text` with a few random byte-level edits from an alphabet of JSON's
  // structural characters, digits, letters of the literals, controls and
  // fragments of valid and invalid UTF-8.
  std::string mutate(std::string text) {
    // The lengths are passed because the second literal starts with a NUL byte, at which the
    // constructor for a plain C string would stop.
    static const std::string kAlphabet =
        std::string("{}[],:\"\\ \t\r\n\f/0123456789-+.eEtrufalsnu", 39) +
        std::string(
            "\x00\x01\x1f\x7f\x80\xbf\xc0\xc3\xa9\xe2\x82\xac\xed\xa0\xef\xbb\xf0\xf4\x90\xff", 20);
    const size_t edits = 1 + below(3);
    // Each edit works on the result of the one before. Edits count bytes, so they can split a
    // multi-byte character or an escape.
    for (size_t e = 0; e < edits; ++e) {
      // The position may be text.size(), one past the last byte. Inserting and resizing accept
      // that; the cases that need a byte at the position test for it first.
      const size_t at = text.empty() ? 0 : below(text.size() + 1);
      switch (below(6)) {
        case 0:
          text.insert(at, 1, kAlphabet[below(kAlphabet.size())]);
          break;
        case 1:
          // Removes one to three bytes; erase stops at the end of the text when fewer remain.
          if (at < text.size()) text.erase(at, 1 + below(3));
          break;
        case 2:
          if (at < text.size()) text[at] = kAlphabet[below(kAlphabet.size())];
          break;
        case 3:
          // Repeats up to eight bytes in front of themselves, which can double a comma, a digit or
          // a bracket.
          if (at < text.size()) text.insert(at, text.substr(at, 1 + below(8)));
          break;
        case 4:
          // Cuts the text off here. The position is at most the size, so this does not pad, and
          // position 0 leaves an empty text.
          text.resize(at);
          break;
        default:
          text.insert(at, pick({"\\u", "\\ud800", "\\udc00", "-0", "1e400", "\"", "[", "{", "]]",
                                "}", ",\"a\":1", "\\u0061"}));
          break;
      }
    }
    return text;
  }

 protected:
  // The distribution includes both its bounds, hence n - 1 for a result from 0 to n - 1. n must be
  // at least 1, since 0 - 1 wraps to the largest value.
  uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
  // The list must not be empty, because its size goes to below().
  const char* pick(std::initializer_list<const char*> options) {
    return options.begin()[below(options.size())];
  }

  void space(std::string& out) {
    // Two calls in three add nothing, so most places in a text stay compact.
    if (below(3) != 0) return;
    const size_t n = 1 + below(3);
    for (size_t i = 0; i < n; ++i) out += pick({" ", "\t", "\r", "\n"});
  }

  // Gives 1 to max digits and may start with zeros, which suits fractions and exponents. For a
  // whole part the caller strips them.
  std::string digits(size_t max) {
    std::string d;
    const size_t n = 1 + below(max);
    for (size_t i = 0; i < n; ++i) d += static_cast<char>('0' + below(10));
    return d;
  }

  std::string number() {
    // One draw in four takes a fixed number, one an integer, and the remaining two a number that
    // may have a fraction and an exponent.
    switch (below(4)) {
      case 0:
        // The fixed numbers sit on both sides of limits that random digits would hardly hit:
        // 18446744073709551615 is the largest unsigned 64-bit value and the next entry is one
        // more, and 1e309 is beyond the range of a double.
        return pick({"0",
                     "-0",
                     "-0.0",
                     "0.0",
                     "0e0",
                     "-0e-0",
                     "1",
                     "-1",
                     "18446744073709551615",
                     "18446744073709551616",
                     "9223372036854775807",
                     "9223372036854775808",
                     "-9223372036854775808",
                     "-9223372036854775809",
                     "1e15",
                     "1e16",
                     "0.00001",
                     "0.000001",
                     "123456789012345.6",
                     "1234567890123456.7",
                     "1.7976931348623157e308",
                     "1e309",
                     "-1e400",
                     "4.9e-324",
                     "1e-400",
                     "-1e-400",
                     "0.1",
                     "1.0",
                     "1.00",
                     "200.0",
                     "-12.0",
                     "5e0",
                     "1E2",
                     "1e-2",
                     "100000.5",
                     "0.30000000000000004",
                     "123456789012345678901234567890",
                     "-123456789012345678901234567890",
                     "1.7976931348623159e308",
                     "2.4703282292062327e-324",
                     "2.2250738585072011e-308",
                     "5.0",
                     "1E+2",
                     "12.0"});
      case 1: {
        // Up to 21 digits, one more than the largest unsigned 64-bit value has, so some integers
        // overflow. JSON forbids leading zeros: "007" becomes "7", and "000" keeps its last zero.
        std::string d = digits(21);
        while (d.size() > 1 && d[0] == '0') d.erase(0, 1);
        return below(2) == 0 ? d : "-" + d;
      }
      default: {
        std::string n = below(3) == 0 ? "-" : "";
        std::string whole = digits(9);
        while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
        n += whole;
        // Fraction and exponent are drawn separately, so a number can have both, either or
        // neither.
        if (below(3) != 0) n += "." + digits(17);
        if (below(3) == 0) {
          n += pick({"e", "E"});
          n += pick({"", "+", "-"});
          // Three digits allow exponents up to 999, far outside the range of a double in both
          // directions.
          n += digits(3);
        }
        return n;
      }
    }
  }

  // A string of up to `max` parts: escapes, raw UTF-8, random \u escapes
  // (some pair surrogates wrongly), runs of letters and single characters.
  std::string string(size_t max) {
    std::string s = "\"";
    // Draws 0 to max - 1 parts, so max must be at least 1, and a max of 1 gives the empty string
    // "".
    const size_t n = below(max);
    for (size_t i = 0; i < n; ++i) {
      switch (below(7)) {
        case 0:
          s += pick({"\\\"",
                     "\\\\",
                     "\\/",
                     "\\b",
                     "\\f",
                     "\\n",
                     "\\r",
                     "\\t",
                     "\\u0000",
                     "\\u001f",
                     "\\u001F",
                     "\\u0022",
                     "\\u005c",
                     "\\u00e9",
                     "\\u20AC",
                     "\\uFFFF",
                     "\\ud83d\\ude00",
                     "\\uDBFF\\uDFFF",
                     "\\u0041",
                     "\\u007f"});
          break;
        case 1:
          s += pick({"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                     "\xEF\xBB\xBF", "\xC2\xA0", "\x7F"});
          break;
        case 2: {
          static constexpr char kHex[] = "0123456789abcdefABCDEF";
          s += "\\u";
          // kHex has 22 digits, and the bound leaves out its terminating NUL. Any value can come
          // up, including half of a surrogate pair, so the string may be one a reader must refuse.
          for (int k = 0; k < 4; ++k) s += kHex[below(22)];
          break;
        }
        case 3:
          // Repeats one letter 0 to 19 times, giving plain runs of varying length between the
          // special parts.
          s += std::string(below(20), static_cast<char>('a' + below(26)));
          break;
        default:
          s += pick({"a", "b", "Z", " ", "0", "~", "'"})[0];
          break;
      }
    }
    return s + "\"";
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace kvar::test
