#include "mcp/secret_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace kvar::mcp {
namespace {

TEST(SecretGuard, FindsTheTokenAsItIsAndAsJsonEscapesIt) {
  EXPECT_TRUE(contains_token("bad token Bearer abcdefgh123", "abcdefgh123"));
  EXPECT_FALSE(contains_token("bad token Bearer abcdefgh12", "abcdefgh123"));
  // A token with a quote and a backslash, as it stands inside JSON text.
  EXPECT_TRUE(contains_token(R"({"auth":"Bearer ab\"cd\\efgh"})", "ab\"cd\\efgh"));
  // A token with a tab reaches the text as \t.
  EXPECT_TRUE(contains_token(R"({"t":"abcd\tefgh"})", "abcd\tefgh"));
  // Short tokens would match ordinary text; they are not looked for.
  EXPECT_FALSE(contains_token("the shard is running", "running"));
  EXPECT_FALSE(contains_token("anything", ""));
}

// Where the token stands in an answer, and what the client gets instead.
TEST(SecretGuard, MarksEachOccurrenceAndKeepsTheRest) {
  const std::string m(kTokenMarker);
  struct Case {
    const char* name;
    std::string token;
    std::string answer;  // JSON text
    std::string marked;  // the written result, or empty when it cannot be marked
  };
  const Case cases[] = {
      {"in a string", "abcdefgh1", R"({"auth":"Bearer abcdefgh1","ok":true})",
       R"({"auth":"Bearer )" + m + R"(","ok":true})"},
      {"twice, and in a key", "abcdefgh1", R"({"abcdefgh1":["abcdefgh1abcdefgh1"]})",
       R"({")" + m + R"(":[")" + m + m + R"("]})"},
      {"escaped form", "ab\"cdefgh", R"(["x ab\"cdefgh y"])", R"(["x )" + m + R"( y"])"},
      {"a whole number", "12345678", R"({"echo":12345678})", R"({"echo":")" + m + R"("})"},
      {"inside a longer number", "12345678", R"({"balance":123456789})",
       R"({"balance":123456789})"},
      {"negative, longer", "12345678", R"([-9123456780])", R"([-9123456780])"},
      {"digits in a string", "12345678", R"(["id 123456789"])", R"(["id )" + m + R"(9"])"},
      {"across two values", "ab\",\"cdef", R"(["ab","cdef"])", ""},
      {"short tokens are not looked for", "abc", R"(["abc"])", R"(["abc"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TokenGuard guard(c.token);
    json::Value value = *json::parse(c.answer);
    const bool marked = guard.mark_value(value);
    if (c.marked.empty()) {
      EXPECT_FALSE(marked);
      continue;
    }
    ASSERT_TRUE(marked);
    EXPECT_EQ(json::to_string(value), c.marked);
  }
  const TokenGuard guard("s3cret-token");
  EXPECT_EQ(guard.mark_text("bad token s3cret-token, again s3cret-token"),
            "bad token " + m + ", again " + m);
  // A raw canonical answer is read and marked the same way.
  json::Value raw = json::Value::raw(std::make_shared<const TextBlock>(R"({"t":"s3cret-token"})"));
  ASSERT_TRUE(guard.mark_value(raw));
  EXPECT_EQ(json::to_string(raw), R"({"t":")" + m + R"("})");
  // So is one held inside a value, and one that stands for a string.
  json::Value nested = json::Object{
      {"health", json::Value::raw(std::make_shared<const TextBlock>(R"(["s3cret-token"])"))},
      {"text", json::Value::raw_string(std::make_shared<const TextBlock>("a s3cret-token"))}};
  ASSERT_TRUE(guard.mark_value(nested));
  EXPECT_EQ(json::to_string(nested), R"({"health":[")" + m + R"("],"text":"a )" + m + R"("})");
}

}  // namespace
}  // namespace kvar::mcp
