// Process entry point on Windows: takes the arguments as UTF-16 (wmain,
// linked with -municode), so that they reach the start-up routine as UTF-8
// whatever the system's code page is, and returns its exit status.
#include <new>
#include <string>
#include <vector>

#include "base/stdio.h"
#include "base/unicode.h"
#include "main/startup.h"

namespace {

int run_wide(int argc, wchar_t** argv) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    const std::u16string_view units(reinterpret_cast<const char16_t*>(argv[i]));
    texts.push_back(kvar::unicode::utf8_from_utf16_lossy(units));
  }
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return kvar::run_main(argc, pointers.data());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    return run_wide(argc, argv);
  } catch (const std::bad_alloc&) {
    kvar::write_standard_error("Error: not enough memory for kvar-mcp to run\n");
    return 1;
  }
}
