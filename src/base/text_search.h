// Finds a fixed byte string in a text in time linear in the text, whatever
// the two hold: the Knuth-Morris-Pratt automaton, which skips ahead whenever
// no partial match is pending: to the next place where the needle's first
// and last bytes both stand, 16 places at a time (SSE2), or else to the next
// first byte (memchr). Ordinary texts cost little more than one scan.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvar {

class TextSearcher {
 public:
  static constexpr size_t kNotFound = std::string_view::npos;

  // `needle` is copied; an empty needle is found at `from`.
  explicit TextSearcher(std::string_view needle);

  // The first position at or after `from` where the needle begins in
  // `text`, or kNotFound.
  size_t find(std::string_view text, size_t from = 0) const;

  // The same, skipping ahead with memchr only, for comparing the two ways.
  size_t find_plain(std::string_view text, size_t from = 0) const;

  const std::string& needle() const { return needle_; }

 private:
  template <bool kWide>
  size_t search(std::string_view text, size_t from) const;

  std::string needle_;
  // fallback_[i]: the length of the longest proper border of needle_[0, i].
  std::vector<size_t> fallback_;
};

}  // namespace kvar
