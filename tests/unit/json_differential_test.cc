// The JSON reader against nlohmann-json: on seeded random JSON texts, on
// byte-level mutations of them, on the JSONTestSuite files and on the fuzz
// seeds, both readers accept and refuse the same texts and read the same
// values. The few differences (nesting beyond 127, "-0", a byte order mark,
// a NUL byte outside strings) are listed in fuzz/json_differential.h and
// pinned down one by one below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/json_differential.h"
#include "json/reader.h"
#include "support/json_text_generator.h"

namespace kvar::json {
namespace {

namespace fs = std::filesystem;
using differential::reader_difference;

// Printable form of a text for failure messages.
std::string shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text.substr(0, 300)) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  if (text.size() > 300) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

using test::TextGenerator;

TEST(JsonDifferential, GeneratedTextsAgree) {
  TextGenerator gen(0x6b766172, TextGenerator::kRandomKeys);
  int accepted = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::string text = gen.value();
    const std::string why = reader_difference(text);
    EXPECT_EQ(why, "") << shown(text);
    if (parse(text).ok()) ++accepted;
  }
  // Only numbers beyond the double range make a generated text invalid.
  EXPECT_GT(accepted, 7000);
}

TEST(JsonDifferential, MutatedTextsAgree) {
  TextGenerator gen(0x6d757461, TextGenerator::kRandomKeys);
  int refused = 0;
  int total = 0;
  for (int i = 0; i < 8000; ++i) {
    const std::string base = gen.value();
    for (int m = 0; m < 5; ++m) {
      const std::string text = gen.mutate(base);
      const std::string why = reader_difference(text);
      EXPECT_EQ(why, "") << shown(text);
      ++total;
      if (!parse(text).ok()) ++refused;
    }
  }
  // The mutations reach both verdicts in earnest.
  EXPECT_GT(refused, total / 4);
  EXPECT_LT(refused, total);
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JsonDifferential, SuiteFilesAndFuzzSeedsAgree) {
  const fs::path data(KVAR_TEST_DATA_DIR);
  int checked = 0;
  for (const fs::path& dir :
       {data / "jsontestsuite", data / ".." / "fuzz" / "corpus" / "json_reader"}) {
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const fs::path& file : files_in(dir)) {
      if (file.extension() != ".json") continue;
      const std::string text = read_bytes(file);
      EXPECT_EQ(reader_difference(text), "") << file.filename();
      ++checked;
    }
  }
  EXPECT_GT(checked, 300);
}

// Each documented difference, with what each side does.
TEST(JsonDifferential, DocumentedDifferences) {
  auto theirs = [](const std::string& text) {
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  };

  // "-0": ours floating -0.0, theirs the integer 0.
  for (const std::string text : {"-0", "[-0]"}) {
    Result<Value> ours = parse(text);
    ASSERT_TRUE(ours.ok());
    const Value& v = ours->is_array() ? ours->as_array()[0] : *ours;
    ASSERT_TRUE(v.is_float()) << text;
    EXPECT_TRUE(std::signbit(v.as_float())) << text;
    const nlohmann::json t = theirs(text);
    const nlohmann::json& tv = t.is_array() ? t[0] : t;
    EXPECT_TRUE(tv.is_number_integer()) << text;
    EXPECT_EQ(reader_difference(text), "") << text;
  }
  // -0.0 is floating on both sides: no difference at all.
  EXPECT_TRUE(theirs("-0.0").is_number_float());

  // Nesting: 127 levels on both sides, 128 only on theirs.
  const std::string deep127 = std::string(127, '[') + std::string(127, ']');
  const std::string deep128 = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse(deep127).ok());
  EXPECT_FALSE(theirs(deep127).is_discarded());
  ASSERT_FALSE(parse(deep128).ok());
  EXPECT_EQ(parse(deep128).failure().message().rfind("recursion limit exceeded", 0), 0u);
  EXPECT_FALSE(theirs(deep128).is_discarded());
  EXPECT_EQ(reader_difference(deep128), "");

  // A byte order mark: theirs skips it, ours refuses the text.
  const std::string bom = "\xEF\xBB\xBF{}";
  EXPECT_FALSE(parse(bom).ok());
  EXPECT_FALSE(theirs(bom).is_discarded());

  // A NUL byte after a complete value: theirs stops reading there, ours
  // finds a trailing character.
  const std::string nul("123\0", 4);
  ASSERT_FALSE(parse(nul).ok());
  EXPECT_EQ(parse(nul).failure().message(), "trailing characters at line 1 column 4");
  EXPECT_EQ(theirs(nul), nlohmann::json(123));

  // Numbers beyond the integer ranges are floating on both sides, and
  // numbers beyond the double range are refused by both: no difference.
  for (const std::string text : {"18446744073709551616", "-9223372036854775809"}) {
    ASSERT_TRUE(parse(text).ok());
    EXPECT_TRUE(parse(text)->is_float()) << text;
    EXPECT_TRUE(theirs(text).is_number_float()) << text;
  }
  for (const std::string text : {"1e400", "-1e400"}) {
    EXPECT_FALSE(parse(text).ok()) << text;
    EXPECT_TRUE(theirs(text).is_discarded()) << text;
  }
}

}  // namespace
}  // namespace kvar::json
