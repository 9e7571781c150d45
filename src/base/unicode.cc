/*
 * Checks, repairs, trims and converts text, one UTF-8 sequence or UTF-16 unit at a time.
 * Validation and lossy decoding go through sequence_length, which accepts well-formed sequences
 * only. Trimming, prefixes and the conversion to UTF-16 step with decode_at, which checks no more
 * than the length and so expects valid text. Both conversions from UTF-16 share convert_utf16,
 * which writes through append_utf8. No state is kept between calls, and the views returned point
 * into the caller's text.
 */
#include "base/unicode.h"

namespace kvar::unicode {
namespace {

// Length of a well-formed sequence starting at bytes[i], or 0 when the bytes
// there do not start one. `valid_prefix` receives how many bytes form a
// valid (but possibly truncated) prefix, for lossy decoding.
size_t sequence_length(std::string_view bytes, size_t i, size_t& valid_prefix) {
  // Callers pass this uninitialised, so it is set on every path.
  valid_prefix = 0;
  // check_utf8_sequence requires a byte of at least 0x80, so ASCII is settled here.
  if (static_cast<unsigned char>(bytes[i]) < 0x80) return 1;
  const Utf8Step step = check_utf8_sequence(bytes.data() + i, bytes.data() + bytes.size());
  if (step.kind == Utf8Step::kValid) return step.length;
  valid_prefix = step.length;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t chunk = 0;
      for (int k = 0; k < 8; ++k)
        chunk |= uint64_t{static_cast<unsigned char>(bytes[i + k])} << (8 * k);
      // The top bit of a byte is clear only in ASCII, so one test covers all eight. Otherwise the
      // code below takes one sequence, and the eight-byte loop is tried again after it.
      if (chunk & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    size_t prefix;
    const size_t len = sequence_length(bytes, i, prefix);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t prefix;
    const size_t len = sequence_length(bytes, i, prefix);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // E2 82 41 has a valid start of two bytes, so it becomes one U+FFFD and then "A". A stray 80
      // has a prefix of 0 and must still advance by one, or the loop would never end.
      i += prefix == 0 ? 1 : prefix;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

size_t decode_at(std::string_view text, size_t pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // Never reads past the end, even when the text is not valid UTF-8.
  size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (len > text.size() - pos) len = text.size() - pos;
  // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. E2 82 AC thus goes from 0x2 to 0x82 to 0x20AC.
  char32_t v = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    v = (v << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  }
  cp = v;
  return len;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    const size_t len = decode_at(text, begin, cp);
    if (!is_white_space(cp)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    // Backs up over continuation bytes (10xxxxxx) to the lead byte, so that the last character is
    // decoded whole, and never goes before begin.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    decode_at(text, start, cp);
    if (!is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_all_white_space(std::string_view text) {
  return trim_white_space(text).empty();
}

std::string_view first_scalars(std::string_view text, size_t count) {
  size_t pos = 0;
  for (size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    char32_t cp;
    pos += decode_at(text, pos, cp);
  }
  // pos has moved by whole sequences, so the cut splits no character of valid text.
  return text.substr(0, pos);
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Converts `units` to UTF-8 in `out`; false at the first unpaired surrogate
// unless `replace`, which puts U+FFFD in its place.
bool convert_utf16(std::u16string_view units, bool replace, std::string& out) {
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u < 0xD800 || u > 0xDFFF) {
      append_utf8(out, u);
      continue;
    }
    // Only a high surrogate with a low one right after it makes a pair. The length is tested
    // before the next unit is read.
    const bool paired =
        u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    if (!paired) {
      if (!replace) return false;
      append_utf8(out, 0xFFFD);
      continue;
    }
    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
    ++i;
  }
  return true;
}

}  // namespace

std::optional<std::string> utf8_from_utf16(std::u16string_view units) {
  std::string out;
  if (!convert_utf16(units, false, out)) return std::nullopt;
  return out;
}

std::string utf8_from_utf16_lossy(std::u16string_view units) {
  std::string out;
  // With replacement on, the conversion cannot fail, so its result is not looked at.
  convert_utf16(units, true, out);
  return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string out;
  // Enough for valid text: one to three bytes give one unit, and four give two.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    pos += decode_at(text, pos, cp);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace kvar::unicode
