#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "base/stdio.h"

namespace kvar {
namespace {

class FdInput : public InputStream {
 public:
  explicit FdInput(int fd) : fd_(fd) {}
  Result<size_t> read(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return Failure(std::strerror(errno));
    }
  }

 private:
  int fd_;
};

class FdOutput : public OutputStream {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Failure(std::strerror(errno));
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<InputStream> standard_input() {
  return std::make_unique<FdInput>(STDIN_FILENO);
}

std::unique_ptr<OutputStream> standard_output() {
  // A client that closed its end must give a write error, not SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  return std::make_unique<FdOutput>(STDOUT_FILENO);
}

void write_standard_error(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace kvar
