// Walking canonical JSON text (compact and valid, as json/canonical.h
// writes it) by its structural bytes only: quotes, backslashes, brackets and
// commas. A visitor is told of each string (from its opening quote to past
// its closing one) and of each bracket and comma outside strings, and says
// whether the walk goes on. Where the visitor needs no strings the walk
// passes over them 64 bytes at a time, finding them from the parity of the
// quotes before each byte, so a large value is crossed at little more than
// the speed of reading it. Nothing is built and nothing is checked: the text
// must be canonical.
//
// A visitor has:
//   bool strings() const;              whether it is to be told of strings now
//   bool commas() const;               whether commas matter now (when strings()
//                                      is false; otherwise every comma is told)
//   bool string(size_t open, size_t past);
//   bool mark(size_t pos, char c);     c is one of [ ] { } ,
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/scan.h"

namespace kvar::json {
namespace walk_detail {

// The bytes a walk stops at: quotes, backslashes, brackets and commas.
struct Structural {
  bool flag[256] = {};
  constexpr Structural() {
    for (const char c : {'"', '\\', '[', ']', '{', '}', ','}) {
      flag[static_cast<unsigned char>(c)] = true;
    }
  }
};
inline constexpr Structural kStructural;

#if defined(KVAR_JSON_SCAN_SSE2)
inline constexpr size_t kBlock = 16;
// One bit per byte of the 16 at `p` that is structural.
inline uint32_t structural_mask(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // With bit 5 set, "[" and "{" both read 0x7B, "]" and "}" both 0x7D.
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i open = _mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7B));
  const __m128i close = _mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7D));
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const __m128i comma = _mm_cmpeq_epi8(v, _mm_set1_epi8(','));
  const __m128i any =
      _mm_or_si128(_mm_or_si128(open, close), _mm_or_si128(_mm_or_si128(quote, backslash), comma));
  return static_cast<uint32_t>(_mm_movemask_epi8(any));
}

// Of the 64 bytes at `p`: the quotes, the backslashes, the brackets and the
// commas, one bit per byte.
struct Chunk {
  uint64_t quotes, backslashes, brackets, commas;
};

inline Chunk chunk_at(const char* p) {
  Chunk chunk{0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i brackets = _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7B)),
                                          _mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7D)));
    const auto bits = [](__m128i m) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m)));
    };
    chunk.quotes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))) << (16 * k);
    chunk.backslashes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))) << (16 * k);
    chunk.brackets |= bits(brackets) << (16 * k);
    chunk.commas |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))) << (16 * k);
  }
  return chunk;
}

// Bit i set when an odd number of the bits 0 to i of `x` are set.
inline uint64_t prefix_xor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}
#else
inline constexpr size_t kBlock = 8;
inline uint32_t structural_mask(const char* p) {
  uint32_t mask = 0;
  for (size_t k = 0; k < kBlock; ++k) {
    if (kStructural.flag[static_cast<unsigned char>(p[k])]) mask |= uint32_t{1} << k;
  }
  return mask;
}
#endif

}  // namespace walk_detail

// The walk over one canonical text, with the two shapes every caller needs:
// the members of an object and the elements of an array.
class CanonicalWalk {
 public:
  explicit CanonicalWalk(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }

  // Visits from `at`, which is outside any string. Where the visitor's
  // strings() is false it need not be told of strings, which lets the walk
  // pass over them 64 bytes at a time where they hold no escape, and it is
  // told of commas only where its commas() holds.
  template <class Visitor>
  void scan(size_t at, Visitor&& visitor) const {
    const char* data = text_.data();
    const size_t size = text_.size();
    bool in_string = false;
    size_t opened = 0;
    size_t skipped = SIZE_MAX;  // the byte after a backslash
    // False when the visitor stops the walk.
    const auto at_byte = [&](size_t pos) {
      const char c = data[pos];
      if (pos == skipped) return true;
      if (in_string) {
        if (c == '\\') {
          skipped = pos + 1;
        } else if (c == '"') {
          in_string = false;
          return visitor.string(opened, pos + 1);
        }
        return true;
      }
      if (c == '"') {
        in_string = true;
        opened = pos;
        return true;
      }
      return visitor.mark(pos, c);
    };
    size_t i = at;
    while (i < size) {
#if defined(KVAR_JSON_SCAN_SSE2)
      // Strings found from their quotes: a bit is inside a string when an
      // odd number of quotes come before it or at it. An escape breaks
      // that, so a chunk that holds a backslash (or starts after one) goes
      // block by block below.
      if (!visitor.strings() && i + 64 <= size && skipped != i) {
        const walk_detail::Chunk chunk = walk_detail::chunk_at(data + i);
        if (chunk.backslashes == 0) {
          const uint64_t inside =
              walk_detail::prefix_xor(chunk.quotes) ^ (in_string ? ~uint64_t{0} : 0);
          // Commas count only where the visitor says so (at the level it
          // walks); the others are passed over with the brackets between.
          uint64_t brackets = chunk.brackets & ~inside;
          uint64_t commas = chunk.commas & ~inside;
          size_t resume = 0;  // where the visitor came to want strings again
          for (;;) {
            const uint64_t next = visitor.commas() ? (brackets | commas) : brackets;
            if (next == 0) break;
            const uint64_t bit = next & (~next + 1);
            brackets &= ~(bit | (bit - 1));
            commas &= ~(bit | (bit - 1));
            const size_t pos = i + static_cast<size_t>(std::countr_zero(bit));
            if (!visitor.mark(pos, data[pos])) return;
            if (visitor.strings()) {
              resume = pos + 1;  // outside any string, as every mark is
              break;
            }
          }
          if (resume != 0) {
            in_string = false;
            i = resume;
          } else {
            if (std::popcount(chunk.quotes) % 2 != 0) in_string = !in_string;
            i += 64;
          }
          continue;
        }
      }
#endif
      if (i + walk_detail::kBlock <= size) {
        for (uint32_t mask = walk_detail::structural_mask(data + i); mask != 0; mask &= mask - 1) {
          if (!at_byte(i + static_cast<size_t>(std::countr_zero(mask)))) return;
        }
        i += walk_detail::kBlock;
      } else {
        if (walk_detail::kStructural.flag[static_cast<unsigned char>(data[i])] && !at_byte(i))
          return;
        ++i;
      }
    }
  }

  // Calls f(key, value) for each member of the object at `at`, where `key`
  // is the key as written, without its quotes, and `value` the value's text.
  template <class F>
  void members(size_t at, F&& f) const {
    struct Visitor {
      const CanonicalWalk& walk;
      F& f;
      size_t depth = 0;
      bool want_key = true;
      std::string_view key = {};
      size_t value_begin = 0;
      // Keys are wanted at the object's own level only.
      bool strings() const { return depth == 0; }
      bool commas() const { return depth == 0; }
      bool string(size_t open, size_t past) {
        if (depth == 0 && want_key) {
          key = walk.text_.substr(open + 1, past - open - 2);
          value_begin = past + 1;  // past the colon
          want_key = false;
        }
        return true;
      }
      bool mark(size_t pos, char c) {
        if (c == '{' || c == '[') {
          ++depth;
        } else if (depth != 0 && c != ',') {
          --depth;
        } else if (depth == 0) {
          if (!want_key) f(key, walk.text_.substr(value_begin, pos - value_begin));
          want_key = true;
          return c == ',';
        }
        return true;
      }
    } visitor{*this, f};
    scan(at + 1, visitor);
  }

  // Calls f(element) for each element of the array at `at`.
  template <class F>
  void elements(size_t at, F&& f) const {
    struct Visitor {
      const CanonicalWalk& walk;
      F& f;
      size_t depth = 0;
      size_t begin = 0;
      bool strings() const { return false; }
      bool string(size_t, size_t) { return true; }
      bool commas() const { return depth == 0; }
      bool mark(size_t pos, char c) {
        if (c == '{' || c == '[') {
          ++depth;
        } else if (depth != 0 && c != ',') {
          --depth;
        } else if (depth == 0) {
          if (pos > begin) f(walk.text_.substr(begin, pos - begin));
          begin = pos + 1;
          return c == ',';
        }
        return true;
      }
    } visitor{*this, f, 0, at + 1};
    scan(at + 1, visitor);
  }

  // The offset of `part`, a view into the text.
  size_t offset_of(std::string_view part) const {
    return static_cast<size_t>(part.data() - text_.data());
  }

 private:
  std::string_view text_;
};

}  // namespace kvar::json
