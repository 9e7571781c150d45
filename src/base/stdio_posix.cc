// The standard streams on POSIX systems, read and written with read(2) and
// write(2). Whoever started the process may have handed it non-blocking
// descriptors (the flag belongs to the pipe end it shares with the parent,
// so it is left as it is): a call that would block is then answered by
// waiting for the descriptor with poll(2) and trying again.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/stdio.h"

namespace kvar {
namespace {

bool would_block(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// Waits until `fd` is ready for `events`. A descriptor that hung up or
// failed counts as ready too: the next call reports what happened.
Status wait_until_ready(int fd, short events) {
  for (;;) {
    pollfd p{fd, events, 0};
    if (::poll(&p, 1, -1) >= 0) return {};
    if (errno != EINTR) return Failure(std::strerror(errno));
  }
}

class FdInput : public InputStream {
 public:
  explicit FdInput(int fd) : fd_(fd) {}
  Result<size_t> read(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      if (!would_block(errno)) return Failure(std::strerror(errno));
      if (Status s = wait_until_ready(fd_, POLLIN); !s) return s.failure();
    }
  }

 private:
  int fd_;
};

// Writes all of `bytes` to `fd`, waiting whenever the reader is behind.
Status write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!would_block(errno)) return Failure(std::strerror(errno));
      if (Status s = wait_until_ready(fd, POLLOUT); !s) return s;
      continue;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// From this size on, a write is part of a large reply.
constexpr size_t kLargeWrite = 256 << 10;
// The pipe capacity asked for then: room for one piece of a large reply
// while the next is made, up to the limit any user may set.
constexpr int kLargePipe = 1 << 20;

class FdOutput : public OutputStream {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  Status write_all(std::string_view bytes) override {
    if (bytes.size() >= kLargeWrite && !enlarged_) enlarge_pipe();
    return write_fd(fd_, bytes);
  }

 private:
  // A large reply goes out in pieces, each made while the reader takes the
  // one before from the pipe: a pipe that holds a whole piece lets the two
  // overlap. Only the capacity of a pipe changes, never what goes through
  // it; anything but a pipe, or a refusal, leaves it as it was.
  void enlarge_pipe() {
    enlarged_ = true;
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
    const int now = fcntl(fd_, F_GETPIPE_SZ);
    if (now >= 0 && now < kLargePipe) (void)fcntl(fd_, F_SETPIPE_SZ, kLargePipe);
#endif
  }

  int fd_;
  bool enlarged_ = false;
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
  (void)write_fd(STDERR_FILENO, text);
}

}  // namespace kvar
