// One admin API exchange: checks, resolution of the endpoint, a connection to
// its first address, the request, and the whole answer read until the admin
// API closes the connection. Only an orderly close (a receive of 0 bytes)
// ends the answer; a reset connection is a receive failure, because an answer
// cut off by a reset cannot be told from a complete one. Once the announced
// answer is in, the sending side is shut down, which lets a forwarder pass
// the close on without delay.
#include "admin/admin_request.h"

#include <chrono>
#include <string>
#include <vector>

#include "admin/request_text.h"
#include "admin/response.h"
#include "admin/socket.h"
#include "admin/token_file.h"
#include "json/writer.h"

namespace kvar::admin {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kConnectTimeout{3000};
constexpr milliseconds kReceiveTimeout{15000};
constexpr milliseconds kSendTimeout{5000};
constexpr size_t kReceiveBlock = 64 * 1024;
constexpr size_t kMaxSizingHint = 64 << 20;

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

// The Content-Length of a complete header block, if it names one. Only a
// hint for sizing the receive buffer: the answer still ends where the admin
// API closes the connection.
std::optional<size_t> content_length_hint(std::string_view head) {
  constexpr std::string_view kName = "content-length:";
  for (size_t line = head.find('\n'); line != std::string_view::npos;
       line = head.find('\n', line + 1)) {
    const std::string_view rest = head.substr(line + 1);
    if (rest.size() <= kName.size()) break;
    bool match = true;
    for (size_t i = 0; i < kName.size() && match; ++i) {
      char c = rest[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == kName[i];
    }
    if (!match) continue;
    size_t value = 0;
    size_t i = kName.size();
    while (i < rest.size() && rest[i] == ' ') ++i;
    const size_t digits = i;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && value < (size_t{1} << 40); ++i) {
      value = value * 10 + static_cast<size_t>(rest[i] - '0');
    }
    if (i == digits) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// True when the header block `head` declares the chunked transfer coding,
// by the same rule the decoder applies.
bool announces_chunked(std::string_view head) {
  constexpr std::string_view kField = "transfer-encoding: chunked";
  std::string lowered(head);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered.find(kField) != std::string::npos;
}

// True when `body` ends with the last chunk of the chunked coding and no
// trailer fields.
bool ends_with_last_chunk(std::string_view body) {
  constexpr std::string_view kLast = "0\r\n\r\n";
  if (body.size() < kLast.size() || body.substr(body.size() - kLast.size()) != kLast) return false;
  return body.size() == kLast.size() || (body.size() >= kLast.size() + 2 &&
                                         body.substr(body.size() - kLast.size() - 2, 2) == "\r\n");
}

// Reads until the peer closes the connection. Once everything the header
// block announces is in (the Content-Length bytes, or the last chunk), the
// sending direction is shut down: no byte is left to send, and a forwarder
// in between (an SSH tunnel) passes the admin API's close on at once instead
// of holding it back behind an unacknowledged packet. The answer still ends
// only at that close.
Result<std::string> receive_all(StreamSocket& socket) {
  std::string received;
  bool sized = false;
  size_t body_start = 0;
  std::optional<size_t> announced_size;
  bool chunked = false;
  bool half_closed = false;
  char block[kReceiveBlock];  // not zero-filled: every call would pay for it
  for (;;) {
    Result<size_t> got = socket.receive(block, sizeof block);
    if (!got.ok()) return std::move(got).failure();
    if (*got == 0) return received;
    received.append(block, *got);
    if (!sized) {
      // Once the header block is in, room for the announced body saves the
      // copies of a growing buffer.
      const size_t head_end = received.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        sized = true;
        body_start = head_end + 4;
        const std::string_view head(received.data(), head_end + 2);
        chunked = announces_chunked(head);
        if (auto length = content_length_hint(head); length && !chunked) {
          announced_size = body_start + *length;
          // A claim beyond kMaxSizingHint is not trusted with memory up front.
          if (*length <= kMaxSizingHint) received.reserve(*announced_size);
        }
      }
    }
    if (sized && !half_closed) {
      const bool complete =
          chunked ? ends_with_last_chunk(std::string_view(received).substr(body_start))
                  : announced_size && received.size() >= *announced_size;
      if (complete) {
        half_closed = true;
        // A failure here changes nothing: the read goes on to the close.
        (void)socket.shutdown_send();
      }
    }
  }
}

// Everything up to the complete answer bytes: checks, resolution, connect,
// send, and the read until the admin API closes the connection.
Result<std::string> exchange(const AdminEndpoint& endpoint, std::string_view method,
                             std::string_view path, std::optional<json::Value> body) {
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
  Result<StreamSocket> connected = StreamSocket::connect(addresses->front(), kConnectTimeout);
  if (!connected.ok()) {
    return Failure("cannot connect to admin endpoint " + address, std::move(connected).failure());
  }
  StreamSocket& socket = *connected;  // closed on every return from here on

  if (Status s = socket.set_receive_timeout(kReceiveTimeout); !s) return s.failure();
  if (Status s = socket.set_send_timeout(kSendTimeout); !s) return s.failure();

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
  Result<std::string> received = receive_all(socket);
  if (!received.ok()) {
    return Failure("cannot read admin response " + path_text, std::move(received).failure());
  }
  socket.close();
  return received;
}

}  // namespace

Result<json::Value> admin_request(const AdminEndpoint& endpoint, std::string_view method,
                                  std::string_view path, std::optional<json::Value> body) {
  Result<std::string> received = exchange(endpoint, method, path, std::move(body));
  if (!received.ok()) return std::move(received).failure();
  return decode_admin_response(path, *received);
}

Result<std::string> admin_request_text(const AdminEndpoint& endpoint, std::string_view method,
                                       std::string_view path, std::optional<json::Value> body) {
  Result<std::string> received = exchange(endpoint, method, path, std::move(body));
  if (!received.ok()) return std::move(received).failure();
  return decode_admin_response_text(path, *received);
}

}  // namespace kvar::admin
