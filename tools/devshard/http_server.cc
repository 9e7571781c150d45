/*
 * Serves HTTP over a listening socket with one thread and one request per connection. bind() opens
 * the socket and run() accepts until the stop signal fires, handing each connection to serve(),
 * which reads the request, calls the handler, sends the answer and closes. Workers share the
 * handler, the options and the stop signal, so the handler can be called from several threads at
 * once; only log output is serialised by a mutex. run() closes the listening socket and joins its
 * workers before it returns, so it can serve only once per object.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <thread>

namespace kvar::devshard {
namespace {

using Clock = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
// Makes a write to a closed connection fail with an error instead of raising SIGPIPE, which would
// by default end the process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// How long, at most, the closing side keeps reading what a refused client
// still sends, so that the answer is not lost to a connection reset.
constexpr std::chrono::milliseconds kLingerSpan{1000};
constexpr size_t kLingerBytes = 4 * 1024 * 1024;

// Reads errno, so it has to be called before any other system call can overwrite it.
Failure system_failure(std::string message) {
  return Failure(std::move(message), Failure(std::strerror(errno)));
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped to zero because poll() takes a negative time-out as "wait for ever".
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits until `fd` is ready for `events`; false on time-out or stop.
bool wait_ready(int fd, short events, int stop_fd, Clock::time_point deadline) {
  while (true) {
    pollfd p[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    const int n = ::poll(p, 2, remaining_ms(deadline));
    // Retrying after a signal does not lengthen the wait, since the time left is worked out again
    // from the fixed deadline.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Stop wins even when `fd` is ready too. Otherwise any event counts as ready, hang-ups and
    // errors included, and the caller's next recv() tells them apart.
    if (p[1].revents != 0) return false;
    return true;
  }
}

// Reads and drops what the peer still sends, until it closes, a short span
// passes or the server stops.
void linger(int fd, int stop_fd) {
  // One deadline covers the whole loop, so a client that keeps trickling bytes cannot prolong it.
  const auto deadline = Clock::now() + kLingerSpan;
  size_t dropped = 0;
  char buf[16384];
  while (dropped < kLingerBytes) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int n = ::poll(p, 2, remaining_ms(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || p[1].revents != 0) return;
    const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    dropped += static_cast<size_t>(got);
  }
}

// A log-safe copy of request text: printable ASCII, at most 200 bytes.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 200)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7F) ? c : '?';
  }
  // The mark comes on top of the 200 bytes, so a longer text gives 203.
  if (text.size() > 200) out += "...";
  return out;
}

}  // namespace

Result<std::unique_ptr<HttpServer>> HttpServer::bind(const ListenAddress& address,
                                                     ServerOptions options, Handler handler,
                                                     const StopSignal& stop) {
  const std::string where = address_text(address);
  const int fd = ::socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return system_failure("cannot create a socket for " + where);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Switches on both options below: SO_REUSEADDR allows a rebind while old connections are still
  // in TIME_WAIT, and IPV6_V6ONLY leaves the same port free for an IPv4 socket.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

  // Large enough for either address family, and zeroed so that fields not set below, such as the
  // IPv6 scope, are zero.
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.ipv6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(address.port);
    ::inet_pton(AF_INET6, address.host.c_str(), &sa->sin6_addr);
    length = sizeof *sa;
  } else {
    auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(address.port);
    ::inet_pton(AF_INET, address.host.c_str(), &sa->sin_addr);
    length = sizeof *sa;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 128) != 0) {
    // Built before the close, which could change errno.
    Failure failure = system_failure("cannot listen on " + where);
    ::close(fd);
    return failure;
  }
  // Asks the system for the port actually bound: with port 0 in the address the kernel picks one,
  // and only this call reveals it.
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) {
    Failure failure = system_failure("cannot read the bound address of " + where);
    ::close(fd);
    return failure;
  }
  const uint16_t port = address.ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return std::unique_ptr<HttpServer>(
      new HttpServer(fd, port, std::move(options), std::move(handler), stop));
}

HttpServer::HttpServer(int listen_fd, uint16_t port, ServerOptions options, Handler handler,
                       const StopSignal& stop)
    : listen_fd_(listen_fd),
      port_(port),
      options_(std::move(options)),
      handler_(std::move(handler)),
      stop_(stop) {}

HttpServer::~HttpServer() {
  // Closes the socket only if run() has not; run() leaves -1 behind.
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

void HttpServer::run() {
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  // A list keeps its elements in place, so the reference each thread holds to its Worker stays
  // valid while others are added or erased.
  std::list<Worker> workers;
  auto reap = [&workers] {
    for (auto it = workers.begin(); it != workers.end();) {
      // `done` is set as the thread's last step, so the join here hardly waits and the accept loop
      // is not held up.
      if (it->done.load()) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  };

  while (!stop_.stopped()) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    // Wakes at least once a second, so finished workers are joined even when nobody connects.
    // Reaping comes before the limit check below, so their places are free again by then.
    const int n = ::poll(p, 2, 1000);
    reap();
    if (n <= 0 || p[1].revents != 0) continue;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) {
      // Out of descriptors or an aborted connection: wait a little, go on.
      if (errno != EINTR && errno != ECONNABORTED) stop_.wait_for(std::chrono::milliseconds(50));
      continue;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // A worker counts until it has finished lingering, not just until its answer is sent. The
    // refusal is sent from this thread, without reading the request.
    if (workers.size() >= options_.max_connections) {
      const auto start = Clock::now();
      send_response(fd, error_response(503, "too many open connections"));
      log("-", "-", 503, start);
      ::close(fd);
      continue;
    }
    Worker& worker = workers.emplace_back();
    worker.thread = std::thread([this, fd, &worker] {
      serve(fd);
      worker.done.store(true);
    });
  }
  ::close(listen_fd_);
  listen_fd_ = -1;
  // Needed before the list goes away: the threads use this object and their Worker, and destroying
  // a joinable std::thread terminates the program.
  for (Worker& worker : workers) worker.thread.join();
}

void HttpServer::serve(int fd) {
  const auto start = Clock::now();
  Request request;
  Refusal refusal;
  bool silent = false;
  Response response;
  bool have_request = read_request(fd, request, refusal, silent);
  // The peer closed or failed before sending a byte, so there is nothing to answer or log.
  if (silent) {
    ::close(fd);
    return;
  }
  if (have_request) {
    // An exception leaving a thread's function would end the whole process, so each one becomes a
    // 500.
    try {
      response = handler_(request);
    } catch (const std::exception& e) {
      response = error_response(500, std::string("internal error: ") + e.what());
    } catch (...) {
      response = error_response(500, "internal error");
    }
  } else {
    response = error_response(refusal.status, refusal.message);
  }
  send_response(fd, response);
  if (have_request) {
    log(request.head.method, request.head.target, response.status, start);
  } else {
    log("-", "-", response.status, start);
  }
  ::shutdown(fd, SHUT_WR);
  // Runs after the sending side is shut down: the client sees the end of the answer and can close,
  // which ends the wait early.
  linger(fd, stop_.fd());
  ::close(fd);
}

// Returns true with a complete request. On false, either `refusal` holds the answer to send or
// `silent` says that none is due.
bool HttpServer::read_request(int fd, Request& request, Refusal& refusal, bool& silent) {
  // Covers head and body together; arriving bytes do not extend it.
  const auto deadline = Clock::now() + options_.read_timeout;
  std::string buffer;
  size_t head_end = std::string::npos;
  size_t scanned = 0;
  char chunk[16384];
  auto fail = [&refusal](int status, std::string message) {
    refusal = Refusal{status, std::move(message)};
    return false;
  };

  while (true) {
    if (head_end == std::string::npos) {
      head_end = find_head_end(buffer, scanned);
      scanned = buffer.size();
      if (head_end == std::string::npos && buffer.size() > options_.max_head_bytes) {
        return fail(
            431, "request head larger than " + std::to_string(options_.max_head_bytes) + " bytes");
      }
      if (head_end != std::string::npos) {
        // The check above catches a head still unfinished beyond the limit, this one a head whose
        // end came in the same read that crossed it. With a limit of 100, a blank line ending at
        // byte 140 is refused here.
        if (head_end > options_.max_head_bytes) {
          return fail(431, "request head larger than " + std::to_string(options_.max_head_bytes) +
                               " bytes");
        }
        HeadParse parse =
            parse_head(std::string_view(buffer).substr(0, head_end), options_.max_body_bytes);
        if (!parse.head) return fail(parse.refusal.status, parse.refusal.message);
        request.head = std::move(*parse.head);
      }
    }
    // Runs on every pass, while the head is parsed only once. With a head of 60 bytes and a length
    // of 10, 65 buffered bytes are not enough and 70 are; anything beyond the body is dropped.
    if (head_end != std::string::npos && buffer.size() - head_end >= request.head.content_length) {
      request.body = buffer.substr(head_end, request.head.content_length);
      return true;
    }
    if (stop_.stopped()) return fail(503, "the simulated shard is shutting down");
    if (!wait_ready(fd, POLLIN, stop_.fd(), deadline)) {
      // wait_ready() returns false for a stop as well as for a time-out, so the signal is asked
      // again to choose between 503 and 408.
      if (stop_.stopped()) return fail(503, "the simulated shard is shutting down");
      return fail(408, "request not complete within " +
                           std::to_string(options_.read_timeout.count()) + " ms");
    }
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      if (buffer.empty()) {
        silent = true;
        return false;
      }
      if (head_end == std::string::npos) {
        return fail(400, "connection closed before the end of the request head");
      }
      return fail(400, "request body shorter than its Content-Length");
    }
    buffer.append(chunk, static_cast<size_t>(got));
  }
}

void HttpServer::send_response(int fd, const Response& response) {
  // The time-out applies to each send() call, not to the whole answer. 1500 ms becomes 1 s and
  // 500000 us; zero would mean no limit.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(options_.write_timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>(options_.write_timeout.count() % 1000 * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  for (const std::string& piece : render_response(response, options_.chunked)) {
    size_t sent = 0;
    while (sent < piece.size()) {
      const ssize_t n = ::send(fd, piece.data() + sent, piece.size() - sent, kSendFlags);
      if (n > 0) {
        // send() may take only part of a piece, so the next call continues from here.
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return;  // the peer is gone, or took nothing within the write time-out
    }
  }
}

void HttpServer::log(std::string_view method, std::string_view target, int status,
                     Clock::time_point start) {
  if (options_.quiet) return;
  const double ms =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count() / 1000.0;
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f", ms);
  const std::string line = "kvar-devshard: " + printable(method) + " " + printable(target) + " " +
                           std::to_string(status) + " " + duration + " ms\n";
  // The line is finished before the lock is taken and written in one call, so lines from different
  // workers do not mix.
  std::lock_guard<std::mutex> lock(log_mutex_);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kvar::devshard
