// A loopback port whose listener never accepts and whose backlog is
// filled, so that a further connection attempt gets no answer at all.
// ready() is false where the system completes such connections anyway.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace kvar::test {

class UnansweringPort {
 public:
  UnansweringPort() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof in;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&in), length) < 0 ||
        ::listen(listen_fd_, 0) < 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&in), &length) < 0) {
      return;
    }
    port_ = ntohs(in.sin_port);
    // Connect until one attempt stays pending: the backlog is then full.
    for (int attempt = 0; attempt < 16 && !ready_; ++attempt) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) return;
      fillers_.push_back(fd);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&in), length) == 0) continue;
      if (errno != EINPROGRESS) return;
      pollfd p{fd, POLLOUT, 0};
      ready_ = ::poll(&p, 1, 500) == 0;
    }
  }
  ~UnansweringPort() {
    for (int fd : fillers_) ::close(fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
  }
  UnansweringPort(const UnansweringPort&) = delete;
  UnansweringPort& operator=(const UnansweringPort&) = delete;

  bool ready() const { return ready_; }
  uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  bool ready_ = false;
  std::vector<int> fillers_;
};

}  // namespace kvar::test
