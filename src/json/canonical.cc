// Single-pass transcoder from JSON text to the writer's canonical text
// (json/canonical_rules.h).
//
// The input is read once, left to right, with a stack of frames for the
// open arrays and objects (at most kMaxDepth), and the output is written
// through a pointer into one buffer that is never zero-filled.
//
// - The room rule: nothing the transcoder writes is longer than what it
//   read, except floating numbers, which make room for themselves first.
//   So the room left in the output always covers the rest of the input
//   plus kSlack bytes, and strings can be copied a whole block at a time
//   (json/scan.h: 16 bytes with SSE2 or NEON, else eight), each block
//   stored before it is looked at, past the end of what is kept. Each such
//   store checks the rule (KVAR_CHECK, base/check.h).
// - Strings are validated (UTF-8, no controls) as they are copied; only
//   escapes are rewritten, into their canonical form. White space is
//   skipped a block at a time.
// - Numbers: integers within the 64-bit ranges and plain decimals already
//   in the writer's layout are copied as they stand; the others go through
//   a double and format_float().
// - Objects: where each member starts in the output is recorded, with the
//   first eight bytes of its key as a number that orders like them, and
//   each key is compared with the one before it. At the '}' an object whose
//   keys did not come strictly ascending is put in key order, the last of
//   equal keys kept: its members are copied out to a scratch buffer and
//   back in order, except one of many kilobytes (a document's main list),
//   which is moved within the output instead. Nested objects are already
//   in order when their parent is put in order, so the work is linear in
//   the text for sorted input and at worst depth times the text.
//
// Whatever is refused is handed to the reader, so failure messages are the
// reader's.
#include "json/canonical.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "base/check.h"
#include "base/unicode.h"
#include "json/canonical_rules.h"
#include "json/lexical.h"
#include "json/reader.h"
#include "json/scan.h"
#include "json/value.h"
#include "json/writer.h"

namespace kvar::json {
namespace {

// Room kept beyond what the rest of the input can produce; it covers a
// block stored at the last place one starts.
constexpr size_t kSlack = 64;
static_assert(kSlack >= scan::Scanner<scan::Path::kVector>::kWidth);

// Size from which a member is moved within the output rather than copied
// out and back when its object is put in key order.
constexpr size_t kMovedInPlace = 4096;

// One open array or object.
struct Frame {
  bool object;
  bool in_order;   // the keys so far came strictly ascending
  size_t content;  // output offset just past the '{' or '['
  size_t first;    // index in the records of the object's first member
};

// What a step kept out of line hands back: the read and write positions,
// `p` nullptr when the text is refused.
struct Step {
  const char* p;
  char* o;
};

// Where a member of an open object starts in the output, and its key there.
struct Record {
  size_t begin;     // output offset of the key's opening quote
  size_t key_size;  // bytes of the key's text in the output
  uint64_t prefix;  // key_prefix() of the bytes the key stands for
  bool escaped;     // the key had escapes in the input
};

// The first eight bytes of `key` as a number that orders like the bytes
// (missing bytes count as zero).
uint64_t key_prefix(std::string_view key) {
  uint64_t v = 0;
  const size_t n = std::min<size_t>(key.size(), 8);
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(key[i]);
  return n == 0 ? 0 : v << (8 * (8 - n));
}

// key_prefix() of the key of `n` bytes at `key`, read as eight bytes at
// once: those past the key, which must be there to read, do not count.
inline uint64_t prefix_of(const char* key, size_t n) {
  uint64_t v;
  std::memcpy(&v, key, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return n >= 8 ? v : v & ~(~uint64_t{0} >> (8 * n));
}

// Copies `n` bytes between buffers that do not overlap; short spans (most
// members) are copied inline rather than through a library call.
inline void copy_bytes(char* dst, const char* src, size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n > 16 && n <= 32) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n >= 4 && n < 8) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  } else {
    std::memcpy(dst, src, n);
  }
}

// Appends to `to` the bytes that the canonical string text [s, e) stands for.
void decode_canonical(const char* s, const char* e, std::string& to) {
  while (s != e) {
    const char* run = s;
    while (s != e && *s != '\\') ++s;
    to.append(run, static_cast<size_t>(s - run));
    if (s == e) break;
    switch (s[1]) {
      case 'b':
        to.push_back('\b');
        break;
      case 'f':
        to.push_back('\f');
        break;
      case 'n':
        to.push_back('\n');
        break;
      case 'r':
        to.push_back('\r');
        break;
      case 't':
        to.push_back('\t');
        break;
      case 'u':  // \u00xx
        to.push_back(static_cast<char>(hex_value(s[4]) * 16 + hex_value(s[5])));
        s += 4;
        break;
      default:  // '"' or '\\'
        to.push_back(s[1]);
        break;
    }
    s += 2;
  }
}

// A member of an object being put in key order: what its key sorts by
// first, and its place in the input.
struct SortEntry {
  uint64_t prefix;  // key_prefix() of the bytes its key stands for
  size_t index;
};

// A member's output range, without the comma after it.
struct Span {
  size_t begin;
  size_t size;
};

// The bytes a member's copy into scratch moves at once.
constexpr size_t kBlock = 32;

// Objects of at most this many members are sorted by insertion, the others
// by std::sort.
constexpr size_t kInsertionSorted = 32;

// A stack whose push is inlined (a vector's is a call); only its growth is
// out of line.
template <class T>
class Stack {
 public:
  size_t size() const { return size_; }
  const T* data() const { return data_.get(); }
  const T& back() const { return data_[size_ - 1]; }
  // A new last entry, for the caller to fill in member by member (a whole
  // entry built beside it and copied in stalls on the copy).
  T& push() {
    if (size_ == capacity_) grow();
    return data_[size_++];
  }
  // Drops the entries from `size` on.
  void resize(size_t size) { size_ = size; }
  // Room for `n` entries in place of those held, for the caller to fill in.
  T* reset(size_t n) {
    size_ = 0;
    while (capacity_ < n) grow();
    size_ = n;
    return data_.get();
  }

 private:
  [[gnu::noinline]] void grow() {
    const size_t capacity = capacity_ == 0 ? 256 : 2 * capacity_;
    std::unique_ptr<T[]> data(new T[capacity]);
    std::copy(data_.get(), data_.get() + size_, data.get());
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<T[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The read position `p` and the write position `o` are kept in locals, not
// in members: every byte stored through a char pointer may alias any
// member, which would force reloads. The steps take them by reference
// when inlined, and by value, handing back a Step, when kept out of line.
template <scan::Path kPath>
class Transcoder {
  using Scan = scan::Scanner<kPath>;
  static constexpr size_t kWidth = Scan::kWidth;

 public:
  // `out` must be empty.
  Transcoder(std::string_view text, ByteBuffer& out)
      : begin_(text.data()), end_(text.data() + text.size()), out_(out) {}

  // Transcodes the whole text; on success `out` holds exactly the result.
  bool run() {
    out_.reserve(static_cast<size_t>(end_ - begin_) + kSlack);
    base_ = out_.data();
    limit_ = base_ + out_.capacity();
    char* o = base_;
    if (!transcode(o)) return false;
    out_.grow_by(static_cast<size_t>(o - base_));
    return true;
  }

 private:
  bool transcode(char*& out) {
    const char* p = begin_;
    const char* const end = end_;
    char* o = out;
    int depth = 0;
    for (;;) {
      // A value starts at p, after white space.
      if (!at_token(p, end)) return false;
      const char c = *p;
      if (c == '[' || c == '{') {
        if (depth >= kMaxDepth) return false;
        const bool object = c == '{';
        *o++ = *p++;
        if (!at_token(p, end)) return false;
        if (*p != (object ? '}' : ']')) {
          Frame& f = frames_[depth++];
          f = Frame{object, true, offset(o), records_.size()};
          if (object && !key(f, p, o, end)) return false;
          continue;
        }
        *o++ = *p++;  // empty
      } else if (!scalar(p, o, end)) {
        return false;
      }
      // A value is complete: close what ends here and find the next value.
      for (;;) {
        const bool more = at_token(p, end);
        if (depth == 0) {
          out = o;
          return !more;
        }
        if (!more) return false;
        Frame& f = frames_[depth - 1];
        const char d = *p++;
        if (d == ',') {
          *o++ = ',';
          if (f.object && !key(f, p, o, end)) return false;
          break;
        }
        if (d != (f.object ? '}' : ']')) return false;
        if (f.object) {
          if (!f.in_order) o = sort_members(f, o);
          records_.resize(f.first);
        }
        *o++ = d;
        --depth;
      }
    }
  }

  size_t offset(const char* o) const { return static_cast<size_t>(o - base_); }

  // The room rule, checked where a store may reach past what is kept.
  void check_room(const char* p, const char* o) const {
    KVAR_CHECK(static_cast<size_t>(limit_ - o) >= static_cast<size_t>(end_ - p) + kSlack);
    static_cast<void>(p);
    static_cast<void>(o);
  }

  // Steps over white space; false at the end of the text. Compact text has
  // none, so that case is tested first.
  [[gnu::always_inline]] static bool at_token(const char*& p, const char* end) {
    // Every byte above the space is no white space.
    if (p != end && static_cast<unsigned char>(*p) > ' ') return true;
    p = skip_space(p, end);
    return p != end;
  }

  // Steps over white space a block at a time, and returns where it ends.
  [[gnu::noinline]] static const char* skip_space(const char* p, const char* end) {
    while (static_cast<size_t>(end - p) >= kWidth) {
      const typename Scan::Mask mask = Scan::non_space(p);
      if (mask != 0) return p + Scan::first(mask);
      p += kWidth;
    }
    while (p != end && is_space(*p)) ++p;
    return p;
  }

  // p is at a member's key, or white space before it: writes the key and
  // the colon, records where the member starts, and notes whether the keys
  // still come in order.
  bool key(Frame& f, const char*& p, char*& o, const char* end) {
    if (!at_token(p, end) || *p != '"') return false;
    const size_t begin = offset(o);
    const char* const input = p + 1;
    bool escaped = false;
    if (!string(p, o, end, escaped)) return false;
    const size_t key_size = offset(o) - begin - 2;
    const char* const text = base_ + begin + 1;
    // A key without escapes has the same bytes in the input, where they are
    // read if eight bytes are left: the output's were stored a moment ago,
    // in pieces that one load of eight bytes cannot be served from. Those
    // read at `text` are in the room past the written end.
    KVAR_CHECK(escaped || end - input >= 8 || limit_ - text >= 8);
    uint64_t prefix;
    if (escaped) {
      prefix = decoded_prefix(text, key_size);
    } else {
      prefix = prefix_of(end - input >= 8 ? input : text, key_size);
    }
    if (f.in_order && records_.size() != f.first) {
      const Record& last = records_.back();
      f.in_order = last.prefix != prefix
                       ? last.prefix < prefix
                       : compare_keys(last, Record{begin, key_size, prefix, escaped}) < 0;
    }
    Record& r = records_.push();
    r.begin = begin;
    r.key_size = key_size;
    r.prefix = prefix;
    r.escaped = escaped;
    if (!at_token(p, end) || *p != ':') return false;
    ++p;
    *o++ = ':';
    return true;
  }

  // key_prefix() of the bytes that the key text [text, text + size) with
  // escapes stands for.
  [[gnu::noinline]] uint64_t decoded_prefix(const char* text, size_t size) {
    last_key_.clear();
    decode_canonical(text, text + size, last_key_);
    return key_prefix(last_key_);
  }

  // The order of the keys of `a` and `b` (below, at or above zero), by the
  // bytes they stand for, as std::string compares them. Needed only when
  // their prefixes are equal.
  [[gnu::noinline]] int compare_keys(const Record& a, const Record& b) {
    const std::string_view a_text(base_ + a.begin + 1, a.key_size);
    const std::string_view b_text(base_ + b.begin + 1, b.key_size);
    if (!a.escaped && !b.escaped) return a_text.compare(b_text);
    last_key_.clear();
    next_key_.clear();
    decode_canonical(a_text.data(), a_text.data() + a_text.size(), last_key_);
    decode_canonical(b_text.data(), b_text.data() + b_text.size(), next_key_);
    return last_key_.compare(next_key_);
  }

  // p is at the first byte of a value that is not an array or object.
  [[gnu::always_inline]] bool scalar(const char*& p, char*& o, const char* end) {
    const char c = *p;
    if (c == '"') {
      bool escaped = false;
      return string(p, o, end, escaped);
    }
    if (c <= '9') {
      const Step s = number(p, o);
      p = s.p;
      o = s.o;
      return p != nullptr;
    }
    switch (c) {
      case 't':
        return word(p, o, end, "true", 4);
      case 'f':
        return word(p, o, end, "false", 5);
      case 'n':
        return word(p, o, end, "null", 4);
      default:
        return false;
    }
  }

  static bool word(const char*& p, char*& o, const char* end, const char* text, size_t size) {
    if (static_cast<size_t>(end - p) < size || std::memcmp(p, text, size) != 0) return false;
    std::memcpy(o, text, size);
    o += size;
    p += size;
    return true;
  }

  // `at` is at an opening quote: writes the canonical string and leaves `at`
  // past the closing quote; sets `escaped` when the text had escapes. Plain
  // bytes are copied a block at a time, each block stored before it is
  // looked at; the first byte that is not plain, unless it is the closing
  // quote, ends the inlined part.
  [[gnu::always_inline]] bool string(const char*& at, char*& out, const char* end, bool& escaped) {
    const char* p = at + 1;
    char* o = out;
    *o++ = '"';
    while (static_cast<size_t>(end - p) >= kWidth) {
      check_room(p, o);
      const typename Scan::Mask mask = Scan::copy_string_stops(p, o);
      if (mask == 0) {
        p += kWidth;
        o += kWidth;
        continue;
      }
      const size_t k = Scan::first(mask);
      p += k;
      o += k;
      if (*p != '"') break;
      *o++ = '"';
      at = p + 1;
      out = o;
      return true;
    }
    const Step s = string_rest(p, o);
    if (s.p == nullptr) return false;
    at = s.p;
    out = s.o;
    escaped = escaped_;
    return true;
  }

  // The rest of a string from `p`, a byte that is not plain or one of the
  // last bytes of the input, to past the closing quote; sets `escaped_`.
  [[gnu::noinline]] Step string_rest(const char* p, char* o) {
    const char* const end = end_;
    bool escaped = false;
    for (;;) {
      unsigned char c;
      if (static_cast<size_t>(end - p) >= kWidth) {
        check_room(p, o);
        const typename Scan::Mask mask = Scan::copy_string_stops(p, o);
        if (mask == 0) {
          p += kWidth;
          o += kWidth;
          continue;
        }
        const size_t k = Scan::first(mask);
        p += k;
        o += k;
        c = static_cast<unsigned char>(*p);
      } else {
        while (p != end && !kStringStops.stop[static_cast<unsigned char>(*p)]) *o++ = *p++;
        if (p == end) return {nullptr, o};
        c = static_cast<unsigned char>(*p);
      }
      if (c == '"') {
        *o++ = '"';
        escaped_ = escaped;
        return {p + 1, o};
      }
      if (c == '\\') {
        escaped = true;
        if (!escape(p, o)) return {nullptr, o};
      } else if (c < 0x20 || !utf8_sequence(p, o)) {
        return {nullptr, o};
      }
    }
  }

  // p is at a byte >= 0x80 inside a string: copies one well-formed UTF-8
  // sequence (no overlongs, no surrogates, at most U+10FFFF).
  bool utf8_sequence(const char*& p, char*& o) const {
    const unicode::Utf8Step step = unicode::check_utf8_sequence(p, end_);
    if (step.kind != unicode::Utf8Step::kValid) return false;
    std::memcpy(o, p, step.length);
    o += step.length;
    p += step.length;
    return true;
  }

  // p is at a backslash inside a string: writes the character it stands
  // for as the canonical text does, never longer than the escape.
  bool escape(const char*& p, char*& o) const {
    if (end_ - p < 2) return false;
    if (p[1] != 'u') {
      const int byte = escaped_byte(p[1]);
      if (byte < 0) return false;
      o = put_byte(o, static_cast<char>(byte));
      p += 2;
      return true;
    }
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
    o = put_code_point(o, unit);
    return true;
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

  // Steps over one or more digits; false when there is none.
  static bool digits(const char*& p, const char* end) {
    if (p == end || !is_digit(*p)) return false;
    do {
      ++p;
    } while (p != end && is_digit(*p));
    return true;
  }

  // `at` is at the first byte of a number, or of something that is no
  // value: copies or rewrites the number, with the positions after it.
  Step number(const char* at, char* o) {
    const char* const end = end_;
    const char* p = at;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const int_begin = p;
    if (p == end) return {nullptr, o};
    if (*p == '0') {
      ++p;
      if (p != end && is_digit(*p)) return {nullptr, o};
    } else if (!digits(p, end)) {
      return {nullptr, o};
    }
    const char* const int_end = p;
    bool copy = false;
    if (p == end || (*p != '.' && *p != 'e' && *p != 'E')) {
      copy = integer_is_copied(negative, int_begin, static_cast<size_t>(int_end - int_begin));
    } else {
      const char* frac_begin = nullptr;
      const char* frac_end = nullptr;
      if (*p == '.') {
        ++p;
        frac_begin = p;
        if (!digits(p, end)) return {nullptr, o};
        frac_end = p;
      }
      if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (!digits(p, end)) return {nullptr, o};
      } else {
        copy = decimal_is_copied(int_begin, int_end, frac_begin, frac_end);
      }
    }
    if (copy) {
      const auto n = static_cast<size_t>(p - at);
      copy_bytes(o, at, n);
      return {p, o + n};
    }
    char* const written = floating(at, p, o);
    return {written == nullptr ? nullptr : p, written};
  }

  // [start, p) is a well-formed number to be written as a floating one:
  // returns the new end of the output, or nullptr when it is refused.
  [[gnu::noinline]] char* floating(const char* start, const char* p, char* o) {
    double d = 0.0;
    const auto [ptr, ec] = std::from_chars(start, p, d);
    if (ec != std::errc() || ptr != p) {
      // Out of range: the reader decides between an underflow to zero and
      // a failure.
      Result<Value> v = parse(std::string_view(start, static_cast<size_t>(p - start)));
      if (!v.ok() || !v->is_float()) return nullptr;
      d = v->as_float();
    }
    o = reserve(p, o, kMaxFloatText);
    KVAR_CHECK(static_cast<size_t>(limit_ - o) >= kMaxFloatText);
    return format_float(d, o);
  }

  // Makes room for `extra` output bytes beyond what the rest of the input,
  // from `p` on, can produce; returns where `o` is then.
  char* reserve(const char* p, char* o, size_t extra) {
    const size_t need = static_cast<size_t>(end_ - p) + kSlack + extra;
    if (static_cast<size_t>(limit_ - o) >= need) return o;
    const size_t at = offset(o);
    // A buffer that grows keeps the bytes it holds: those written so far
    // count as held just while it grows.
    out_.grow_by(at);
    out_.reserve(std::max(out_.capacity() * 2, at + need));
    out_.truncate(0);
    base_ = out_.data();
    limit_ = base_ + out_.capacity();
    return base_ + at;
  }

  // At the '}' of an object whose keys did not come strictly ascending:
  // rewrites its output in key order, the last of equal keys kept, and
  // returns the new end of the output. Kept out of line: inlined, it slows
  // the main loop down.
  [[gnu::noinline]] char* sort_members(const Frame& f, char* o) {
    const size_t count = records_.size() - f.first;
    const Record* const records = records_.data() + f.first;
    SortEntry* const m = entries_.reset(count);
    // Key order, and input order among equal keys, so that the last of each
    // run of equal keys is the one kept. Keys that differ in their first
    // eight bytes, nearly all of them, are told apart by the prefix alone.
    const auto before = [this, records](const SortEntry& a, const SortEntry& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      const int c = compare_keys(records[a.index], records[b.index]);
      return c < 0 || (c == 0 && a.index < b.index);
    };
    bool ties = true;  // whether two members may have equal prefixes
    if (count <= kInsertionSorted) {
      // By the prefix, keeping the input order among equal ones; then each
      // run of equal prefixes by the whole keys. An entry equal to another
      // stops right after it.
      ties = false;
      for (size_t i = 0; i < count; ++i) {
        const SortEntry x{records[i].prefix, i};
        size_t j = i;
        for (; j > 0 && x.prefix < m[j - 1].prefix; --j) m[j] = m[j - 1];
        m[j] = x;
        ties = ties || (j > 0 && x.prefix == m[j - 1].prefix);
      }
      if (ties) sort_ties(m, count, before);
    } else {
      for (size_t i = 0; i < count; ++i) m[i] = {records[i].prefix, i};
      std::sort(m, m + count, before);
    }
    // Equal keys have equal prefixes, so only then is a member dropped.
    size_t kept = count;
    if (ties) {
      kept = 0;
      for (size_t i = 0; i < count; ++i) {
        if (i + 1 < count && m[i].prefix == m[i + 1].prefix &&
            compare_keys(records[m[i].index], records[m[i + 1].index]) == 0) {
          continue;
        }
        m[kept++] = m[i];
      }
    }
    return write_in_order(f, o, kept);
  }

  // Puts each run of entries with equal prefixes among the `count` at `m`
  // in the order of `before`.
  template <class Before>
  [[gnu::noinline]] static void sort_ties(SortEntry* m, size_t count, const Before& before) {
    for (size_t i = 0; i < count;) {
      size_t j = i + 1;
      while (j < count && m[j].prefix == m[i].prefix) ++j;
      if (j - i > 1) std::sort(m + i, m + j, before);
      i = j;
    }
  }

  // Writes the members of the first `kept` entries in their order over the
  // object's output, and returns its new end. The output never grows: at
  // most the members dropped as duplicates are missing from it.
  char* write_in_order(const Frame& f, char* o, size_t kept) {
    char* const base = base_;
    const SortEntry* const m = entries_.data();
    const Record* const records = records_.data() + f.first;
    const size_t count = records_.size() - f.first;
    const size_t content_end = offset(o);
    // A member's output range, without the comma after it.
    const auto span = [records, count, content_end](const SortEntry& e) {
      const size_t end = e.index + 1 < count ? records[e.index + 1].begin - 1 : content_end;
      return Span{records[e.index].begin, end - records[e.index].begin};
    };
    size_t largest = kept;  // none, unless the object is large
    if (offset(o) - f.content >= kMovedInPlace) {
      largest = 0;
      for (size_t i = 1; i < kept; ++i) {
        if (span(m[i]).size > span(m[largest]).size) largest = i;
      }
      if (span(m[largest]).size < kMovedInPlace) largest = kept;
    }
    // The scratch buffer only grows, so it is sized about once per text.
    size_t need = offset(o) - f.content;
    if (largest != kept) need -= span(m[largest]).size;
    // Members go to scratch in blocks of kBlock bytes: scratch has room for
    // the last block's excess, and what is read past a member is output.
    if (scratch_.size() < need + kBlock) {
      scratch_.resize(std::max(need + kBlock, 2 * scratch_.size()));
    }
    char* const saved = scratch_.data();
    char* s = saved;
    size_t largest_at = f.content;
    for (size_t i = 0; i < kept; ++i) {
      const Span member = span(m[i]);
      if (i < largest) largest_at += member.size + 1;
      if (i == largest) continue;
      if (largest == kept && i > 0) *s++ = ',';
      KVAR_CHECK(base + member.begin + member.size + kBlock <= limit_);
      for (size_t k = 0; k < member.size; k += kBlock) {
        std::memcpy(s + k, base + member.begin + k, kBlock);
      }
      s += member.size;
    }
    if (largest == kept) {
      const auto n = static_cast<size_t>(s - saved);
      std::memcpy(base + f.content, saved, n);
      return base + f.content + n;
    }
    // The large member is moved to its place, then the others put around it.
    std::memmove(base + largest_at, base + span(m[largest]).begin, span(m[largest]).size);
    char* w = base + f.content;
    s = saved;
    for (size_t i = 0; i < kept; ++i) {
      const size_t size = span(m[i]).size;
      if (i != largest) {
        copy_bytes(w, s, size);
        s += size;
      }
      w += size;
      if (i + 1 < kept) *w++ = ',';
    }
    return w;
  }

  const char* const begin_;
  const char* const end_;
  ByteBuffer& out_;          // holds nothing until the run ends
  char* base_ = nullptr;     // out_.data()
  char* limit_ = nullptr;    // the end of its capacity
  bool escaped_ = false;     // the last string finished out of line had escapes
  Frame frames_[kMaxDepth];  // each set as it is opened
  Stack<Record> records_;    // the members of the open objects
  std::string last_key_;     // decoded keys being compared or sorted by
  std::string next_key_;
  Stack<SortEntry> entries_;  // an object's members being sorted
  std::string scratch_;       // an object's members in key order
};

}  // namespace

Result<TextBlock> canonicalize(std::string_view text, scan::Path path) {
  ByteBuffer out;
  const bool done = path == scan::Path::kVector ? Transcoder<scan::Path::kVector>(text, out).run()
                                                : Transcoder<scan::Path::kScalar>(text, out).run();
  if (done) return TextBlock(std::move(out));
  // The reader tells why the text was refused, without building a value of
  // what may be a very large text.
  out.release();
  if (Status judged = validate(text); !judged.ok()) return judged.failure();
  Result<Value> value = parse(text);
  if (!value.ok()) return std::move(value).failure();
  return TextBlock(to_string(*value));
}

Result<TextBlock> canonicalize(std::string_view text) {
  return canonicalize(text, scan::kBest);
}

}  // namespace kvar::json
