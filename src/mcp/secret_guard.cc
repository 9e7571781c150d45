#include "mcp/secret_guard.h"

#include <string>

#include "json/value.h"
#include "json/writer.h"

namespace kvar::mcp {

bool contains_token(std::string_view text, std::string_view token) {
  if (token.size() < kMinGuardedTokenLength) return false;
  if (text.find(token) != std::string_view::npos) return true;
  // The token as the writer puts it inside a JSON string, without the quotes.
  const std::string quoted = json::to_string(json::Value::string(std::string(token)));
  const std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2);
  return escaped != token && text.find(escaped) != std::string_view::npos;
}

}  // namespace kvar::mcp
