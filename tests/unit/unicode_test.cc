// UTF-16 to UTF-8 and back, as the platforms with UTF-16 system interfaces
// need for the environment and for error texts.
#include <gtest/gtest.h>

#include "base/unicode.h"

namespace kvar::unicode {
namespace {

TEST(Unicode, Utf16ConvertsToUtf8AndBack) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"token-123", "token-123"},
      {u"\u00e9", "\xc3\xa9"},                                          // two bytes
      {u"\u20ac\u0800\uffff", "\xe2\x82\xac\xe0\xa0\x80\xef\xbf\xbf"},  // three bytes
      {u"\U0001F600", "\xf0\x9f\x98\x80"},                              // a surrogate pair
      {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},                              // the last scalar value
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    const auto utf8 = utf8_from_utf16(c.utf16);
    ASSERT_TRUE(utf8.has_value()) << c.utf8;
    EXPECT_EQ(*utf8, c.utf8);
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.utf8;
  }
}

TEST(Unicode, UnpairedSurrogatesHaveNoUtf8FormOrBecomeReplacementCharacters) {
  const std::string fffd = "\xef\xbf\xbd";
  const struct {
    std::u16string units;
    std::string lossy;
  } cases[] = {
      {{char16_t{0xD800}}, fffd},                               // high alone
      {{char16_t{0xDC00}}, fffd},                               // low alone
      {{u'a', char16_t{0xD83D}}, "a" + fffd},                   // high at the end
      {{char16_t{0xD83D}, u'a'}, fffd + "a"},                   // high before a non-surrogate
      {{char16_t{0xDE00}, char16_t{0xD83D}}, fffd + fffd},      // pair in the wrong order
      {{char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xDE00}},  // two highs, then a low
       fffd + "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(utf8_from_utf16(c.units).has_value()) << c.lossy;
    EXPECT_EQ(utf8_from_utf16_lossy(c.units), c.lossy);
  }
  EXPECT_EQ(utf8_from_utf16_lossy(u"caf\u00e9 \U0001F600"), "caf\xc3\xa9 \xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace kvar::unicode
