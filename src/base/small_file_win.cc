// The small-file read on Windows: the UTF-8 path converted to UTF-16 for
// CreateFileW, shared with writers so that a file being replaced can still
// be read, a disk file only (no console, pipe or device), then ReadFile up
// to one byte past the limit.
#include <windows.h>

#include <string>

#include "base/small_file.h"
#include "base/unicode.h"
#include "base/windows_error.h"

namespace kvar {
namespace {

Failure last_error() {
  return Failure(windows_error_text(GetLastError()));
}

// Closes the handle on every return.
struct FileHandle {
  HANDLE handle;
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

Result<std::string> read_small_file(const std::string& path, size_t limit) {
  const std::u16string wide = unicode::utf16_from_utf8(path);
  FileHandle file{CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return last_error();
  if (GetFileType(file.handle) != FILE_TYPE_DISK) return Failure("not a regular file");

  std::string bytes;
  char block[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.handle, block, sizeof block, &got, nullptr)) return last_error();
    if (got == 0) return bytes;
    bytes.append(block, got);
    if (bytes.size() > limit) return Failure("larger than " + std::to_string(limit) + " bytes");
  }
}

}  // namespace kvar
