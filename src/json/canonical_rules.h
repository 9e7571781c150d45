// The canonical JSON text, in one place: how each byte of a string is
// written, how numbers are laid out and which of them are copied as they
// stand, and the hex digits. The writer, the canonical transcoder and the
// reader take these rules from here. The block scanners (json/scan.h) and
// the escape kernels (json/escape_shuffle.cc) flag bytes with vector
// compares, which cannot read a table: they check here, when compiled, that
// the bytes escaped are still the ones they flag (escapes_are_classic()).
//
// Strings: only the quotation mark, the backslash and the controls below
// U+0020 are escaped; \b \t \n \f \r \" \\ have their short forms, every
// other control is \u00xx with lower-case hex digits. Every other byte,
// '/' and DEL included, is written as it is.
//
// Numbers: integers within the unsigned or negative 64-bit range are
// written with their decimal digits; "-0" is the floating -0.0. Floating
// numbers are written by format_float(): the shortest digits that read back
// to the same double, placed by the decimal exponent e of the first digit:
// plain decimal for kPlainFrom <= e < kPlainTo (with ".0" when whole),
// "0.000ddd" below that down to kZerosFrom, otherwise "d.ddde-x" scientific
// without "+" or exponent zeros. Infinities and NaN are written as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kvar::json {

// ---- Strings ----

// For each byte: 0 when it is written as it is, else the letter after the
// backslash ('u' for the \u00xx form).
struct EscapeTable {
  char letter[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) letter[c] = 'u';
    letter[static_cast<unsigned char>('\b')] = 'b';
    letter[static_cast<unsigned char>('\t')] = 't';
    letter[static_cast<unsigned char>('\n')] = 'n';
    letter[static_cast<unsigned char>('\f')] = 'f';
    letter[static_cast<unsigned char>('\r')] = 'r';
    letter[static_cast<unsigned char>('"')] = '"';
    letter[static_cast<unsigned char>('\\')] = '\\';
  }
};
inline constexpr EscapeTable kEscapes;

constexpr char escape_letter(char c) {
  return kEscapes.letter[static_cast<unsigned char>(c)];
}

// The longest text one byte is written as (\u00xx).
inline constexpr size_t kMaxEscape = 6;

// Bytes added by writing `c` (0 when it is written as it is).
constexpr size_t escape_growth(char c) {
  const char e = escape_letter(c);
  return e == 0 ? 0 : e == 'u' ? kMaxEscape - 1 : 1;
}

// Lower-case, as the \u00xx escapes are written.
inline constexpr char kHexDigits[] = "0123456789abcdef";

// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes byte `c` at `o` as a string holds it, and returns the new end.
inline char* put_byte(char* o, char c) {
  const char e = escape_letter(c);
  if (e == 0) {
    *o++ = c;
    return o;
  }
  *o++ = '\\';
  if (e != 'u') {
    *o++ = e;
    return o;
  }
  const auto u = static_cast<unsigned char>(c);
  o[0] = 'u';
  o[1] = '0';
  o[2] = '0';
  o[3] = kHexDigits[u >> 4];
  o[4] = kHexDigits[u & 0xF];
  return o + 5;
}

// Writes code point `cp` (at most U+10FFFF, no surrogate) at `o` as a
// string holds it, and returns the new end: escaped as above when it is
// ASCII, else its UTF-8 bytes.
inline char* put_code_point(char* o, uint32_t cp) {
  if (cp < 0x80) return put_byte(o, static_cast<char>(cp));
  if (cp < 0x800) {
    o[0] = static_cast<char>(0xC0 | (cp >> 6));
    o[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return o + 2;
  }
  if (cp < 0x10000) {
    o[0] = static_cast<char>(0xE0 | (cp >> 12));
    o[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    o[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return o + 3;
  }
  o[0] = static_cast<char>(0xF0 | (cp >> 18));
  o[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  o[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  o[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return o + 4;
}

// True while the bytes escaped are exactly the controls, the quotation mark
// and the backslash, and the latter two take only a backslash before them:
// what the block scanners' masks (with which the writer finds the bytes to
// escape and the transcoder the end of a plain run) and the escape
// kernels' shuffles are built on. A change to one byte's escape that breaks
// this stops them from compiling until they follow it.
constexpr bool escapes_are_classic() {
  for (int c = 0; c < 256; ++c) {
    const char e = kEscapes.letter[c];
    const bool flagged = c < 0x20 || c == '"' || c == '\\';
    if ((e != 0) != flagged) return false;
    if ((c == '"' || c == '\\') && e != static_cast<char>(c)) return false;
  }
  return true;
}

// ---- Numbers ----

// Whether the integer text of `n` digits at `digits` (no sign, no leading
// zero but in "0"), negative when `negative`, is written as it stands: it
// lies within the unsigned 64-bit range, or for a negative one within
// [-2^63, -1]. Any other integer ("-0" and those out of range) is floating.
inline bool integer_is_copied(bool negative, const char* digits, size_t n) {
  constexpr std::string_view kMaxUnsigned = "18446744073709551615";
  constexpr std::string_view kMaxNegative = "9223372036854775808";
  if (n < kMaxNegative.size()) return !negative || *digits != '0';  // "-0" is floating
  const std::string_view limit = negative ? kMaxNegative : kMaxUnsigned;
  return n < limit.size() || (n == limit.size() && std::memcmp(digits, limit.data(), n) <= 0);
}

// The magnitude of the most negative integer kept as one (INT64_MIN).
inline constexpr uint64_t kMaxNegativeMagnitude = uint64_t{1} << 63;

// Where format_float() writes a plain decimal: for a first digit at 10^e
// with kPlainFrom <= e < kPlainTo as "ddd.ddd", with kZerosFrom <= e <
// kPlainFrom as "0.000ddd".
inline constexpr int kPlainTo = 16;
inline constexpr int kPlainFrom = 0;
inline constexpr int kZerosFrom = -5;

// Whether a plain decimal "I.F" (digits [int_begin, int_end), a point,
// digits [frac_begin, frac_end), no sign, no exponent) is already what
// format_float() writes for its value: at most 15 significant digits (so
// that it reads back as a double whose shortest digits are its own), no
// trailing zero in the fraction unless it is exactly "0", and a first digit
// where format_float() writes plain decimals.
inline bool decimal_is_copied(const char* int_begin, const char* int_end, const char* frac_begin,
                              const char* frac_end) {
  // Decimals of at most this many significant digits read back as a double
  // whose shortest round-trip digits are their own.
  constexpr size_t kExactDigits = 15;
  static_assert(static_cast<int>(kExactDigits) <= kPlainTo);
  const auto whole = static_cast<size_t>(int_end - int_begin);
  const auto fraction = static_cast<size_t>(frac_end - frac_begin);
  const bool zero_whole = *int_begin == '0';  // then `whole` is 1
  // Whole numbers: "12.0", with the first digit at 10^(whole - 1).
  if (fraction == 1 && *frac_begin == '0') return zero_whole || whole <= kExactDigits;
  if (frac_end[-1] == '0') return false;
  if (!zero_whole) return whole + fraction <= kExactDigits;
  // "0.000ddd": the first digit is at 10^-(zeros + 1).
  size_t zeros = 0;
  while (frac_begin[zeros] == '0') ++zeros;  // stops: the last digit is not '0'
  return -static_cast<int>(zeros) - 1 >= kZerosFrom && fraction - zeros <= kExactDigits;
}

// Room that format_float() may fill.
inline constexpr size_t kMaxFloatText = 32;

// Writes the text of `d` at `buf`, which has room for kMaxFloatText bytes;
// returns the end of what it wrote.
char* format_float(double d, char* buf);

}  // namespace kvar::json
