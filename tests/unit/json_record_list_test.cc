// The record walk against the reader: lists whose strings hold escapes,
// brackets and commas at every offset of the walk's blocks, selected with
// and without the steps that look at strings, give the elements the reader
// finds, in order.
#include "json/record_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/canonical.h"
#include "json/reader.h"
#include "json/writer.h"

namespace kvar::json {
namespace {

// A record whose name is `pad` letters followed by `tail`, so that the
// tail's bytes fall at every offset of a block as `pad` grows.
std::string record(size_t id, size_t pad, const std::string& tail) {
  return "{\"id\":" + std::to_string(id) + ",\"n\":\"" + std::string(pad, 'x') + tail +
         "\",\"p\":{\"q\":[1,\"]}\",{\"r\":\"{[,\"}]}}";
}

// The elements the reader finds in the list, as canonical text.
std::vector<std::string> elements_of(std::string_view text) {
  const Value value = parse(text).value();
  std::vector<std::string> out;
  for (const Value& element : value.get("players")->as_array()) out.push_back(to_string(element));
  return out;
}

std::vector<std::string> records_of(const TextBlock& selected) {
  return elements_of(selected.view());
}

TEST(RecordList, TheWalkFindsEveryElementWhateverItsStringsHold) {
  // Each as written inside a JSON string.
  const std::vector<std::string> tails = {"",        "\\\"",    "\\\\",        "\\\\\\\"",
                                          "]},[{",   "\\n,\\t", "\\u0001\\\\", "\xC3\xA9\\\"}",
                                          "\\\\\\\\"};
  for (size_t pad = 0; pad < 80; ++pad) {
    for (size_t t = 0; t < tails.size(); ++t) {
      std::string text = "{\"count\":9,\"players\":[";
      for (size_t id = 0; id < 9; ++id) {
        if (id != 0) text += ',';
        text += record(id, pad + id, tails[(t + id) % tails.size()]);
      }
      text += "],\"y\":[{\"k\":\"" + std::string(pad, 'y') + "\"}],\"z\":\"\\\\\"}";
      Result<TextBlock> canonical = canonicalize(text);
      ASSERT_TRUE(canonical.ok()) << canonical.failure().message() << "\n" << text;
      const std::vector<std::string> expected = elements_of(canonical->view());
      ASSERT_EQ(expected.size(), 9u);

      RecordQuery page;
      page.offset = 2;
      page.limit = 5;
      Result<TextBlock> plain = select_records(canonical->view(), "players", page);
      ASSERT_TRUE(plain.ok()) << plain.failure().message();
      EXPECT_EQ(records_of(*plain),
                std::vector<std::string>(expected.begin() + 2, expected.begin() + 7))
          << "pad " << pad << " tail " << t;
      // The members around the list are kept, found again after it.
      const Value reply = parse(plain->view()).value();
      EXPECT_EQ(to_string(*reply.get("z")), "\"\\\\\"") << "pad " << pad << " tail " << t;
      EXPECT_EQ(to_string(*reply.get("count")), "9");
      EXPECT_EQ(to_string(*reply.get("selection")),
                R"({"matched":9,"next_offset":7,"offset":2,"returned":5,"total":9})");

      // Sorting on a member no record has keeps the answer's order, through
      // the walk that looks at every string.
      RecordQuery sorted = page;
      sorted.sort = "missing";
      Result<TextBlock> walked = select_records(canonical->view(), "players", sorted);
      ASSERT_TRUE(walked.ok());
      EXPECT_EQ(walked->view(), plain->view()) << "pad " << pad << " tail " << t;

      // Every record's name holds the letters.
      RecordQuery match;
      match.match = std::string(pad, 'X');
      if (pad == 0) continue;
      Result<TextBlock> matched = select_records(canonical->view(), "players", match);
      ASSERT_TRUE(matched.ok());
      EXPECT_EQ(records_of(*matched), expected) << "pad " << pad << " tail " << t;
    }
  }
}

}  // namespace
}  // namespace kvar::json
