// The JSON writer: compact layout, string escapes, integer and floating
// layouts, and reading back what it wrote.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/escape_shuffle.h"
#include "json/reader.h"
#include "json/scan.h"
#include "json/value.h"
#include "json/writer.h"

namespace kvar::json {
namespace {

TEST(JsonWriterTest, CompactWithMembersInKeyOrder) {
  const Value v = Object{{"result", Object{}},
                         {"jsonrpc", Value::string("2.0")},
                         {"id", Value::unsigned_int(7)},
                         {"error", Value()},
                         {"list", Array{Value::boolean(true), Value::boolean(false), Array{}}}};
  EXPECT_EQ(to_string(v),
            R"({"error":null,"id":7,"jsonrpc":"2.0","list":[true,false,[]],"result":{}})");
}

TEST(JsonWriterTest, WriteAppends) {
  std::string out = "prefix ";
  write(Value::unsigned_int(1), out);
  write(Array{Value()}, out);
  EXPECT_EQ(out, "prefix 1[null]");
}

struct EscapeCase {
  std::string raw;
  const char* written;
};

TEST(JsonWriterTest, EscapesOnlyQuoteBackslashAndControls) {
  const EscapeCase cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
      {"\x1a\x1b", R"("\u001a\u001b")"},
      {"\x7f", "\"\x7f\""},
      {" ", "\" \""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"a\"b\\c\nd", R"("a\"b\\c\nd")"},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},  // U+2028 stays raw
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(to_string(Value::string(c.raw)), c.written) << "raw: " << c.raw;
  }
}

TEST(JsonWriterTest, KeysAreEscapedLikeStrings) {
  EXPECT_EQ(to_string(Object{{"a\"b\n", Value::unsigned_int(1)}}), R"({"a\"b\n":1})");
}

TEST(JsonWriterTest, IntegersInDecimal) {
  EXPECT_EQ(to_string(Value::unsigned_int(0)), "0");
  EXPECT_EQ(to_string(Value::unsigned_int(std::numeric_limits<uint64_t>::max())),
            "18446744073709551615");
  EXPECT_EQ(to_string(Value::negative_int(-1)), "-1");
  EXPECT_EQ(to_string(Value::negative_int(std::numeric_limits<int64_t>::min())),
            "-9223372036854775808");
  EXPECT_EQ(to_string(Value::integer(42)), "42");
  EXPECT_EQ(to_string(Value::integer(-42)), "-42");
}

struct FloatCase {
  double value;
  const char* written;
};

TEST(JsonWriterTest, FloatLayout) {
  const FloatCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {12.0, "12.0"},
      {200.0, "200.0"},
      {100000.0, "100000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {123.25, "123.25"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.001234, "0.001234"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-10, "-2.5e-10"},
      {1e300, "1e300"},
      {1.2345e20, "1.2345e20"},
      {123456789012345678.0, "1.2345678901234568e17"},
      {9007199254740993.0, "9007199254740992.0"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(to_string(Value::floating(c.value)), c.written);
  }
}

TEST(JsonWriterTest, FloatsReadBackAsTheSameDouble) {
  // Doubles from a fixed pseudo-random walk over all bit patterns.
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double d = std::bit_cast<double>(state);
    if (!std::isfinite(d)) continue;
    const std::string text = to_string(Value::floating(d));
    Result<Value> back = parse(text);
    ASSERT_TRUE(back.ok()) << text;
    ASSERT_TRUE(back->is_float()) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(back->as_float()), state) << text;
  }
}

TEST(JsonWriterTest, RoundTripKeepsValueAndText) {
  const char* texts[] = {
      R"({"a":[1,-2,3.5,-0.0,18446744073709551615,-9223372036854775808],"b":{"c":null,"d":true}})",
      R"(["\u0000\u001f","\"\\/",")"
      "\xC3\xA9\xF0\x9F\x98\x80"
      R"("])",
      R"([1e16,1.5e-7,0.00001,200.0,12.0])",
  };
  for (const char* text : texts) {
    Result<Value> v = parse(text);
    ASSERT_TRUE(v.ok()) << v.failure().message();
    const std::string written = to_string(*v);
    EXPECT_EQ(written, text);
    Result<Value> again = parse(written);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *v);
  }
}

TEST(JsonWriterTest, ReaderFormsAreWrittenAsTheyWereRead) {
  // A whole floating number keeps its fraction, so its form survives a round trip.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"5", "5"},
               {"5.0", "5.0"},
               {"5e0", "5.0"},
               {"-0", "-0.0"},
               {"-5", "-5"},
               {"1E2", "100.0"},
               {"18446744073709551616", "1.8446744073709552e19"},
               {"0.5e-3", "0.0005"}};
  for (const Case& c : cases) {
    Result<Value> v = parse(c.in);
    ASSERT_TRUE(v.ok()) << c.in;
    EXPECT_EQ(to_string(*v), c.out) << c.in;
  }
}

// The escaper's scalar and vector paths and the byte-shuffle kernels this
// processor runs, sized or into room made beforehand, against a byte-by-byte
// escaper, on texts where the bytes to escape fall at every offset of a
// block and near the end.
TEST(JsonWriterTest, EscapePathsAgreeAtEveryOffset) {
  auto reference = [](std::string_view s) {
    std::string out;
    for (const unsigned char c : s) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        const char* const letters = c == '\b'   ? "\\b"
                                    : c == '\t' ? "\\t"
                                    : c == '\n' ? "\\n"
                                    : c == '\f' ? "\\f"
                                    : c == '\r' ? "\\r"
                                                : nullptr;
        if (letters != nullptr) {
          out += letters;
        } else {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        }
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  };
  std::vector<std::string> texts;
  for (size_t at = 0; at < 40; ++at) {
    for (const char* special :
         {"\"", "\\", "\n", "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xFF", " "}) {
      for (size_t tail : {size_t{0}, size_t{1}, size_t{15}, size_t{17}}) {
        texts.push_back(std::string(at, 'a') + special + std::string(tail, 'b'));
        texts.push_back(std::string(at, '"') + special + std::string(tail, '\x02'));
      }
    }
  }
  uint64_t seed = 7;
  auto next = [&seed] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
  for (int i = 0; i < 500; ++i) {
    std::string text;
    const size_t size = static_cast<size_t>(i) % 200;
    for (size_t k = 0; k < size; ++k) {
      next();
      // Mostly plain letters, some bytes of every kind.
      const auto r = static_cast<unsigned>(seed >> 56);
      const auto any = static_cast<unsigned>(seed >> 48) & 0xFF;
      text += static_cast<char>(r < 120 ? 'a' + r % 26 : any);
    }
    texts.push_back(text);
  }
  // Dense with quotes and backslashes, as canonical text is: several in most
  // blocks, next to each other and at block edges, sometimes with a control.
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const size_t size = static_cast<size_t>(i) % 100;
    for (size_t k = 0; k < size; ++k) {
      next();
      const auto r = static_cast<unsigned>(seed >> 56);
      text += r < 60 ? '"' : r < 90 ? '\\' : (r < 94 && i % 3 == 0) ? '\n' : 'a';
    }
    texts.push_back(text);
  }
  // The shuffle kernels take 8 bytes at a time in blocks of 16 or 32, four
  // blocks a step: every mask of 8 bytes in every 8 of a 128-byte step, with
  // plain bytes or more marks around it.
  for (unsigned mask = 0; mask < 256; ++mask) {
    for (size_t group = 0; group < 16; ++group) {
      std::string text(136, group % 2 == 0 ? 'a' : '\\');
      for (size_t i = 0; i < 8; ++i) {
        text[group * 8 + i] = (mask >> i & 1) == 0 ? 'b' : (mask >> (i + 1) & 1) != 0 ? '"' : '\\';
      }
      texts.push_back(text);
    }
  }
  // Runs of quotes or backslashes of every length, plain text ending right
  // at or past a block edge with one at its end.
  for (size_t size = 0; size <= 160; ++size) {
    texts.push_back(std::string(size, '"'));
    texts.push_back(std::string(size, '\\'));
    texts.push_back(std::string(size, 'a') + '"');
  }
  // A control, the highest plain byte below the quote and bytes from 0x7F on
  // at every offset of text dense with quotes, long enough for two steps.
  for (size_t at = 0; at < 290; ++at) {
    for (const char* special : {"\n", "\x1F", "\x01\x02\x03", "\x20", "\x7F", "\xC3\xA9", "\xFF"}) {
      std::string text;
      for (size_t k = 0; k < 300; ++k) text += k % 3 == 0 ? '"' : k % 7 == 0 ? '\\' : 'x';
      text.insert(at, special);
      texts.push_back(text);
    }
  }
  // Every byte from the space up at every offset of a block, among them
  // those that share the low four bits of the quote or the backslash.
  for (size_t shift = 0; shift < 32; ++shift) {
    std::string text;
    for (size_t k = 0; k < 2 * 0xE0; ++k) text += static_cast<char>(0x20 + (k + shift) % 0xE0);
    texts.push_back(text);
  }
  // Long texts, dense with quotes, with controls and non-ASCII bytes now and
  // then: several kernel steps and stops at controls in one text.
  for (int i = 0; i < 200; ++i) {
    std::string text;
    const size_t size = 100 + static_cast<size_t>(i) * 7;
    for (size_t k = 0; k < size; ++k) {
      next();
      const auto r = static_cast<unsigned>(seed >> 56);
      const auto any = static_cast<unsigned>(seed >> 48) & 0xFF;
      text += r < 40                   ? '"'
              : r < 60                 ? '\\'
              : (r < 63 && i % 2 == 0) ? static_cast<char>(any % 0x20)
              : r < 70                 ? static_cast<char>(any)
                                       : static_cast<char>('a' + r % 26);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const std::string expected = reference(text);
    for (const scan::Path path : {scan::Path::kScalar, scan::Path::kVector}) {
      EXPECT_EQ(escaped_text(text, path, false), expected) << text;
      EXPECT_EQ(escaped_text(text, path, true), expected) << text;
    }
    for (const shuffle::Kernel kernel : shuffle::supported()) {
      EXPECT_EQ(escaped_text(text, kernel, false), expected) << static_cast<int>(kernel) << text;
      EXPECT_EQ(escaped_text(text, kernel, true), expected) << static_cast<int>(kernel) << text;
    }
  }
}

}  // namespace
}  // namespace kvar::json
