// Reading part of a JSON text: what each selection keeps, what it leaves
// out, and that every text is checked exactly as the reader checks it, on
// the suite files and the reader's fuzz seeds.
#include "json/selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace kvar::json {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that line ends and invalid bytes reach the reader unchanged; failure
// positions depend on every byte. A file that cannot be opened gives an empty string.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every member, and every element, taken: the selections that walk the
// whole value must give back what the reader gives.
const Selection& everything() {
  // The callback hands out a pointer to this selection, so it has to outlive every use of the one
  // below. Being static gives it that lifetime, and also lets the lambda name it without a
  // capture.
  static const Selection each = Selection::tree();
  static const Selection all = Selection::members([](std::string_view) { return &each; });
  return all;
}

// The reader is the reference here: each file goes through it and through the selections, and both
// must agree on acceptance, on the failure message with its position, and on the value.
TEST(JsonSelection, SuiteFilesAndFuzzSeedsReadAsTheReaderReadsThem) {
  const fs::path data(KVAR_TEST_DATA_DIR);
  int checked = 0;
  // Takes each element of the outer array as an array of whole values. An element that is not an
  // array does not fit and becomes null: [1,[2,3]] reads as [null,[2,3]].
  const Selection elements_all =
      Selection::elements(Selection::elements(Selection::tree(), [](const Value&) { return true; }),
                          [](const Value&) { return true; });
  for (const fs::path& dir :
       {data / "jsontestsuite", data / ".." / "fuzz" / "corpus" / "json_reader"}) {
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file() || name == "LICENSE" || name == "README.md") continue;
      SCOPED_TRACE(name);
      const std::string text = read_bytes(e.path());
      const Result<Value> parsed = parse(text);
      const Result<Value> as_tree = parse_selected(text, Selection::tree());
      const Result<Value> as_text = parse_selected(text, Selection::text());
      // Fatal, because the branches below use the value or the failure of all three results on the
      // strength of `parsed` alone.
      ASSERT_EQ(as_tree.ok(), parsed.ok());
      ASSERT_EQ(as_text.ok(), parsed.ok());
      if (!parsed.ok()) {
        EXPECT_EQ(as_tree.failure().message(), parsed.failure().message());
        EXPECT_EQ(as_text.failure().message(), parsed.failure().message());
      } else {
        EXPECT_EQ(*as_tree, *parsed);
        // A value kept as text holds raw JSON rather than a tree, so the two are compared as
        // written.
        EXPECT_EQ(to_string(*as_text), to_string(*parsed));
        // A members selection gives null for anything but an object, so the comparison makes sense
        // only for objects.
        if (parsed->is_object()) {
          EXPECT_EQ(*parse_selected(text, everything()), *parsed);
        }
        if (parsed->is_array()) {
          // Nested arrays read element by element; other elements are null.
          const Value walked = *parse_selected(text, elements_all);
          ASSERT_TRUE(walked.is_array());
          // The loop below indexes both arrays with one counter, so their sizes must match first.
          ASSERT_EQ(walked.as_array().size(), parsed->as_array().size());
          for (size_t i = 0; i < walked.as_array().size(); ++i) {
            const Value& original = parsed->as_array()[i];
            if (original.is_array()) {
              EXPECT_EQ(walked.as_array()[i], original);
            } else {
              EXPECT_TRUE(walked.as_array()[i].is_null());
            }
          }
        }
      }
      ++checked;
    }
  }
  // Guards against directories that exist but hold few files, where the loop would pass having
  // compared next to nothing.
  EXPECT_GT(checked, 300);
}

TEST(JsonSelection, KeepsWhatIsAskedForAndNothingElse) {
  // The second name holds escaped quotes and closing brackets, so skipping it goes wrong unless
  // strings are followed properly. The last key is written with an escape and decodes to "zA".
  const std::string players =
      R"({"count":3,"players":[{"id":1,"name":"a"},{"id":2,"name":"b \"x\" ]}"},)"
      R"({"id":3,"name":"c"}],"z\u0041":{"deep":[1,[2,{"k":"v"}]]}})";
  const auto id_is = [](uint64_t wanted) {
    // Captures the number by value, because the predicate runs after id_is has returned. A player
    // without an id, or with one of another kind, does not match.
    return [wanted](const Value& player) {
      const Value* id = player.get("id");
      return id != nullptr && id->is_unsigned() && id->as_unsigned() == wanted;
    };
  };
  struct Case {
    const char* name;
    Selection selection;
    std::string written;
  };
  // A selection that does not fit the kind it meets leaves the member with a null value and is no
  // failure: scalar() on the "players" array gives null. A member asked for but absent from the
  // text is left out of the result altogether.
  const Case cases[] = {
      {"one player",
       Selection::members({{"players", Selection::elements(Selection::tree(), id_is(2))}}),
       R"({"players":[{"id":2,"name":"b \"x\" ]}"}]})"},
      {"no such player",
       Selection::members({{"players", Selection::elements(Selection::tree(), id_is(9))}}),
       R"({"players":[]})"},
      {"scalars and text",
       Selection::members({{"count", Selection::scalar()},
                           {"players", Selection::scalar()},
                           {"zA", Selection::text()},
                           {"missing", Selection::tree()}}),
       R"({"count":3,"players":null,"zA":{"deep":[1,[2,{"k":"v"}]]}})"},
      {"an escaped key is matched by its text", Selection::members({{"zA", Selection::nothing()}}),
       R"({"zA":null})"},
      {"members of an array",
       Selection::members({{"players", Selection::members({{"id", Selection::tree()}})}}),
       R"({"players":null})"},
      {"elements of an object",
       Selection::members({{"zA", Selection::elements(Selection::tree(), id_is(1))}}),
       R"({"zA":null})"},
      {"nothing at all", Selection::nothing(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Value> r = parse_selected(players, c.selection);
    ASSERT_TRUE(r.ok()) << r.failure().message();
    EXPECT_EQ(to_string(*r), c.written);
  }
  // A member kept as text is the canonical text of that member alone.
  const Value text = *parse_selected(R"({ "b" : { "y":1, "x":[ 1.0 ] } })",
                                     Selection::members({{"b", Selection::text()}}));
  ASSERT_TRUE(text.get("b")->is_raw());
  // Canonical here means members sorted and white space dropped, while 1.0 keeps its fraction and
  // does not turn into 1.
  EXPECT_EQ(text.get("b")->as_raw().text->view(), R"({"x":[1.0],"y":1})");
  // A refused text fails as the reader fails, whatever is selected.
  const std::string cut = R"({"players":[{"id":1},{"id":2)";
  Result<Value> refused = parse_selected(cut, Selection::nothing());
  ASSERT_FALSE(refused.ok());
  // Compared with the reader's own message, so the position must agree too. Even a selection that
  // keeps nothing has to check the whole text.
  EXPECT_EQ(refused.failure().message(), parse(cut).failure().message());
}

}  // namespace
}  // namespace kvar::json
