// The admin client's socket operations on Windows: Winsock's getaddrinfo,
// a non-blocking connect awaited with select, and SO_RCVTIMEO and
// SO_SNDTIMEO in milliseconds (the address code is in socket_address.cc). Each socket holds one
// reference to Winsock (WSAStartup when opened, WSACleanup when closed), and
// resolution holds one for its own duration, so there is no global set-up.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "admin/socket.h"
#include "admin/socket_address.h"
#include "base/windows_error.h"

namespace kvar::admin {
namespace {

static_assert(sizeof(sockaddr_storage) <= sizeof(SocketAddress::storage));
static_assert(sizeof(SOCKET) <= sizeof(StreamSocket::Handle));

// The most one send or recv call is asked to move.
constexpr size_t kMaxCall = INT_MAX;

Failure system_failure(int error) {
  return Failure(windows_error_text(static_cast<unsigned long>(error)));
}

Failure timed_out(bool connecting) {
  return Failure(connecting ? "connection timed out" : "operation timed out");
}

SOCKET socket_of(StreamSocket::Handle handle) {
  return static_cast<SOCKET>(handle);
}

// One reference to Winsock for as long as the object lives.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data;
    error_ = WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUse() {
    if (error_ == 0) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  int error() const { return error_; }
  // Hands the reference over to whoever calls WSACleanup later.
  void release() { error_ = -1; }

 private:
  int error_;
};

Status set_non_blocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  if (ioctlsocket(s, FIONBIO, &mode) != 0) return system_failure(WSAGetLastError());
  return {};
}

// Waits until the pending connect of `s` completes or `timeout` passes.
Status await_connect(SOCKET s, std::chrono::milliseconds timeout) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval tv{};
  tv.tv_sec = static_cast<long>(timeout.count() / 1000);
  tv.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
  const int rc = select(0, nullptr, &writable, &failed, &tv);
  if (rc == SOCKET_ERROR) return system_failure(WSAGetLastError());
  if (rc == 0) return timed_out(true);
  int error = 0;
  int length = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return system_failure(WSAGetLastError());
  }
  if (error != 0) return system_failure(error);
  if (FD_ISSET(s, &failed)) return system_failure(WSAECONNREFUSED);
  return {};
}

Status set_timeout(SOCKET s, int option, std::chrono::milliseconds timeout) {
  const DWORD ms = static_cast<DWORD>(timeout.count());
  if (setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms) != 0) {
    return system_failure(WSAGetLastError());
  }
  return {};
}

}  // namespace

Result<std::vector<SocketAddress>> resolve_stream_addresses(std::string_view host,
                                                            std::string_view port) {
  WinsockUse winsock;
  if (winsock.error() != 0) return system_failure(winsock.error());
  const std::string host_text(host);
  const std::string port_text(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &list);
  if (rc != 0) return system_failure(rc);
  std::vector<SocketAddress> addresses = copy_addresses(list);
  freeaddrinfo(list);
  return addresses;
}

Result<StreamSocket> StreamSocket::connect(const SocketAddress& address,
                                           std::chrono::milliseconds timeout) {
  WinsockUse winsock;
  if (winsock.error() != 0) return system_failure(winsock.error());
  sockaddr_storage storage{};
  std::memcpy(&storage, address.storage, sizeof storage);
  // Not inheritable: a process started later must not hold the connection.
  const SOCKET s = WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return system_failure(WSAGetLastError());
  // From here the socket owns the Winsock reference and drops it on close.
  winsock.release();
  StreamSocket socket(static_cast<Handle>(s));
  if (Status st = set_non_blocking(s, true); !st) return st.failure();
  const auto* target = reinterpret_cast<const sockaddr*>(&storage);
  if (::connect(s, target, static_cast<int>(address.length)) != 0) {
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) return system_failure(error);
    if (Status st = await_connect(s, timeout); !st) return st.failure();
  }
  if (Status st = set_non_blocking(s, false); !st) return st.failure();
  return socket;
}

Status StreamSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(socket_of(handle_), SO_RCVTIMEO, timeout);
}

Status StreamSocket::set_send_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(socket_of(handle_), SO_SNDTIMEO, timeout);
}

Status StreamSocket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const int want = static_cast<int>(std::min(bytes.size(), kMaxCall));
    const int sent = ::send(socket_of(handle_), bytes.data(), want, 0);
    if (sent == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error == WSAEINTR) continue;
      if (error == WSAETIMEDOUT) return timed_out(false);
      return system_failure(error);
    }
    if (sent == 0) return Failure("the peer took no bytes");
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return {};
}

Result<size_t> StreamSocket::receive(char* buffer, size_t capacity) {
  for (;;) {
    const int want = static_cast<int>(std::min(capacity, kMaxCall));
    const int got = ::recv(socket_of(handle_), buffer, want, 0);
    if (got != SOCKET_ERROR) return static_cast<size_t>(got);
    const int error = WSAGetLastError();
    if (error == WSAEINTR) continue;
    // The connection was shut down: the same as its end.
    if (error == WSAESHUTDOWN) return size_t{0};
    if (error == WSAECONNRESET) return kConnectionReset;
    if (error == WSAETIMEDOUT) return timed_out(false);
    return system_failure(error);
  }
}

Status StreamSocket::shutdown_send() {
  if (::shutdown(socket_of(handle_), SD_SEND) == SOCKET_ERROR) {
    return system_failure(WSAGetLastError());
  }
  return {};
}

void StreamSocket::close() {
  if (handle_ == kNoHandle) return;
  closesocket(socket_of(handle_));
  WSACleanup();
  handle_ = kNoHandle;
}

}  // namespace kvar::admin
