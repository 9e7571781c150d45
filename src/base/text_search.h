// Finds a fixed byte string in a text in time linear in the text, whatever
// the two hold: the Knuth-Morris-Pratt automaton, which skips ahead whenever
// no partial match is pending: to the next place where the needle's first
// and last bytes both stand, 32 places a compare with AVX2 (x86-64, decided
// once from what the processor has; not on Windows) or 16 with SSE2, or else
// to the next first byte (memchr). On ordinary texts the vector ways cost
// well under one instruction a byte. Every way gives what
// std::string_view::find gives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvar {

class TextSearcher {
 public:
  static constexpr size_t kNotFound = std::string_view::npos;

  // The ways of skipping ahead to the next place that can begin a match.
  enum class Skip {
    kFirstByte,  // memchr for the first byte
    kPairs,      // first and last bytes, 16 places at a time with SSE2 (else one)
    kPairsAvx2,  // first and last bytes, 32 places a compare
  };

  // The fastest way this processor runs; found on the first call.
  static Skip best_skip();

  // Every way this processor runs, for comparing them.
  static std::vector<Skip> supported_skips();

  // `needle` is copied; an empty needle is found at `from`.
  explicit TextSearcher(std::string_view needle);

  // The first position at or after `from` where the needle begins in
  // `text`, or kNotFound.
  size_t find(std::string_view text, size_t from = 0) const;

  // The same, skipping ahead with memchr only, for comparing the ways.
  size_t find_plain(std::string_view text, size_t from = 0) const;

  // The same, skipping ahead the given way, which must run on this processor.
  size_t find_with(Skip skip, std::string_view text, size_t from = 0) const;

  const std::string& needle() const { return needle_; }

 private:
  template <Skip kSkip>
  size_t search(std::string_view text, size_t from) const;

  std::string needle_;
  // fallback_[i]: the length of the longest proper border of needle_[0, i].
  std::vector<size_t> fallback_;
};

}  // namespace kvar
