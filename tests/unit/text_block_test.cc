// A text block shows the bytes it took over, where they lie, and still
// shows them after it has been moved: a short string's bytes move with it,
// a long string's and a buffer's stay where they are.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "base/text_block.h"

namespace kvar {
namespace {

ByteBuffer buffer_holding(std::string_view text) {
  ByteBuffer bytes;
  bytes.reserve(text.size() + 100);
  if (!text.empty()) std::memcpy(bytes.end(), text.data(), text.size());
  bytes.grow_by(text.size());
  return bytes;
}

TEST(TextBlock, ShowsTheBytesItTookOverWhereverItIsMoved) {
  for (const std::string& text : {std::string(), std::string("{}"), std::string(1000, 'x')}) {
    SCOPED_TRACE(text.size());
    std::string string_copy = text;
    const char* const string_data = string_copy.data();
    TextBlock from_string(std::move(string_copy));
    ByteBuffer bytes = buffer_holding(text);
    const char* const buffer_data = bytes.view().data();
    TextBlock from_buffer(std::move(bytes));

    TextBlock moved_string(std::move(from_string));
    TextBlock moved_buffer;
    moved_buffer = std::move(from_buffer);
    EXPECT_EQ(moved_string.view(), text);
    EXPECT_EQ(moved_buffer.view(), text);
    if (text.size() > 100) {
      EXPECT_EQ(moved_string.view().data(), string_data);
    }
    if (!text.empty()) {
      EXPECT_EQ(moved_buffer.view().data(), buffer_data);
    }
  }
  EXPECT_EQ(TextBlock().view(), "");
}

}  // namespace
}  // namespace kvar
