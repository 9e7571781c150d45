#include "base/text_search.h"

#include <cstring>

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

size_t TextSearcher::find(std::string_view text, size_t from) const {
  const size_t m = needle_.size();
  if (m == 0) return from <= text.size() ? from : kNotFound;
  size_t matched = 0;
  size_t i = from;
  while (i < text.size()) {
    if (matched == 0) {
      // Nothing pending: jump to the next byte that can start a match.
      const void* next = std::memchr(text.data() + i, needle_[0], text.size() - i);
      if (next == nullptr) return kNotFound;
      i = static_cast<size_t>(static_cast<const char*>(next) - text.data()) + 1;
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

}  // namespace kvar
