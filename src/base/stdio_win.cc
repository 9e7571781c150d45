// The standard streams on Windows, read and written with ReadFile and
// WriteFile on the process's standard handles, so no byte is translated: a
// reply line ends in LF alone and input is framed exactly as elsewhere. The
// C runtime's descriptors are switched to binary mode as well, for anything
// that writes through them. A named pipe handed over in PIPE_NOWAIT mode
// reports "no data" on a read and takes no bytes on a write when it would
// block; such pipes cannot be waited on, so the call is tried again after a
// short sleep that grows up to kMaxPause (the mode belongs to the pipe shared
// with the parent, so it is left as it is).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "base/stdio.h"
#include "base/windows_error.h"

namespace kvar {
namespace {

// The most one ReadFile or WriteFile call is asked to move.
constexpr size_t kMaxCall = size_t{1} << 30;
constexpr DWORD kMaxPause = 50;  // milliseconds

// True when `handle` is a named pipe in PIPE_NOWAIT mode.
bool is_nowait_pipe(HANDLE handle) {
  DWORD state = 0;
  return GetNamedPipeHandleStateW(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) != 0 &&
         (state & PIPE_NOWAIT) != 0;
}

// Sleeps a little longer on each call, up to kMaxPause.
class Backoff {
 public:
  void pause() {
    Sleep(pause_);
    pause_ = pause_ * 2 > kMaxPause ? kMaxPause : pause_ * 2;
  }
  void reset() { pause_ = 1; }

 private:
  DWORD pause_ = 1;
};

void set_binary_mode(FILE* stream) {
  (void)_setmode(_fileno(stream), _O_BINARY);
}

class HandleInput : public InputStream {
 public:
  explicit HandleInput(HANDLE handle) : handle_(handle) {}
  Result<size_t> read(char* buffer, size_t size) override {
    Backoff backoff;
    for (;;) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min(size, kMaxCall));
      if (ReadFile(handle_, buffer, want, &got, nullptr)) return static_cast<size_t>(got);
      const DWORD error = GetLastError();
      // A pipe whose writer has gone reports that instead of a 0-byte read.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return size_t{0};
      // A PIPE_NOWAIT pipe with nothing in it yet.
      if (error == ERROR_NO_DATA && is_nowait_pipe(handle_)) {
        backoff.pause();
        continue;
      }
      return Failure(windows_error_text(error));
    }
  }

 private:
  HANDLE handle_;
};

// Writes all of `bytes` to `handle`; the system's error text on failure.
Status write_handle(HANDLE handle, std::string_view bytes) {
  Backoff backoff;
  while (!bytes.empty()) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min(bytes.size(), kMaxCall));
    if (!WriteFile(handle, bytes.data(), want, &put, nullptr)) {
      return Failure(windows_error_text(GetLastError()));
    }
    if (put == 0) {
      // A PIPE_NOWAIT pipe whose reader is behind takes nothing for now.
      if (!is_nowait_pipe(handle)) return Failure(windows_error_text(ERROR_WRITE_FAULT));
      backoff.pause();
      continue;
    }
    backoff.reset();
    bytes.remove_prefix(put);
  }
  return {};
}

class HandleOutput : public OutputStream {
 public:
  explicit HandleOutput(HANDLE handle) : handle_(handle) {}
  Status write_all(std::string_view bytes) override { return write_handle(handle_, bytes); }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<InputStream> standard_input() {
  set_binary_mode(stdin);
  return std::make_unique<HandleInput>(GetStdHandle(STD_INPUT_HANDLE));
}

// A reader that went away gives ERROR_NO_DATA or ERROR_BROKEN_PIPE from
// WriteFile; Windows raises no signal for it.
std::unique_ptr<OutputStream> standard_output() {
  set_binary_mode(stdout);
  return std::make_unique<HandleOutput>(GetStdHandle(STD_OUTPUT_HANDLE));
}

void write_standard_error(std::string_view text) {
  set_binary_mode(stderr);
  (void)write_handle(GetStdHandle(STD_ERROR_HANDLE), text);
}

}  // namespace kvar
