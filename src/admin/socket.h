// The few TCP socket operations the admin client needs, behind one small
// interface so that each platform supplies its own implementation
// (socket_posix.cc, socket_win.cc): an IPv4 literal, name resolution, a connect bounded
// by a time-out, per-call send and receive time-outs, sending a whole buffer
// and receiving until the peer closes. Failures carry the platform's error
// text; time-outs read "connection timed out" or "operation timed out".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace kvar::admin {

// One socket address of any family, held in the platform's own layout.
struct SocketAddress {
  alignas(std::max_align_t) unsigned char storage[128] = {};
  size_t length = 0;
};

// The address of `host` when it is an IPv4 address in dotted-decimal form,
// with `port`; nullopt for any other text.
std::optional<SocketAddress> ipv4_literal_address(std::string_view host, uint16_t port);

// True when `address` is an IPv4 address in 127.0.0.0/8 or the IPv6
// loopback ::1 (also written as the IPv4-mapped ::ffff:127.x.y.z).
bool is_loopback_address(const SocketAddress& address);

// Looks `host` up with the system resolver for stream sockets of any family;
// the addresses come in the resolver's order and may be none.
Result<std::vector<SocketAddress>> resolve_stream_addresses(std::string_view host,
                                                            std::string_view port);

// A connected TCP stream socket in blocking mode; closed when destroyed.
class StreamSocket {
 public:
  // The platform's socket handle, widened to fit every platform.
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;

  StreamSocket() = default;
  ~StreamSocket() { close(); }
  StreamSocket(StreamSocket&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNoHandle;
  }
  StreamSocket& operator=(StreamSocket&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      other.handle_ = kNoHandle;
    }
    return *this;
  }
  StreamSocket(const StreamSocket&) = delete;
  StreamSocket& operator=(const StreamSocket&) = delete;

  // Opens a socket of the address's family and connects it, waiting at most
  // `timeout` for the connection to be established.
  static Result<StreamSocket> connect(const SocketAddress& address,
                                      std::chrono::milliseconds timeout);

  // Limits each later receive call to `timeout`.
  Status set_receive_timeout(std::chrono::milliseconds timeout);
  // Limits each later send call to `timeout`.
  Status set_send_timeout(std::chrono::milliseconds timeout);

  // Sends all of `bytes`, repeating partial and interrupted sends. A peer
  // that went away gives a failure, never a signal; so does a send that
  // takes no bytes at all.
  Status send_all(std::string_view bytes);

  // What receive gives when the peer reset the connection.
  static constexpr size_t kConnectionReset = SIZE_MAX;

  // Receives at most `capacity` bytes into `buffer`, repeating interrupted
  // calls; 0 means the peer closed the connection, kConnectionReset that it
  // reset it (the caller judges whether what came before is whole).
  Result<size_t> receive(char* buffer, size_t capacity);

  // Ends the sending direction (a half-close: receiving goes on). Tells the
  // peer, and any forwarder between, that no more bytes will come.
  Status shutdown_send();

  // Closes the socket; harmless when already closed.
  void close();

 private:
  explicit StreamSocket(Handle handle) : handle_(handle) {}

  Handle handle_ = kNoHandle;
};

}  // namespace kvar::admin
