// One admin API exchange: checks, resolution of the endpoint, a connection to
// its first address, the request, and the whole answer read until the admin
// API closes the connection. An orderly close (a receive of 0 bytes) ends
// the answer; so does a reset once the whole answer is in by its own head
// (all the Content-Length bytes, or the last chunk), because a peer that
// answers without reading all of the request resets the connection. Any
// other reset is a receive failure, an answer that only the close would end
// included (it may be cut anywhere): a cut-off answer is never decoded. Once
// the announced answer is in, the sending side is shut down, which lets a
// forwarder pass the close on without delay. The whole exchange has one
// deadline besides the time-out of each call.
#include "admin/admin_request.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "admin/request_text.h"
#include "admin/response.h"
#include "admin/socket.h"
#include "admin/token_file.h"
#include "base/byte_buffer.h"
#include "json/writer.h"

namespace kvar::admin {
namespace {

using std::chrono::milliseconds;

constexpr size_t kReceiveBlock = 64 * 1024;
constexpr uint64_t kMaxSizingHint = 64 << 20;
using Clock = std::chrono::steady_clock;

bool is_valid_path(std::string_view path) {
  // A NUL would end the request line early for some peers: refused like CR and LF.
  return !path.empty() && path.front() == '/' &&
         path.find_first_of(std::string_view("\r\n\0", 3)) == path.npos;
}

// The addresses of the endpoint: an IPv4 literal is taken as it is; any other
// host (a name, or the IPv6 loopback written without brackets) goes to the
// system resolver. The address text split at its last ":" gives back exactly
// the endpoint's host and port, so they are used directly.
Result<std::vector<SocketAddress>> resolve_endpoint(const AdminEndpoint& endpoint) {
  if (std::optional<SocketAddress> literal = ipv4_literal_address(endpoint.host, endpoint.port)) {
    return std::vector<SocketAddress>{*literal};
  }
  return resolve_stream_addresses(endpoint.host, std::to_string(endpoint.port));
}

// The limit as a message shows it: whole seconds, or milliseconds.
std::string limit_text(milliseconds limit) {
  const auto count = limit.count();
  if (count % 1000 != 0) return std::to_string(count) + " ms";
  return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
}

// The bytes of one answer and what its head said, once it was complete.
struct Received {
  ByteBuffer bytes;
  std::optional<ResponseHead> head;
};

// Makes room for the next receive of up to kReceiveBlock bytes, which lands
// directly in the buffer. The buffer doubles, except where the head
// announces a length: up to kMaxSizingHint of it is trusted with memory up
// front, and all of it once the bytes in prove at least half; the buffer
// then grows to exactly that size (and a receive's worth, for the close).
// An announced answer that already fits, with room left after it, needs no
// more room: the first block holds a small answer and its close.
void make_room(Received& received) {
  ByteBuffer& bytes = received.bytes;
  if (bytes.room() >= kReceiveBlock) return;
  const bool announced_length = received.head && received.head->content_length;
  const uint64_t announced =
      announced_length ? received.head->body_begin() + *received.head->content_length : 0;
  if (announced_length && announced < bytes.capacity() && bytes.room() > 0) return;
  size_t capacity = std::max(2 * bytes.capacity(), bytes.size() + kReceiveBlock);
  if (announced_length) {
    if (announced >= bytes.size()) {
      if (announced <= kMaxSizingHint || announced / 2 <= bytes.size()) {
        capacity = static_cast<size_t>(announced) + kReceiveBlock;
      } else {
        capacity = std::max(capacity, static_cast<size_t>(kMaxSizingHint) + kReceiveBlock);
      }
    }
  }
  bytes.reserve(capacity);
}

// Receives until the peer closes the connection, or resets it after the
// whole answer (the whole body the head announced by its length or chunks),
// or `deadline` passes. Each receive waits at most
// `receive`, and never beyond the deadline.
Result<Received> receive_all(StreamSocket& socket, Clock::time_point deadline,
                             const std::string& path, milliseconds receive, milliseconds limit) {
  Received received;
  HeaderEndFinder finder;
  milliseconds timeout = receive;
  bool half_closed = false;
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    const bool last_stretch = left < receive;
    if (left.count() <= 0) {
      return Failure("cannot read admin response " + path + " within " + limit_text(limit));
    }
    if (last_stretch && left != timeout) {
      timeout = left;
      if (Status s = socket.set_receive_timeout(timeout); !s) return s.failure();
    }
    make_room(received);
    Result<size_t> got = socket.receive(received.bytes.end(), received.bytes.room());
    if (!got.ok()) {
      if (last_stretch && Clock::now() >= deadline) {
        return Failure("cannot read admin response " + path + " within " + limit_text(limit),
                       std::move(got).failure());
      }
      return Failure("cannot read admin response " + path, std::move(got).failure());
    }
    if (*got == StreamSocket::kConnectionReset) {
      // A peer that answered and closed without reading the whole request
      // resets the connection: an answer whole by its head still counts.
      // Without a length or chunks, nothing tells a whole answer from a cut.
      if (received.head && received.head->is_whole(received.bytes.view()) == true) {
        return received;
      }
      return Failure("cannot read admin response " + path, Failure("connection reset by peer"));
    }
    if (*got == 0) return received;
    received.bytes.grow_by(*got);
    if (!received.head) {
      const size_t end = finder.find(received.bytes.view());
      if (end != HeaderEndFinder::kNotFound) {
        received.head = scan_response_head(received.bytes.view(), end);
      }
    }
    // Once everything the head announces is in, the sending direction is
    // shut down: no byte is left to send, and a forwarder in between (an SSH
    // tunnel) passes the admin API's close on at once instead of holding it
    // back behind an unacknowledged packet. The answer still ends only at
    // that close.
    if (received.head && !half_closed && received.head->is_whole(received.bytes.view()) == true) {
      half_closed = true;
      // A failure here changes nothing: the read goes on to the close.
      (void)socket.shutdown_send();
    }
  }
}

// Everything up to the complete answer bytes: checks, resolution, connect,
// send, and the read until the admin API closes the connection.
Result<Received> exchange(const AdminEndpoint& endpoint, std::string_view method,
                          std::string_view path, std::optional<json::Value> body,
                          const AdminTimeouts& timeouts) {
  const milliseconds limit = timeouts.exchange;
  const Clock::time_point deadline = Clock::now() + limit;
  if (!is_valid_path(path)) return Failure("invalid admin path");
  Result<std::string> token = request_token(endpoint);
  if (!token.ok()) return std::move(token).failure();
  const std::string address = endpoint.host + ":" + std::to_string(endpoint.port);
  const std::string path_text(path);

  Result<std::vector<SocketAddress>> addresses = resolve_endpoint(endpoint);
  if (!addresses.ok()) {
    return Failure("cannot resolve admin endpoint " + address, std::move(addresses).failure());
  }
  if (addresses->empty()) return Failure("admin endpoint " + address + " has no address");

  // Only the first address is ever tried, and only when it is on this
  // machine: a resolver that maps the name elsewhere must not take the
  // token off the host.
  if (!is_loopback_address(addresses->front())) {
    return Failure("cannot connect to admin endpoint " + address,
                   Failure("the endpoint resolves to an address that is not loopback"));
  }
  Result<StreamSocket> connected = StreamSocket::connect(addresses->front(), timeouts.connect);
  if (!connected.ok()) {
    return Failure("cannot connect to admin endpoint " + address, std::move(connected).failure());
  }
  StreamSocket& socket = *connected;  // closed on every return from here on

  if (Status s = socket.set_receive_timeout(timeouts.receive); !s) return s.failure();
  if (Status s = socket.set_send_timeout(std::min(timeouts.send, limit)); !s) return s.failure();

  std::string body_text;
  if (body) {
    body_text = json::to_string(*body);
    body.reset();
  }
  // A token read from its file here travels in a copy of the endpoint.
  AdminEndpoint with_token;
  const AdminEndpoint* sending = &endpoint;
  if (endpoint.token.empty()) {
    with_token = endpoint;
    with_token.token = std::move(token).value();
    sending = &with_token;
  }
  const std::string request = build_request_text(*sending, method, path, body_text);

  if (Status s = socket.send_all(request); !s) {
    return Failure("cannot write admin request " + path_text, s.failure());
  }
  Result<Received> received = receive_all(socket, deadline, path_text, timeouts.receive, limit);
  socket.close();
  return received;
}

// Runs the exchange and decodes its answer with `decode`. Memory running out
// on the way (an answer too large to hold or to decode) fails this request
// alone; everything it held is released by then.
template <class T, class Decode>
Result<T> request(const AdminEndpoint& endpoint, std::string_view method, std::string_view path,
                  std::optional<json::Value> body, const AdminTimeouts& timeouts,
                  std::optional<uint16_t>* status, Decode decode) {
  if (status != nullptr) status->reset();
  try {
    Result<Received> received = exchange(endpoint, method, path, std::move(body), timeouts);
    if (!received.ok()) return std::move(received).failure();
    Received& answer = *received;
    if (status != nullptr) {
      if (answer.head) {
        *status = answer.head->status;
      } else {
        const size_t end = HeaderEndFinder().find(answer.bytes.view());
        if (end != HeaderEndFinder::kNotFound)
          *status = scan_response_head(answer.bytes.view(), end).status;
      }
    }
    if (!answer.head) return decode(path, answer.bytes.view());
    if (!answer.head->chunked) return decode(path, answer.bytes.view(), *answer.head);
    // A chunked body is decoded where it lies, so that it is never held
    // twice; what follows sees a plain body.
    const size_t begin = answer.head->body_begin();
    ByteBuffer& bytes = answer.bytes;
    bytes.truncate(begin + decode_chunks_in_place(bytes.data() + begin, bytes.size() - begin));
    ResponseHead plain = *answer.head;
    plain.chunked = false;
    return decode(path, bytes.view(), plain);
  } catch (const std::bad_alloc&) {
    return Failure("admin response " + std::string(path) +
                   " is too large for the memory available");
  }
}

}  // namespace

Result<json::Value> admin_request(const AdminEndpoint& endpoint, std::string_view method,
                                  std::string_view path, std::optional<json::Value> body,
                                  const AdminTimeouts& timeouts, std::optional<uint16_t>* status) {
  return request<json::Value>(endpoint, method, path, std::move(body), timeouts, status,
                              [](auto&&... args) { return decode_admin_response(args...); });
}

Result<TextBlock> admin_request_text(const AdminEndpoint& endpoint, std::string_view method,
                                     std::string_view path, std::optional<json::Value> body,
                                     const AdminTimeouts& timeouts,
                                     std::optional<uint16_t>* status) {
  return request<TextBlock>(endpoint, method, path, std::move(body), timeouts, status,
                            [](auto&&... args) { return decode_admin_response_text(args...); });
}

Result<json::Value> admin_request_selected(const AdminEndpoint& endpoint, std::string_view method,
                                           std::string_view path, std::optional<json::Value> body,
                                           const json::Selection& selection,
                                           const AdminTimeouts& timeouts,
                                           std::optional<uint16_t>* status) {
  return request<json::Value>(
      endpoint, method, path, std::move(body), timeouts, status,
      [&](auto&&... args) { return decode_admin_response_selected(args..., selection); });
}

}  // namespace kvar::admin
