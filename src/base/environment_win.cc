// The environment on Windows is UTF-16: a value is read as such and
// converted to UTF-8; one holding an unpaired surrogate is not valid Unicode.
#include <windows.h>

#include <string>

#include "base/environment.h"
#include "base/unicode.h"

namespace kvar {

std::optional<EnvText> read_env(const char* name) {
  const std::u16string wide_name = unicode::utf16_from_utf8(name);
  const auto* wname = reinterpret_cast<const wchar_t*>(wide_name.c_str());
  std::u16string value(64, u'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wname, reinterpret_cast<wchar_t*>(value.data()),
                                                 static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      value.clear();
      break;
    }
    // A value that did not fit gives the size it needs, with its NUL.
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.assign(length, u'\0');
  }
  if (std::optional<std::string> text = unicode::utf8_from_utf16(value)) {
    return EnvText(std::move(*text));
  }
  return EnvText(unicode::utf8_from_utf16_lossy(value), false);
}

std::optional<std::string> get_env(const char* name) {
  std::optional<EnvText> value = read_env(name);
  if (!value || !value->valid) return std::nullopt;
  return std::move(value->text);
}

}  // namespace kvar
