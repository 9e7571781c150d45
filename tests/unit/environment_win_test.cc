// The environment on Windows is UTF-16: values come back as UTF-8, an empty
// value is not an unset one, and a value with an unpaired surrogate counts
// as unset, as an invalid token does on the other platforms.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/environment.h"

namespace kvar {
namespace {

TEST(EnvironmentWin, ValuesAreReadAsUtf16AndGivenAsUtf8) {
  const wchar_t* name = L"KVAR_ENVIRONMENT_TEST";
  const struct {
    const wchar_t* value;  // nullptr: unset
    std::optional<std::string> expected;
  } cases[] = {
      {nullptr, std::nullopt},
      {L"", std::string()},
      {L"secret-token-42", std::string("secret-token-42")},
      {L"caf\u00e9 \u20ac \U0001F600", std::string("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")},
      {L"bad\xD800token", std::nullopt},
      {L"\xDC00", std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetEnvironmentVariableW(name, c.value));
    EXPECT_EQ(get_env("KVAR_ENVIRONMENT_TEST"), c.expected)
        << (c.expected ? *c.expected : std::string("(unset)"));
  }
  // Set but not valid Unicode: reported as set and invalid, never as unset.
  ASSERT_TRUE(SetEnvironmentVariableW(name, L"bad\xD800token"));
  std::optional<EnvText> invalid = read_env("KVAR_ENVIRONMENT_TEST");
  ASSERT_TRUE(invalid.has_value());
  EXPECT_FALSE(invalid->valid);
  EXPECT_EQ(invalid->text, "bad\xEF\xBF\xBDtoken");
  ASSERT_TRUE(SetEnvironmentVariableW(name, L"fine"));
  std::optional<EnvText> valid = read_env("KVAR_ENVIRONMENT_TEST");
  ASSERT_TRUE(valid.has_value());
  EXPECT_TRUE(valid->valid);
  EXPECT_EQ(valid->text, "fine");
  // Longer than the first buffer the reader tries.
  const std::wstring long_value(5000, L'x');
  ASSERT_TRUE(SetEnvironmentVariableW(name, long_value.c_str()));
  EXPECT_EQ(get_env("KVAR_ENVIRONMENT_TEST"), std::string(5000, 'x'));
  SetEnvironmentVariableW(name, nullptr);
}

}  // namespace
}  // namespace kvar
