// The JSON reader: accepted values and their number forms, every failure
// description with its position, nesting limits, duplicate keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/value.h"

namespace kvar::json {
namespace {

// Parses text that a test expects to be accepted. The check is non-fatal, so after a failure the
// caller still gets a value, the default null one, and its own comparisons run and report too.
Value parse_ok(std::string_view text) {
  Result<Value> r = parse(text);
  EXPECT_TRUE(r.ok()) << "input: " << text
                      << "\nfailure: " << (r.ok() ? "" : r.failure().message());
  return r.ok() ? std::move(r).value() : Value();
}

// Returns the failure message, or the marker "<accepted>" when the parse succeeds. No expected
// message equals the marker, so a text accepted by mistake shows up as a plain mismatch in the
// caller's comparison.
std::string parse_error(std::string_view text) {
  Result<Value> r = parse(text);
  if (r.ok()) return "<accepted>";
  return r.failure().message();
}

struct NumberCase {
  const char* text;
  Value::Kind kind;
  double value;  // compared as a double for every form
};

// The form depends on how the number is written, not on its size alone. A fraction or an exponent
// gives a float even for a whole number: 50e-1 is the float 5, while 5 is unsigned. Plain digits
// stay integers as long as they fit in 64 bits, unsigned up to 2^64-1 and negative down to -2^63;
// one step beyond either end turns into a float.
TEST(JsonReaderTest, NumberFormFollowsTheText) {
  // "-0" is a float because an integer could not keep the sign of zero. Values too small for a
  // double are accepted as zero with their sign kept, as with -1e-400, and a zero with a huge
  // exponent is still zero. Values too large are failures, so they are tested with the other error
  // cases.
  const NumberCase cases[] = {
      {"5", Value::Kind::kUnsigned, 5},
      {"0", Value::Kind::kUnsigned, 0},
      {"5.0", Value::Kind::kFloat, 5},
      {"5e0", Value::Kind::kFloat, 5},
      {"5E+0", Value::Kind::kFloat, 5},
      {"50e-1", Value::Kind::kFloat, 5},
      {"-0", Value::Kind::kFloat, -0.0},
      {"-0.0", Value::Kind::kFloat, -0.0},
      {"-5", Value::Kind::kNegative, -5},
      {"-1", Value::Kind::kNegative, -1},
      {"18446744073709551615", Value::Kind::kUnsigned, 18446744073709551615.0},
      {"18446744073709551616", Value::Kind::kFloat, 18446744073709551616.0},
      {"100000000000000000000", Value::Kind::kFloat, 1e20},
      {"-9223372036854775808", Value::Kind::kNegative, -9223372036854775808.0},
      {"-9223372036854775809", Value::Kind::kFloat, -9223372036854775809.0},
      {"-18446744073709551616", Value::Kind::kFloat, -18446744073709551616.0},
      {"0.1", Value::Kind::kFloat, 0.1},
      {"1.7976931348623157e308", Value::Kind::kFloat, 1.7976931348623157e308},
      {"4.9e-324", Value::Kind::kFloat, 4.9e-324},
      {"1e-400", Value::Kind::kFloat, 0.0},
      {"-1e-400", Value::Kind::kFloat, -0.0},
      {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000001e5",
       Value::Kind::kFloat, 0.0},
      {"0e999999999999", Value::Kind::kFloat, 0.0},
      {"123.456e-2", Value::Kind::kFloat, 1.23456},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Value v = parse_ok(c.text);
    // Neighbouring rows can round to the same double, such as 18446744073709551615 and
    // 18446744073709551616, so the kind is what tells them apart. A mismatch here ends the whole
    // test, not just this row.
    ASSERT_EQ(v.kind(), c.kind);
    EXPECT_EQ(v.to_double(), c.value);
    // -0.0 == 0.0 holds for doubles, so the comparison above cannot see a lost sign; the sign bit
    // can.
    EXPECT_EQ(std::signbit(v.to_double()), std::signbit(c.value));
  }
}

// Compares integers as integers, which the double comparison of the table above cannot do.
// 9007199254740993 is 2^53+1, which no double holds: a reader that went through a double would
// give 9007199254740992.
TEST(JsonReaderTest, IntegerExtremesKeepEveryDigit) {
  EXPECT_EQ(parse_ok("18446744073709551615").as_unsigned(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(parse_ok("-9223372036854775808").as_negative(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(parse_ok("9007199254740993").as_unsigned(), uint64_t{9007199254740993});
  EXPECT_EQ(parse_ok("-9007199254740993").as_negative(), int64_t{-9007199254740993});
}

TEST(JsonReaderTest, FloatingValuesAreCorrectlyRounded) {
  // Hard cases for naive decimal conversion.
  EXPECT_EQ(parse_ok("2.2250738585072011e-308").as_float(), 2.2250738585072011e-308);
  // 2^53+1 again, but the ".0" makes it a float. It lies halfway between 9007199254740992 and
  // 9007199254740994, and the tie goes to the one with the even significand, the lower.
  EXPECT_EQ(parse_ok("9007199254740993.0").as_float(), 9007199254740992.0);
  // In doubles 0.1 + 0.2 is not 0.3 but the next double above it, and these seventeen digits name
  // that double.
  EXPECT_EQ(parse_ok("0.30000000000000004").as_float(), 0.1 + 0.2);
  // Exactly halfway between 1 and the next double rounds to even; a hair above rounds up.
  EXPECT_EQ(parse_ok("1.00000000000000011102230246251565404236316680908203125").as_float(), 1.0);
  // Only the last digit differs from the tie above, 6 instead of 5. A conversion that drops digits
  // past some length would miss it and return 1.0; the right answer is 1 + 2^-52.
  EXPECT_EQ(parse_ok("1.00000000000000011102230246251565404236316680908203126").as_float(),
            1.0000000000000002);
}

TEST(JsonReaderTest, AcceptsEveryKindOfValue) {
  EXPECT_TRUE(parse_ok("null").is_null());
  EXPECT_EQ(parse_ok("true"), Value::boolean(true));
  EXPECT_EQ(parse_ok("false"), Value::boolean(false));
  EXPECT_EQ(parse_ok("\"\""), Value::string(""));
  EXPECT_EQ(parse_ok("[]"), Value(Array{}));
  EXPECT_EQ(parse_ok("{}"), Value(Object{}));
  // Space, tab, carriage return and line feed are allowed before, between and after tokens. The
  // form feed is not; the error table has it as a trailing character.
  EXPECT_EQ(parse_ok(" \t\r\n[ 1 , \"a\" , null ]\n\r\t "),
            Value(Array{Value::unsigned_int(1), Value::string("a"), Value()}));
  EXPECT_EQ(parse_ok("{\"a\" : {\"b\":[true]} , \"c\":-2}"),
            Value(Object{{"a", Object{{"b", Array{Value::boolean(true)}}}},
                         {"c", Value::negative_int(-2)}}));
}

struct StringCase {
  const char* text;
  // A std::string and not a C string, because one case decodes to a single NUL byte, which would
  // end a C string at length zero.
  std::string decoded;
};

TEST(JsonReaderTest, DecodesStrings) {
  const StringCase cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\uD834\uDD1E")", "\xF0\x9D\x84\x9E"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
      {"\"J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\"",
       "J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"\"\x7F\"", "\x7F"},
      {R"("a\nb\u0020c")", "a\nb c"},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Value v = parse_ok(c.text);
    ASSERT_TRUE(v.is_string());
    EXPECT_EQ(v.as_string(), c.decoded);
  }
}

// Levels of arrays and objects in `v`.
int nesting(const Value& v) {
  // Starts at zero so that an empty array or object counts as one level. For [1,[2]] the scalars
  // give 0, the inner array 1 and the outer one 2.
  int deepest = 0;
  if (v.is_array()) {
    for (const Value& item : v.as_array()) deepest = std::max(deepest, nesting(item));
  } else if (v.is_object()) {
    for (const Member& m : v.as_object()) deepest = std::max(deepest, nesting(m.value));
  } else {
    return 0;
  }
  return deepest + 1;
}

TEST(JsonReaderTest, SpecialBytesAreFoundAtEveryOffset) {
  // Plain runs are scanned several bytes at a time; a byte that needs a look
  // must be seen wherever it falls.
  for (size_t at = 0; at < 24; ++at) {
    SCOPED_TRACE(at);
    const std::string before(at, 'a');
    const std::string after(19, 'b');
    EXPECT_EQ(parse_ok("\"" + before + "\\n" + after + "\"").as_string(), before + "\n" + after);
    EXPECT_EQ(parse_ok("\"" + before + "\xC3\xA9" + after + "\"").as_string(),
              before + "\xC3\xA9" + after);
    EXPECT_EQ(parse_ok("\"" + before + "\"").as_string(), before);
    // The opening quote is column 1 and the letters take the next `at` columns, so the offending
    // byte is at column at + 2: column 2 when at is 0.
    EXPECT_EQ(parse_error("\"" + before + "\x1F" + after + "\""),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(at + 2));
    EXPECT_EQ(parse_error("\"" + before + "\xFF" + after + "\""),
              "invalid unicode code point at line 1 column " + std::to_string(at + 2));
    // At the end of the input there is no offending byte, so the column is that of the last byte
    // read: the quote plus `at` letters, at + 1.
    EXPECT_EQ(parse_error("\"" + before),
              "EOF while parsing a string at line 1 column " + std::to_string(at + 1));
  }
}

struct ErrorCase {
  // Holds its length, so that the case with a raw NUL inside the quotes reaches the reader whole.
  std::string text;
  const char* message;
};

TEST(JsonReaderTest, FailureDescriptionsAndPositions) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"\xC3", "EOF while parsing a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul1", "expected ident at line 1 column 4"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"<html>", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"'a'", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"-Infinity", "invalid number at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\'\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"-a", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1e400]", "number out of range at line 1 column 7"},
      {"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "invalid unicode code point at line 1 column 13"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"ab\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {std::string("\"\0\"", 3),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"\"\\uD800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "lone leading surrogate in hex escape at line 1 column 9"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1, \n ]", "trailing comma at line 2 column 2"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\f", "trailing characters at line 1 column 3"},
      {"\"\\u12\"", "unexpected end of hex escape at line 1 column 6"},
      {"\"\\u\"", "unexpected end of hex escape at line 1 column 4"},
      {"[\n1,\n  x]", "expected value at line 3 column 3"},
      {"[\n1,\n", "EOF while parsing a value at line 3 column 0"},
      {"[1,\r\n  2 3]", "expected `,` or `]` at line 2 column 5"},
  };
  for (const ErrorCase& c : cases) {
    // A non-fatal check, so one run lists every row that differs.
    EXPECT_EQ(parse_error(c.text), c.message) << "input: " << c.text;
  }
}

TEST(JsonReaderTest, NestingIsLimitedTo127Levels) {
  for (const char* pair : {"[]", "{}"}) {
    SCOPED_TRACE(pair);
    // Builds text nested `depth` levels deep: nested(2) is [[]] or {"k":{"k":1}}. The innermost
    // object needs a value to be valid, hence the added 1; the innermost array can stay empty.
    auto nested = [&](int depth) {
      std::string s;
      for (int i = 0; i < depth; ++i) s += pair[0] == '[' ? "[" : "{\"k\":";
      if (pair[0] == '{') s += "1";
      for (int i = 0; i < depth; ++i) s += pair[1];
      return s;
    };
    const std::string ok = nested(kMaxDepth);
    Result<Value> r = parse(ok);
    ASSERT_TRUE(r.ok()) << r.failure().message();
    // Counts the levels in the parsed value, so the test does not rest on the text builder alone.
    EXPECT_EQ(nesting(r.value()), kMaxDepth);

    const std::string deep = nested(kMaxDepth + 1);
    // The failure is at the bracket that opens level 128. Arrays spend one byte a level, so that
    // is column 128. Objects spend five, {"k":, so it is 127 * 5 + 1 = 636. The numbers are
    // written out rather than taken from kMaxDepth, so changing the limit fails here.
    const size_t column = pair[0] == '[' ? 128 : 127 * 5 + 1;
    EXPECT_EQ(parse_error(deep),
              "recursion limit exceeded at line 1 column " + std::to_string(column));
  }
}

TEST(JsonReaderTest, HostileNestingFailsAtTheLimit) {
  // The brackets are never closed, yet the error is the depth and not the end of the input:
  // reading stops at the 128th bracket whatever follows.
  EXPECT_EQ(parse_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
  std::string mixed;
  for (int i = 0; i < 50000; ++i) mixed += "{\"a\":[";
  // Arrays and objects share one count. Each round adds two levels in six bytes, so 63 rounds make
  // 126 levels in 378 bytes. The next brace is level 127 at column 379, and its bracket is level
  // 128 at column 384.
  EXPECT_EQ(parse_error(mixed), "recursion limit exceeded at line 1 column 384");
}

// A later value replaces the earlier one entirely, even when the kind changes, as with "x" going
// from 1 to [2]. The rule holds in nested objects as well.
TEST(JsonReaderTest, DuplicateKeysLastWinsAndMembersAreSorted) {
  const Value v = parse_ok(R"({"b":1,"a":2,"b":3,"c":{"x":1,"x":[2]},"a":4})");
  ASSERT_TRUE(v.is_object());
  const Object& o = v.as_object();
  ASSERT_EQ(o.size(), 3u);
  std::string keys;
  for (const Member& m : o) keys += m.key;
  // Joining the keys checks their order and that each appears once.
  EXPECT_EQ(keys, "abc");
  EXPECT_EQ(*o.find("a"), Value::unsigned_int(4));
  EXPECT_EQ(*o.find("b"), Value::unsigned_int(3));
  EXPECT_EQ(*v.get("c")->get("x"), Value(Array{Value::unsigned_int(2)}));
}

// Keys compare as unsigned bytes, and a prefix comes before the longer key. If bytes were compared
// as signed chars, 0xC3 would be negative and sort ahead of "Z".
TEST(JsonReaderTest, KeysSortByBytes) {
  const Value v = parse_ok("{\"\xC3\xA9\":1,\"Z\":2,\"a\":3,\"\":4,\"aa\":5}");
  std::vector<std::string> keys;
  for (const Member& m : v.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "Z", "a", "aa", "\xC3\xA9"}));
}

TEST(JsonReaderTest, KeysAreDecodedBeforeComparing) {
  // "\u0061" and "a" are the same key.
  const Value v = parse_ok(R"({"a":1,"\u0061":2})");
  ASSERT_EQ(v.as_object().size(), 1u);
  EXPECT_EQ(*v.get("a"), Value::unsigned_int(2));
}

// Only a key repeated within the same object counts: the first case uses "a" in three separate
// objects and notes nothing. Keys are compared decoded, and a repeat in a nested object is noted
// as well.
TEST(JsonReaderTest, NotesAKeyNamedTwiceInOneObject) {
  struct Case {
    std::string text;
    // Empty when no key repeats. This must differ from an empty string, since "" is itself a key
    // that can be repeated.
    std::optional<std::string> duplicate;
  };
  const Case cases[] = {
      {R"({"a":1,"b":{"a":2},"c":[{"a":3}]})", std::nullopt},
      {R"({"b":1,"a":2,"b":3})", "b"},
      {R"({"x":[{"k":1,"k":2}]})", "k"},
      {R"({"a":1,"\u0061":2})", "a"},
      {R"({"":1,"":2})", ""},
      {R"([1,2])", std::nullopt},
  };
  for (const Case& c : cases) {
    ParseNotes notes;
    notes.duplicate_key = "left over";  // every parse starts afresh
    auto v = parse(c.text, notes);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(notes.duplicate_key, c.duplicate) << c.text;
    // Asking for notes must not change the value that is read.
    EXPECT_EQ(*v, parse_ok(c.text)) << c.text;
  }
}

TEST(JsonReaderTest, TextWithEmbeddedNulAfterValueIsTrailing) {
  // The length is given because the string constructor would otherwise stop at the NUL and pass on
  // "{}", which is accepted.
  EXPECT_EQ(parse_error(std::string("{}\0", 3)), "trailing characters at line 1 column 3");
}

}  // namespace
}  // namespace kvar::json
