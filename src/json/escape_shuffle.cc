// Byte-shuffle kernels of the escaper, compiled for their instruction sets
// with target attributes and chosen at run time (json/escape_shuffle.h).
#include "json/escape_shuffle.h"

#include <cstddef>
#include <cstdint>

#include "json/canonical_rules.h"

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

// The kernels put one backslash before each quote and backslash, and leave
// blocks with controls to the caller: the canonical rules as long as these
// are the only bytes escaped.
static_assert(escapes_are_classic(), "the shuffles no longer match the escaped bytes");

#if defined(KVAR_JSON_SHUFFLE_SSSE3)

// For each mask of the quotes and backslashes among 8 bytes: the shuffle
// that spreads them, and how many bytes come out. The shuffle reads the 8
// bytes from the low half of its 16 and takes a backslash for each gap from
// the high half, which holds nothing else; what it puts past the bytes kept
// does not matter. Both are found by 8 times the mask, so that one register
// reaches both.
struct SpreadTable {
  alignas(16) uint8_t shuffle[256][16] = {};
  uint64_t size[256] = {};
  constexpr SpreadTable() {
    for (unsigned m = 0; m < 256; ++m) {
      unsigned out = 0;
      for (unsigned i = 0; i < 8; ++i) {
        if ((m >> i & 1) != 0) shuffle[m][out++] = 8;
        shuffle[m][out++] = static_cast<uint8_t>(i);
      }
      size[m] = out;
      for (; out < 16; ++out) shuffle[m][out] = 8;
    }
  }
};
constexpr SpreadTable kSpread;

// Stores the escaped form of the 8 bytes in the low half of `bytes`, whose
// high half holds backslashes, and returns the new end. `index` is 8 times
// the mask of their quotes and backslashes.
[[gnu::target("ssse3"), gnu::always_inline]] inline char* spread(char* o, __m128i bytes,
                                                                 uint64_t index) {
  const auto* shuffle = reinterpret_cast<const unsigned char*>(kSpread.shuffle) + 2 * index;
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(o),
      _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle))));
  uint64_t size;
  __builtin_memcpy(&size, reinterpret_cast<const unsigned char*>(kSpread.size) + index,
                   sizeof size);
  return o + size;
}

// Bytes below 0x20 leave a difference from 0x20 above zero.
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i controls(__m128i v) {
  return _mm_subs_epu8(_mm_set1_epi8(0x20), v);
}

[[gnu::target("ssse3"), gnu::always_inline]] inline bool none(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}

// A quote or a backslash is the byte that its low four bits pick from this
// by a shuffle; any other byte below 0x80 picks one above 0x7F, and a byte
// above 0x7F picks zero.
alignas(16) constexpr int8_t kWanted[16] = {-128, -127, '"',  -125, -124, -123, -122, -121,
                                            -120, -119, -118, -117, '\\', -115, -114, -113};

// Stores the escaped form of the 16 bytes in `v`, which hold no control, and
// returns the new end.
[[gnu::target("ssse3"), gnu::always_inline]] inline char* escape_block(__m128i v, char* o) {
  const __m128i wanted = _mm_load_si128(reinterpret_cast<const __m128i*>(kWanted));
  const auto marks =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_shuffle_epi8(wanted, v), v)));
  const __m128i backslashes = _mm_set1_epi8('\\');
  o = spread(o, _mm_unpacklo_epi64(v, backslashes), uint64_t{marks & 0xFF} << 3);
  return spread(o, _mm_unpackhi_epi64(v, backslashes), uint64_t{marks >> 8} << 3);
}

[[gnu::target("ssse3")]] Stop run_ssse3(const char* p, const char* end, char* o) {
  // Four blocks a step, with one test for controls, while four remain.
  for (auto steps = static_cast<size_t>(end - p) / 64; steps != 0; --steps, p += 64) {
    const auto* block = reinterpret_cast<const __m128i*>(p);
    const __m128i first = _mm_loadu_si128(block);
    const __m128i second = _mm_loadu_si128(block + 1);
    const __m128i third = _mm_loadu_si128(block + 2);
    const __m128i fourth = _mm_loadu_si128(block + 3);
    if (!none(controls(_mm_min_epu8(_mm_min_epu8(first, second), _mm_min_epu8(third, fourth))))) {
      break;
    }
    o = escape_block(first, o);
    o = escape_block(second, o);
    o = escape_block(third, o);
    o = escape_block(fourth, o);
  }
  // Then a block at a time, up to one that holds a control.
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (!none(controls(v))) break;
    o = escape_block(v, o);
  }
  return {p, o};
}

#endif

#if defined(KVAR_JSON_SHUFFLE_AVX2)

// Bytes below 0x20 leave a difference from 0x20 above zero.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i controls(__m256i v) {
  return _mm256_subs_epu8(_mm256_set1_epi8(0x20), v);
}

// Stores the escaped form of the 32 bytes in `v`, which hold no control,
// and returns the new end.
[[gnu::target("avx2"), gnu::always_inline]] inline char* escape_block(__m256i v, char* o) {
  const __m256i wanted =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kWanted)));
  const __m256i marked = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(wanted, v), v);
  // The mask of each 8 bytes (the sum of their marked bits), times 8, in
  // its 64-bit lane.
  const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                        1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i masks = _mm256_sad_epu8(_mm256_and_si256(marked, bits), _mm256_setzero_si256());
  alignas(32) uint64_t indices[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(indices), _mm256_slli_epi64(masks, 3));
  const __m256i backslashes = _mm256_set1_epi8('\\');
  // Groups 0 and 2 of the 8 bytes, then 1 and 3, each next to backslashes.
  const __m256i even = _mm256_unpacklo_epi64(v, backslashes);
  const __m256i odd = _mm256_unpackhi_epi64(v, backslashes);
  o = spread(o, _mm256_castsi256_si128(even), indices[0]);
  o = spread(o, _mm256_castsi256_si128(odd), indices[1]);
  o = spread(o, _mm256_extracti128_si256(even, 1), indices[2]);
  return spread(o, _mm256_extracti128_si256(odd, 1), indices[3]);
}

[[gnu::target("avx2")]] Stop run_avx2(const char* p, const char* end, char* o) {
  // Four blocks a step, with one test for controls, while four remain.
  for (auto steps = static_cast<size_t>(end - p) / 128; steps != 0; --steps, p += 128) {
    const auto* block = reinterpret_cast<const __m256i*>(p);
    const __m256i first = _mm256_loadu_si256(block);
    const __m256i second = _mm256_loadu_si256(block + 1);
    const __m256i third = _mm256_loadu_si256(block + 2);
    const __m256i fourth = _mm256_loadu_si256(block + 3);
    const __m256i below =
        controls(_mm256_min_epu8(_mm256_min_epu8(first, second), _mm256_min_epu8(third, fourth)));
    if (_mm256_testz_si256(below, below) == 0) break;
    o = escape_block(first, o);
    o = escape_block(second, o);
    o = escape_block(third, o);
    o = escape_block(fourth, o);
  }
  // Then a block at a time, up to one that holds a control.
  for (; end - p >= 32; p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i below = controls(v);
    if (_mm256_testz_si256(below, below) == 0) break;
    o = escape_block(v, o);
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
