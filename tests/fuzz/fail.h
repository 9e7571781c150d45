// How a fuzz target reports a broken property: what broke and the input or
// text that shows it, on stderr, then abort(), which libFuzzer takes as a
// crash and keeps the input of.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kvar::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "property broken: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace kvar::fuzz
