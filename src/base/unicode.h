// UTF-8 helpers shared by the stdio loop, the admin client and the argument
// rules: validation, lossy decoding, the Unicode White_Space property,
// trimming, counting scalar values, and UTF-16 conversion for the
// platforms whose system interfaces speak UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvar::unicode {

// What one UTF-8 sequence that starts at a byte >= 0x80 turned out to be.
struct Utf8Step {
  enum Kind { kValid, kInvalid, kTruncated } kind;
  // kValid: the sequence's length; otherwise how many leading bytes were a
  // valid start (at least 1 when the first byte may begin a sequence).
  size_t length;
};

// Checks the sequence at `p` (with *p >= 0x80) within [p, end): well-formed
// UTF-8 only, so no overlongs, no surrogates, nothing above U+10FFFF.
// kTruncated means the text ended inside an otherwise valid start.
inline Utf8Step check_utf8_sequence(const char* p, const char* end) {
  const auto b0 = static_cast<unsigned char>(*p);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {Utf8Step::kInvalid, 0};
  }
  for (size_t k = 1; k < need; ++k) {
    if (p + k >= end) return {Utf8Step::kTruncated, k};
    const auto b = static_cast<unsigned char>(p[k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {Utf8Step::kInvalid, k};
  }
  return {Utf8Step::kValid, need};
}

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, at
// most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes `bytes` as UTF-8, replacing each maximal invalid subpart with
// U+FFFD, the way a lossy decoder does.
std::string decode_lossy(std::string_view bytes);

// True for code points with the White_Space property.
bool is_white_space(char32_t cp);

// Decodes the scalar value that starts at `pos` of valid UTF-8 `text` and
// returns its byte length; `cp` receives the value. On invalid UTF-8 it
// yields some value and a length that stays within `text`.
size_t decode_at(std::string_view text, size_t pos, char32_t& cp);

// Removes White_Space characters from both ends of valid UTF-8 `text`.
std::string_view trim_white_space(std::string_view text);

// True when valid UTF-8 `text` is empty or holds only White_Space.
bool is_all_white_space(std::string_view text);

// The prefix of valid UTF-8 `text` holding at most `count` scalar values.
std::string_view first_scalars(std::string_view text, size_t count);

// Appends the UTF-8 encoding of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

// Converts UTF-16 `units` to UTF-8; nullopt when they hold an unpaired
// surrogate, which no UTF-8 text can stand for.
std::optional<std::string> utf8_from_utf16(std::u16string_view units);

// Converts UTF-16 `units` to UTF-8, an unpaired surrogate becoming U+FFFD.
std::string utf8_from_utf16_lossy(std::u16string_view units);

// Converts valid UTF-8 `text` to UTF-16.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace kvar::unicode
