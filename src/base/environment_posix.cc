#include <cstdlib>

#include "base/environment.h"
#include "base/unicode.h"

namespace kvar {

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace kvar
