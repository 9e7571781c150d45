// The reader against the JSONTestSuite parsing files in tests/data/jsontestsuite:
// every y_ file is accepted and survives a write and a second read, every n_
// file is rejected with one of the reader's descriptions, and every i_ file
// gets the verdict recorded in the table below.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace kvar::json {
namespace {

namespace fs = std::filesystem;

fs::path suite_dir() {
  return fs::path(KVAR_TEST_DATA_DIR) / "jsontestsuite";
}

// Binary mode matters here: several files hold invalid UTF-8 or UTF-16, and the recorded columns
// count raw bytes.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// File names starting with `prefix`, sorted.
std::vector<std::string> files_with(const std::string& prefix) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(suite_dir())) {
    const std::string name = e.path().filename().string();
    // Searching backwards from position 0 can match only at the start of the name, which makes
    // this a starts-with test. The extension check keeps other files out of the lists.
    if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".json") names.push_back(name);
  }
  // A directory is listed in no specified order; sorting makes the tests visit the files in the
  // same order on each run.
  std::sort(names.begin(), names.end());
  return names;
}

// What the reader does with each implementation-defined file: "accept" or
// the exact failure message. Huge numbers become floating values unless they
// overflow a double; anything that is not well-formed UTF-8 or pairs
// surrogates wrongly is refused; a BOM is not white space.
const std::map<std::string, std::string>& indeterminate_verdicts() {
  // Built on the first call and shared after that, so callers may hold the reference. The two
  // UTF-16 files without a BOM show how columns follow bytes: big-endian text starts with a zero
  // byte, which fails at column 1, while little-endian starts with the bracket itself and fails on
  // the zero after it, at column 2.
  static const std::map<std::string, std::string> verdicts = {
      {"i_number_double_huge_neg_exp.json", "accept"},
      {"i_number_huge_exp.json", "number out of range at line 1 column 136"},
      {"i_number_neg_int_huge_exp.json", "number out of range at line 1 column 9"},
      {"i_number_pos_double_huge_exp.json", "number out of range at line 1 column 10"},
      {"i_number_real_neg_overflow.json", "number out of range at line 1 column 15"},
      {"i_number_real_pos_overflow.json", "number out of range at line 1 column 14"},
      {"i_number_real_underflow.json", "accept"},
      {"i_number_too_big_neg_int.json", "accept"},
      {"i_number_too_big_pos_int.json", "accept"},
      {"i_number_very_big_negative_int.json", "accept"},
      {"i_object_key_lone_2nd_surrogate.json", "invalid unicode code point at line 1 column 8"},
      {"i_string_1st_surrogate_but_2nd_missing.json",
       "lone leading surrogate in hex escape at line 1 column 9"},
      {"i_string_1st_valid_surrogate_2nd_invalid.json",
       "invalid unicode code point at line 1 column 14"},
      {"i_string_UTF-16LE_with_BOM.json", "expected value at line 1 column 1"},
      {"i_string_UTF-8_invalid_sequence.json", "invalid unicode code point at line 1 column 8"},
      {"i_string_UTF8_surrogate_U+D800.json", "invalid unicode code point at line 1 column 3"},
      {"i_string_incomplete_surrogate_and_escape_valid.json",
       "lone leading surrogate in hex escape at line 1 column 10"},
      {"i_string_incomplete_surrogate_pair.json", "invalid unicode code point at line 1 column 8"},
      {"i_string_incomplete_surrogates_escape_valid.json",
       "invalid unicode code point at line 1 column 14"},
      {"i_string_invalid_lonely_surrogate.json",
       "lone leading surrogate in hex escape at line 1 column 9"},
      {"i_string_invalid_surrogate.json",
       "lone leading surrogate in hex escape at line 1 column 9"},
      {"i_string_invalid_utf-8.json", "invalid unicode code point at line 1 column 3"},
      {"i_string_inverted_surrogates_U+1D11E.json",
       "invalid unicode code point at line 1 column 8"},
      {"i_string_iso_latin_1.json", "invalid unicode code point at line 1 column 3"},
      {"i_string_lone_second_surrogate.json", "invalid unicode code point at line 1 column 8"},
      {"i_string_lone_utf8_continuation_byte.json",
       "invalid unicode code point at line 1 column 3"},
      {"i_string_not_in_unicode_range.json", "invalid unicode code point at line 1 column 3"},
      {"i_string_overlong_sequence_2_bytes.json", "invalid unicode code point at line 1 column 3"},
      {"i_string_overlong_sequence_6_bytes.json", "invalid unicode code point at line 1 column 3"},
      {"i_string_overlong_sequence_6_bytes_null.json",
       "invalid unicode code point at line 1 column 3"},
      {"i_string_truncated-utf-8.json", "invalid unicode code point at line 1 column 3"},
      {"i_string_utf16BE_no_BOM.json", "expected value at line 1 column 1"},
      {"i_string_utf16LE_no_BOM.json", "expected value at line 1 column 2"},
      {"i_structure_500_nested_arrays.json", "recursion limit exceeded at line 1 column 128"},
      {"i_structure_UTF-8_BOM_empty_object.json", "expected value at line 1 column 1"},
  };
  return verdicts;
}

// The other tests loop over whatever files they find, so an incomplete copy of the suite would
// pass them unnoticed. The fixed counts prevent that and must be updated together with the data.
TEST(JsonSuiteTest, DataIsPresent) {
  EXPECT_TRUE(fs::exists(suite_dir() / "LICENSE"));
  EXPECT_EQ(files_with("y_").size(), 95u);
  EXPECT_EQ(files_with("n_").size(), 188u);
  // With a verdict required for each i_ file below, equal counts also mean that no table row is
  // left without its file.
  EXPECT_EQ(files_with("i_").size(), indeterminate_verdicts().size());
}

// Each file is read, written, read again and written again. The second value must equal the first,
// and the second text the first text. The written text is not compared with the file, since white
// space and member order may differ there.
TEST(JsonSuiteTest, AcceptsEveryYesFileAndRoundTrips) {
  for (const std::string& name : files_with("y_")) {
    SCOPED_TRACE(name);
    Result<Value> first = parse(read_bytes(suite_dir() / name));
    // A streamed message is evaluated only when its assertion fails, so failure() is called here
    // only on a result that has one.
    ASSERT_TRUE(first.ok()) << first.failure().message();
    const std::string written = to_string(*first);
    Result<Value> second = parse(written);
    ASSERT_TRUE(second.ok()) << written << "\n" << second.failure().message();
    EXPECT_EQ(*second, *first) << written;
    EXPECT_EQ(to_string(*second), written);
  }
}

TEST(JsonSuiteTest, RejectsEveryNoFileWithAReaderDescription) {
  // The full set of descriptions, each followed by a position. Lines start at 1, but a column may
  // be 0, when the input ends before any byte of its line. The four backslashes before u0000
  // become two in the pattern, which match the single one in the message.
  static const std::regex kMessage(
      "(EOF while parsing (a list|an object|a string|a value)|expected `:`|expected `,` or `\\]`|"
      "expected `,` or `\\}`|expected ident|expected value|invalid escape|invalid number|"
      "number out of range|invalid unicode code point|control character \\(\\\\u0000-\\\\u001F\\) "
      "found while parsing a string|key must be a string|lone leading surrogate in hex escape|"
      "trailing comma|trailing characters|unexpected end of hex escape|recursion limit exceeded)"
      " at line [1-9][0-9]* column [0-9]+");
  for (const std::string& name : files_with("n_")) {
    SCOPED_TRACE(name);
    Result<Value> r = parse(read_bytes(suite_dir() / name));
    // The value is written out only if the file was accepted by mistake, which is the one case
    // where there is a value to read.
    ASSERT_FALSE(r.ok()) << to_string(*r);
    // The whole message has to match, so extra text before or after a known description fails too.
    // Which description a file gets is not fixed here.
    EXPECT_TRUE(std::regex_match(r.failure().message(), kMessage)) << r.failure().message();
  }
}

TEST(JsonSuiteTest, IndeterminateFilesGetTheRecordedVerdict) {
  const auto& verdicts = indeterminate_verdicts();
  for (const std::string& name : files_with("i_")) {
    SCOPED_TRACE(name);
    // The table is const, so it is searched with find; a file without a row stops the test instead
    // of passing unjudged.
    const auto it = verdicts.find(name);
    ASSERT_NE(it, verdicts.end()) << "no verdict recorded";
    Result<Value> r = parse(read_bytes(suite_dir() / name));
    if (it->second == "accept") {
      ASSERT_TRUE(r.ok()) << r.failure().message();
      // An accepted file must also survive being written and read again, as the y_ files do.
      Result<Value> again = parse(to_string(*r));
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(*again, *r);
    } else {
      ASSERT_FALSE(r.ok()) << to_string(*r);
      // Compares the exact text, so a changed column fails as well as a changed description.
      EXPECT_EQ(r.failure().message(), it->second);
    }
  }
}

}  // namespace
}  // namespace kvar::json
