// The canonical transcoder against the reader and writer: for every text,
// canonicalize() must succeed exactly when parse() does, give exactly
// to_string() of the parsed value, and otherwise fail with parse()'s message.
// The scalar and vector scanning paths are compared on every text, and the
// reader's validate() with parse().
// Checked on the JSONTestSuite files and fuzz seeds, a table of tricky texts
// (member order, duplicate keys, escapes, every number form and float layout
// boundary, nesting limits), texts whose output outgrows the input, and
// seeded random texts, lists of objects and byte mutations of them.
#include "json/canonical.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/scan.h"
#include "json/value.h"
#include "json/writer.h"
#include "support/json_text_generator.h"

namespace kvar::json {
namespace {

namespace fs = std::filesystem;

// Printable form of a text for failure messages.
std::string shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text.substr(0, 400)) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  if (text.size() > 400) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

// Empty when canonicalize(text) agrees with parse(text) and to_string(),
// else what differs.
std::string disagreement(std::string_view text) {
  const Result<Value> parsed = parse(text);
  // The text in a heap block of exactly its size, so that AddressSanitizer
  // catches any read past its end.
  const std::unique_ptr<char[]> exact(new char[text.size()]);
  std::copy(text.begin(), text.end(), exact.get());
  const std::string_view input(exact.get(), text.size());
  const Result<TextBlock> canonical = canonicalize(input);
  // The scalar and the vector scanning paths must agree in every respect.
  for (const scan::Path path : {scan::Path::kScalar, scan::Path::kVector}) {
    const Result<TextBlock> other = canonicalize(input, path);
    const std::string name = path == scan::Path::kScalar ? "scalar" : "vector";
    if (other.ok() != canonical.ok()) return "the " + name + " path differs in its verdict";
    if (other.ok() ? other->view() != canonical->view()
                   : other.failure().message() != canonical.failure().message()) {
      return "the " + name + " path gives " +
             (other.ok() ? shown(other->view()) : other.failure().message());
    }
  }
  // The reader's judgement without a value is its judgement with one.
  const Status judged = validate(input);
  if (judged.ok() != parsed.ok() ||
      (!judged.ok() && judged.failure().message() != parsed.failure().message())) {
    return "validate() says " + (judged.ok() ? std::string("valid") : judged.failure().message());
  }
  if (parsed.ok() != canonical.ok()) {
    return parsed.ok() ? "refused, reader accepts: " + canonical.failure().message()
                       : "accepted as " + shown(canonical->view()) +
                             ", reader refuses: " + parsed.failure().message();
  }
  if (!parsed.ok()) {
    if (canonical.failure().message() == parsed.failure().message()) return "";
    return "message " + canonical.failure().message() + ", reader " + parsed.failure().message();
  }
  const std::string written = to_string(*parsed);
  if (canonical->view() == written) return "";
  return "wrote " + shown(canonical->view()) + ", writer " + shown(written);
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JsonCanonicalTest, SuiteFilesAndFuzzSeedsAgree) {
  const fs::path data(KVAR_TEST_DATA_DIR);
  int checked = 0;
  for (const fs::path& dir :
       {data / "jsontestsuite", data / ".." / "fuzz" / "corpus" / "json_reader"}) {
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file() || name == "LICENSE" || name == "README.md") continue;
      EXPECT_EQ(disagreement(read_bytes(e.path())), "") << name;
      ++checked;
    }
  }
  EXPECT_GT(checked, 300);
}

struct Case {
  std::string text;
  const char* canonical;  // nullptr when the text is refused
};

// Each text is checked against the reader and writer, and its expected
// canonical form (or refusal) is pinned down as well.
void check_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.text));
    EXPECT_EQ(disagreement(c.text), "");
    const Result<TextBlock> r = canonicalize(c.text);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(r.ok()) << r->view();
    } else {
      ASSERT_TRUE(r.ok()) << r.failure().message();
      EXPECT_EQ(r->view(), c.canonical);
    }
  }
}

TEST(JsonCanonicalTest, MembersAreSortedAndTheLastOfEqualKeysWins) {
  check_cases({
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"b":2,"c":3})", R"({"a":1,"b":2,"c":3})"},
      {R"({"c":1,"b":2,"a":3})", R"({"a":3,"b":2,"c":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"a":1,"a":2,"a":3})", R"({"a":3})"},
      {R"({"b":1,"a":2,"b":3,"a":4})", R"({"a":4,"b":3})"},
      {R"({"a":{"z":1,"y":2,"z":3},"a":[4]})", R"({"a":[4]})"},
      {R"({"x":0,"k":{"deep":{"b":1,"a":2},"list":[{"q":1,"p":2}]},"k":true,"a":null})",
       R"({"a":null,"k":true,"x":0})"},
      {R"({"k":true,"k":{"b":{"d":1,"c":2},"a":[{"f":1,"e":2,"f":3}]}})",
       R"({"k":{"a":[{"e":2,"f":3}],"b":{"c":2,"d":1}}})"},
      {R"([{"b":1,"a":2},{"d":3,"c":4},{"e":5}])", R"([{"a":2,"b":1},{"c":4,"d":3},{"e":5}])"},
      {R"({"a":{"b":{"c":{"e":1,"d":2}}},"0":0})", R"({"0":0,"a":{"b":{"c":{"d":2,"e":1}}}})"},
      {R"({"aa":1,"a":2,"":3})", R"({"":3,"a":2,"aa":1})"},
      {"{\"\xC3\xA9\":1,\"z\":2,\"Z\":3}", "{\"Z\":3,\"z\":2,\"\xC3\xA9\":1}"},
      {"{\"\xF0\x9F\x98\x80\":1,\"\xEF\xBF\xBF\":2}",
       "{\"\xEF\xBF\xBF\":2,\"\xF0\x9F\x98\x80\":1}"},
      {" { \"b\" : 1 ,\n\t\"a\" :\r[ 1 , 2 ] } ", R"({"a":[1,2],"b":1})"},
  });
}

TEST(JsonCanonicalTest, LargeObjectsKeepTheLastOfEqualKeys) {
  // Objects of many members, each key up to three times with a different
  // value (a big object first, a scalar last), in shuffled order.
  std::mt19937_64 rng(0x6c61726765);
  for (const int keys : {17, 40, 300}) {
    SCOPED_TRACE(keys);
    std::vector<std::string> members;
    for (int k = 0; k < keys; ++k) {
      const std::string key = "\"k" + std::to_string(k % 7) + std::to_string(k) + "\":";
      members.push_back(key + "{\"z\":[1,2,{\"y\":0,\"x\":1}],\"a\":" + std::to_string(k) + "}");
      if (k % 2 == 0) members.push_back(key + "[" + std::to_string(k) + "]");
      if (k % 3 == 0) members.push_back(key + std::to_string(k));
    }
    for (int round = 0; round < 10; ++round) {
      std::shuffle(members.begin(), members.end(), rng);
      std::string text = "{";
      for (size_t i = 0; i < members.size(); ++i) text += (i == 0 ? "" : ",") + members[i];
      text += "}";
      ASSERT_EQ(disagreement(text), "") << shown(text);
      ASSERT_EQ(disagreement("[" + text + "," + text + "]"), "");
    }
  }
}

TEST(JsonCanonicalTest, ObjectsWithLargeMembersAreSorted) {
  // Members of many kilobytes, alone or several in one object, first, in the
  // middle or last, kept or replaced by a later equal key, among small ones.
  std::mt19937_64 rng(0x6269676d);
  std::string big_list = "[0";
  for (int i = 1; i < 2000; ++i) {
    big_list += ',';
    big_list += std::to_string(i);
  }
  big_list += "]";
  const std::string big_string = "\"" + std::string(9000, 'x') + "\"";
  std::vector<std::string> pool = {"\"players\":" + big_list,
                                   "\"count\":3",
                                   "\"a\":" + big_string,
                                   "\"z\":{\"b\":" + big_string + ",\"a\":1}",
                                   "\"players\":[]",
                                   "\"m\":null",
                                   "\"a\":\"short\"",
                                   "\"b\":" + big_list,
                                   "\"n\":1e15"};
  for (int round = 0; round < 100; ++round) {
    std::shuffle(pool.begin(), pool.end(), rng);
    const size_t n = 1 + round % pool.size();
    std::string text = "{";
    for (size_t i = 0; i < n; ++i) text += (i == 0 ? "" : ",") + pool[i];
    text += "}";
    ASSERT_EQ(disagreement(text), "") << shown(text);
    ASSERT_EQ(disagreement("{\"w\":" + text + ",\"v\":" + text + "}"), "") << shown(text);
  }
}

TEST(JsonCanonicalTest, KeysAreComparedAsDecodedBytes) {
  check_cases({
      // "\u0061" is "a": it sorts before "b" and equals "a".
      {R"({"b":1,"\u0061":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"\u0061":2})", R"({"a":2})"},
      {R"({"\u0061":1,"a":2})", R"({"a":2})"},
      // "\n" is written escaped but sorts as the byte 0x0A, before "A".
      {R"({"A":1,"\n":2})", R"({"\n":2,"A":1})"},
      {R"({"\u000a":1,"\n":2})", R"({"\n":2})"},
      {R"({"\\":1,"]":2,"[":3})", R"({"[":3,"\\":1,"]":2})"},
      {R"({"\"":1,"!":2,"#":3})", R"({"!":2,"\"":1,"#":3})"},
      {R"({"\u0000":1,"":2,"\u0001":3})", R"({"":2,"\u0000":1,"\u0001":3})"},
      {R"({"\/":1,"/":2,".":3})", R"({".":3,"/":2})"},
      {R"({"\u00e9":1,"\u00E9x":2,"z":3})", "{\"z\":3,\"\xC3\xA9\":1,\"\xC3\xA9x\":2}"},
      {R"({"\ud83d\ude00":1,"\uffff":2})", "{\"\xEF\xBF\xBF\":2,\"\xF0\x9F\x98\x80\":1}"},
      {"{\"\\ud83d\\ude00\":1,\"\xF0\x9F\x98\x80\":2}", "{\"\xF0\x9F\x98\x80\":2}"},
      {R"({"ab\u0063":1,"abc":2,"abb":3})", R"({"abb":3,"abc":2})"},
  });
}

TEST(JsonCanonicalTest, ObjectsSharingKeyOrdersInLists) {
  // Lists of objects that repeat, change, shorten, lengthen or break the
  // key order of the object before them at every member, among them escaped
  // and repeated keys, keys alike in their first eight bytes, and objects
  // nested at the same depth in between.
  check_cases({
      {R"([{"b":1,"a":2},{"b":3,"a":4},{"b":5,"a":6}])",
       R"([{"a":2,"b":1},{"a":4,"b":3},{"a":6,"b":5}])"},
      {R"([{"b":1,"a":2},{"b":3},{"b":5,"a":6,"c":7},{"a":8,"b":9}])",
       R"([{"a":2,"b":1},{"b":3},{"a":6,"b":5,"c":7},{"a":8,"b":9}])"},
      {R"([{"b":1,"a":2},{"c":3,"a":4},{"b":5,"c":6},{"b":7,"a":8}])",
       R"([{"a":2,"b":1},{"a":4,"c":3},{"b":5,"c":6},{"a":8,"b":7}])"},
      {R"([{"b":1,"a":2},{"b":3,"a":4},{"b":5,"a":6},{"b":7,"a":8}])",
       R"([{"a":2,"b":1},{"a":4,"b":3},{"a":6,"b":5},{"a":8,"b":7}])"},
      {R"([{"b":1,"b":2,"a":3},{"b":4,"b":5,"a":6},{"b":7,"a":8,"b":9}])",
       R"([{"a":3,"b":2},{"a":6,"b":5},{"a":8,"b":9}])"},
      {R"([{"bb":1,"b":2},{"b":3,"bb":4},{"bb":5,"b":6}])",
       R"([{"b":2,"bb":1},{"b":3,"bb":4},{"b":6,"bb":5}])"},
      {R"([{"ab":1,"a":2},{"a":3,"ab":4},{"ab":5,"a":6}])",
       R"([{"a":2,"ab":1},{"a":3,"ab":4},{"a":6,"ab":5}])"},
      {R"({"z":[{"y":{"b":1,"a":2},"x":{"d":1,"c":2}},{"y":{"b":3,"a":4},"x":{"f":1,"e":2}}],"a":0})",
       R"({"a":0,"z":[{"x":{"c":2,"d":1},"y":{"a":2,"b":1}},{"x":{"e":2,"f":1},"y":{"a":4,"b":3}}]})"},
      // Keys alike in their first eight bytes and their size, unlike after.
      {R"([{"zzzzzzzzB":1,"zzzzzzzzA":2,"c":3},{"zzzzzzzzA":4,"zzzzzzzzB":5,"c":6}])",
       R"([{"c":3,"zzzzzzzzA":2,"zzzzzzzzB":1},{"c":6,"zzzzzzzzA":4,"zzzzzzzzB":5}])"},
      {R"([{"b":1,"ab":2},{"b":3,"a":4},{"b":5,"a\u0000":6}])",
       R"([{"ab":2,"b":1},{"a":4,"b":3},{"a\u0000":6,"b":5}])"},
      {R"([{"b":1,"a":2},{"b":3,"\u0061":4},{"\u0062":5,"a":6}])",
       R"([{"a":2,"b":1},{"a":4,"b":3},{"a":6,"b":5}])"},
      // An escaped key that stands for the key after it.
      {R"([{"abcdefghdefgh":1,"abcdefgh":2},{"\u0061bcdefgh":3,"abcdefgh":4}])",
       R"([{"abcdefgh":2,"abcdefghdefgh":1},{"abcdefgh":4}])"},
  });
  // Five orders taking turns at one depth, each object with one more nested
  // below: the remembered orders are replaced while objects that use them
  // are still open.
  std::string text = "[";
  std::string expected = "[";
  for (int i = 0; i < 40; ++i) {
    const int k = i % 5;
    // Appended rather than added: g++ 12 warns falsely on "k" + to_string().
    std::string a = "k";
    a += std::to_string(k);
    std::string b = "j";
    b += std::to_string(4 - k);
    if (i > 0) {
      text += ',';
      expected += ',';
    }
    text += "{\"" + a + "\":{\"q\":1,\"p\":" + std::to_string(i) + "},\"" + b +
            "\":" + std::to_string(i) + ",\"" + a + "x\":[{\"y\":1,\"x\":2}]}";
    expected += "{\"" + b + "\":" + std::to_string(i) + ",\"" + a +
                "\":{\"p\":" + std::to_string(i) + ",\"q\":1},\"" + a + "x\":[{\"x\":2,\"y\":1}]}";
  }
  text += "]";
  expected += "]";
  EXPECT_EQ(disagreement(text), "");
  const Result<TextBlock> r = canonicalize(text);
  ASSERT_TRUE(r.ok()) << r.failure().message();
  EXPECT_EQ(r->view(), expected);
}

TEST(JsonCanonicalTest, ObjectsSharingKeysInOrderInLists) {
  // Lists of objects already in key order, each like the one before it or
  // differing at some member by a key missing, added, repeated, out of
  // order, escaped, spaced, of fifteen or sixteen bytes, or cut off near the
  // end of the text.
  check_cases({
      {R"([{"a":1,"b":2},{"a":3,"b":4},{"a":5,"b":6}])",
       R"([{"a":1,"b":2},{"a":3,"b":4},{"a":5,"b":6}])"},
      {R"([{"a":1,"b":2},{"a":3},{"a":5,"b":6,"c":7},{"a":8,"b":9}])",
       R"([{"a":1,"b":2},{"a":3},{"a":5,"b":6,"c":7},{"a":8,"b":9}])"},
      {R"([{"a":1,"b":2},{"a":3,"b":4,"a":5},{"a":6,"b":7,"b":8},{"a":9,"b":0}])",
       R"([{"a":1,"b":2},{"a":5,"b":4},{"a":6,"b":8},{"a":9,"b":0}])"},
      {R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5,"b":6},{"a":7,"c":8,"b":9}])",
       R"([{"a":1,"b":2},{"a":4,"b":3},{"a":5,"b":6},{"a":7,"b":9,"c":8}])"},
      {R"([{"a":1,"b":2},{"a":3,"b":4},{"a":5,"b":6},{"a":7,"b":8}])",
       R"([{"a":1,"b":2},{"a":3,"b":4},{"a":5,"b":6},{"a":7,"b":8}])"},
      {R"([{"a":1,"b":2},{ "a":3,"b":4},{"a" :5,"b":6},{"a":7 ,"b":8},{"a":9, "b":0}])",
       R"([{"a":1,"b":2},{"a":3,"b":4},{"a":5,"b":6},{"a":7,"b":8},{"a":9,"b":0}])"},
      {R"([{"a":1,"ab":2,"b":3},{"a":4,"aa":5,"b":6},{"a":7,"ab":8,"b":9}])",
       R"([{"a":1,"ab":2,"b":3},{"a":4,"aa":5,"b":6},{"a":7,"ab":8,"b":9}])"},
      // Keys of 11, 12 and 13 bytes, alike in their first eleven; the last
      // object's longest differs in its last byte.
      {R"([{"a":0,"bcdefghijkl":1,"bcdefghijklm":2,"bcdefghijklmn":3},)"
       R"({"a":0,"bcdefghijkl":4,"bcdefghijklm":5,"bcdefghijklmn":6},)"
       R"({"a":0,"bcdefghijkl":7,"bcdefghijklm":8,"bcdefghijklmX":9}])",
       R"([{"a":0,"bcdefghijkl":1,"bcdefghijklm":2,"bcdefghijklmn":3},)"
       R"({"a":0,"bcdefghijkl":4,"bcdefghijklm":5,"bcdefghijklmn":6},)"
       R"({"a":0,"bcdefghijkl":7,"bcdefghijklm":8,"bcdefghijklmX":9}])"},
      {R"([{"a":{"x":1,"y":2},"b":[{"x":3,"y":4}]},{"a":{"x":5,"y":6},"b":[{"y":7,"x":8}]},)"
       R"({"a":{"y":9,"x":0},"b":[]}])",
       R"([{"a":{"x":1,"y":2},"b":[{"x":3,"y":4}]},{"a":{"x":5,"y":6},"b":[{"x":8,"y":7}]},)"
       R"({"a":{"x":0,"y":9},"b":[]}])"},
      {R"([{"a":1,"b":2},{"a":1,"b":2}])", R"([{"a":1,"b":2},{"a":1,"b":2}])"},
      // The order predicted for the last object was replaced, by objects
      // nested deeper, with one out of order: its third member starts a
      // record, and the fourth must be recorded too, whatever the last key
      // of the first object.
      {R"([{"zz":1},[{"q":2,"p":1}],[{"s":2,"r":1}],[{"u":2,"t":1}],[{"z":1,"y":2}],)"
       R"({"z":1,"y":2,"b":3,"zzz":4,"c":5}])",
       R"([{"zz":1},[{"p":1,"q":2}],[{"r":1,"s":2}],[{"t":1,"u":2}],[{"y":2,"z":1}],)"
       R"({"b":3,"c":5,"y":2,"z":1,"zzz":4}])"},
      {R"([{"a":1,"b":2},{"a":1,"b")", nullptr},
      {R"([{"a":1,"b":2},{"a":1,"b":2,"c":3},{"a":1,"b":2,"c")", nullptr},
      {R"([{"a":1,"b":2},{"a":1,"b":2,"c":3},{"a":1,"b":2,"c":)", nullptr},
      {R"([{"a":1,"b":2},{"a":1,"b":2,"c":3},{"a":1,"b":2,"c":3)", nullptr},
      {R"([{"a":1,"b":2},{"a":1,"b":2,"c":3},{"a":1,"b":2,"c":3,)", nullptr},
  });
  // Keys whose quoted text fills fifteen and sixteen bytes, with white
  // space after the list; the last object's differs in its last byte.
  std::string keys = R"([{"a":0,"bcdefghijk":1,"bcdefghijkl":2})";
  for (int i = 0; i < 3; ++i) keys += R"(,{"a":0,"bcdefghijk":3,"bcdefghijkl":4})";
  keys += R"(,{"a":0,"bcdefghijk":5,"bcdefghijkX":6}])";
  EXPECT_EQ(disagreement(keys + std::string(200, ' ')), "");
}

TEST(JsonCanonicalTest, ObjectsSharingNoKeysThenSomeInLists) {
  // Long runs of objects whose keys are not those of the one before, in
  // order or not, then runs that share them: fewer and fewer shapes are
  // made during the first, and the second are matched again.
  for (const bool sorted : {true, false}) {
    std::string text = "[";
    for (int i = 0; i < 300; ++i) {
      const std::string k = "\"k" + std::to_string(i) + "\":" + std::to_string(i);
      text += sorted ? "{" + k + ",\"v\":1}," : "{\"v\":1," + k + "},";
      if (i % 100 == 99) {
        for (int j = 0; j < 30; ++j) text += sorted ? R"({"a":1,"b":2},)" : R"({"b":2,"a":1},)";
      }
    }
    text += "{}]";
    ASSERT_EQ(disagreement(text), "") << sorted;
  }
}

TEST(JsonCanonicalTest, KeysOutOfOrderAfterAscendingMembersAreFound) {
  // Ascending members whose values hold commas, brackets and quotes, then a
  // key out of order or equal at every position: the members before it are
  // found again in what was written for them.
  const std::vector<std::string> values = {"1",
                                           "-2.5",
                                           "1e15",
                                           "\"a,b\"",
                                           "\"x\\\"y,}\"",
                                           "[1,[2,{\"q\":\",\"}],3]",
                                           "{}",
                                           "[]",
                                           "null",
                                           "{\"z\":1,\"y\":[\"]\",\"}\"]}",
                                           "\"\\u00e9\\n\""};
  for (size_t n = 1; n <= values.size(); ++n) {
    for (const char* late : {"\"a\"", "\"k00\"", "\"k03\"", "\"\"", "\"\\u006b01\"", "\"zz\""}) {
      std::string text = "{";
      for (size_t i = 0; i < n; ++i) {
        text += (i == 0 ? "\"k" : ",\"k") + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                "\":" + values[i];
      }
      text += std::string(",") + late + ":true,\"k" + std::to_string(50 + n) + "\":0}";
      ASSERT_EQ(disagreement(text), "") << shown(text);
      ASSERT_EQ(disagreement("[" + text + ",{\"b\":" + text + ",\"a\":" + text + "}]"), "")
          << shown(text);
    }
  }
  check_cases({
      {R"({"a":[1,{"x":","}],"b":"}","c":{"d":[]},"a":0})", R"({"a":0,"b":"}","c":{"d":[]}})"},
      {R"({"a":"\"","b":"\\","c":1,"b":2})", R"({"a":"\"","b":2,"c":1})"},
      {R"({"\u0061":1,"b":2,"c":3,"\"":4})", R"({"\"":4,"a":1,"b":2,"c":3})"},
      {R"({"\n":1,"a\n":2,"b":3,"a":4})", R"({"\n":1,"a":4,"a\n":2,"b":3})"},
      // Ascending through keys with escapes: nothing to reorder.
      {R"({"\u0061":1,"b":2})", R"({"a":1,"b":2})"},
      {R"({"a":1,"\u0062":2,"\u0063":3,"d":4})", R"({"a":1,"b":2,"c":3,"d":4})"},
      {R"({"\t":1,"\n":2})", R"({"\t":1,"\n":2})"},
  });
}

TEST(JsonCanonicalTest, OutputGrowsInsideAnObjectPutInOrderLater) {
  // Floats written longer than their text make the output move while an
  // object is open; a late key out of order then reorders all of it.
  for (const int count : {10, 5000}) {
    SCOPED_TRACE(count);
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
      std::string key = std::to_string(i);
      key.insert(0, 6 - key.size(), '0');
      text += (i == 0 ? "\"k" : ",\"k") + key + "\":" + (i % 2 == 0 ? "1e15" : "[1E-5]");
    }
    EXPECT_EQ(disagreement(text + ",\"a\":4e-5}"), "");
    EXPECT_EQ(disagreement(text + ",\"k000000\":-1e15}"), "");
    EXPECT_EQ(disagreement(text + ",\"z\":{\"b\":1e15,\"a\":1e15}}"), "");
  }
}

TEST(JsonCanonicalTest, ListsOfObjectsWithTheSameKeys) {
  // Objects with the keys of the one before them at their depth, in order
  // or not (with members that stay together in key order, the first one
  // among them or not), with values that keep their text, get a new one,
  // or grow it.
  const std::vector<std::string> kObjects = {
      "{\"a\":1,\"b\":\"x\",\"c\":{\"p\":true,\"q\":[]}}",
      "{\"c\":{\"q\":{},\"p\":false},\"b\":\"\\u00e9\\/\",\"a\":-1.50}",
      "{\"b\":1E2,\"a\":2e-3,\"c\":{\"q\":1e300,\"p\":null}}",
      "{\"a\":1.5e3,\"b\":-2.25E-2,\"c\":{\"p\":0.5e1,\"q\":-7e0}}",
      "{\"a\":[1],\"b\":2,\"c\":3}",
      "{\"a\":1,\"b\":2,\"c\":{\"p\":1,\"q\":2,\"r\":3}}",
      "{\"b\":1,\"a\":2,\"b\":3}",
      "{\"b\":\"y\",\"c\":{\"r\":0,\"p\":1,\"q\":2},\"a\":0.5}",
      "{\"c\":[],\"a\":\"\",\"b\":{\"q\":1,\"r\":2,\"p\":3}}",
      "{\"a\":1 ,\"b\":2,\"c\":3}",
      "{\"a\":1,\"b\":2,\"c\":3,\"d\":4}",
      "{\"a\":1,\"b\":2}",
      "{\"a\":1,\"b\":2,\"c\":01}",
      "{\"a\":1,\"b\":2,\"c\":\"\x01\"}"};
  for (size_t i = 0; i < kObjects.size(); ++i) {
    for (size_t j = 0; j < kObjects.size(); ++j) {
      // Enough repeats of the pair for the floats to outgrow the room left.
      std::string text = "[";
      for (int k = 0; k < 40; ++k)
        text += kObjects[i] + "," + kObjects[i] + "," + kObjects[j] + ",";
      text += kObjects[j] + "]";
      ASSERT_EQ(disagreement(text), "") << shown(text);
      ASSERT_EQ(disagreement(text.substr(0, text.size() - 3)), "") << shown(text);
    }
  }
  // Floats whose text grows, which make the output outgrow the room kept
  // for the rest of the input: in objects put in key order, with and
  // without objects nested in them, or before them; in a list at the top and
  // in one nested deeper.
  for (const std::string& object :
       {kObjects[2], std::string("{\"b\":1E2,\"a\":2e-3}"), std::string("{\"b\":1,\"a\":2}")}) {
    std::string list = "[";
    for (int k = 0; k < 10000; ++k) list += object + ",";
    list += object + "]";
    EXPECT_EQ(disagreement(list), "") << object;
    EXPECT_EQ(disagreement("{\"k\":[{\"z\":" + list + ",\"y\":1}]}"), "") << object;
    std::string floats = "[";
    for (int count = 1; count <= 10; ++count) {
      for (int k = 0; k < 1000; ++k) floats += "1E2,";
      std::string text = floats;
      text.append(list, 1);
      EXPECT_EQ(disagreement(text), "") << object << count;
    }
  }
  // Long values in objects put in key order near the end of the text, with
  // more or less white space after them.
  const std::string long_string = "\"" + std::string(300, 'x') + "\"";
  for (const std::string& object :
       {"{\"b\":" + long_string + ",\"a\":1}", "{\"a\":1,\"b\":" + long_string + "}",
        "{\"b\":{\"y\":" + long_string + ",\"x\":2},\"a\":1}",
        "{\"b\":" + std::string(300, '1') + ",\"a\":1}"}) {
    std::string list = "[";
    for (int k = 0; k < 4; ++k) list += object + ",";
    list += object + "]";
    for (size_t room = 0; room <= 100; room += 4) {
      ASSERT_EQ(disagreement(list + std::string(room, ' ')), "") << object << room;
    }
  }
  // Repeated objects where no list holds them, most of them refused, with
  // white space after them.
  for (const char* text : {"{\"a\":{\"x\":1},{\"x\":1}}", "{\"x\":1},{\"x\":1}",
                           "[{\"x\":1},{\"x\":1},{\"x\":1}", "[[{\"x\":1}],{\"x\":1},{\"x\":1}]",
                           "[{\"x\":1},{\"x\":1} , {\"x\":1},\n{\"x\":1},{\"x\":1}{\"x\":1}]",
                           "{\"k\":[{\"x\":1},{\"x\":1}],\"j\":{\"x\":1},{\"x\":1}}",
                           "{\"a\":{\"x\":1},\"b\":{\"x\":1},{\"x\":1}}",
                           "[{\"a\":{\"x\":1},\"b\":{\"x\":1},{\"x\":1}}]"}) {
    EXPECT_EQ(disagreement(std::string(text) + std::string(40, ' ')), "") << text;
  }
  // The same nested objects a few levels deep, with room after them, and
  // down to the deepest nesting allowed, and one level past it.
  for (int depth = 2; depth <= 9; ++depth) {
    std::string one;
    for (int i = 1; i < depth; ++i) one += "{\"b\":0,\"a\":";
    one += "1";
    for (int i = 1; i < depth; ++i) one += "}";
    EXPECT_EQ(disagreement("[" + one + "," + one + "," + one + "]" + std::string(40, ' ')), "")
        << depth;
  }
  for (const int depth : {kMaxDepth, kMaxDepth + 1}) {
    std::string one;
    for (int i = 1; i < depth; ++i) one += "{\"b\":0,\"a\":";
    one += "1";
    for (int i = 1; i < depth; ++i) one += "}";
    EXPECT_EQ(disagreement("[" + one + "," + one + "]"), "");
    EXPECT_EQ(canonicalize("[" + one + "," + one + "]").ok(), depth <= kMaxDepth);
  }
}

TEST(JsonCanonicalTest, StringsGetTheWritersEscapes) {
  check_cases({
      {R"("plain")", R"("plain")"},
      {R"("\u00e9")", "\"\xC3\xA9\""},
      {R"("\u20AC\u20ac")", "\"\xE2\x82\xAC\xE2\x82\xAC\""},
      {R"("\/")", R"("/")"},
      {R"("\"\\\b\f\n\r\t")", R"("\"\\\b\f\n\r\t")"},
      {R"("\u0022\u005C\u005c")", R"("\"\\\\")"},
      {R"("\u0008\u0009\u000A\u000c\u000D")", R"("\b\t\n\f\r")"},
      {R"("\u0000\u0001\u001F\u001f\u007f")", "\"\\u0000\\u0001\\u001f\\u001f\x7F\""},
      {R"("\u0041\u0020")", R"("A ")"},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\uD834\uDD1E\udbff\udfff")", "\"\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF\""},
      {R"("\uFEFF")", "\"\xEF\xBB\xBF\""},
      {"\"J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\"",
       "\"J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\""},
      {R"("\uD800")", nullptr},
      {R"("\uDC00")", nullptr},
      {R"("\uD800\u0041")", nullptr},
      {R"("\u12")", nullptr},
      {R"("\x")", nullptr},
      {"\"a\x01\"", nullptr},
      {"\"\xC0\xAF\"", nullptr},
      {"\"\xED\xA0\x80\"", nullptr},
      {"\"\xF4\x90\x80\x80\"", nullptr},
      {"\"\xE2\x82\"", nullptr},
      {"\"abc", nullptr},
  });
}

TEST(JsonCanonicalTest, NumberFormsAndFloatLayouts) {
  check_cases({
      {"0", "0"},
      {"-1", "-1"},
      {"100", "100"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"99999999999999999999", "1e20"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"-10000000000000000000", "-1e19"},
      {"-0", "-0.0"},
      {"-0.0", "-0.0"},
      {"0.0", "0.0"},
      {"0.00", "0.0"},
      {"-0e5", "-0.0"},
      {"0e0", "0.0"},
      {"1.0", "1.0"},
      {"1.00", "1.0"},
      {"1.50", "1.5"},
      {"200.0", "200.0"},
      {"-12.0", "-12.0"},
      {"0.1", "0.1"},
      {"1E2", "100.0"},
      {"1e+2", "100.0"},
      {"5e0", "5.0"},
      {"1e5", "100000.0"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e16"},
      {"1000000000000000.0", "1000000000000000.0"},
      {"10000000000000000.0", "1e16"},
      {"0.00001", "0.00001"},
      {"0.000001", "1e-6"},
      {"0.000012345", "0.000012345"},
      {"123456789012345.6", "123456789012345.6"},
      {"1234567890123456.7", "1234567890123456.8"},
      {"123456789012345", "123456789012345"},
      {"12345678901234.5", "12345678901234.5"},
      {"0.123456789012345", "0.123456789012345"},
      {"0.1234567890123456", "0.1234567890123456"},
      {"0.12345678901234567", "0.12345678901234566"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"0.300000000000000040", "0.30000000000000004"},
      {"9007199254740993.0", "9007199254740992.0"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"4.9e-324", "5e-324"},
      {"2.2250738585072011e-308", "2.225073858507201e-308"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0e999999999999", "0.0"},
      {"123.456e-2", "1.23456"},
      {"1e400", nullptr},
      {"-1e400", nullptr},
      {"[1,1e400]", nullptr},
      {"1.7976931348623159e308", nullptr},
      {"01", nullptr},
      {"-01", nullptr},
      {"1.", nullptr},
      {"1.e5", nullptr},
      {"1e", nullptr},
      {"1e+", nullptr},
      {"-", nullptr},
      {"-a", nullptr},
      {"+1", nullptr},
      {".5", nullptr},
      {"1x", nullptr},
      {"[1.5x]", nullptr},
  });
}

TEST(JsonCanonicalTest, LiteralsWhiteSpaceAndStructure) {
  check_cases({
      {"null", "null"},
      {" \t\r\ntrue\n", "true"},
      {"false", "false"},
      {"[ ]", "[]"},
      {"{ }", "{}"},
      {"[[],{},[{}]]", "[[],{},[{}]]"},
      {"", nullptr},
      {"   ", nullptr},
      {"tru", nullptr},
      {"nul1", nullptr},
      {"True", nullptr},
      {"[1,]", nullptr},
      {"{\"a\":1,}", nullptr},
      {"[1 2]", nullptr},
      {"{\"a\" 1}", nullptr},
      {"{1:2}", nullptr},
      {"{,}", nullptr},
      {"{\"a\":1", nullptr},
      {"[", nullptr},
      {"{} x", nullptr},
      {"{}\f", nullptr},
      {std::string("{}\0", 3), nullptr},
      {"\xEF\xBB\xBF{}", nullptr},
      {"[1]]", nullptr},
      {"[1}", nullptr},
      {"{\"a\":1]", nullptr},
  });
}

TEST(JsonCanonicalTest, NestingIsLimitedLikeTheReader) {
  for (const bool objects : {false, true}) {
    for (const int depth : {1, 2, 126, 127, 128, 129, 1000}) {
      SCOPED_TRACE(std::to_string(depth) + (objects ? " objects" : " arrays"));
      std::string text;
      for (int i = 0; i < depth; ++i) text += objects ? "{\"k\":" : "[";
      text += objects ? "1" : "";
      for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
      EXPECT_EQ(disagreement(text), "");
      EXPECT_EQ(canonicalize(text).ok(), depth <= kMaxDepth);
    }
  }
  // Unsorted members at every level of the deepest allowed nesting.
  std::string text;
  for (int i = 0; i < kMaxDepth; ++i) text += "{\"z\":0,\"k\":";
  text += "1";
  for (int i = 0; i < kMaxDepth; ++i) text += ",\"a\":[]}";
  EXPECT_EQ(disagreement(text), "");
  EXPECT_EQ(disagreement(std::string(100000, '[')), "");
  std::string mixed;
  for (int i = 0; i < 50000; ++i) mixed += "{\"a\":[";
  EXPECT_EQ(disagreement(mixed), "");
}

TEST(JsonCanonicalTest, SpecialBytesAreFoundAtEveryOffset) {
  // Plain runs are copied a block (8 or 16 bytes) at a time and white space
  // is skipped so; a byte that needs a look must be seen wherever it falls in
  // a block, also near the end of the text.
  for (size_t at = 0; at < 40; ++at) {
    SCOPED_TRACE(at);
    const std::string before(at, 'a');
    for (const std::string& special :
         {std::string("\\n"), std::string("\\u00e9"), std::string("\\/"), std::string("\xC3\xA9"),
          std::string("\xE2\x82\xAC"), std::string("\x1F"), std::string("\xFF"),
          std::string("\xC3"), std::string("\"")}) {
      for (size_t tail : {size_t{0}, size_t{3}, size_t{19}}) {
        const std::string text = "\"" + before + special + std::string(tail, 'b') + "\"";
        EXPECT_EQ(disagreement(text), "") << shown(text);
        EXPECT_EQ(disagreement("[" + text + "]"), "") << shown(text);
        EXPECT_EQ(disagreement("{" + text + ":1}"), "") << shown(text);
      }
    }
    EXPECT_EQ(disagreement("\"" + before), "");
    EXPECT_EQ(disagreement("\"" + before + "\""), "");
    for (const char* space : {" ", "\n", "\t", "\r", "\n  "}) {
      std::string run;
      while (run.size() < at) run += space;
      for (const std::string& next : {std::string("1"), std::string("\x0B"), std::string("]"),
                                      std::string(""), std::string("\xC2\xA0")}) {
        const std::string text = "[" + run + "1," + run + next + run + "]" + run;
        EXPECT_EQ(disagreement(text), "") << shown(text);
        EXPECT_EQ(disagreement("{\"a\":" + run + next + "}"), "") << shown(text);
      }
    }
  }
}

TEST(JsonCanonicalTest, OutputLongerThanTheInput) {
  // Short exponent forms grow to long plain layouts; the output must grow
  // with them, at the start, in the middle and at the end of the text.
  for (const char* number : {"1e15", "-1e15", "1E-5", "-0", "1e0", "4e-5"}) {
    SCOPED_TRACE(number);
    for (const int count : {1, 2, 17, 1000, 20000}) {
      std::string text = "[";
      for (int i = 0; i < count; ++i) text += std::string(i == 0 ? "" : ",") + number;
      text += "]";
      EXPECT_EQ(disagreement(text), "");
      EXPECT_EQ(disagreement(text + ",\"" + std::string(5000, 'x') + "\"]"), "");
    }
  }
  EXPECT_EQ(disagreement("1e15"), "");
  EXPECT_EQ(disagreement("{\"b\":1e15,\"a\":-1e15,\"b\":1e-5}"), "");
}

TEST(JsonCanonicalTest, OutputOutgrowsALargeInput) {
  // The output grows to several times a large input: from a block of the
  // heap into one of its own, and on through later growth of such a block.
  for (const int count : {300000, 1000000}) {
    SCOPED_TRACE(count);
    std::string text = "[1e15";
    for (int i = 1; i < count; ++i) text += ",1e15";
    EXPECT_EQ(disagreement(text + "]"), "");
  }
}

TEST(JsonCanonicalTest, PlainDecimalsAgreeWithTheWriter) {
  // Plain "I.F" decimals of every digit count around the 15-digit limit and
  // every layout boundary: the ones copied as they are must be exactly what
  // the writer writes.
  std::mt19937_64 rng(0x706c61696e);
  auto below = [&rng](uint64_t n) {
    return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
  };
  for (int i = 0; i < 20000; ++i) {
    std::string whole;
    std::string fraction;
    const size_t whole_digits = below(18);
    if (whole_digits == 0) {
      whole = "0";
    } else {
      whole += static_cast<char>('1' + below(9));
      for (size_t k = 1; k < whole_digits; ++k) whole += static_cast<char>('0' + below(10));
    }
    const size_t leading_zeros = below(3) == 0 ? below(8) : 0;
    fraction.assign(leading_zeros, '0');
    const size_t digits = 1 + below(18);
    for (size_t k = 0; k < digits; ++k) {
      // Mostly nines and zeros at the ends, to reach rounding carries.
      fraction += static_cast<char>(below(4) == 0 ? '9' : below(4) == 0 ? '0' : '0' + below(10));
    }
    if (below(5) == 0) fraction = "0";
    const std::string text = (below(3) == 0 ? "-" : "") + whole + "." + fraction;
    ASSERT_EQ(disagreement(text), "") << text;
    // Numbers with more text after them take another road.
    const std::string inside = "[" + text + ",\"more text after the number\"]";
    ASSERT_EQ(disagreement(inside), "") << inside;
  }
}

TEST(JsonCanonicalTest, NumbersFollowedByMoreText) {
  // Numbers, well-formed or not, of every length around eight digits before
  // and after the point, then what may follow them: each with little and
  // with much text after it.
  const std::vector<std::string> numbers = {"0",
                                            "-0",
                                            "7",
                                            "-7",
                                            "01",
                                            "-01",
                                            "00",
                                            "1234567",
                                            "12345678",
                                            "123456789",
                                            "-1234567",
                                            "-12345678",
                                            "0.0",
                                            "-0.0",
                                            "0.5",
                                            "0.05",
                                            "0.0001",
                                            "0.00001",
                                            "0.000001",
                                            "1.0",
                                            "1.50",
                                            "1.05",
                                            "200.0",
                                            "-200.0",
                                            "1234567.1234567",
                                            "1234567.12345678",
                                            "12345678.1",
                                            "1.1234567",
                                            "1.12345678",
                                            "1.",
                                            "-",
                                            "-.5",
                                            ".5",
                                            "1.e5",
                                            "1e5",
                                            "1E5",
                                            "1.5e5",
                                            "1.5E-5",
                                            "0e0",
                                            "1.5.5",
                                            "1..5",
                                            "--1",
                                            "-a",
                                            "9223372036854775808",
                                            "-9223372036854775808",
                                            "-9223372036854775809",
                                            "18446744073709551615",
                                            "18446744073709551616",
                                            "1.7976931348623157e308",
                                            "123456789012345.5",
                                            "0.1234567890123456"};
  const std::vector<std::string> tails = {"",  ",", "}", "]",  " ",    "e",   "E",
                                          ".", "0", "x", "\"", ",1.5", "e+5", ".0.0"};
  for (const std::string& number : numbers) {
    for (const std::string& tail : tails) {
      for (const char* after : {"]", ",\"a long string after the number\"]"}) {
        const std::string text = "[" + number + tail + after;
        ASSERT_EQ(disagreement(text), "") << shown(text);
        const std::string member = "{\"k\":" + number + tail + after + "}";
        ASSERT_EQ(disagreement(member), "") << shown(member);
      }
    }
  }
}

using test::ObjectListGenerator;
using test::TextGenerator;

TEST(JsonCanonicalTest, GeneratedTextsAgree) {
  TextGenerator gen(0x63616e6f6e, TextGenerator::kPooledKeys);
  int accepted = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::string text = gen.value();
    const std::string why = disagreement(text);
    ASSERT_EQ(why, "") << shown(text);
    if (parse(text).ok()) ++accepted;
  }
  // Only numbers beyond the double range and random \u escapes that pair
  // surrogates wrongly make a generated text invalid.
  EXPECT_GT(accepted, 5000);
}

TEST(JsonCanonicalTest, GeneratedObjectListsAgree) {
  ObjectListGenerator gen(0x6c69746572);
  for (int i = 0; i < 1000; ++i) {
    const std::string text = gen.list();
    ASSERT_EQ(disagreement(text), "") << shown(text);
    for (int m = 0; m < 3; ++m) {
      const std::string mutated = gen.mutate(text);
      ASSERT_EQ(disagreement(mutated), "") << shown(mutated);
    }
    for (const size_t cut : {size_t{1}, size_t{5}, size_t{17}}) {
      if (cut < text.size()) {
        const std::string head = text.substr(0, text.size() - cut);
        ASSERT_EQ(disagreement(head), "") << shown(head);
      }
    }
  }
}

TEST(JsonCanonicalTest, MutatedTextsAgree) {
  TextGenerator gen(0x6d75746174, TextGenerator::kPooledKeys);
  int refused = 0;
  int total = 0;
  for (int i = 0; i < 2500; ++i) {
    const std::string base = gen.value();
    for (int m = 0; m < 4; ++m) {
      const std::string text = gen.mutate(base);
      const std::string why = disagreement(text);
      ASSERT_EQ(why, "") << shown(text);
      ++total;
      if (!parse(text).ok()) ++refused;
    }
  }
  // The mutations reach both verdicts in earnest.
  EXPECT_GT(refused, total / 4);
  EXPECT_LT(refused, total * 9 / 10);
}

}  // namespace
}  // namespace kvar::json
