// Keeps the admin bearer token out of what the client sees. An admin API (or
// a proxy in front of it) that quotes the Authorization header back would
// otherwise hand the token to the assistant inside a tool result.
#pragma once

#include <string_view>

namespace kvar::mcp {

// Tokens shorter than this are not looked for: such a short text would match
// ordinary answers, and it protects nothing anyway.
inline constexpr size_t kMinGuardedTokenLength = 8;

inline constexpr const char* kWithheldMessage =
    "the admin API's answer contained the admin token, so kvar-mcp withheld it";

// True when `text` holds `token` as it is or as it appears inside a JSON
// string (with the writer's escapes).
bool contains_token(std::string_view text, std::string_view token);

}  // namespace kvar::mcp
