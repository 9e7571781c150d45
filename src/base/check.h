// KVAR_CHECK(condition): a check of a rule that the code relies on but that
// its types cannot show, such as the room a buffer has left. It is on in
// debug builds and wherever KVAR_CHECKS is defined (the sanitizer and fuzz
// builds), and compiled out of release builds. A broken check names itself
// and where it is on stderr and aborts.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kvar {

[[noreturn]] inline void check_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace kvar

#if !defined(NDEBUG) || defined(KVAR_CHECKS)
#define KVAR_CHECKS_ON 1
#define KVAR_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::kvar::check_failed(#condition, __FILE__, __LINE__))
#else
#define KVAR_CHECKS_ON 0
#define KVAR_CHECK(condition) static_cast<void>(sizeof(!(condition)))
#endif
