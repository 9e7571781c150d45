#include "mcp/secret_guard.h"

#include <algorithm>
#include <functional>
#include <string>

#include "json/value.h"
#include "json/writer.h"

namespace kvar::mcp {

namespace {

// A skipping search: answers of megabytes are looked through on every call.
bool holds(std::string_view text, std::string_view needle) {
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  return std::search(text.begin(), text.end(), searcher) != text.end();
}

}  // namespace

bool contains_token(std::string_view text, std::string_view token) {
  if (token.size() < kMinGuardedTokenLength) return false;
  if (holds(text, token)) return true;
  // The token as the writer puts it inside a JSON string, without the quotes.
  const std::string quoted = json::to_string(json::Value::string(std::string(token)));
  const std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2);
  return escaped != token && holds(text, escaped);
}

}  // namespace kvar::mcp
