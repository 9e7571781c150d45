#include "base/text_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// mingw-w64 does not align the stack for 32-byte vectors that spill.
#if !defined(_WIN32)
#define KVAR_TEXT_SEARCH_AVX2 1
#endif
#endif

namespace kvar {

TextSearcher::TextSearcher(std::string_view needle)
    : needle_(needle), fallback_(needle.size() + 1, 0) {
  size_t k = 0;
  for (size_t i = 1; i < needle_.size(); ++i) {
    while (k > 0 && needle_[i] != needle_[k]) k = fallback_[k];
    if (needle_[i] == needle_[k]) ++k;
    fallback_[i + 1] = k;
  }
}

namespace {

#if defined(__SSE2__)

// The places where the needle's first and last bytes both stand, among the
// 16 * kBlocks from `at`, folded into 16 (nonzero when there is one); `last`
// is the needle's last index.
template <int kBlocks>
inline __m128i pairs_sse2(const char* at, size_t last, __m128i first_byte, __m128i last_byte) {
  if constexpr (kBlocks == 1) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + last));
    return _mm_and_si128(_mm_cmpeq_epi8(a, first_byte), _mm_cmpeq_epi8(b, last_byte));
  } else {
    constexpr int kHalf = kBlocks / 2;
    return _mm_or_si128(pairs_sse2<kHalf>(at, last, first_byte, last_byte),
                        pairs_sse2<kHalf>(at + 16 * kHalf, last, first_byte, last_byte));
  }
}

#endif

// The first place at or after `from` that can begin a match of `needle`
// (its first and last bytes stand there), or kNotFound.
size_t next_candidate_wide(std::string_view text, size_t from, std::string_view needle) {
  const size_t last = needle.size() - 1;
  if (text.size() < needle.size()) return TextSearcher::kNotFound;
  const size_t end = text.size() - last;  // the places that leave room for a match
  const char* const s = text.data();
  size_t p = from;
#if defined(__SSE2__)
  const __m128i first_byte = _mm_set1_epi8(needle.front());
  const __m128i last_byte = _mm_set1_epi8(needle.back());
  // Eight blocks at a time while nothing is found, which is nearly always.
  if (p < end) {
    const char* at = s + p;
    for (size_t steps = (end - p) / 128; steps != 0; --steps, at += 128) {
      if (_mm_movemask_epi8(pairs_sse2<8>(at, last, first_byte, last_byte)) != 0) break;
    }
    p = static_cast<size_t>(at - s);
  }
  for (; p + 16 <= end; p += 16) {
    const auto both =
        static_cast<unsigned>(_mm_movemask_epi8(pairs_sse2<1>(s + p, last, first_byte, last_byte)));
    if (both != 0) return p + static_cast<size_t>(std::countr_zero(both));
  }
#endif
  for (; p < end; ++p) {
    if (s[p] == needle.front() && s[p + last] == needle.back()) return p;
  }
  return TextSearcher::kNotFound;
}

#if defined(KVAR_TEXT_SEARCH_AVX2)

// As pairs_sse2, 32 places a block.
template <int kBlocks>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i pairs_avx2(const char* at, size_t last,
                                                                      __m256i first_byte,
                                                                      __m256i last_byte) {
  if constexpr (kBlocks == 1) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + last));
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, first_byte), _mm256_cmpeq_epi8(b, last_byte));
  } else {
    constexpr int kHalf = kBlocks / 2;
    return _mm256_or_si256(pairs_avx2<kHalf>(at, last, first_byte, last_byte),
                           pairs_avx2<kHalf>(at + 32 * kHalf, last, first_byte, last_byte));
  }
}

// As next_candidate_wide, 32 places a compare.
[[gnu::target("avx2")]] size_t next_candidate_avx2(std::string_view text, size_t from,
                                                   std::string_view needle) {
  const size_t last = needle.size() - 1;
  if (text.size() < needle.size()) return TextSearcher::kNotFound;
  const size_t end = text.size() - last;  // the places that leave room for a match
  if (from >= end) return TextSearcher::kNotFound;
  const char* const s = text.data();
  const __m256i first_byte = _mm256_set1_epi8(needle.front());
  const __m256i last_byte = _mm256_set1_epi8(needle.back());
  // Eight blocks at a time while nothing is found, which is nearly always.
  const char* at = s + from;
  for (size_t steps = (end - from) / 256; steps != 0; --steps, at += 256) {
    if (_mm256_movemask_epi8(pairs_avx2<8>(at, last, first_byte, last_byte)) != 0) break;
  }
  size_t p = static_cast<size_t>(at - s);
  for (; p + 32 <= end; p += 32) {
    const auto both = static_cast<uint32_t>(
        _mm256_movemask_epi8(pairs_avx2<1>(s + p, last, first_byte, last_byte)));
    if (both != 0) return p + static_cast<size_t>(std::countr_zero(both));
  }
  if (p >= end) return TextSearcher::kNotFound;
  if (end >= 32) {
    // The last block, which ends where the places end, without the places
    // before `p` (between 1 and 31 of them).
    const size_t start = end - 32;
    const auto both = static_cast<uint32_t>(_mm256_movemask_epi8(
                          pairs_avx2<1>(s + start, last, first_byte, last_byte))) >>
                      (p - start);
    if (both != 0) return p + static_cast<size_t>(std::countr_zero(both));
    return TextSearcher::kNotFound;
  }
  for (; p < end; ++p) {
    if (s[p] == needle.front() && s[p + last] == needle.back()) return p;
  }
  return TextSearcher::kNotFound;
}

#endif

// The next place at or after `from` that holds the needle's first byte.
size_t next_candidate_plain(std::string_view text, size_t from, std::string_view needle) {
  if (from >= text.size()) return TextSearcher::kNotFound;
  const void* next = std::memchr(text.data() + from, needle.front(), text.size() - from);
  if (next == nullptr) return TextSearcher::kNotFound;
  return static_cast<size_t>(static_cast<const char*>(next) - text.data());
}

template <TextSearcher::Skip kSkip>
size_t next_candidate(std::string_view text, size_t from, std::string_view needle) {
  if constexpr (kSkip == TextSearcher::Skip::kFirstByte) {
    return next_candidate_plain(text, from, needle);
#if defined(KVAR_TEXT_SEARCH_AVX2)
  } else if constexpr (kSkip == TextSearcher::Skip::kPairsAvx2) {
    return next_candidate_avx2(text, from, needle);
#endif
  } else {
    return next_candidate_wide(text, from, needle);
  }
}

TextSearcher::Skip detect() {
#if defined(KVAR_TEXT_SEARCH_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return TextSearcher::Skip::kPairsAvx2;
#endif
  return TextSearcher::Skip::kPairs;
}

}  // namespace

TextSearcher::Skip TextSearcher::best_skip() {
  static const Skip skip = detect();
  return skip;
}

std::vector<TextSearcher::Skip> TextSearcher::supported_skips() {
  std::vector<Skip> skips = {Skip::kFirstByte, Skip::kPairs};
  if (best_skip() == Skip::kPairsAvx2) skips.push_back(Skip::kPairsAvx2);
  return skips;
}

// Skipping ahead is sound because a place skipped cannot begin a match and
// no partial match is pending: the automaton then starts afresh at the next
// candidate, as it would have reached it with nothing matched.
template <TextSearcher::Skip kSkip>
size_t TextSearcher::search(std::string_view text, size_t from) const {
  const size_t m = needle_.size();
  if (m == 0) return from <= text.size() ? from : kNotFound;
  size_t matched = 0;
  size_t i = from;
  while (i < text.size()) {
    if (matched == 0) {
      const size_t next = next_candidate<kSkip>(text, i, needle_);
      if (next == kNotFound) return kNotFound;
      i = next + 1;
      matched = 1;
    } else {
      const char c = text[i];
      while (matched > 0 && c != needle_[matched]) matched = fallback_[matched];
      if (c == needle_[matched]) ++matched;
      ++i;
    }
    if (matched == m) return i - m;
  }
  return kNotFound;
}

size_t TextSearcher::find(std::string_view text, size_t from) const {
  return find_with(best_skip(), text, from);
}

size_t TextSearcher::find_plain(std::string_view text, size_t from) const {
  return search<Skip::kFirstByte>(text, from);
}

size_t TextSearcher::find_with(Skip skip, std::string_view text, size_t from) const {
  switch (skip) {
    case Skip::kFirstByte:
      return search<Skip::kFirstByte>(text, from);
#if defined(KVAR_TEXT_SEARCH_AVX2)
    case Skip::kPairsAvx2:
      return search<Skip::kPairsAvx2>(text, from);
#endif
    default:
      return search<Skip::kPairs>(text, from);
  }
}

}  // namespace kvar
