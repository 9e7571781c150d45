// UTF-8 helpers shared by the stdio loop, the admin client and the argument
// rules: validation, lossy decoding, the Unicode White_Space property,
// trimming and counting scalar values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvar::unicode {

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

}  // namespace kvar::unicode
