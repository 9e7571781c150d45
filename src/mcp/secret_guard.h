// Keeps the admin bearer token out of what the client sees, without changing
// what a call did. An admin API (or a proxy in front of it) that quotes the
// Authorization header back would otherwise hand the token to the assistant
// inside a tool result; instead each occurrence is replaced by a marker and
// the call's outcome, success or failure, stays as it was.
//
// The token is looked for as it is and as it appears inside a JSON string
// (with the writer's escapes). Where it occurs:
//  - inside a string or an object key: that occurrence becomes kTokenMarker;
//  - as a whole number (a number written exactly as the token): the number
//    becomes the string kTokenMarker;
//  - inside a longer number (the balance 123456789 against the token
//    12345678): left alone. The header is text; digits that happen to
//    contain it are the shard's own data, not an echo of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text_search.h"
#include "json/value.h"

namespace kvar::mcp {

// Tokens shorter than this are not looked for: such a short text would match
// ordinary answers, and it protects nothing anyway.
inline constexpr size_t kMinGuardedTokenLength = 8;

// What stands where the token was.
inline constexpr std::string_view kTokenMarker = "[admin token removed]";

// The answer given instead when the token spans the answer's structure
// (a token holding quotes, commas, colons or brackets, across values), so
// that no occurrence can be marked in place. The call itself succeeded.
inline constexpr const char* kWithheldAnswerMessage =
    "the request succeeded, but the admin API's answer contained the admin token where it cannot "
    "be marked, so kvar-mcp withheld the answer";

class TokenGuard {
 public:
  explicit TokenGuard(std::string_view token);

  // False for a token too short to be looked for: nothing is ever found.
  bool active() const { return active_; }

  // True when `text` holds the token in either form. Linear in `text`.
  bool found_in(std::string_view text) const;

  // `text` (plain text, such as a failure message) with each occurrence
  // marked.
  std::string mark_text(std::string_view text) const;

  // Marks the occurrences in the strings, keys and numbers of `value` as
  // described above. Returns false when the token would still show in the
  // written value (it spans the value's structure); `value` is then
  // unusable.
  bool mark_value(json::Value& value) const;

 private:
  bool mark_string(std::string& text) const;
  bool mark_tree(json::Value& value) const;

  bool active_ = false;
  TextSearcher raw_;
  TextSearcher escaped_;          // the token as written inside a JSON string
  bool spans_structure_ = false;  // holds a byte that can join two JSON tokens
};

// True when `text` holds `token` as it is or as it appears inside a JSON
// string (with the writer's escapes).
bool contains_token(std::string_view text, std::string_view token);

}  // namespace kvar::mcp
