// Character classes and escapes of JSON text, shared by the reader and the
// canonical transcoder (the hex digits are with the canonical rules,
// json/canonical_rules.h).
#pragma once

namespace kvar::json {

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// JSON's white space: space, line feed, tab and carriage return only.
inline bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The byte that the escape `\e` stands for, or -1 for 'u' (four hex digits
// follow) and for letters that are no escape.
inline int escaped_byte(char e) {
  switch (e) {
    case '"':
    case '\\':
    case '/':
      return e;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return -1;
  }
}

// Bytes that end a plain run inside a string: '"', '\\', controls and every
// non-ASCII byte (which the reader then checks as UTF-8).
struct StringStops {
  bool stop[256] = {};
  constexpr StringStops() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    for (int c = 0x80; c < 0x100; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
inline constexpr StringStops kStringStops;

}  // namespace kvar::json
