// Byte-shuffle kernels of the escaper, compiled for their instruction sets
// with target attributes and chosen at run time (json/escape_shuffle.h).
#include "json/escape_shuffle.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KVAR_JSON_SHUFFLE_SSSE3 1
// mingw-w64 does not align the stack for 32-byte vectors that spill.
#if !defined(_WIN32)
#define KVAR_JSON_SHUFFLE_AVX2 1
#endif
#endif

namespace kvar::json::shuffle {
namespace {

#if defined(KVAR_JSON_SHUFFLE_SSSE3)

// For each mask of the quotes and backslashes among 8 bytes: the shuffle
// that spreads them (the index of the source byte, or 0x80 for a gap, which
// the shuffle fills with zero) and the backslashes that fill the gaps. The
// last byte of the second holds the number of bytes that come out less 16
// (so zero when all 8 are escaped and that byte is kept): in the other cases
// it lands past the bytes kept. `first` is the index of the first of the 8
// bytes in the 16 that the shuffle reads.
struct Spread {
  alignas(16) uint8_t shuffle[16] = {};
  alignas(16) uint8_t backslash[16] = {};
};
struct SpreadTable {
  Spread spread[256] = {};
  explicit constexpr SpreadTable(uint8_t first) {
    for (unsigned m = 0; m < 256; ++m) {
      unsigned out = 0;
      for (unsigned i = 0; i < 8; ++i) {
        if ((m >> i & 1) != 0) {
          spread[m].shuffle[out] = 0x80;
          spread[m].backslash[out] = '\\';
          ++out;
        }
        spread[m].shuffle[out++] = static_cast<uint8_t>(first + i);
      }
      spread[m].backslash[15] = static_cast<uint8_t>(out - 16);
      for (; out < 16; ++out) spread[m].shuffle[out] = 0x80;
    }
  }
};
constexpr SpreadTable kLowHalf(0);
constexpr SpreadTable kHighHalf(8);

// Stores the escaped form of the 8 bytes of `bytes` that `table` reads, with
// `marks` flagging their quotes and backslashes, and returns the new end.
[[gnu::target("ssse3"), gnu::always_inline]] inline char* spread(char* o, __m128i bytes,
                                                                 const SpreadTable& table,
                                                                 uint32_t marks) {
  const Spread& s = table.spread[marks];
  const __m128i spread_bytes =
      _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(s.shuffle)));
  const __m128i out =
      _mm_or_si128(spread_bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(s.backslash)));
  const auto size = static_cast<int8_t>(s.backslash[15]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), out);
  return o + 16 + size;
}

// Bytes below 0x20 leave a difference from 0x20 above zero.
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i controls(__m128i v) {
  return _mm_subs_epu8(_mm_set1_epi8(0x20), v);
}

[[gnu::target("ssse3"), gnu::always_inline]] inline bool none(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}

// Stores the escaped form of the 16 bytes in `v`, which hold no control, and
// returns the new end.
[[gnu::target("ssse3"), gnu::always_inline]] inline char* escape_block(__m128i v, char* o) {
  const auto marks = static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
  o = spread(o, v, kLowHalf, marks & 0xFF);
  return spread(o, v, kHighHalf, marks >> 8);
}

[[gnu::target("ssse3")]] Stop run_ssse3(const char* p, const char* end, char* o) {
  // Two blocks a step, with one test for controls, while two remain.
  for (auto pairs = static_cast<size_t>(end - p) / 32; pairs != 0; --pairs, p += 32) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    if (!none(_mm_or_si128(controls(first), controls(second)))) break;
    o = escape_block(first, o);
    o = escape_block(second, o);
  }
  if (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (none(controls(v))) {
      o = escape_block(v, o);
      p += 16;
    }
  }
  return {p, o};
}

#endif

#if defined(KVAR_JSON_SHUFFLE_AVX2)

// Bytes below 0x20 leave a difference from 0x20 above zero.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i controls(__m256i v) {
  return _mm256_subs_epu8(_mm256_set1_epi8(0x20), v);
}

// Stores the escaped form of the 32 bytes at `p`, loaded in `v`, that hold
// no control, and returns the new end.
[[gnu::target("avx2"), gnu::always_inline]] inline char* escape_block(const char* p, __m256i v,
                                                                      char* o) {
  const auto marks = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')))));
  // The upper half is loaded again: cheaper than taking it out of `v`.
  const __m128i low = _mm256_castsi256_si128(v);
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  o = spread(o, low, kLowHalf, marks & 0xFF);
  o = spread(o, low, kHighHalf, (marks >> 8) & 0xFF);
  o = spread(o, high, kLowHalf, (marks >> 16) & 0xFF);
  return spread(o, high, kHighHalf, marks >> 24);
}

[[gnu::target("avx2")]] Stop run_avx2(const char* p, const char* end, char* o) {
  // Two blocks a step, with one test for controls, while two remain.
  for (auto pairs = static_cast<size_t>(end - p) / 64; pairs != 0; --pairs, p += 64) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i below = _mm256_or_si256(controls(first), controls(second));
    if (_mm256_testz_si256(below, below) == 0) break;
    o = escape_block(p, first, o);
    o = escape_block(p + 32, second, o);
  }
  if (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i below = controls(v);
    if (_mm256_testz_si256(below, below) != 0) {
      o = escape_block(p, v, o);
      p += 32;
    }
  }
  return {p, o};
}

#endif

Kernel detect() {
#if defined(KVAR_JSON_SHUFFLE_SSSE3)
  __builtin_cpu_init();
#if defined(KVAR_JSON_SHUFFLE_AVX2)
  if (__builtin_cpu_supports("avx2")) return Kernel::kAvx2;
#endif
  if (__builtin_cpu_supports("ssse3")) return Kernel::kSsse3;
#endif
  return Kernel::kNone;
}

}  // namespace

Kernel best() {
  static const Kernel kernel = detect();
  return kernel;
}

std::vector<Kernel> supported() {
  std::vector<Kernel> kernels;
  const Kernel top = best();
  if (top == Kernel::kNone) return kernels;
  // A processor with AVX2 has SSSE3.
  kernels.push_back(Kernel::kSsse3);
  if (top == Kernel::kAvx2) kernels.push_back(Kernel::kAvx2);
  return kernels;
}

Stop run(Kernel k, const char* p, const char* end, char* o) {
  switch (k) {
#if defined(KVAR_JSON_SHUFFLE_SSSE3)
    case Kernel::kSsse3:
      return run_ssse3(p, end, o);
#endif
#if defined(KVAR_JSON_SHUFFLE_AVX2)
    case Kernel::kAvx2:
      return run_avx2(p, end, o);
#endif
    default:
      return {p, o};
  }
}

}  // namespace kvar::json::shuffle
