// The streamed writer gives the same text as the plain one, in one piece
// when small, and hands a large raw text on without copying it.
#include <gtest/gtest.h>

#include <memory>

#include "json/reader.h"
#include "json/writer.h"

namespace kvar::json {
namespace {

std::vector<std::string> pieces_of(const Value& v, size_t chunk,
                                   std::string_view terminator = "\n") {
  std::vector<std::string> pieces;
  std::string buffer;
  Status s = write_streamed(v, terminator, buffer, chunk, [&](std::string_view p) {
    pieces.emplace_back(p);
    return Status();
  });
  EXPECT_TRUE(s.ok());
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const auto& p : pieces) all += p;
  return all;
}

TEST(JsonStreamed, SameTextAsThePlainWriter) {
  auto text = std::make_shared<const TextBlock>("{\"a\":[1,2.5,\"x\\\"y\"],\"b\":null}");
  Object reply{{"id", Value::unsigned_int(1)}};
  reply.set("text", Value::raw_string(text));
  reply.set("value", Value::raw(text));
  reply.set("list", Array{Value::string("\x01\xC3\xA9"), Value::floating(12)});
  const Value v(reply);
  const std::string plain = to_string(v);
  EXPECT_EQ(plain,
            "{\"id\":1,\"list\":[\"\\u0001\xC3\xA9\",12.0],"
            "\"text\":\"{\\\"a\\\":[1,2.5,\\\"x\\\\\\\"y\\\"],\\\"b\\\":null}\","
            "\"value\":{\"a\":[1,2.5,\"x\\\"y\"],\"b\":null}}");
  for (size_t chunk : {1, 2, 7, 16, 1000}) {
    EXPECT_EQ(joined(pieces_of(v, chunk)), plain + "\n") << chunk;
  }
  EXPECT_EQ(pieces_of(v, 1000).size(), 1u);  // small: one write
}

TEST(JsonStreamed, LargeRawTextIsHandedOnWhole) {
  auto big = std::make_shared<const TextBlock>("[" + std::string(5000, '1') + "]");
  const Value v(Object{{"a", Value::boolean(true)}, {"z", Value::raw(big)}});
  auto pieces = pieces_of(v, 1024);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "{\"a\":true,\"z\":");
  EXPECT_EQ(pieces[1], big->view());
  EXPECT_EQ(pieces[2], "}\n");
}

// A raw string larger than the segments it is escaped in, dense with quotes
// as canonical text is, with controls and non-ASCII bytes at and near the
// edges of those segments: the same text as the plain writer's and as the
// scalar escaper's.
TEST(JsonStreamed, LargeRawStringIsEscapedAsAWhole) {
  std::string text;
  for (size_t k = 0; text.size() < 1200 * 1024; ++k) {
    text += k % 5 == 0 ? "\"id\":" : k % 7 == 0 ? "\\\\\xC3\xA9" : "abcdefg";
  }
  for (const size_t at : {size_t{0}, size_t{512 * 1024 - 1}, size_t{512 * 1024},
                          size_t{1024 * 1024 + 3}, text.size() - 1}) {
    text[at] = '\n';
  }
  text[700 * 1024] = '\x1F';
  auto big = std::make_shared<const TextBlock>(text);
  const Value v(Array{Value::raw_string(big)});
  const std::string expected = "[\"" + escaped_text(text, scan::Path::kScalar, false) + "\"]";
  EXPECT_EQ(to_string(v), expected);
  EXPECT_EQ(joined(pieces_of(v, 64 * 1024)), expected + "\n");
}

TEST(JsonStreamed, StopsAtTheFirstFailedFlush) {
  auto big = std::make_shared<const TextBlock>(std::string(10000, 'a'));
  const Value v(Array{Value::raw_string(big), Value::raw_string(big)});
  std::string buffer;
  int calls = 0;
  Status s = write_streamed(v, "\n", buffer, 100, [&](std::string_view) {
    ++calls;
    return calls == 2 ? Status(Failure("Broken pipe")) : Status();
  });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.failure().message(), "Broken pipe");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kvar::json
