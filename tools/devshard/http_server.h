// A small blocking HTTP/1.1 server on POSIX sockets: one listening socket on
// a loopback address, one thread per connection, exactly one request per
// connection. Each request is read with limits (head size, body size by
// Content-Length, a read time-out for the whole request), handed to the
// handler, answered with "Connection: close", and the connection is closed.
// Malformed input never ends the process: it gets a 4xx JSON answer. One
// log line per request goes to stderr unless quiet.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/failure.h"
#include "http_message.h"
#include "listen_address.h"
#include "stop_signal.h"

namespace kvar::devshard {

struct ServerOptions {
  bool chunked = false;                           // answer in chunked transfer coding
  bool quiet = false;                             // no request log
  std::chrono::milliseconds read_timeout{10000};  // for the whole request
  std::chrono::milliseconds write_timeout{10000};
  size_t max_head_bytes = 64 * 1024;
  size_t max_body_bytes = 1024 * 1024;
  size_t max_connections = 64;  // beyond this, new connections get 503
};

// Answers one complete request; runs on the connection's thread.
using Handler = std::function<Response(const Request&)>;

class HttpServer {
 public:
  // Binds and listens; the failure names the address.
  static Result<std::unique_ptr<HttpServer>> bind(const ListenAddress& address,
                                                  ServerOptions options, Handler handler,
                                                  const StopSignal& stop);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The bound port (the chosen one when 0 was asked for).
  uint16_t port() const { return port_; }

  // Accepts and serves connections until the stop signal is raised, then
  // waits for the open connections to end.
  void run();

 private:
  HttpServer(int listen_fd, uint16_t port, ServerOptions options, Handler handler,
             const StopSignal& stop);

  // Reads, answers and closes one connection.
  void serve(int fd);
  // Reads one request; on failure fills `refusal` and returns false (with
  // `silent` set when the peer left without sending anything).
  bool read_request(int fd, Request& request, Refusal& refusal, bool& silent);
  void send_response(int fd, const Response& response);
  void log(std::string_view method, std::string_view target, int status,
           std::chrono::steady_clock::time_point start);

  int listen_fd_;
  uint16_t port_;
  ServerOptions options_;
  Handler handler_;
  const StopSignal& stop_;
  std::mutex log_mutex_;
};

}  // namespace kvar::devshard
