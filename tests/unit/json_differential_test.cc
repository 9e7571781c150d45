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

// Seeded generator of JSON texts that stress the corners of the grammar:
// every number form and its limits, escapes and surrogate pairs, raw
// multi-byte UTF-8, duplicate keys, all four kinds of white space.
class TextGenerator {
 public:
  explicit TextGenerator(uint64_t seed) : rng_(seed) {}

  std::string value(int depth = 0) {
    std::string out;
    space(out);
    switch (depth >= 5 ? below(5) : below(8)) {
      case 0:
        out += pick({"null", "true", "false"});
        break;
      case 1:
      case 2:
        out += number();
        break;
      case 3:
      case 4:
        out += string();
        break;
      case 5:
      case 6: {
        out += '[';
        const int n = static_cast<int>(below(5));
        for (int i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          out += value(depth + 1);
        }
        if (n == 0) space(out);
        out += ']';
        break;
      }
      default: {
        out += '{';
        const int n = static_cast<int>(below(5));
        std::vector<std::string> keys;
        for (int i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          space(out);
          // Sometimes repeat an earlier key: both readers keep the last.
          std::string key = !keys.empty() && below(5) == 0 ? keys[below(keys.size())] : string();
          keys.push_back(key);
          out += key;
          space(out);
          out += ':';
          out += value(depth + 1);
        }
        if (n == 0) space(out);
        out += '}';
        break;
      }
    }
    space(out);
    return out;
  }

  // `text` with a few random byte-level edits from an alphabet of JSON's
  // structural characters, digits, letters of the literals, controls and
  // fragments of valid and invalid UTF-8.
  std::string mutate(std::string text) {
    static const std::string kAlphabet =
        std::string("{}[],:\"\\ \t\r\n\f/0123456789-+.eEtrufalsn", 38) +
        std::string(
            "\x00\x01\x1f\x7f\x80\xbf\xc0\xc3\xa9\xe2\x82\xac\xed\xa0\xef\xbb\xf0\xf4\x90\xff", 20);
    const int edits = 1 + static_cast<int>(below(3));
    for (int e = 0; e < edits; ++e) {
      const size_t at = text.empty() ? 0 : below(text.size() + 1);
      switch (below(6)) {
        case 0:
          text.insert(at, 1, kAlphabet[below(kAlphabet.size())]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1 + below(3));
          break;
        case 2:
          if (at < text.size()) text[at] = kAlphabet[below(kAlphabet.size())];
          break;
        case 3:
          if (at < text.size()) text.insert(at, text.substr(at, 1 + below(8)));
          break;
        case 4:
          text.resize(at);
          break;
        default:
          text.insert(at, pick({"\\u", "\\ud800", "\\udc00", "-0", "1e400", "\"", "[", "{", "]]"}));
          break;
      }
    }
    return text;
  }

 private:
  uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
  const char* pick(std::initializer_list<const char*> options) {
    return options.begin()[below(options.size())];
  }

  void space(std::string& out) {
    if (below(3) != 0) return;
    const int n = 1 + static_cast<int>(below(3));
    for (int i = 0; i < n; ++i) out += " \t\r\n"[below(4)];
  }

  std::string digits(size_t max) {
    std::string d;
    const size_t n = 1 + below(max);
    for (size_t i = 0; i < n; ++i) d += static_cast<char>('0' + below(10));
    return d;
  }

  std::string number() {
    switch (below(4)) {
      case 0:
        return pick({"0",
                     "-0",
                     "-0.0",
                     "0e0",
                     "-0e-0",
                     "1",
                     "-1",
                     "18446744073709551615",
                     "18446744073709551616",
                     "9223372036854775807",
                     "9223372036854775808",
                     "-9223372036854775808",
                     "-9223372036854775809",
                     "123456789012345678901234567890",
                     "-123456789012345678901234567890",
                     "1.7976931348623157e308",
                     "1.7976931348623159e308",
                     "1e309",
                     "-1e400",
                     "4.9e-324",
                     "2.4703282292062327e-324",
                     "2.2250738585072011e-308",
                     "1e-400",
                     "-1e-400",
                     "0.1",
                     "5e0",
                     "5.0",
                     "1E+2",
                     "1e-2",
                     "12.0",
                     "100000.5"});
      case 1: {
        // An integer of up to 21 digits, either sign.
        std::string d = digits(21);
        while (d.size() > 1 && d[0] == '0') d.erase(0, 1);
        return below(2) == 0 ? d : "-" + d;
      }
      default: {
        std::string n = below(3) == 0 ? "-" : "";
        std::string whole = digits(6);
        while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
        n += whole;
        if (below(2) == 0) n += "." + digits(18);
        if (below(2) == 0) {
          n += pick({"e", "E"});
          n += pick({"", "+", "-"});
          n += digits(3);
        }
        return n;
      }
    }
  }

  std::string string() {
    std::string s = "\"";
    const int n = static_cast<int>(below(8));
    for (int i = 0; i < n; ++i) {
      switch (below(7)) {
        case 0:
          s += pick({"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0000", "\\u001f",
                     "\\u00e9", "\\u20AC", "\\uFFFF", "\\ud83d\\ude00", "\\uDBFF\\uDFFF"});
          break;
        case 1:
          s += pick({"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                     "\xEF\xBB\xBF", "\xC2\xA0"});
          break;
        case 2: {
          static constexpr char kHex[] = "0123456789abcdefABCDEF";
          s += "\\u";
          for (int k = 0; k < 4; ++k) s += kHex[below(22)];
          break;
        }
        default:
          s += static_cast<char>(pick({"a", "b", "Z", " ", "0", "~", "'"})[0]);
          break;
      }
    }
    return s + "\"";
  }

  std::mt19937_64 rng_;
};

TEST(JsonDifferential, GeneratedTextsAgree) {
  TextGenerator gen(0x6b766172);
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
  TextGenerator gen(0x6d757461);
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
