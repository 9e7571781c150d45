// Raw HTTP over loopback for the simulated-shard tests: send any bytes to
// 127.0.0.1:PORT, read what comes back until the server closes the
// connection (bounded by a time-out), and take an answer apart strictly:
// status, header fields, the body after Content-Length or chunk decoding,
// and how many chunks it came in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvar::test {

struct ExchangeOptions {
  // Shut down the sending side after the bytes, so the server sees the end
  // of the stream.
  bool half_close = false;
  // Close at once after sending, without reading anything.
  bool abandon = false;
  std::chrono::milliseconds timeout{5000};
};

struct Exchange {
  bool connected = false;
  bool closed_by_server = false;  // false when the time-out ended the read
  std::string raw;                // every byte received
};

Exchange raw_exchange(uint16_t port, std::string_view bytes, const ExchangeOptions& options = {});

// The request the admin client sends: request line, Host, Authorization
// (left out when `token` is empty), Content-Type, Content-Length and
// Connection: close, then `body`.
std::string admin_request_text(std::string_view method, std::string_view target,
                               std::string_view token, std::string_view body = {},
                               uint16_t port = 39002);

struct HttpAnswer {
  bool well_formed = false;  // a status line, a head, and a body framed exactly
  std::string problem;       // why not, when not
  int status = 0;
  std::vector<std::pair<std::string, std::string>> fields;  // names lower-cased
  bool chunked = false;
  size_t chunks = 0;  // data chunks, without the last one
  std::string body;   // decoded

  std::optional<std::string> field(std::string_view lower_name) const;
};

HttpAnswer parse_http_answer(std::string_view raw);

}  // namespace kvar::test
