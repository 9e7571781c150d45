#include "base/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kvar {
namespace {

using Skip = TextSearcher::Skip;

// find, find_plain and every way of skipping this processor runs, against
// the library's search.
testing::AssertionResult finds_as_the_library(const TextSearcher& searcher, std::string_view text,
                                              size_t from) {
  const size_t expected = text.find(searcher.needle(), from);
  auto differs = [&](const char* way, size_t got) {
    return testing::AssertionFailure()
           << way << " gives " << got << ", not " << expected << ", for \"" << searcher.needle()
           << "\" in \"" << text << "\" (" << text.size() << " bytes) from " << from;
  };
  if (const size_t got = searcher.find(text, from); got != expected) return differs("find", got);
  if (const size_t got = searcher.find_plain(text, from); got != expected)
    return differs("find_plain", got);
  for (const Skip skip : TextSearcher::supported_skips()) {
    if (const size_t got = searcher.find_with(skip, text, from); got != expected)
      return differs(skip == Skip::kFirstByte ? "kFirstByte"
                     : skip == Skip::kPairs   ? "kPairs"
                                              : "kPairsAvx2",
                     got);
  }
  return testing::AssertionSuccess();
}

// Texts made to trip a naive or a skipping search (long runs of near
// matches) and random ones over a small alphabet, where borders and overlaps
// are everywhere.
TEST(TextSearch, FindsWhatTheLibraryFinds) {
  std::mt19937 random(17);
  auto word = [&](size_t n, char top) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + random() % (top - 'a' + 1));
    return s;
  };
  struct Case {
    std::string text, needle;
  };
  std::vector<Case> cases = {
      {std::string(1000, 'a'), "b" + std::string(255, 'a')},
      {std::string(1000, 'a'), std::string(255, 'a') + "b"},
      {std::string(1000, 'a') + "b", std::string(255, 'a') + "b"},
      {"abababababac", "ababac"},
      {"aabaabaaab", "aabaaab"},
      {"", "a"},
      {"abc", ""},
      {"x", "xy"},
  };
  for (int i = 0; i < 2000; ++i)
    cases.push_back({word(random() % 60, 'c'), word(1 + random() % 6, 'c')});
  // Longer texts, where the search skips ahead a block of places at a time
  // and matches and candidates fall at every offset of a block.
  for (int i = 0; i < 300; ++i)
    cases.push_back({word(random() % 400, 'c'), word(1 + random() % 20, i % 2 == 0 ? 'b' : 'c')});
  // Texts of several wide steps over two letters, where candidates (first
  // and last bytes in place) are frequent and most fail; half the needles
  // are taken from the text, so that they are found somewhere.
  for (int i = 0; i < 60; ++i) {
    std::string text = word(1000 + random() % 3000, 'b');
    const size_t length = i % 3 == 0 ? 16 : i % 3 == 1 ? 40 : 3;
    std::string needle =
        i % 2 == 0 ? text.substr(random() % (text.size() - length), length) : word(length, 'b');
    cases.push_back({std::move(text), std::move(needle)});
  }
  // One occurrence in plain text, at every offset around the blocks that
  // are looked at together, and one that is cut off by the end.
  for (size_t at = 0; at < 150; ++at) {
    cases.push_back({std::string(at, 'x') + "token-42" + std::string(at % 70, 'x'), "token-42"});
    cases.push_back({std::string(at, 'x') + "token-4", "token-42"});
  }
  for (const Case& c : cases) {
    const TextSearcher searcher(c.needle);
    for (size_t from = 0; from <= c.text.size(); from += 1 + c.text.size() / 7)
      ASSERT_TRUE(finds_as_the_library(searcher, c.text, from));
  }
}

// A needle at every offset through the first steps of each way (16, 32,
// 64, 128 and 256 places), with the text ending right after it or a little
// later, and the same needle preceded by a decoy (first and last bytes in
// place, a middle byte wrong) at every offset, so that a step finds a
// candidate that fails and the search goes on from inside the step.
TEST(TextSearch, FindsANeedleAtEveryOffsetOfTheSteps) {
  const std::string needles[] = {
      "q", "qz", "qwz", "bench-1234567890", "0123456789abcdefghijklmnopqrstuvwxyz-_+Q",
  };
  for (const std::string& needle : needles) {
    const TextSearcher searcher(needle);
    std::string decoy = needle;
    if (decoy.size() >= 3) decoy[decoy.size() / 2] = '.';
    for (size_t at = 0; at < 560; ++at) {
      for (const size_t tail : {size_t{0}, size_t{1}, size_t{37}}) {
        const std::string text = std::string(at, '.') + needle + std::string(tail, '.');
        for (const size_t from : {size_t{0}, at / 2, at, at + 1, text.size(), text.size() + 1})
          ASSERT_TRUE(finds_as_the_library(searcher, text, from));
        if (decoy == needle) continue;
        const std::string after_decoy = std::string(at % 300, '.') + decoy +
                                        std::string(at / 2, '.') + needle + std::string(tail, '.');
        ASSERT_TRUE(finds_as_the_library(searcher, after_decoy, 0));
        ASSERT_TRUE(finds_as_the_library(searcher, after_decoy, at % 300 + 1));
      }
    }
  }
}

// Partial matches that overlap the real one, so that the automaton falls
// back rather than starting afresh, ending at every offset around the steps;
// needles whose first and last bytes are the same byte.
TEST(TextSearch, FindsMatchesThatOverlapPartialOnes) {
  const std::string needles[] = {"aab",
                                 "aaab",
                                 "abab",
                                 "aa",
                                 "abcabd",
                                 "aba",
                                 std::string(15, 'a') + "b",
                                 std::string(39, 'a') + "b"};
  for (const std::string& needle : needles) {
    const TextSearcher searcher(needle);
    for (size_t run = 0; run < 300; ++run) {
      const std::string runs = std::string(run, 'a') + needle;
      ASSERT_TRUE(finds_as_the_library(searcher, runs, 0));
      ASSERT_TRUE(finds_as_the_library(searcher, runs.substr(0, runs.size() - 1), 0));
      std::string repeated;
      while (repeated.size() < run) repeated += needle.substr(0, needle.size() - 1);
      repeated += needle;
      ASSERT_TRUE(finds_as_the_library(searcher, repeated, 0));
      ASSERT_TRUE(finds_as_the_library(searcher, repeated, run / 3));
    }
  }
}

// Needles longer than the text (whole prefixes of the needle among them),
// and the empty needle, which is found wherever the search starts.
TEST(TextSearch, NeedleLongerThanTheTextOrEmpty) {
  const std::string needle = "0123456789abcdefghijklmnopqrstuvwxyz-_+Q";
  const TextSearcher searcher(needle);
  for (size_t size = 0; size < needle.size(); ++size) {
    ASSERT_TRUE(finds_as_the_library(searcher, needle.substr(0, size), 0));
    ASSERT_TRUE(finds_as_the_library(searcher, std::string(size, '0'), 0));
  }
  const TextSearcher empty("");
  const std::string text(300, 'x');
  for (size_t from = 0; from <= text.size() + 1; ++from) {
    ASSERT_TRUE(finds_as_the_library(empty, text, from));
    EXPECT_EQ(empty.find(text, from), from <= text.size() ? from : TextSearcher::kNotFound);
  }
  ASSERT_TRUE(finds_as_the_library(empty, "", 0));
}

}  // namespace
}  // namespace kvar
