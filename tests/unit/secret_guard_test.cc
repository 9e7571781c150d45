#include "mcp/secret_guard.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kvar::mcp
