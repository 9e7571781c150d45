/*
 * Pairs an atomic flag with a pipe, so that one notify() ends every wait. The flag answers
 * stopped() without a system call, and the byte in the pipe is never read, which keeps the read
 * end readable for present and later pollers.
 */
#include "stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kvar::devshard {

Result<std::unique_ptr<StopSignal>> StopSignal::create() {
  int fds[2];
  if (::pipe(fds) != 0) {
    return Failure("cannot create the stop pipe", Failure(std::strerror(errno)));
  }
  for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<StopSignal>(new StopSignal(fds[0], fds[1]));
}

StopSignal::~StopSignal() {
  ::close(read_fd_);
  ::close(write_fd_);
}

void StopSignal::notify() {
  // Only the first call goes on to write, so repeated calls can't fill the pipe and block.
  if (stopped_.exchange(true)) return;
  const char byte = 's';
  while (::write(write_fd_, &byte, 1) < 0 && errno == EINTR) {
  }
}

bool StopSignal::wait_for(std::chrono::milliseconds span) const {
  const auto deadline = std::chrono::steady_clock::now() + span;
  while (!stopped()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Rounded up, because 0.4 ms cut down to 0 would make poll() return at once and the loop spin
    // until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd p{read_fd_, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return stopped();
  }
  return true;
}

}  // namespace kvar::devshard
