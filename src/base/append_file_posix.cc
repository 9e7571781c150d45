// The record append on POSIX: O_APPEND, so every write lands at the end of
// the file whoever else appends; a file created here (O_EXCL tells) is set to
// 0600 with fchmod, which the umask does not touch; then one write().
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/append_file.h"

namespace kvar {
namespace {

Failure system_failure(int error) {
  return Failure(std::system_category().message(error));
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens `path` for appending, creating it when missing; `created` tells
// whether this call made it.
int open_for_append(const std::string& path, bool& created) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
  // Two rounds: the file may be removed or made between the two opens.
  for (int round = 0; round < 2; ++round) {
    int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(path.c_str(), kFlags | O_NONBLOCK);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return -1;
}

}  // namespace

Status append_record(const std::string& path, std::string_view record) {
  bool created = false;
  Fd file{open_for_append(path, created)};
  if (file.fd < 0) return system_failure(errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return system_failure(errno);
  if (!S_ISREG(info.st_mode)) return Failure("not a regular file");
  if (created && ::fchmod(file.fd, 0600) != 0) return system_failure(errno);
  for (;;) {
    const ssize_t n = ::write(file.fd, record.data(), record.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_failure(errno);
    if (static_cast<size_t>(n) != record.size()) return Failure("the record was written in part");
    return {};
  }
}

}  // namespace kvar
