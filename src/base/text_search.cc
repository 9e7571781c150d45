#include "base/text_search.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
  // The places where both bytes stand, among the 16 from `at`.
  auto both_at = [&](size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + last));
    return _mm_and_si128(_mm_cmpeq_epi8(a, first_byte), _mm_cmpeq_epi8(b, last_byte));
  };
  // Four blocks at a time while nothing is found, which is nearly always.
  for (; p + 64 <= end; p += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(both_at(p), both_at(p + 16)),
                                     _mm_or_si128(both_at(p + 32), both_at(p + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; p + 16 <= end; p += 16) {
    const auto both = static_cast<unsigned>(_mm_movemask_epi8(both_at(p)));
    if (both != 0) return p + static_cast<size_t>(std::countr_zero(both));
  }
#endif
  for (; p < end; ++p) {
    if (s[p] == needle.front() && s[p + last] == needle.back()) return p;
  }
  return TextSearcher::kNotFound;
}

// The next place at or after `from` that holds the needle's first byte.
size_t next_candidate_plain(std::string_view text, size_t from, std::string_view needle) {
  if (from >= text.size()) return TextSearcher::kNotFound;
  const void* next = std::memchr(text.data() + from, needle.front(), text.size() - from);
  if (next == nullptr) return TextSearcher::kNotFound;
  return static_cast<size_t>(static_cast<const char*>(next) - text.data());
}

}  // namespace

// Skipping ahead is sound because a place skipped cannot begin a match and
// no partial match is pending: the automaton then starts afresh at the next
// candidate, as it would have reached it with nothing matched.
template <bool kWide>
size_t TextSearcher::search(std::string_view text, size_t from) const {
  const size_t m = needle_.size();
  if (m == 0) return from <= text.size() ? from : kNotFound;
  size_t matched = 0;
  size_t i = from;
  while (i < text.size()) {
    if (matched == 0) {
      const size_t next =
          kWide ? next_candidate_wide(text, i, needle_) : next_candidate_plain(text, i, needle_);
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
  return search<true>(text, from);
}

size_t TextSearcher::find_plain(std::string_view text, size_t from) const {
  return search<false>(text, from);
}

}  // namespace kvar
