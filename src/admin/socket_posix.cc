// The admin client's socket operations on POSIX systems: getaddrinfo, a
// non-blocking connect awaited with poll, SO_RCVTIMEO and SO_SNDTIMEO, and
// sends that never raise SIGPIPE (MSG_NOSIGNAL, or SO_NOSIGPIPE where the
// system has that instead). The address code is in socket_address.cc.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "admin/socket.h"
#include "admin/socket_address.h"

namespace kvar::admin {
namespace {

static_assert(sizeof(sockaddr_storage) <= sizeof(SocketAddress::storage));

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// The system's text for error number `error`.
Failure system_failure(int error) {
  return Failure(std::system_category().message(error));
}

Failure timed_out(bool connecting) {
  return Failure(connecting ? "connection timed out" : "operation timed out");
}

int fd_of(StreamSocket::Handle handle) {
  return static_cast<int>(handle);
}

Status set_non_blocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return system_failure(errno);
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0) return system_failure(errno);
  return {};
}

// Waits until the pending connect of `fd` completes or `timeout` passes.
Status await_connect(int fd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return timed_out(true);
    pollfd p{fd, POLLOUT, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (rc == 0) return timed_out(true);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return system_failure(errno);
    if (error != 0) return system_failure(error);
    return {};
  }
}

Status set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) < 0) return system_failure(errno);
  return {};
}

bool is_time_out(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

Result<std::vector<SocketAddress>> resolve_stream_addresses(std::string_view host,
                                                            std::string_view port) {
  const std::string host_text(host);
  const std::string port_text(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &list);
  if (rc != 0) {
    if (rc == EAI_SYSTEM) return system_failure(errno);
    return Failure(::gai_strerror(rc));
  }
  std::vector<SocketAddress> addresses = copy_addresses(list);
  ::freeaddrinfo(list);
  return addresses;
}

Result<StreamSocket> StreamSocket::connect(const SocketAddress& address,
                                           std::chrono::milliseconds timeout) {
  sockaddr_storage storage{};
  std::memcpy(&storage, address.storage, sizeof storage);
  const int fd = ::socket(storage.ss_family, SOCK_STREAM, 0);
  if (fd < 0) return system_failure(errno);
  StreamSocket socket(fd);
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) return system_failure(errno);
#ifdef SO_NOSIGPIPE
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) < 0) return system_failure(errno);
#endif
  if (Status s = set_non_blocking(fd, true); !s) return s.failure();
  const auto* target = reinterpret_cast<const sockaddr*>(&storage);
  if (::connect(fd, target, static_cast<socklen_t>(address.length)) < 0) {
    // An interrupted connect goes on in the background, like one in progress.
    if (errno != EINPROGRESS && errno != EINTR) return system_failure(errno);
    if (Status s = await_connect(fd, timeout); !s) return s.failure();
  }
  if (Status s = set_non_blocking(fd, false); !s) return s.failure();
  return socket;
}

Status StreamSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(fd_of(handle_), SO_RCVTIMEO, timeout);
}

Status StreamSocket::set_send_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(fd_of(handle_), SO_SNDTIMEO, timeout);
}

Status StreamSocket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_of(handle_), bytes.data(), bytes.size(), kSendFlags);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (is_time_out(errno)) return timed_out(false);
      return system_failure(errno);
    }
    if (sent == 0) return Failure("the peer took no bytes");
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return {};
}

Result<size_t> StreamSocket::receive(char* buffer, size_t capacity) {
  for (;;) {
    const ssize_t got = ::recv(fd_of(handle_), buffer, capacity, 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return kConnectionReset;
    if (is_time_out(errno)) return timed_out(false);
    return system_failure(errno);
  }
}

Status StreamSocket::shutdown_send() {
  if (::shutdown(fd_of(handle_), SHUT_WR) < 0) return system_failure(errno);
  return {};
}

void StreamSocket::close() {
  if (handle_ == kNoHandle) return;
  ::close(fd_of(handle_));
  handle_ = kNoHandle;
}

}  // namespace kvar::admin
