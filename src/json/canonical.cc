// Single-pass transcoder from JSON text to the writer's canonical text.
//
// The input is read once, left to right, with an explicit stack of open
// arrays and objects (at most kMaxDepth), and the output is written through a
// raw pointer into one buffer. Nothing the transcoder writes is longer than
// what it read, except floating numbers, so the output only needs a capacity
// check before a floating number is written, and before the room past the
// end is used to put an object in key order: the room left always covers
// the rest of the input plus kSlack bytes.
//
// - Strings are validated (UTF-8, no controls) and copied a block at a time
//   (json/scan.h: 16 bytes with SSE2 or NEON, else eight); only escapes are
//   rewritten, straight into their canonical form. White space is skipped a
//   block at a time too.
// - Integers within the unsigned or negative 64-bit range are copied as they
//   are; a plain "I.F" decimal of at most 15 significant digits that already
//   has the writer's layout is copied too (it reads back as a double whose
//   shortest digits are its own). Other numbers go through a double. Short
//   numbers, the most common, are found eight digits at a time.
// - Members of an object are written in input order. While the keys are
//   strictly ascending, each is only compared with the one before it, in
//   place in the input; nothing is recorded. At the first key out of order
//   (or equal), the start in the output of each member so far is recovered
//   from the object's output, which is canonical text, and from then on
//   every member's start is recorded. At the '}' such an object's output is
//   rebuilt in key order, the last of equal keys kept, through a scratch
//   buffer; a member of many kilobytes is moved within the output instead.
//   Nested objects are already in order when their parent is rebuilt, so
//   the work is linear in the text for sorted input and at worst depth
//   times the text.
// - Objects of a list mostly have the keys of the one before them at their
//   depth: the keys of the last small object at each depth (its shape) are
//   kept, with the order they are put in. In the next object there, each
//   member whose text starts with the next key as compact text (`,"key":`)
//   is matched as one literal of sixteen bytes, with no look at its bytes
//   one by one; a shape in key order needs no rebuilding at the '}'.
// - Such an object is first tried whole: when its keys are exactly the
//   shape's, in its order, as compact text, it is transcoded in one go with
//   no frame, each value written after its key's literal (for a shape not
//   in key order, in input order, and then put in key order a run of
//   members at a time); objects nested in it go the same way. Anything
//   else refuses the object before it is taken as done, and it is
//   transcoded as above.
//
// Any failure is handed to validate(), so failure messages are the reader's.
#include "json/canonical.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "base/unicode.h"
#include "json/lexical.h"
#include "json/number_format.h"
#include "json/reader.h"
#include "json/scan.h"
#include "json/value.h"
#include "json/writer.h"

namespace kvar::json {
namespace {

// Room kept beyond what the rest of the input can produce.
constexpr size_t kSlack = 64;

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

// On a little-endian machine, a mask with the high bit set in the first
// byte of `w` (in memory order) that is no digit, if any; bytes after it may
// be flagged too. Bytes below '0' borrow and bytes above '9' carry only
// into later bytes. Used on little-endian machines only.
[[maybe_unused]] uint64_t non_digit_mask(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  return ((w - kOnes * '0') | (w + kOnes * (0x80 - 0x3A)) | w) & kHigh;
}

// Index in memory order of the first flagged byte of a non-zero non_digit_mask().
[[maybe_unused]] size_t first_stop(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(mask)) / 8;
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

// A key as the compact text of a member begins: `,"key":` (or `"key":` for
// the first member), compared with the input and written out sixteen bytes
// at a time. `size` is 0 for a key too long for that.
struct KeyLiteral {
  alignas(16) char text[16];
  alignas(16) unsigned char others[16];  // 0xFF for each byte of `text` that does not count
  uint64_t mask[2];                      // the bytes of `text` that count
  size_t size;                           // how many
};

constexpr size_t kLiteralRoom = 16;

KeyLiteral key_literal(std::string_view key, bool comma) {
  KeyLiteral k{};
  const size_t size = key.size() + 3 + (comma ? 1 : 0);
  if (size > kLiteralRoom) return k;
  // Byte loops rather than library calls: keys are short.
  char* t = k.text;
  if (comma) *t++ = ',';
  *t++ = '"';
  for (const char c : key) *t++ = c;
  *t++ = '"';
  *t = ':';
  unsigned char mask[kLiteralRoom] = {};
  for (size_t i = 0; i < size; ++i) mask[i] = 0xFF;
  std::memcpy(k.mask, mask, sizeof mask);
  for (size_t i = 0; i < kLiteralRoom; ++i) k.others[i] = static_cast<unsigned char>(~mask[i]);
  k.size = size;
  return k;
}

// Whether the input at `p`, with at least kLiteralRoom bytes left, begins
// with the literal `k`.
inline bool literal_at(const char* p, const KeyLiteral& k) {
  uint64_t a;
  uint64_t b;
  uint64_t x;
  uint64_t y;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  std::memcpy(&x, k.text, 8);
  std::memcpy(&y, k.text + 8, 8);
  return (((a ^ x) & k.mask[0]) | ((b ^ y) & k.mask[1])) == 0;
}

// The same, by the given scanning path.
template <scan::Path kPath>
inline bool literal_at(const char* p, const KeyLiteral& k) {
#if defined(KVAR_JSON_SCAN_SSE2)
  if constexpr (kPath == scan::Path::kVector) {
    // The bytes that do not count are taken as equal.
    const __m128i equal =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(k.text))),
                     _mm_load_si128(reinterpret_cast<const __m128i*>(k.others)));
    return _mm_movemask_epi8(equal) == 0xFFFF;
  }
#endif
  return literal_at(p, k);
}

// The key order found for an object: its keys (none with escapes) in input
// order, and the input indices of the members kept, in key order. The
// generation changes whenever the shape is replaced by another. A shape
// whose keys already come in key order (`in_order`) needs no reordering:
// it only lets the next object's keys be matched as literals.
struct Shape {
  std::string keys;  // the keys one after another
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> order;
  std::vector<KeyLiteral> literals;  // of each key, after a comma but the first
  size_t count = 0;                  // of keys
  size_t literal_count = 0;          // of the first keys with a literal
  size_t whole_room = 0;             // kWholeRoom for each key
  // The members kept, in key order, as runs of members that follow each
  // other in the input too: [first, end) in input indices. Set when `whole`.
  struct Run {
    uint32_t first;
    uint32_t end;
  };
  std::vector<Run> runs;
  // Every key has a literal and there are at most kWholeKeys: an object
  // with exactly these keys can be transcoded whole (see whole_object()).
  bool whole = false;
  bool in_order = false;
  uint32_t generation = 0;
};

// The most members an object transcoded whole may have.
constexpr size_t kWholeKeys = 32;

// Bytes of input left at a key of an object transcoded whole: its literal,
// and room for a short number after it.
constexpr size_t kWholeRoom = kLiteralRoom + 24;

// One open array or object.
struct Frame {
  bool object;
  bool recording;  // keys were out of order: each member's start is recorded
  size_t content;  // output offset just past '{'
  // The previous key in the input; nullptr when it had escapes or once
  // recording.
  const char* last_key;
  size_t last_key_size;  // its size in the input
  size_t last_begin;     // output offset of the previous member's opening quote
  size_t first;          // index of the object's first record, once recording
  // While the keys are those of the shape of the previous object at this
  // depth, in the same order: that shape, how many of its keys have come
  // and where the next one is in its keys. Every member is recorded.
  const Shape* shape;
  // The shape of the previous object at this depth, while every key so far
  // has been its next literal; for a shape in key order, `shape` is nullptr
  // and the previous key is kept as for any object in order.
  const Shape* fast;
  uint32_t generation;  // the shape's when the object began
  uint32_t matched;
  size_t key_at;
};

// A stack of output offsets whose push is inlined (a vector's is a call);
// only its growth is out of line.
class Offsets {
 public:
  size_t size() const { return size_; }
  size_t operator[](size_t i) const { return data_[i]; }
  const size_t* data() const { return data_.get(); }
  void push_back(size_t v) {
    if (size_ == capacity_) grow();
    data_[size_++] = v;
  }
  // Drops the offsets from `size` on.
  void resize(size_t size) { size_ = size; }

 private:
  [[gnu::noinline]] void grow() {
    const size_t capacity = capacity_ == 0 ? 256 : 2 * capacity_;
    std::unique_ptr<size_t[]> data(new size_t[capacity]);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_ * sizeof(size_t));
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<size_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// What a step kept out of line hands back: the read and write positions,
// `p` nullptr when the text is refused. Two pointers come back in registers,
// so the caller's positions stay in registers too.
struct Step {
  const char* p;
  char* o;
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

// True when the key [a, a + na) sorts strictly before [b, b + nb).
inline bool key_less(const char* a, size_t na, const char* b, size_t nb) {
  const size_t n = na < nb ? na : nb;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return na < nb;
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

// `s` is just past the opening quote of a string in canonical text: returns
// its closing quote, and sets `escaped` when the text has a backslash.
const char* canonical_string_end(const char* s, bool& escaped) {
  for (;; ++s) {
    if (*s == '"') return s;
    if (*s == '\\') {
      escaped = true;
      ++s;  // the escaped byte; the digits of \u00xx are no quotes
    }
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
  size_t key_at;  // offset of the decoded key in the arena, or kInOutput
  size_t size() const { return end - begin; }
};

// What members are sorted by: the key's first bytes, then the whole key,
// then the member's place in the input.
struct SortKey {
  uint64_t prefix;  // key_prefix() of the key
  size_t index;     // into the object's spans
};

// Shapes remembered: enough for a list's elements and the objects nested in
// them.
constexpr size_t kShapes = 4;

// Size from which a member is moved within the output rather than copied
// out and back when its object is put in key order.
constexpr size_t kMovedInPlace = 4096;

// Bytes copied at a time when a small object's members are put in order.
constexpr size_t kCopyRoom = 32;
static_assert(kCopyRoom <= kSlack);

// How far beyond an object taken whole, not in key order, its members are
// written before they are copied back in key order; and how many such
// objects nested in one another the output's room covers.
constexpr size_t kGap = kMovedInPlace + kCopyRoom;
constexpr size_t kGapLevels = 4;

// MemberSpan::key_at of a key that is its own text in the output.
constexpr size_t kInOutput = SIZE_MAX;

// The transcoder keeps its read position `p` and write position `o` in
// locals, not in members: every byte stored through a char pointer may
// alias any member, which would force reloads. The hot steps are inlined
// and take them by reference; the steps kept out of line take them by value
// and hand back a Step, so that the locals never need an address.
template <scan::Path kPath>
class Transcoder {
  using Scan = scan::Scanner<kPath>;
  static constexpr size_t kWidth = Scan::kWidth;

 public:
  // `out` must be empty.
  Transcoder(std::string_view text, ByteBuffer& out)
      : begin_(text.data()), end_(text.data() + text.size()), out_(out) {}

  // Transcodes the whole text; on success `out` holds exactly the result.
  // The output is written into the buffer's room, which is never filled
  // beforehand; only what was written is counted as held at the end.
  bool run() {
    // Room for objects taken whole to be put in key order (see
    // whole_object()): a small text, which has few such objects, only gets
    // it when one comes.
    const auto size = static_cast<size_t>(end_ - begin_);
    out_.reserve(size + kSlack + std::min(size, kGapLevels * kGap));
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
      if (c == '{' && may_take_whole(depth) &&
          whole(depth, depth > 0 && !frames_[depth - 1].object, p, o)) {
        // The object is complete.
      } else if (c == '[' || c == '{') {
        if (depth >= kMaxDepth) return false;
        *o++ = c;
        ++p;
        if (!at_token(p, end)) return false;
        const bool object = c == '{';
        if (*p != (object ? '}' : ']')) {
          Frame& f = frames_[depth++];
          f.object = object;
          f.fast = nullptr;
          if (object) {
            f.recording = false;
            f.content = static_cast<size_t>(o - base_);
            f.first = records_.size();
            const Shape* const predicted = predicted_[depth - 1];
            f.shape = predicted != nullptr && !predicted->in_order ? predicted : nullptr;
            f.fast = predicted;
            if (predicted != nullptr) {
              f.generation = predicted->generation;
              f.matched = 0;
              f.key_at = 0;
            }
            if (predicted == nullptr || predicted->count == 0 || predicted->literals[0].size == 0 ||
                !literal_member<false>(f, predicted->literals[0], p, o, end)) {
              f.fast = nullptr;
              if (!member<true>(f, p, o, end)) return false;
            }
          }
          continue;
        }
        *o++ = *p++;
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
        if (f.fast != nullptr && f.matched < f.fast->literal_count &&
            literal_member<true>(f, f.fast->literals[f.matched], p, o, end)) {
          break;
        }
        const char d = *p++;
        if (d == ',') {
          *o++ = ',';
          if (f.object) {
            f.fast = nullptr;
            if (!member<false>(f, p, o, end)) return false;
          }
          break;
        }
        if (d != (f.object ? '}' : ']')) return false;
        if (f.object) {
          if (f.recording || f.shape != nullptr) {
            o = sort_members(f, o);
          } else if (f.fast == nullptr || f.fast->generation != f.generation ||
                     f.matched != f.fast->count) {
            // In order, but not as the shape predicted, if any.
            predicted_[depth - 1] = may_make_shape(depth - 1) ? in_order_shape(f, o) : nullptr;
          } else {
            shape_backoff_[depth - 1] = 0;  // as predicted
          }
        }
        *o++ = d;
        --depth;
      }
    }
  }

  // Whether an object at depth `level` may be tried whole: its depth has a
  // shape that allows it, and the last tries there were not refused. After
  // a refusal, the next 1, 3, 7, ... up to 63 objects there are not tried,
  // so that lists whose objects keep being refused cost little more; each
  // object taken whole halves that number again, so that lists where every
  // other object is refused late do not pay twice for half their objects.
  [[gnu::always_inline]] bool may_take_whole(int level) {
    if (level >= kMaxDepth) return false;
    const Shape* const shape = predicted_[level];
    if (shape == nullptr || !shape->whole) return false;
    if (whole_skip_[level] == 0) return true;
    --whole_skip_[level];
    return false;
  }

  // p is at the '{' of an object at depth `level` that may be tried whole:
  // transcodes it with whole_object() and returns true, or leaves `p` and
  // the output as they were and returns false. In a list (`list`), the
  // objects after it are tried the same way, as long as they are taken
  // whole; `p` is then left at the comma before the first that is not, or
  // past the last.
  [[gnu::always_inline]] bool whole(int level, bool list, const char*& p, char*& o) {
    const Shape& shape = *predicted_[level];
    Step s = whole_object(shape, level, p, o);
    o = s.o;
    if (s.p == nullptr) {
      refused_whole(level);
      return false;
    }
    whole_backoff_[level] >>= 1;
    shape_backoff_[level] = 0;  // as predicted
    p = s.p;
    if (!list) return true;
    const char* const end = end_;
    for (;;) {
      p = s.p;
      const char* q = p;
      if (q == end || *q != ',') break;
      ++q;
      // Pretty-printed lists put a line break and an indent here.
      if (!at_token<true>(q, end) || *q != '{') break;
      *o = ',';
      s = whole_object(shape, level, q, o + 1);
      if (s.p == nullptr) {
        o = s.o - 1;  // at the comma, written again as usual
        refused_whole(level);
        break;
      }
      o = s.o;
    }
    return true;
  }

  // An object at depth `level` was refused whole: the next few there are
  // not tried.
  void refused_whole(int level) {
    whole_backoff_[level] = static_cast<uint8_t>(std::min(2 * whole_backoff_[level] + 1, 63));
    whole_skip_[level] = whole_backoff_[level];
  }

  // `p` is at the '{' of an object at depth `level`, and `shape` is the
  // shape of the last object there, one that allows objects whole: when
  // this object has exactly its keys, in the same order, as compact text
  // (each key matched as one literal), transcodes it in one go, without a
  // frame or records, and returns the positions past it. The members are
  // written in input order; for a shape not in key order, they are then
  // put in key order through the scratch buffer, a run of members that
  // follow each other in both orders at a time. An object nested in it
  // goes the same way with the shape of its depth, an empty array or
  // object as it is. Anything else (white space, other keys, an array, a
  // value refused) refuses the object: the read position returned is then
  // nullptr, and the output is as it was (rebased when it grew), for the
  // object to be transcoded the usual way, which also tells the failures.
  [[gnu::noinline]] Step whole_object(const Shape& shape, int level, const char* p, char* o) {
    const char* const end = end_;
    const auto start = static_cast<size_t>(o - base_);
    // Locals rather than the shape's vectors: every byte stored may alias
    // their pointers, which would force reloads.
    const size_t count = shape.count;
    const KeyLiteral* const literals = shape.literals.data();
    const KeyLiteral* const literals_end = literals + count;
    // The object is taken with kWholeRoom bytes of input left for each of
    // its keys, and again after each value that may be long (a string, an
    // object, a number not taken by short_number()): up to `last_key`.
    // Other values take less than kWholeRoom with their key, so that every
    // key is matched with at least kWholeRoom bytes left, which leave at
    // least 24 at its value (see short_number()).
    if (static_cast<size_t>(end - p) <= shape.whole_room) return {nullptr, o};
    const char* const last_key = end - shape.whole_room;
    *o++ = '{';
    ++p;
    if (shape.in_order) {
      for (const KeyLiteral* key = literals; key != literals_end; ++key) {
        const KeyLiteral& k = *key;
        if (!literal_at<kPath>(p, k)) return {nullptr, base_ + start};
        std::memcpy(o, k.text, kLiteralRoom);  // the room left covers it
        o += k.size;
        p += k.size;
        if (!whole_value(level, p, o, end, last_key)) return {nullptr, base_ + start};
      }
      if (p == end || *p != '}') return {nullptr, base_ + start};
      *o++ = '}';
      return {p + 1, o};
    }
    // Each member is written after a comma, the first one too, kGap bytes
    // further on in the output, and then copied back in key order a run of
    // members that follow each other in both orders at a time. The room kept
    // for this at the start covers kGapLevels such objects nested in one
    // another in a large text; where it falls short, the output grows, and
    // an object nested in another is then refused, as the output moves
    // under its parent. Where each member begins is kept as a pointer, not
    // as an offset from the output's base, which would be read again after
    // every store. A float that outgrows the output moves it too; the
    // object is then refused (rare: the output grows geometrically), before
    // those pointers are used.
    if (static_cast<size_t>(limit_ - o) < kGap + static_cast<size_t>(end - p) + kSlack) {
      o = reserve(p, o, kGapLevels * kGap);
    }
    char* const members = o + kGap;
    // Where the members' commas are, and where they end.
    char* at[kWholeKeys + 1];
    o = members;
    at[0] = o;
    *o++ = ',';
    for (size_t i = 0; i < count; ++i) {
      const KeyLiteral& k = literals[i];
      if (!literal_at<kPath>(p, k)) return {nullptr, base_ + start};
      std::memcpy(o, k.text, kLiteralRoom);  // the room left covers it
      o += k.size;
      p += k.size;
      if (!whole_value(level, p, o, end, last_key)) return {nullptr, base_ + start};
      at[i + 1] = o;
    }
    if (p == end || *p != '}' || members != base_ + start + 1 + kGap) {
      return {nullptr, base_ + start};
    }
    // The members and the copies that run past them stay clear of the
    // place they are copied from.
    if (static_cast<size_t>(o - members) > kGap - kCopyRoom) return {nullptr, base_ + start};
    // Each run is copied kCopyRoom bytes at a time, the last copy running
    // past it into room that the output has. The first run in key order is
    // copied with its comma over the '{', which is then written again.
    char* const open = members - kGap - 1;
    char* w = open;
    const Shape::Run* run = shape.runs.data();
    const Shape::Run* const last = run + shape.runs.size();
    for (; run != last; ++run) {
      const char* const from = at[run->first];
      const auto n = static_cast<size_t>(at[run->end] - from);
      std::memcpy(w, from, kCopyRoom);
      if (n > kCopyRoom) {
        std::memcpy(w + kCopyRoom, from + kCopyRoom, kCopyRoom);
        if (n > 2 * kCopyRoom) {
          std::memcpy(w + 2 * kCopyRoom, from + 2 * kCopyRoom, n - 2 * kCopyRoom);
        }
      }
      w += n;
    }
    *open = '{';
    *w++ = '}';
    return {p + 1, w};
  }

  // p is at a member's value in an object taken whole at depth `level`,
  // not at the end of the input: transcodes it, or returns false when it
  // is refused (the output then rebased when it grew). Digits followed by
  // an exponent are taken as a number that ends there: the caller refuses
  // the object when what follows is not the next key or the '}'. A value
  // that may be long is refused when it ends past `last_key`.
  [[gnu::always_inline]] bool whole_value(int level, const char*& p, char*& o, const char* end,
                                          const char* last_key) {
    // Numbers and strings, the most common, are told apart first.
    const char c = *p;
    if (c == '"') {
      bool escaped = false;
      return string<false, true>(p, o, end, escaped) && p <= last_key;
    }
    if (c <= '9') return number<true>(p, o, end, last_key);
    if (c != '{' && c != '[') return word<true>(p, o, end);
    if (level + 1 >= kMaxDepth) return false;
    if (p[1] == (c == '{' ? '}' : ']')) {  // the room left covers p[1]
      o[0] = c;
      o[1] = p[1];
      o += 2;
      p += 2;
      return true;
    }
    const Shape* const inner = predicted_[level + 1];
    if (c == '[' || inner == nullptr || !inner->whole) return false;
    const Step s = whole_object(*inner, level + 1, p, o);
    o = s.o;
    if (s.p == nullptr) return false;
    p = s.p;
    return p <= last_key;
  }

  // Steps over white space; false at the end of the text. Compact text
  // has none, so that case is tested first. kIndent: white space here is
  // mostly short (a line break and an indent), so one block is looked at
  // inline before the loop out of line.
  template <bool kIndent = false>
  [[gnu::always_inline]] static bool at_token(const char*& p, const char* end) {
    // Every byte above the space is no white space.
    if (p != end && static_cast<unsigned char>(*p) > ' ') return true;
    if constexpr (kIndent) {
      if (static_cast<size_t>(end - p) >= kWidth) {
        const typename Scan::Mask mask = Scan::non_space(p);
        if (mask != 0) {
          p += Scan::first(mask);
          return true;
        }
      }
    }
    p = skip_space(p, end);
    return p != end;
  }

  // p is at white space: steps over it a block at a time, and returns
  // where it ends. Takes and returns the position by value, so that the
  // caller's stays in a register.
  [[gnu::noinline]] static const char* skip_space(const char* p, const char* end) {
    while (static_cast<size_t>(end - p) >= kWidth) {
      const typename Scan::Mask mask = Scan::non_space(p);
      if (mask != 0) return p + Scan::first(mask);
      p += kWidth;
    }
    while (p != end && is_space(*p)) ++p;
    return p;
  }

  // `p` is at the first byte after '{' or after a member's value, and
  // f.fast is a shape whose next key has the literal `k` (not of size 0):
  // when the input there is that literal, writes it, steps past it as
  // member() would and returns true. Nothing changes otherwise.
  template <bool kComma>
  [[gnu::always_inline]] bool literal_member(Frame& f, const KeyLiteral& k, const char*& p,
                                             char*& o, const char* end) {
    const Shape& shape = *f.fast;
    if (static_cast<size_t>(end - p) < kLiteralRoom || shape.generation != f.generation ||
        !literal_at(p, k)) {
      return false;
    }
    std::memcpy(o, k.text, kLiteralRoom);  // the room left covers it
    constexpr size_t quote = kComma ? 1 : 0;
    const auto begin = static_cast<size_t>(o - base_) + quote;
    const size_t key_size = k.size - quote - 3;
    if (shape.in_order) {
      f.last_key = p + quote + 1;
      f.last_key_size = key_size;
      f.last_begin = begin;
    } else {
      records_.push_back(begin);
      f.key_at += key_size;
    }
    ++f.matched;
    o += k.size;
    p += k.size;
    return true;
  }

  // Whether a shape is to be made for an object at depth `level` that came
  // neither as predicted nor as any shape kept: while objects there keep
  // having other keys than the one before, shapes are made for fewer and
  // fewer of them (every 64th at least), so that lists of objects that
  // share no keys cost little more.
  [[gnu::always_inline]] bool may_make_shape(int level) {
    // The text's own value is the only one at its depth.
    if (level == 0) return false;
    if (shape_skip_[level] > 0) {
      --shape_skip_[level];
      return false;
    }
    shape_skip_[level] = shape_backoff_[level];
    shape_backoff_[level] = static_cast<uint8_t>(std::min(2 * shape_backoff_[level] + 1, 63));
    return true;
  }

  // At the '}' of an object whose keys came in key order, not
  // as predicted: the shape of its keys, found before or made now, for the
  // next object at its depth; or nullptr when it is large or a key has
  // escapes. Its keys are found again in its output, which is canonical
  // text.
  [[gnu::noinline]] const Shape* in_order_shape(const Frame& f, const char* o) {
    const char* const base = base_;
    if (static_cast<size_t>(o - base) - f.content >= kMovedInPlace) return nullptr;
    spans_.clear();
    spans_.reserve(kWholeKeys);  // grown a key at a time, it would be copied again and again
    const char* s = base + f.content;
    int depth = 0;
    bool key = true;  // a key starts at s
    while (s != o) {
      const char c = *s++;
      if (c == '"') {
        bool escaped = false;
        const char* const e = canonical_string_end(s, escaped);
        if (key) {
          if (escaped) return nullptr;
          spans_.push_back({std::string_view(s, static_cast<size_t>(e - s)), 0, 0, kInOutput});
          key = false;
        }
        s = e + 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        --depth;
      } else if (c == ',' && depth == 0) {
        key = true;
      }
    }
    for (Shape& shape : shapes_) {
      if (shape.in_order && same_keys(shape)) return &shape;
    }
    order_.clear();
    for (size_t i = 0; i < spans_.size(); ++i) order_.push_back({0, i});
    Shape* const shape = remember_shape(spans_.size());
    shape->in_order = true;
    return shape;
  }

  // Makes room for `extra` output bytes beyond what the rest of the input,
  // from `p` on, can produce.
  char* reserve(const char* p, char* o, size_t extra) {
    const size_t need = static_cast<size_t>(end_ - p) + kSlack + extra;
    if (static_cast<size_t>(limit_ - o) >= need) return o;
    const auto at = static_cast<size_t>(o - base_);
    // A buffer that grows keeps the bytes it holds: those written so far
    // count as held just while it grows.
    out_.grow_by(at);
    out_.reserve(std::max(out_.capacity() * 2, at + need));
    out_.truncate(0);
    base_ = out_.data();
    limit_ = base_ + out_.capacity();
    return base_ + at;
  }

  // p is at a member's key, or white space before it: transcodes the key
  // and the colon. While the keys are ascending, only the previous key is kept;
  // the first key out of order (or equal) starts a record of where each
  // member begins, for the object to be put in key order at its end.
  template <bool kFirst>
  [[gnu::always_inline]] bool member(Frame& f, const char*& p, char*& o, const char* end) {
    if (!at_token(p, end) || *p != '"') return false;
    const auto begin = static_cast<size_t>(o - base_);
    const char* const key = p + 1;
    bool escaped = false;
    if (!string<true>(p, o, end, escaped)) return false;
    const auto size = static_cast<size_t>(p - 1 - key);
    if (f.shape != nullptr) {
      if (!escaped && predicted_key(f, key, size)) {
        records_.push_back(begin);
      } else {
        unpredicted(f, key, size, escaped, begin);
      }
    } else {
      const char* last = escaped ? nullptr : key;
      if constexpr (!kFirst) {
        if (escaped || f.last_key == nullptr || !key_less(f.last_key, f.last_key_size, key, size)) {
          last = later_member(f, key, size, escaped, begin);
        }
      }
      f.last_key = last;
      f.last_key_size = size;
      f.last_begin = begin;
    }
    if (!at_token(p, end) || *p != ':') return false;
    ++p;
    *o++ = ':';
    return true;
  }

  // Whether the key [key, key + size) of the input is the next one of the
  // frame's shape; if so, steps past it in the shape.
  [[gnu::always_inline]] static bool predicted_key(Frame& f, const char* key, size_t size) {
    const Shape& shape = *f.shape;
    if (shape.generation != f.generation || f.matched >= shape.sizes.size() ||
        shape.sizes[f.matched] != size) {
      return false;
    }
    const char* const expected = shape.keys.data() + f.key_at;
    for (size_t i = 0; i < size; ++i) {
      if (expected[i] != key[i]) return false;
    }
    ++f.matched;
    f.key_at += size;
    return true;
  }

  // The member at output offset `begin` does not have the next key of the
  // frame's shape: the prediction ends. At the first member the object
  // goes on as one not predicted; later, the members so far are all
  // recorded, so it goes on recording.
  [[gnu::noinline]] void unpredicted(Frame& f, const char* key, size_t size, bool escaped,
                                     size_t begin) {
    const bool first = f.matched == 0;
    f.shape = nullptr;
    if (first) {
      f.last_key = escaped ? nullptr : key;
      f.last_key_size = size;
      f.last_begin = begin;
      return;
    }
    // The previous key is left from an object before this one: from now on
    // every member goes through later_member().
    f.last_key = nullptr;
    f.recording = true;
    records_.push_back(begin);
  }

  // The member at output offset `begin` (`key` and `size` in the input) is
  // not plainly after the previous one: either key has escapes, the members
  // are being recorded, or the keys are out of order. Records the member
  // where needed and returns what Frame::last_key becomes.
  [[gnu::noinline]] const char* later_member(Frame& f, const char* key, size_t size, bool escaped,
                                             size_t begin) {
    if (f.recording) {
      records_.push_back(begin);
      return nullptr;
    }
    const bool ascending =
        (escaped || f.last_key == nullptr) && decoded_keys_ascend(f, key, size, escaped, begin);
    if (!ascending) {
      start_recording(f, begin);
      return nullptr;
    }
    return escaped ? nullptr : key;
  }

  // Whether the previous key sorts before the one at `begin` in the output
  // (`key` and `size` in the input) when either has escapes: both are
  // compared as the bytes they stand for.
  bool decoded_keys_ascend(const Frame& f, const char* key, size_t size, bool escaped,
                           size_t begin) {
    const std::string_view last = f.last_key != nullptr
                                      ? std::string_view(f.last_key, f.last_key_size)
                                      : decoded_key(f.last_begin, last_key_);
    const std::string_view next =
        escaped ? decoded_key(begin, next_key_) : std::string_view(key, size);
    return key_compare(last, next) < 0;
  }

  // The bytes that the key whose opening quote is at output offset `at`
  // stands for, decoded into `to`.
  std::string_view decoded_key(size_t at, std::string& to) const {
    const char* const s = base_ + at + 1;
    bool escaped = false;
    const char* const e = canonical_string_end(s, escaped);
    to.clear();
    decode_canonical(s, e, to);
    return to;
  }

  // The member at output offset `begin` is the first whose key is not
  // after the previous one: records where each member so far begins. The
  // ones before the previous member are found again in the object's output,
  // which is canonical text.
  [[gnu::noinline]] void start_recording(Frame& f, size_t begin) {
    f.recording = true;
    f.first = records_.size();
    if (f.last_begin != f.content) {
      const char* const base = base_;
      const char* s = base + f.content;
      const char* const stop = base + f.last_begin - 1;  // the comma before the previous member
      records_.push_back(f.content);
      int depth = 0;
      while (s != stop) {
        const char c = *s++;
        if (c == '"') {
          bool escaped = false;
          s = canonical_string_end(s, escaped) + 1;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          --depth;
        } else if (c == ',' && depth == 0) {
          records_.push_back(static_cast<size_t>(s - base));
        }
      }
    }
    records_.push_back(f.last_begin);
    records_.push_back(begin);
  }

  // The remembered shape whose keys are those of spans_, in the same order,
  // or nullptr.
  Shape* find_shape() {
    for (Shape& shape : shapes_) {
      if (!shape.in_order && same_keys(shape)) return &shape;
    }
    return nullptr;
  }

  // Whether the keys of `shape` are those of spans_, in the same order.
  bool same_keys(const Shape& shape) const {
    if (shape.sizes.size() != spans_.size()) return false;
    const char* k = shape.keys.data();
    for (size_t i = 0; i < spans_.size(); ++i) {
      const std::string_view key = spans_[i].key;
      if (shape.sizes[i] != key.size() || std::memcmp(k, key.data(), key.size()) != 0) {
        return false;
      }
      k += key.size();
    }
    return true;
  }

  // Keeps the keys of spans_ and the first `kept` entries of order_ as a
  // shape, in place of the one remembered longest ago.
  Shape* remember_shape(size_t kept) {
    Shape& shape = shapes_[next_shape_];
    next_shape_ = (next_shape_ + 1) % kShapes;
    shape.keys.clear();
    shape.sizes.clear();
    shape.order.clear();
    shape.literals.clear();
    shape.runs.clear();
    // Sized once: grown a member at a time, they would be copied again and
    // again.
    size_t key_bytes = 0;
    for (const MemberSpan& m : spans_) key_bytes += m.key.size();
    shape.keys.reserve(key_bytes);
    shape.sizes.reserve(spans_.size());
    shape.literals.reserve(spans_.size());
    shape.order.reserve(kept);
    shape.runs.reserve(kept);
    for (const MemberSpan& m : spans_) {
      shape.keys.append(m.key);
      shape.sizes.push_back(static_cast<uint32_t>(m.key.size()));
      shape.literals.push_back(key_literal(m.key, !shape.literals.empty()));
    }
    shape.count = spans_.size();
    shape.whole_room = kWholeRoom * shape.count;
    shape.literal_count = 0;
    while (shape.literal_count < shape.count && shape.literals[shape.literal_count].size != 0) {
      ++shape.literal_count;
    }
    for (size_t i = 0; i < kept; ++i) shape.order.push_back(static_cast<uint32_t>(order_[i].index));
    shape.whole =
        shape.count != 0 && shape.count <= kWholeKeys && shape.literal_count == shape.count;
    for (size_t i = 0; i < kept && shape.whole; ++i) {
      const uint32_t index = shape.order[i];
      if (!shape.runs.empty() && shape.runs.back().end == index) {
        ++shape.runs.back().end;
      } else {
        shape.runs.push_back({index, index + 1});
      }
    }
    shape.in_order = false;
    ++shape.generation;
    return &shape;
  }

  // Puts order_ in key order for the `count` members of spans_, keeping
  // only the last of equal keys, and returns how many are kept.
  size_t sort_keys(size_t count) {
    for (size_t i = 0; i < count; ++i) order_.push_back({key_prefix(spans_[i].key), i});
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
    return kept;
  }

  // At the '}' of an object whose members are recorded: rewrites its output
  // in key order, the last of equal keys kept, through the scratch buffer,
  // and returns the new end of the output. When one member is large (a
  // document's main list), it is moved within the output once instead, and
  // only the others go through the scratch buffer. Kept out of line:
  // inlined, it slows the main loop down.
  [[gnu::noinline]] char* sort_members(const Frame& f, char* o) {
    char* const base = base_;
    const size_t count = records_.size() - f.first;
    if (f.shape != nullptr && !f.recording && f.shape->generation == f.generation &&
        f.matched == f.shape->sizes.size() && count == f.matched &&
        static_cast<size_t>(o - base) - f.content < kMovedInPlace) {
      // The keys were those of the shape, in its order, and the object is
      // small: its members are copied in the shape's order.
      // A record past the end, as if a comma followed, ends the last member.
      records_.push_back(static_cast<size_t>(o - base) + 1);
      const size_t* const records = records_.data() + f.first;
      if (scratch_.size() < kMovedInPlace + kCopyRoom) scratch_.resize(kMovedInPlace + kCopyRoom);
      char* const saved = scratch_.data();
      char* w = saved;
      // Each member is copied kCopyRoom bytes at a time, the last copy
      // running past it into room that the output and the scratch buffer
      // both have (the output's room left covers the rest of the input plus
      // kSlack).
      for (const uint32_t index : f.shape->order) {
        const size_t begin = records[index];
        const size_t n = records[index + 1] - 1 - begin;
        const char* const from = base + begin;
        *w++ = ',';
        std::memcpy(w, from, kCopyRoom);
        if (n > kCopyRoom) std::memcpy(w + kCopyRoom, from + kCopyRoom, n - kCopyRoom);
        w += n;
      }
      records_.resize(f.first);
      // The first comma is not written back.
      const auto written = static_cast<size_t>(w - saved) - 1;
      std::memcpy(base + f.content, saved + 1, written);
      shape_backoff_[&f - frames_] = 0;  // as predicted
      return base + f.content + written;
    }
    spans_.clear();
    order_.clear();
    arena_.clear();
    const Shape* known = nullptr;
    const size_t kept = order_keys(f, o, count, static_cast<int>(&f - frames_), known);
    predicted_[&f - frames_] = known;
    return write_in_order(f, o, kept);
  }

  // The members of an object whose keys did not come as predicted: finds
  // their keys, and puts order_ in key order, through a shape seen before
  // or by sorting. Returns how many members are kept and sets `known` to
  // the shape, when the keys have no escapes.
  size_t order_keys(const Frame& f, const char* o, size_t count, int level, const Shape*& known) {
    char* const base = base_;
    bool decoded = false;
    for (size_t i = 0; i < count; ++i) {
      const size_t begin = records_[f.first + i];
      const size_t end = i + 1 < count ? records_[f.first + i + 1] - 1  // before ','
                                       : static_cast<size_t>(o - base);
      const char* const key = base + begin + 1;
      bool escaped = false;
      const char* const key_end = canonical_string_end(key, escaped);
      // A key without a backslash is its own bytes; the others are decoded
      // into the arena, and their views set once it stops growing.
      MemberSpan m{std::string_view(key, static_cast<size_t>(key_end - key)), begin, end,
                   kInOutput};
      if (escaped) {
        m.key_at = arena_.size();
        decode_canonical(key, key_end, arena_);
        m.key = std::string_view(key, arena_.size() - m.key_at);
        decoded = true;
      }
      spans_.push_back(m);
    }
    records_.resize(f.first);
    if (decoded) {
      for (MemberSpan& m : spans_) {
        if (m.key_at != kInOutput) m.key = std::string_view(arena_.data() + m.key_at, m.key.size());
      }
    }
    // Objects of a list mostly share their keys and their order: the order
    // found for a shape is kept and reused while the keys are the same.
    known = decoded ? nullptr : find_shape();
    if (known != nullptr) {
      shape_backoff_[level] = 0;
      for (const uint32_t index : known->order) order_.push_back({0, index});
      return known->order.size();
    }
    const size_t kept = sort_keys(count);
    if (!decoded && may_make_shape(level)) known = remember_shape(kept);
    return kept;
  }

  // Writes the members of spans_ in the order of the first `kept` entries
  // of order_ over the object's output, and returns its new end.
  char* write_in_order(const Frame& f, char* o, size_t kept) {
    char* const base = base_;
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
      return base + f.content + (s - saved);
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
    return w;
  }

  // p is at the first byte of a value that is not an array or object.
  [[gnu::always_inline]] bool scalar(const char*& p, char*& o, const char* end) {
    const char c = *p;
    if (c == '"') {
      bool escaped = false;
      return string<false>(p, o, end, escaped);
    }
    if (c <= '9') return number(p, o, end);
    return word(p, o, end);
  }

  // p is at the first byte of a value that is no string, number, array or
  // object: true, false or null, or refused.
  // kRoom: at least five bytes are left.
  template <bool kRoom = false>
  [[gnu::always_inline]] static bool word(const char*& p, char*& o, const char* end) {
    switch (*p) {
      case 't':
        return literal<kRoom>(p, o, end, "true", 4);
      case 'f':
        return literal<kRoom>(p, o, end, "false", 5);
      case 'n':
        return literal<kRoom>(p, o, end, "null", 4);
      default:
        return false;
    }
  }

  template <bool kRoom>
  [[gnu::always_inline]] static bool literal(const char*& p, char*& o, const char* end,
                                             const char* word, size_t size) {
    if ((!kRoom && static_cast<size_t>(end - p) < size) || std::memcmp(p, word, size) != 0) {
      return false;
    }
    std::memcpy(o, word, size);
    o += size;
    p += size;
    return true;
  }

  // `at` is at an opening quote: writes the canonical string and leaves `at`
  // past the closing quote. For a key (kKey), `escaped` tells whether the
  // text had escapes. Plain bytes are copied a block at a time: each block is
  // stored before it is looked at, and the room left covers the rest of the
  // input. The first byte that is not plain ends the inlined part, unless it
  // is the closing quote or begins a two-byte UTF-8 sequence. kLong: more
  // than a block of text is left past `at`, so that the last place a block
  // can start is found once.
  template <bool kKey, bool kLong = false>
  [[gnu::always_inline]] bool string(const char*& at, char*& out, const char* end, bool& escaped) {
    const char* p = at + 1;
    char* o = out;
    *o++ = '"';
    const char* const last_block = kLong ? end - kWidth : nullptr;
    while (kLong ? p <= last_block : static_cast<size_t>(end - p) >= kWidth) {
      const typename Scan::Mask mask = Scan::copy_string_stops(p, o);
      if (mask == 0) {
        p += kWidth;
        o += kWidth;
        continue;
      }
      const size_t k = Scan::first(mask);
      p += k;
      o += k;
      if (*p != '"') {
        // A two-byte UTF-8 sequence, the most common, is copied here.
        const auto lead = static_cast<unsigned char>(p[0]);
        if (lead - 0xC2u <= 0xDFu - 0xC2u && end - p >= 2 &&
            (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
          o[0] = p[0];
          o[1] = p[1];
          p += 2;
          o += 2;
          continue;
        }
        break;
      }
      o[0] = '"';
      at = p + 1;
      out = o + 1;
      return true;
    }
    const Step s = string_rest(p, o);
    if (s.p == nullptr) return false;
    at = s.p;
    out = s.o;
    if constexpr (kKey) escaped = escaped_;
    return true;
  }

  // The rest of a string from `p`, a byte that is not plain or one of the
  // last seven of the input, to past the closing quote; sets `escaped_`.
  [[gnu::noinline]] Step string_rest(const char* p, char* o) {
    const char* const end = end_;
    bool escaped = false;
    for (;;) {
      unsigned char c;
      if (static_cast<size_t>(end - p) >= kWidth) {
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
    const size_t need = step.length;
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

  // Steps over one or more digits; false when there is none. On a
  // little-endian machine, eight bytes are looked at a time.
  static bool digits(const char*& p, const char* end) {
    if (p == end || !is_digit(*p)) return false;
    ++p;
    if constexpr (std::endian::native == std::endian::little) {
      while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const uint64_t mask = non_digit_mask(w);
        if (mask != 0) {
          p += first_stop(mask);
          return true;
        }
        p += 8;
      }
    }
    while (p != end && is_digit(*p)) ++p;
    return true;
  }

  // `at` is at the first byte of a number, or of something that is no value.
  // kWhole: a value of an object taken whole (see short_number()), refused
  // when a number not taken as a short one ends past `last_key`.
  template <bool kWhole = false>
  [[gnu::always_inline]] bool number(const char*& at, char*& o, const char* end,
                                     const char* last_key = nullptr) {
    if constexpr (std::endian::native == std::endian::little) {
      if (short_number<kWhole>(at, o, end)) return true;
    }
    const Step s = any_number(at, o);
    if (s.p == nullptr) return false;
    at = s.p;
    o = s.o;
    return !kWhole || at <= last_key;
  }

  // A number of at most seven digits before and after the point, without
  // exponent, already in the writer's layout, with at least 24 bytes of
  // input left (the most common numbers): copies it and returns true.
  // Returns false, with nothing changed that counts, for any other text.
  // kWhole: a value of an object taken whole, with at least 24 bytes of
  // input left, whose caller refuses the object unless the next key or its
  // '}' follows; the digits before an exponent are taken, and the exponent
  // left to that check.
  // The digits are found eight bytes at a time (little-endian only).
  template <bool kWhole>
  [[gnu::always_inline]] static bool short_number(const char*& at, char*& o, const char* end) {
    const char* const p = at;
    if (!kWhole && end - p < 24) return false;
    // Sixteen bytes hold the longest number taken here, sign and point
    // included; the room left covers them.
    std::memcpy(o, p, 16);
    const char* const q = p + (*p == '-' ? 1 : 0);
    const char lead = *q;
    const size_t whole = digit_run(q);
    // No digit or too many: not for here.
    if (whole - 1 >= 7) return false;
    const char c = q[whole];
    // A leading zero, or "-0", which is floating: not for here either.
    if (lead == '0' && (whole != 1 || (c != '.' && q != p))) return false;
    if (c != '.') {
      // An integer, unless an exponent follows ('e' or 'E').
      if (!kWhole && (c | 0x20) == 'e') return false;
      const auto n = static_cast<size_t>(q + whole - p);
      at = p + n;
      o += n;
      return true;
    }
    const char* const frac = q + whole + 1;
    const size_t fraction = digit_run(frac);
    if (fraction - 1 >= 7 || (!kWhole && (frac[fraction] | 0x20) == 'e')) return false;
    // At most 14 significant digits: canonical unless a zero ends the
    // fraction, or the whole part is 0 (then its zeros count).
    const bool canonical =
        (fraction == 1 && *frac == '0') ||
        (frac[fraction - 1] != '0' &&
         (lead != '0' || plain_decimal_is_canonical(q, q + 1, frac, frac + fraction)));
    if (!canonical) return false;
    const auto n = static_cast<size_t>(frac + fraction - p);
    at = p + n;
    o += n;
    return true;
  }

  // How many of the eight bytes at `q` are digits before the first that is
  // none: 8 when all are (little-endian only).
  [[gnu::always_inline]] static size_t digit_run(const char* q) {
#if defined(KVAR_JSON_SCAN_SSE2)
    if constexpr (kPath == scan::Path::kVector) {
      // Less '0', digits are 0 to 9 and every other byte is above; a
      // saturating add of 0x76 then sets the high bit of exactly the bytes
      // that are no digit, the eight zero bytes past the ones loaded too.
      const __m128i x =
          _mm_sub_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), _mm_set1_epi8('0'));
      const auto stops = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_adds_epu8(x, _mm_set1_epi8(static_cast<char>(0x80 - 10)))));
      // Never zero: the builtin needs no test for it.
#if defined(__GNUC__)
      return static_cast<size_t>(__builtin_ctz(stops));
#else
      return static_cast<size_t>(std::countr_zero(stops));
#endif
    }
#endif
    uint64_t w;
    std::memcpy(&w, q, sizeof w);
    const uint64_t mask = non_digit_mask(w);
    return mask == 0 ? 8 : first_stop(mask);
  }

  // `at` is at the first byte of a number, or of something that is no
  // value: copies or rewrites the number, with the positions after it.
  [[gnu::noinline]] Step any_number(const char* at, char* o) {
    const char* const end = end_;
    const char* const start = at;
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
        if (!digits(p, end)) return {nullptr, o};
        frac_end = p;
      }
      if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (!digits(p, end)) return {nullptr, o};
      } else {
        copy = plain_decimal_is_canonical(int_begin, int_end, frac_begin, frac_end);
      }
    }
    if (copy) {
      const auto n = static_cast<size_t>(p - start);
      if (n <= 24 && end - start >= 24) {
        std::memcpy(o, start, 24);  // a fixed size copies inline; the room left covers it
      } else {
        std::memcpy(o, start, n);
      }
      return {p, o + n};
    }
    char* const written = floating(start, p, o);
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
    return format_float(d, reserve(p, o, kMaxFloatText));
  }

  const char* const begin_;
  const char* const end_;
  ByteBuffer& out_;          // holds nothing until the run ends
  char* base_ = nullptr;     // out_.data()
  char* limit_ = nullptr;    // the end of its capacity
  bool escaped_ = false;     // the last string finished out of line had escapes
  Frame frames_[kMaxDepth];  // each set as it is opened
  Offsets records_;          // output offsets of recorded members' opening quotes
  std::string last_key_;     // decoded keys being compared
  std::string next_key_;
  std::string arena_;              // decoded keys of an object being sorted
  std::vector<MemberSpan> spans_;  // an object's members being sorted
  std::vector<SortKey> order_;     // their order
  std::string scratch_;            // an object's members in key order
  Shape shapes_[kShapes];          // key orders found before
  size_t next_shape_ = 0;          // the one to replace next
  // At each depth, the shape of the last object there put in key order.
  const Shape* predicted_[kMaxDepth] = {};
  // At each depth, how many objects in order are still to go without a
  // shape made for them, and how many the next time (see in_order_shape()).
  uint8_t shape_skip_[kMaxDepth] = {};
  uint8_t shape_backoff_[kMaxDepth] = {};
  // At each depth, how many objects are still to go without being tried
  // whole, and how many the next time one is refused (see may_take_whole()).
  uint8_t whole_skip_[kMaxDepth] = {};
  uint8_t whole_backoff_[kMaxDepth] = {};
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
