/*
 * Asks the system for a code's message, copies it, trims its end and converts it to UTF-8, falling
 * back to the number when no text remains.
 */
#include <windows.h>

#include <string>

#include "base/unicode.h"
#include "base/windows_error.h"

namespace kvar {

std::string windows_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, so it is released with LocalFree once copied. Inserts such as
  // %1 stay as they are, since no arguments are passed.
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD length =
      FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string units;
  if (length > 0 && buffer != nullptr) {
    units.assign(buffer, buffer + length);
  }
  if (buffer != nullptr) LocalFree(buffer);
  while (!units.empty() && (units.back() == u'\r' || units.back() == u'\n' ||
                            units.back() == u' ' || units.back() == u'.')) {
    units.pop_back();
  }
  if (units.empty()) return "error " + std::to_string(code);
  return unicode::utf8_from_utf16_lossy(units);
}

}  // namespace kvar
