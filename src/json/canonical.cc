// Single-pass transcoder from JSON text to the writer's canonical text.
//
// The input is read once, left to right, with an explicit stack of open
// arrays and objects (at most kMaxDepth), and the output is written through a
// raw pointer into one string. Nothing the transcoder writes is longer than
// what it read, except floating numbers, so the output only needs a capacity
// check before a floating number is written: the room left always covers the
// rest of the input plus kSlack bytes.
//
// - Strings are validated (UTF-8, no controls) and copied eight bytes at a
//   time; only escapes are rewritten, straight into their canonical form.
// - Integers within the unsigned or negative 64-bit range are copied as they
//   are; a plain "I.F" decimal of at most 15 significant digits that already
//   has the writer's layout is copied too (it reads back as a double whose
//   shortest digits are its own). Other numbers go through a double.
// - Members of an object are written in input order while a record of each
//   (key, start in the output) is kept. When the keys turn out not to be
//   strictly ascending, the object's output is rebuilt in key order, the
//   last of equal keys kept, through a scratch buffer; a member of many
//   kilobytes is moved within the output instead. Nested objects are
//   already in order when their parent is rebuilt, so the work is linear
//   in the text for sorted input and at worst depth times the text.
//
// Any failure is handed to parse(), so failure messages are the reader's.
#include "json/canonical.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "json/number_format.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace kvar::json {
namespace {

// Room kept beyond what the rest of the input can produce.
constexpr size_t kSlack = 64;

// Bytes that end a plain run inside a string: '"', '\\', controls and every
// non-ASCII byte.
struct StringStops {
  bool stop[256] = {};
  constexpr StringStops() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    for (int c = 0x80; c < 0x100; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StringStops kStringStops;

// For each control byte, the letter of its short escape, or 0 for \u00xx.
struct ControlEscapes {
  char letter[0x20] = {};
  constexpr ControlEscapes() {
    letter[static_cast<unsigned char>('\b')] = 'b';
    letter[static_cast<unsigned char>('\t')] = 't';
    letter[static_cast<unsigned char>('\n')] = 'n';
    letter[static_cast<unsigned char>('\f')] = 'f';
    letter[static_cast<unsigned char>('\r')] = 'r';
  }
};
constexpr ControlEscapes kControlEscapes;

constexpr char kHexDigits[] = "0123456789abcdef";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A mask with the high bit set in the first byte of `w` (in memory order)
// that is '"', '\\', a control or non-ASCII, if any; bytes after it may be
// flagged too.
uint64_t stop_mask(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const uint64_t quote = w ^ (kOnes * '"');
  const uint64_t backslash = w ^ (kOnes * '\\');
  return ((w - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes) | w) & kHigh;
}

// Index in memory order of the first flagged byte of a non-zero stop_mask().
size_t first_stop(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(mask)) / 8;
  }
}

// Byte `k` in memory order of the word `w`.
unsigned char byte_at(uint64_t w, size_t k) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned char>(w >> (8 * k));
  } else {
    return static_cast<unsigned char>(w >> (56 - 8 * k));
  }
}

// True when a plain decimal "I.F" (no exponent) is already what the writer
// writes for its value: at most 15 significant digits, no trailing zero in
// the fraction unless it is exactly "0", and a first digit at 10^e with
// 0 <= e < 16 or -5 <= e < 0. Such a decimal reads back as a double whose
// shortest round-trip digits are its own: no other decimal of at most 15
// significant digits reads as the same double.
bool plain_decimal_is_canonical(const char* int_begin, const char* int_end, const char* frac_begin,
                                const char* frac_end) {
  const auto whole = static_cast<size_t>(int_end - int_begin);
  const auto fraction = static_cast<size_t>(frac_end - frac_begin);
  const bool zero_whole = *int_begin == '0';  // then `whole` is 1
  if (fraction == 1 && *frac_begin == '0') return zero_whole || whole <= 15;
  if (frac_end[-1] == '0') return false;
  if (!zero_whole) return whole + fraction <= 15;
  size_t zeros = 0;
  while (frac_begin[zeros] == '0') ++zeros;  // stops: the last digit is not '0'
  return zeros <= 4 && fraction - zeros <= 15;
}

// One member of an object being transcoded.
struct MemberRecord {
  const char* key;  // into the input when the key has no escapes, else nullptr
  size_t key_at;    // into the key arena when `key` is nullptr
  size_t key_size;
  size_t begin;  // output offset of the key's opening quote
};

// One open array or object.
struct Frame {
  bool object;
  bool unsorted;   // keys so far are not strictly ascending
  size_t first;    // index of the first member record
  size_t arena;    // key arena size when the object opened
  size_t content;  // output offset just past '{'
};

// Byte order of two keys, as std::string compares them: negative, zero or
// positive. Keys are short and mostly differ early, so bytes are compared
// in place rather than through a library call.
int key_compare(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The first eight bytes of `key` as a number that orders like the bytes
// (missing bytes count as zero).
uint64_t key_prefix(std::string_view key) {
  uint64_t v = 0;
  const size_t n = std::min<size_t>(key.size(), 8);
  for (size_t i = 0; i < 8; ++i) {
    v = (v << 8) | (i < n ? static_cast<unsigned char>(key[i]) : 0u);
  }
  return v;
}

// Copies `n` bytes between buffers that do not overlap; short spans (most
// members) are copied inline rather than through a library call.
void copy_bytes(char* dst, const char* src, size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n > 16 && n <= 32) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n < 8) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  } else {
    std::memcpy(dst, src, n);
  }
}

// A member of an object being put in key order.
struct MemberSpan {
  std::string_view key;
  size_t begin;  // output range of the member, without the comma
  size_t end;
  size_t size() const { return end - begin; }
};

// What members are sorted by: the key's first bytes, then the whole key,
// then the member's place in the input.
struct SortKey {
  uint64_t prefix;  // key_prefix() of the key
  size_t index;     // into the object's spans
};

// Size from which a member is moved within the output rather than copied
// out and back when its object is put in key order.
constexpr size_t kMovedInPlace = 4096;

// The transcoder keeps its read position `p` and write position `o` in
// locals passed by reference, not in members: every byte stored through a
// char pointer may alias any member, which would force reloads.
class Transcoder {
 public:
  Transcoder(std::string_view text, std::string& out)
      : begin_(text.data()), end_(text.data() + text.size()), out_(out) {}

  // Transcodes the whole text; on success `out` holds exactly the result.
  bool run() {
    out_.resize(static_cast<size_t>(end_ - begin_) + kSlack);
    limit_ = out_.data() + out_.size();
    char* o = out_.data();
    if (!transcode(o)) return false;
    out_.resize(static_cast<size_t>(o - out_.data()));
    return true;
  }

 private:
  bool transcode(char*& out) {
    const char* p = begin_;
    const char* const end = end_;
    char* o = out;
    int depth = 0;
    skip_space(p);
    for (;;) {
      // A value starts at p.
      if (p == end) return false;
      const char c = *p;
      if (c == '[' || c == '{') {
        if (depth >= kMaxDepth) return false;
        *o++ = c;
        ++p;
        skip_space(p);
        if (p == end) return false;
        const bool object = c == '{';
        if (*p != (object ? '}' : ']')) {
          Frame& f = frames_[depth++];
          f.object = object;
          if (object) {
            f.unsorted = false;
            f.first = records_.size();
            f.arena = arena_.size();
            f.content = static_cast<size_t>(o - out_.data());
            if (!begin_member(f, p, o)) return false;
          }
          continue;
        }
        *o++ = *p++;
      } else if (!scalar(p, o)) {
        return false;
      }
      // A value is complete: close what ends here and find the next value.
      for (;;) {
        skip_space(p);
        if (depth == 0) {
          out = o;
          return p == end;
        }
        if (p == end) return false;
        Frame& f = frames_[depth - 1];
        const char d = *p++;
        if (d == ',') {
          *o++ = ',';
          skip_space(p);
          if (f.object && !begin_member(f, p, o)) return false;
          break;
        }
        if (d != (f.object ? '}' : ']')) return false;
        if (f.object) end_object(f, o);
        *o++ = d;
        --depth;
      }
    }
  }

  void skip_space(const char*& p) const {
    while (p != end_ && is_space(*p)) ++p;
  }

  // Makes room for `extra` output bytes beyond what the rest of the input,
  // from `p` on, can produce.
  void reserve(const char* p, char*& o, size_t extra) {
    const size_t need = static_cast<size_t>(end_ - p) + kSlack + extra;
    if (static_cast<size_t>(limit_ - o) >= need) return;
    const auto at = static_cast<size_t>(o - out_.data());
    out_.resize(std::max(out_.size() * 2, at + need));
    o = out_.data() + at;
    limit_ = out_.data() + out_.size();
  }

  std::string_view key_of(const MemberRecord& r) const {
    if (r.key != nullptr) return {r.key, r.key_size};
    return {arena_.data() + r.key_at, r.key_size};
  }

  // p is at a member's key (white space skipped): transcodes the key and
  // the colon and records the member.
  bool begin_member(Frame& f, const char*& p, char*& o) {
    if (p == end_ || *p != '"') return false;
    const auto begin = static_cast<size_t>(o - out_.data());
    const char* const key = p + 1;
    bool escaped = false;
    if (!string(p, o, escaped)) return false;
    // The record's fields are set one by one: building it whole and copying
    // it in makes some compilers load it back before its stores complete.
    MemberRecord& r = records_.emplace_back();
    r.begin = begin;
    if (escaped) {
      r.key = nullptr;
      r.key_at = arena_.size();
      decode_canonical(out_.data() + begin + 1, o - 1);
      r.key_size = arena_.size() - r.key_at;
    } else {
      r.key = key;
      r.key_size = static_cast<size_t>(p - 1 - key);
    }
    if (!f.unsorted && records_.size() > f.first + 1 &&
        key_compare(key_of(records_[records_.size() - 2]), key_of(r)) >= 0) {
      f.unsorted = true;
    }
    skip_space(p);
    if (p == end_ || *p != ':') return false;
    ++p;
    *o++ = ':';
    skip_space(p);
    return true;
  }

  // Appends to the key arena the bytes that the canonical string text
  // [s, e) stands for.
  void decode_canonical(const char* s, const char* e) {
    while (s != e) {
      const char* run = s;
      while (s != e && *s != '\\') ++s;
      arena_.append(run, static_cast<size_t>(s - run));
      if (s == e) break;
      switch (s[1]) {
        case 'b':
          arena_.push_back('\b');
          break;
        case 'f':
          arena_.push_back('\f');
          break;
        case 'n':
          arena_.push_back('\n');
          break;
        case 'r':
          arena_.push_back('\r');
          break;
        case 't':
          arena_.push_back('\t');
          break;
        case 'u':  // \u00xx
          arena_.push_back(static_cast<char>(hex_value(s[4]) * 16 + hex_value(s[5])));
          s += 4;
          break;
        default:  // '"' or '\\'
          arena_.push_back(s[1]);
          break;
      }
      s += 2;
    }
  }

  // At the '}' of an object whose members are all written: puts them in key
  // order when they are not already.
  void end_object(const Frame& f, char*& o) {
    if (f.unsorted) sort_members(f, o);
    records_.resize(f.first);
    arena_.resize(f.arena);
  }

  // Rewrites the object's output in key order, the last of equal keys kept,
  // through the scratch buffer. When one member is large (a document's main
  // list), it is moved within the output once instead, and only the others
  // go through the scratch buffer. Kept out of line: inlined, it slows the
  // main loop down.
  [[gnu::noinline]] void sort_members(const Frame& f, char*& o) {
    char* const base = out_.data();
    const size_t count = records_.size() - f.first;
    spans_.clear();
    order_.clear();
    for (size_t i = 0; i < count; ++i) {
      const MemberRecord& r = records_[f.first + i];
      const size_t end = i + 1 < count ? records_[f.first + i + 1].begin - 1  // before ','
                                       : static_cast<size_t>(o - base);
      const std::string_view key = key_of(r);
      spans_.push_back({key, r.begin, end});
      order_.push_back({key_prefix(key), i});
    }
    // Key order, and input order among equal keys, so that the last of each
    // run of equal keys is the one that wins.
    std::sort(order_.begin(), order_.end(), [this](const SortKey& a, const SortKey& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      const int c = key_compare(spans_[a.index].key, spans_[b.index].key);
      return c < 0 || (c == 0 && a.index < b.index);
    });
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      if (i + 1 < count && order_[i].prefix == order_[i + 1].prefix &&
          spans_[order_[i].index].key == spans_[order_[i + 1].index].key) {
        continue;
      }
      order_[kept++] = order_[i];
    }
    size_t largest = 0;
    for (size_t i = 1; i < kept; ++i) {
      if (spans_[order_[i].index].size() > spans_[order_[largest].index].size()) largest = i;
    }
    if (spans_[order_[largest].index].size() < kMovedInPlace) largest = kept;  // none
    // The scratch buffer only grows, so it is sized once per document.
    size_t need = static_cast<size_t>(o - base) - f.content;
    if (largest != kept) need -= spans_[order_[largest].index].size();
    if (scratch_.size() < need) scratch_.resize(std::max(need, 2 * scratch_.size()));
    char* const saved = scratch_.data();
    char* s = saved;
    size_t largest_at = f.content;
    for (size_t i = 0; i < kept; ++i) {
      const MemberSpan& m = spans_[order_[i].index];
      if (i < largest) largest_at += m.size() + 1;
      if (i == largest) continue;
      if (largest == kept && i > 0) *s++ = ',';
      copy_bytes(s, base + m.begin, m.size());
      s += m.size();
    }
    if (largest == kept) {
      std::memcpy(base + f.content, saved, static_cast<size_t>(s - saved));
      o = base + f.content + (s - saved);
      return;
    }
    // Move the large member to its place, then put the others around it.
    const MemberSpan& big = spans_[order_[largest].index];
    std::memmove(base + largest_at, base + big.begin, big.size());
    char* w = base + f.content;
    s = saved;
    for (size_t i = 0; i < kept; ++i) {
      const size_t size = spans_[order_[i].index].size();
      if (i != largest) {
        copy_bytes(w, s, size);
        s += size;
      }
      w += size;
      if (i + 1 < kept) *w++ = ',';
    }
    o = w;
  }

  // p is at the first byte of a value that is not an array or object.
  bool scalar(const char*& p, char*& o) {
    switch (*p) {
      case '"': {
        bool escaped = false;
        return string(p, o, escaped);
      }
      case 't':
        return literal(p, o, "true", 4);
      case 'f':
        return literal(p, o, "false", 5);
      case 'n':
        return literal(p, o, "null", 4);
      default:
        return number(p, o);
    }
  }

  bool literal(const char*& p, char*& o, const char* word, size_t size) const {
    if (static_cast<size_t>(end_ - p) < size || std::memcmp(p, word, size) != 0) return false;
    std::memcpy(o, word, size);
    o += size;
    p += size;
    return true;
  }

  // `at` is at an opening quote: writes the canonical string and leaves `at`
  // past the closing quote. `escaped` tells whether the text had escapes.
  bool string(const char*& at, char*& out, bool& escaped) const {
    const char* p = at + 1;
    const char* const end = end_;
    char* o = out;
    *o++ = '"';
    for (;;) {
      // Plain bytes, eight at a time: each word is stored before it is
      // looked at, and the room left covers the rest of the input.
      unsigned char c;
      if (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        std::memcpy(o, &w, sizeof w);
        const uint64_t mask = stop_mask(w);
        if (mask == 0) {
          p += 8;
          o += 8;
          continue;
        }
        const size_t k = first_stop(mask);
        p += k;
        o += k;
        c = byte_at(w, k);
      } else {
        while (p != end && !kStringStops.stop[static_cast<unsigned char>(*p)]) *o++ = *p++;
        if (p == end) return false;
        c = static_cast<unsigned char>(*p);
      }
      if (c == '"') {
        *o++ = '"';
        at = p + 1;
        out = o;
        return true;
      }
      if (c == '\\') {
        escaped = true;
        if (!escape(p, o)) return false;
      } else if (c < 0x20 || !utf8_sequence(p, o)) {
        return false;
      }
    }
  }

  // p is at a byte >= 0x80 inside a string: copies one well-formed UTF-8
  // sequence (no overlongs, no surrogates, at most U+10FFFF).
  bool utf8_sequence(const char*& p, char*& o) const {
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
      return false;
    }
    if (static_cast<size_t>(end_ - p) < need) return false;
    const auto b1 = static_cast<unsigned char>(p[1]);
    if (b1 < lo || b1 > hi) return false;
    for (size_t k = 2; k < need; ++k) {
      const auto b = static_cast<unsigned char>(p[k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    // Fixed-size copies: a copy of `need` bytes would be a library call.
    std::memcpy(o, p, 2);
    if (need > 2) o[2] = p[2];
    if (need > 3) o[3] = p[3];
    o += need;
    p += need;
    return true;
  }

  // p is at a backslash inside a string: writes the escaped character in
  // canonical form.
  bool escape(const char*& p, char*& o) const {
    if (end_ - p < 2) return false;
    const char e = p[1];
    switch (e) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        o[0] = '\\';
        o[1] = e;
        o += 2;
        p += 2;
        return true;
      case '/':
        *o++ = '/';
        p += 2;
        return true;
      case 'u': {
        p += 2;
        uint32_t unit;
        if (!hex4(p, unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          uint32_t low;
          if (end_ - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
          p += 2;
          if (!hex4(p, low) || low < 0xDC00 || low > 0xDFFF) return false;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        code_point(unit, o);
        return true;
      }
      default:
        return false;
    }
  }

  // Reads four hex digits at p.
  bool hex4(const char*& p, uint32_t& unit) const {
    if (end_ - p < 4) return false;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(p[k]);
      if (h < 0) return false;
      v = (v << 4) | static_cast<uint32_t>(h);
    }
    p += 4;
    unit = v;
    return true;
  }

  // Writes code point `cp` of a string as the writer does.
  static void code_point(uint32_t cp, char*& o) {
    if (cp < 0x20) {
      const char letter = kControlEscapes.letter[cp];
      if (letter != 0) {
        o[0] = '\\';
        o[1] = letter;
        o += 2;
      } else {
        const char u[6] = {'\\', 'u', '0', '0', kHexDigits[cp >> 4], kHexDigits[cp & 0xF]};
        std::memcpy(o, u, 6);
        o += 6;
      }
    } else if (cp < 0x80) {
      if (cp == '"' || cp == '\\') *o++ = '\\';
      *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      o[0] = static_cast<char>(0xC0 | (cp >> 6));
      o[1] = static_cast<char>(0x80 | (cp & 0x3F));
      o += 2;
    } else if (cp < 0x10000) {
      o[0] = static_cast<char>(0xE0 | (cp >> 12));
      o[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      o[2] = static_cast<char>(0x80 | (cp & 0x3F));
      o += 3;
    } else {
      o[0] = static_cast<char>(0xF0 | (cp >> 18));
      o[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      o[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      o[3] = static_cast<char>(0x80 | (cp & 0x3F));
      o += 4;
    }
  }

  // Steps over one or more digits; false when there is none.
  bool digits(const char*& p) const {
    if (p == end_ || !is_digit(*p)) return false;
    while (++p != end_ && is_digit(*p)) {
    }
    return true;
  }

  // `at` is at the first byte of a number, or of something that is no value.
  bool number(const char*& at, char*& o) {
    const char* const start = at;
    const char* p = at;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const int_begin = p;
    if (p == end_) return false;
    if (*p == '0') {
      ++p;
      if (p != end_ && is_digit(*p)) return false;
    } else if (!digits(p)) {
      return false;
    }
    const char* const int_end = p;
    bool copy = false;
    if (p == end_ || (*p != '.' && *p != 'e' && *p != 'E')) {
      const auto n = static_cast<size_t>(int_end - int_begin);
      // Within the 64-bit ranges; "-0" is floating.
      copy = negative
                 ? (n < 19 && *int_begin != '0') ||
                       (n == 19 && std::memcmp(int_begin, "9223372036854775808", 19) <= 0)
                 : n < 20 || (n == 20 && std::memcmp(int_begin, "18446744073709551615", 20) <= 0);
    } else {
      const char* frac_begin = nullptr;
      const char* frac_end = nullptr;
      if (*p == '.') {
        ++p;
        frac_begin = p;
        if (!digits(p)) return false;
        frac_end = p;
      }
      if (p != end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end_ && (*p == '+' || *p == '-')) ++p;
        if (!digits(p)) return false;
      } else {
        copy = plain_decimal_is_canonical(int_begin, int_end, frac_begin, frac_end);
      }
    }
    at = p;
    if (copy) {
      const auto n = static_cast<size_t>(p - start);
      if (n <= 24 && end_ - start >= 24) {
        std::memcpy(o, start, 24);  // a fixed size copies inline; the room left covers it
      } else {
        std::memcpy(o, start, n);
      }
      o += n;
      return true;
    }
    return floating(start, p, o);
  }

  // [start, p) is a well-formed number to be written as a floating one.
  bool floating(const char* start, const char* p, char*& o) {
    double d = 0.0;
    const auto [ptr, ec] = std::from_chars(start, p, d);
    if (ec != std::errc() || ptr != p) {
      // Out of range: the reader decides between an underflow to zero and
      // a failure.
      Result<Value> v = parse(std::string_view(start, static_cast<size_t>(p - start)));
      if (!v.ok() || !v->is_float()) return false;
      d = v->as_float();
    }
    reserve(p, o, kMaxFloatText);
    o = format_float(d, o);
    return true;
  }

  const char* const begin_;
  const char* const end_;
  std::string& out_;
  char* limit_ = nullptr;
  Frame frames_[kMaxDepth] = {};
  std::vector<MemberRecord> records_;
  std::string arena_;              // decoded keys that had escapes
  std::vector<MemberSpan> spans_;  // an object's members being sorted
  std::vector<SortKey> order_;     // their order
  std::string scratch_;            // an object's members in key order
};

}  // namespace

Result<std::string> canonicalize(std::string_view text) {
  std::string out;
  if (Transcoder(text, out).run()) return out;
  Result<Value> value = parse(text);
  if (!value.ok()) return std::move(value).failure();
  return to_string(*value);
}

}  // namespace kvar::json
