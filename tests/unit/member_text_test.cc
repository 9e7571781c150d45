// The texts of top-level members as they stand in a line, and which texts
// are integers.
#include "mcp/member_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvar::mcp {
namespace {

TEST(MemberText, TopLevelMembersAreFoundAsWritten) {
  struct Case {
    std::string text;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {R"({"id":7})", {"7"}},
      {R"({"id":-0})", {"-0"}},
      {" {\t\"id\" :\r\n 1e30 } ", {"1e30"}},
      {R"({"a":{"id":1},"b":[{"id":2}],"id":"x\"y"})", {R"("x\"y")"}},
      {R"({"a":"}","id":[1,{"c":"]"}]})", {R"([1,{"c":"]"}])"}},
      {R"({"\u0069d":1,"i\d":2,"id":3})", {"1", "3"}},
      {R"({"ID":1,"idx":2,"i":3})", {}},
      {R"({"id":null,"id":true})", {"null", "true"}},
      {R"({})", {}},
      {R"([{"id":1}])", {}},
      {R"("id")", {}},
      {R"({"id":)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> got;
    for (std::string_view t : top_level_member_texts(c.text, "id")) got.emplace_back(t);
    EXPECT_EQ(got, c.ids);
  }
}

TEST(MemberText, IntegersAreAnOptionalMinusAndDigits) {
  // The last accepted text is far beyond 64 bits, so the answer must come from the characters, not
  // from a converted number.
  for (const char* yes : {"0", "-0", "12", "-12", "184467440737095516160000"}) {
    EXPECT_TRUE(is_integer_text(yes)) << yes;
  }
  for (const char* no : {"", "-", "1.0", "1e3", "-1E3", "+1", "1 ", "0x1", "--1", "\"1\""}) {
    EXPECT_FALSE(is_integer_text(no)) << no;
  }
}

}  // namespace
}  // namespace kvar::mcp
