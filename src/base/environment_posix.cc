/*
 * Reads variables with getenv and checks their bytes as UTF-8; get_env builds on read_env and
 * folds its invalid case into nullopt.
 */
#include <cstdlib>

#include "base/environment.h"
#include "base/unicode.h"

namespace kvar {

std::optional<EnvText> read_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied at once, since a later change to the environment may overwrite getenv's storage.
  std::string text(value);
  if (!unicode::is_valid_utf8(text)) return EnvText(unicode::decode_lossy(text), false);
  return EnvText(std::move(text));
}

std::optional<std::string> get_env(const char* name) {
  std::optional<EnvText> value = read_env(name);
  if (!value || !value->valid) return std::nullopt;
  return std::move(value->text);
}

}  // namespace kvar
