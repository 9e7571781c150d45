// Fuzz target for parse_selected: on arbitrary bytes it must fail exactly
// when the reader fails, with the same message, and otherwise keep what the
// selection says and nothing else: the whole value as a tree or as its
// canonical text, the members whose key has an even length, and the array
// elements that are not strings, each compared with the reader's tree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fail.h"
#include "json/reader.h"
#include "json/selection.h"
#include "json/writer.h"

namespace {

using kvar::json::Array;
using kvar::json::Member;
using kvar::json::Object;
using kvar::json::Selection;
using kvar::json::Value;

using kvar::fuzz::fail;

bool even_key(std::string_view key) {
  return key.size() % 2 == 0;
}
bool not_a_string(const Value& v) {
  return !v.is_string();
}

// What the selections below should give, built from the reader's tree.
Value expected_members(const Value& v) {
  if (!v.is_object()) return Value();
  std::vector<Member> kept;
  for (const Member& m : v.as_object()) {
    if (even_key(m.key)) kept.push_back(m);
  }
  return Object::from_unsorted(std::move(kept));
}
Value expected_elements(const Value& v) {
  if (!v.is_array()) return Value();
  Array kept;
  for (const Value& e : v.as_array()) {
    if (not_a_string(e)) kept.push_back(e);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kvar::Result<Value> parsed = kvar::json::parse(text);
  static const Selection tree = Selection::tree();
  static const Selection members =
      Selection::members([](std::string_view key) { return even_key(key) ? &tree : nullptr; });
  static const Selection elements = Selection::elements(Selection::tree(), not_a_string);
  const Selection* selections[] = {&tree, &members, &elements};
  for (const Selection* selection : selections) {
    const kvar::Result<Value> selected = kvar::json::parse_selected(text, *selection);
    if (selected.ok() != parsed.ok()) fail("accepts differently from the reader", text);
    if (!parsed.ok()) {
      if (selected.failure().message() != parsed.failure().message()) {
        fail("fails with another message", selected.failure().message());
      }
      continue;
    }
    const Value expected = selection == &tree      ? *parsed
                           : selection == &members ? expected_members(*parsed)
                                                   : expected_elements(*parsed);
    if (!(*selected == expected)) fail("keeps something else", kvar::json::to_string(*selected));
  }
  if (parsed.ok()) {
    const kvar::Result<Value> as_text = kvar::json::parse_selected(text, Selection::text());
    if (!as_text.ok() || kvar::json::to_string(*as_text) != kvar::json::to_string(*parsed)) {
      fail("text differs from the writer's", text);
    }
  }
  return 0;
}
