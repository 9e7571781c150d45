// Block scanning of JSON text: where in the next block of bytes the first
// byte of interest lies. Two paths with the same contract: the vector path
// looks at 16 bytes at a time with SSE2 (always there on x86-64) or NEON
// (always there on arm64), the scalar path at eight bytes in a 64-bit word;
// on other targets the vector path is the scalar one. A block mask is
// non-zero when the block holds a byte of interest, and first() of it is the
// index of the first such byte; bits after that one may be set for bytes
// that are not of interest, except in the masks of escapes() and
// quotes_and_backslashes(), which flag exactly the bytes of interest. Every
// load reads kWidth bytes at `p`: callers keep at least that many before the
// end of the text. copy_string_stops() also stores them at `o`, from the
// same load.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "json/canonical_rules.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KVAR_JSON_SCAN_SSE2 1
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#define KVAR_JSON_SCAN_NEON 1
#endif

namespace kvar::json::scan {

// escapes() and quotes_and_backslashes() flag the bytes that the canonical
// rules escape by comparing with the controls, '"' and '\\'.
static_assert(escapes_are_classic(), "the block masks no longer match the escaped bytes");

enum class Path { kScalar, kVector };

// True when the vector path differs from the scalar one on this target.
#if defined(KVAR_JSON_SCAN_SSE2) || defined(KVAR_JSON_SCAN_NEON)
inline constexpr bool kHaveVector = true;
#else
inline constexpr bool kHaveVector = false;
#endif

template <Path kPath>
struct Scanner;

template <>
struct Scanner<Path::kScalar> {
  static constexpr size_t kWidth = 8;
  using Mask = uint64_t;

  static uint64_t load(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  // High bit of each byte of `w` that equals `c`, exact for every byte.
  static uint64_t equal(uint64_t w, unsigned char c) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t x = w ^ (kOnes * c);
    return ~(((x & kLow) + kLow) | x) & ~kLow;
  }

  // High bit of each byte of `w` below 0x20, exact for every byte.
  static uint64_t control(uint64_t w) {
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((w & kLow) + 0x6060606060606060ULL) | w) & ~kLow;
  }

  // Bytes that end a plain run inside a string: '"', '\\', controls and
  // every byte from 0x80 on.
  static Mask string_stops(const char* p) { return string_stops_of(load(p)); }

  // The same, after storing the block at `o`.
  static Mask copy_string_stops(const char* p, char* o) {
    const uint64_t w = load(p);
    std::memcpy(o, &w, sizeof w);
    return string_stops_of(w);
  }

  static Mask string_stops_of(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    if constexpr (std::endian::native == std::endian::little) {
      // Borrows run only towards later bytes, so the first flag is exact.
      const uint64_t quote = w ^ (kOnes * '"');
      const uint64_t backslash = w ^ (kOnes * '\\');
      return ((w - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes) | w) & kHigh;
    } else {
      return (control(w) | equal(w, '"') | equal(w, '\\') | w) & kHigh;
    }
  }

  // Bytes that a JSON string must escape: '"', '\\' and controls.
  static Mask escapes(const char* p) {
    const uint64_t w = load(p);
    return control(w) | equal(w, '"') | equal(w, '\\');
  }

  // Quotes and backslashes, with the controls in `controls`; both exact.
  static Mask quotes_and_backslashes(const char* p, Mask& controls) {
    const uint64_t w = load(p);
    controls = control(w);
    return equal(w, '"') | equal(w, '\\');
  }

  // Bytes that are not JSON white space.
  static Mask non_space(const char* p) {
    const uint64_t w = load(p);
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    return ~(equal(w, ' ') | equal(w, '\n') | equal(w, '\t') | equal(w, '\r')) & kHigh;
  }

  static size_t first(Mask m) {
    if constexpr (std::endian::native == std::endian::little) {
      return static_cast<size_t>(std::countr_zero(m)) / 8;
    } else {
      return static_cast<size_t>(std::countl_zero(m)) / 8;
    }
  }

  // The mask without its first flagged byte.
  static Mask drop_first(Mask m) {
    if constexpr (std::endian::native == std::endian::little) {
      return m & (m - 1);
    } else {
      return m & ~(uint64_t{0x8000000000000000ULL} >> std::countl_zero(m));
    }
  }
};

#if defined(KVAR_JSON_SCAN_SSE2)

template <>
struct Scanner<Path::kVector> {
  static constexpr size_t kWidth = 16;
  using Mask = uint32_t;

  static __m128i load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }

  static Mask bits(__m128i m) { return static_cast<Mask>(_mm_movemask_epi8(m)); }

  static Mask string_stops(const char* p) { return string_stops_of(load(p)); }

  static Mask copy_string_stops(const char* p, char* o) {
    const __m128i v = load(p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    return string_stops_of(v);
  }

  static Mask string_stops_of(__m128i v) {
    // Less 0x20 with signed saturation, the bytes below 0x20 and those from
    // 0x80 on, which are negative, are the ones left with their high bit
    // set; that bit is all the mask takes.
    const __m128i low = _mm_subs_epi8(v, _mm_set1_epi8(0x20));
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return bits(_mm_or_si128(low, _mm_or_si128(quote, backslash)));
  }

  static Mask escapes(const char* p) {
    const __m128i v = load(p);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return bits(_mm_or_si128(control, _mm_or_si128(quote, backslash)));
  }

  static Mask quotes_and_backslashes(const char* p, Mask& controls) {
    const __m128i v = load(p);
    controls = bits(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return bits(_mm_or_si128(quote, backslash));
  }

  static Mask non_space(const char* p) {
    const __m128i v = load(p);
    const __m128i space = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    return bits(space) ^ 0xFFFFu;
  }

  static size_t first(Mask m) { return static_cast<size_t>(std::countr_zero(m)); }
  static Mask drop_first(Mask m) { return m & (m - 1); }
};

#elif defined(KVAR_JSON_SCAN_NEON)

template <>
struct Scanner<Path::kVector> {
  static constexpr size_t kWidth = 16;
  // Four bits per byte, from narrowing the comparison result.
  using Mask = uint64_t;

  static uint8x16_t load(const char* p) { return vld1q_u8(reinterpret_cast<const uint8_t*>(p)); }

  static Mask bits(uint8x16_t m) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
  }

  static Mask string_stops(const char* p) { return string_stops_of(load(p)); }

  static Mask copy_string_stops(const char* p, char* o) {
    const uint8x16_t v = load(p);
    vst1q_u8(reinterpret_cast<uint8_t*>(o), v);
    return string_stops_of(v);
  }

  static Mask string_stops_of(uint8x16_t v) {
    const uint8x16_t low = vorrq_u8(vcltq_u8(v, vdupq_n_u8(0x20)), vcgeq_u8(v, vdupq_n_u8(0x80)));
    const uint8x16_t quote = vceqq_u8(v, vdupq_n_u8('"'));
    const uint8x16_t backslash = vceqq_u8(v, vdupq_n_u8('\\'));
    return bits(vorrq_u8(low, vorrq_u8(quote, backslash)));
  }

  static Mask escapes(const char* p) {
    const uint8x16_t v = load(p);
    const uint8x16_t control = vcltq_u8(v, vdupq_n_u8(0x20));
    const uint8x16_t quote = vceqq_u8(v, vdupq_n_u8('"'));
    const uint8x16_t backslash = vceqq_u8(v, vdupq_n_u8('\\'));
    return bits(vorrq_u8(control, vorrq_u8(quote, backslash)));
  }

  static Mask quotes_and_backslashes(const char* p, Mask& controls) {
    const uint8x16_t v = load(p);
    controls = bits(vcltq_u8(v, vdupq_n_u8(0x20)));
    const uint8x16_t quote = vceqq_u8(v, vdupq_n_u8('"'));
    const uint8x16_t backslash = vceqq_u8(v, vdupq_n_u8('\\'));
    return bits(vorrq_u8(quote, backslash));
  }

  static Mask non_space(const char* p) {
    const uint8x16_t v = load(p);
    const uint8x16_t space =
        vorrq_u8(vorrq_u8(vceqq_u8(v, vdupq_n_u8(' ')), vceqq_u8(v, vdupq_n_u8('\n'))),
                 vorrq_u8(vceqq_u8(v, vdupq_n_u8('\t')), vceqq_u8(v, vdupq_n_u8('\r'))));
    return bits(vmvnq_u8(space));
  }

  static size_t first(Mask m) { return static_cast<size_t>(std::countr_zero(m)) / 4; }
  static Mask drop_first(Mask m) { return m & ~(Mask{0xF} << (std::countr_zero(m) & ~3)); }
};

#else

template <>
struct Scanner<Path::kVector> : Scanner<Path::kScalar> {};

#endif

// The path the product uses.
inline constexpr Path kBest = kHaveVector ? Path::kVector : Path::kScalar;

}  // namespace kvar::json::scan
