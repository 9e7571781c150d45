// The small-file read on POSIX systems: open without blocking (a FIFO would
// otherwise wait for a writer), fstat, then read up to one byte past the
// limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/small_file.h"

namespace kvar {
namespace {

Failure system_failure(int error) {
  return Failure(std::system_category().message(error));
}

// Closes the descriptor on every return.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> read_small_file(const std::string& path, size_t limit) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return system_failure(errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return system_failure(errno);
  if (!S_ISREG(info.st_mode)) return Failure("not a regular file");

  std::string bytes;
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(file.fd, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (got == 0) return bytes;
    bytes.append(block, static_cast<size_t>(got));
    if (bytes.size() > limit) return Failure("larger than " + std::to_string(limit) + " bytes");
  }
}

}  // namespace kvar
