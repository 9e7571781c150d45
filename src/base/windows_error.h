// The text Windows gives for one of its error codes, as UTF-8, without the
// line break and full stop that the system puts at its end. Only the
// Windows implementations of the platform interfaces use it.
#pragma once

#include <string>

namespace kvar {

// The system's message for `code` (a GetLastError or WSAGetLastError value),
// or "error N" when the system has none.
std::string windows_error_text(unsigned long code);

}  // namespace kvar
