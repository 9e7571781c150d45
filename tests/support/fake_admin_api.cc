/*
 * Runs a scripted HTTP endpoint on loopback sockets, with an acceptor thread and a worker thread
 * per connection. accept_loop() polls the listeners, accept_one() gives the new connection its
 * script, and serve() reads and records the request, sends the pieces and ends the connection.
 * Callers, acceptor and workers share the queue, the default answer, the records and the counter
 * under mutex_. Socket waits poll the wake-up pipe too, so stop() can interrupt them; it joins the
 * acceptor, which joins the workers, before closing the descriptors.
 */
#include "support/fake_admin_api.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace kvar::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#ifdef MSG_NOSIGNAL
// Writing to a connection the peer has closed would raise SIGPIPE, which ends the process by
// default; with this flag send() fails with an error instead and serve() stops sending.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

constexpr std::string_view kHeadEnd = "\r\n\r\n";
// How long a thread waits before it looks again at its sockets; stop() wakes
// every thread at once through the wake-up pipe in any case.
constexpr milliseconds kPollStep{100};

std::string error_text(int error) {
  return std::system_category().message(error);
}

// Close-on-exec keeps programs started by a test from inheriting the socket, since an inherited
// copy would hold the connection open after the close here. Non-blocking mode makes accept, recv
// and send return at once, so threads block in poll, where stop() can reach them.
void set_flags(int fd) {
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
#ifdef SO_NOSIGPIPE
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The value of header `name` in `head` (request line first, CR LF lines).
std::optional<std::string> find_header(std::string_view head, std::string_view name) {
  // The search starts after the request line. The last line has no CR LF of its own, so end falls
  // back to head.size(): in "GET / HTTP/1.1\r\nHost: a" (23 bytes) pos becomes 16 and end 23, and
  // the line "Host: a" gives "a".
  size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos) {
    pos += 2;
    const size_t end = std::min(head.find("\r\n", pos), head.size());
    const std::string_view line = head.substr(pos, end - pos);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && equal_ignoring_case(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      // The copy lets the result outlive head, which header() passes as a temporary.
      return std::string(value);
    }
    if (end >= head.size()) break;
    pos = end;
  }
  return std::nullopt;
}

// Opens a listening socket on the loopback address of `family` and `port`
// (0 for any); -1 on failure, with the error number in `error`.
int listen_on(int family, uint16_t port, int& error) {
  const int fd = ::socket(family, SOCK_STREAM, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
  } else {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    in6->sin6_addr = in6addr_loopback;
    length = sizeof(sockaddr_in6);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) < 0 || ::listen(fd, 64) < 0) {
    // errno is saved before close(), which may overwrite it; the constructor compares the IPv6
    // listener's value with EADDRINUSE.
    error = errno;
    ::close(fd);
    return -1;
  }
  set_flags(fd);
  return fd;
}

uint16_t local_port(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) < 0) return 0;
  return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

const char* reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

Answer Answer::bytes(std::string raw) {
  Answer a;
  a.pieces.push_back(std::move(raw));
  return a;
}

Answer Answer::in_pieces(std::vector<std::string> pieces, milliseconds pause) {
  Answer a;
  a.pieces = std::move(pieces);
  a.pause = pause;
  return a;
}

Answer Answer::hold_open(std::string raw) {
  Answer a = bytes(std::move(raw));
  a.end = End::kHoldOpen;
  return a;
}

Answer Answer::after_peer_end(std::string raw, std::string last) {
  Answer a = bytes(std::move(raw));
  a.end = End::kAfterPeerEnd;
  a.last = std::move(last);
  return a;
}

Answer Answer::close_silently() {
  return Answer{};
}

Answer Answer::reset_after(std::string raw) {
  Answer a = bytes(std::move(raw));
  a.end = End::kReset;
  return a;
}

Answer Answer::reset_at_once() {
  Answer a;
  a.read_request = false;
  a.end = End::kReset;
  return a;
}

// With read_request false, the hold-open branch of serve() starts with peer_ended set, so it does
// not drain the socket and what the peer sends stays in the kernel's buffers.
Answer Answer::never_read() {
  Answer a;
  a.read_request = false;
  a.end = End::kHoldOpen;
  return a;
}

// extra_headers goes in as given: without its closing CR LF, the next CR LF would merely end that
// header and the head would lack its empty line.
std::string http_response(int status, std::string_view body, std::string_view extra_headers) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  text += "Content-Type: application/json\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += extra_headers;
  text += "\r\n";
  text += body;
  return text;
}

std::string RecordedRequest::head() const {
  const size_t end = raw.find(kHeadEnd);
  return end == std::string::npos ? raw : raw.substr(0, end);
}

std::string RecordedRequest::body() const {
  const size_t end = raw.find(kHeadEnd);
  return end == std::string::npos ? std::string() : raw.substr(end + kHeadEnd.size());
}

std::string RecordedRequest::request_line() const {
  const size_t end = raw.find("\r\n");
  return end == std::string::npos ? raw : raw.substr(0, end);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return find_header(head(), name);
}

FakeAdminApi::FakeAdminApi() : FakeAdminApi(Options{}) {}

FakeAdminApi::FakeAdminApi(Options options)
    : options_(options), default_answer_(Answer::bytes(http_response(200, R"({"ok":true})"))) {
  int error = 0;
  // The IPv6 listener takes the port the IPv4 one got; when another socket
  // holds that port on ::1, try again with a fresh port, and in the end make
  // do without ::1.
  constexpr int kAttempts = 20;
  for (int attempt = 1; attempt <= kAttempts && v4_fd_ < 0; ++attempt) {
    v4_fd_ = listen_on(AF_INET, 0, error);
    if (v4_fd_ < 0) break;
    port_ = local_port(v4_fd_);
    if (!options_.ipv6) break;
    int v6_error = 0;
    v6_fd_ = listen_on(AF_INET6, port_, v6_error);
    // If ::1 refuses port 40000 as in use, the IPv4 socket is closed and both are tried on a new
    // port. Any other error, or the twentieth attempt, keeps the IPv4 listener and leaves v6_fd_
    // at -1.
    if (v6_fd_ < 0 && v6_error == EADDRINUSE && attempt < kAttempts) {
      ::close(v4_fd_);
      v4_fd_ = -1;
      port_ = 0;
    }
  }
  if (v4_fd_ < 0 || port_ == 0) {
    ADD_FAILURE() << "fake admin API cannot listen on 127.0.0.1: " << error_text(error);
    port_ = 0;
    return;
  }
  int fds[2];
  if (::pipe(fds) < 0) {
    ADD_FAILURE() << "fake admin API cannot make its wake-up pipe: " << error_text(errno);
    // Zero makes listening() false although the sockets are open; stop() closes them later and
    // finds no acceptor to join.
    port_ = 0;
    return;
  }
  wake_read_ = fds[0];
  wake_write_ = fds[1];
  ::fcntl(wake_read_, F_SETFD, FD_CLOEXEC);
  ::fcntl(wake_write_, F_SETFD, FD_CLOEXEC);
  // Started last, because the thread reads the descriptors without a lock and they have to be
  // final by then.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeAdminApi::~FakeAdminApi() {
  stop();
}

void FakeAdminApi::enqueue(Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(answer));
}

void FakeAdminApi::set_default_answer(Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_answer_ = std::move(answer);
}

std::vector<RecordedRequest> FakeAdminApi::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t FakeAdminApi::connection_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool FakeAdminApi::wait_for_requests(size_t count, milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before the first wait, so requests already recorded count, and a
  // spurious wake-up does not end the wait.
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void FakeAdminApi::stop() {
  // The exchange lets one caller do the shutdown; a later call, such as the destructor's after an
  // explicit stop(), returns at once.
  if (stop_.exchange(true)) return;
  if (wake_write_ >= 0) {
    const char byte = 1;
    // The byte is never read, so the pipe stays readable and wakes every poller, even one that
    // starts polling later.
    while (::write(wake_write_, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  // Joining comes before the closes because the acceptor and the workers still poll these
  // descriptors, whose numbers the system could hand out again once closed.
  if (acceptor_.joinable()) acceptor_.join();
  for (int* fd : {&v4_fd_, &v6_fd_, &wake_read_, &wake_write_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// True means poll reported something, which can be a hang-up or an error; the recv or send that
// follows tells which. The deadline is fixed on entry, so a retry after EINTR does not lengthen
// the wait.
bool FakeAdminApi::wait_for(int fd, short events, milliseconds timeout) const {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (stopping()) return false;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{wake_read_, POLLIN, 0}, {fd, events, 0}};
    const int rc = ::poll(fds, fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 || fds[0].revents != 0) return false;
    if (rc > 0) return true;
  }
}

void FakeAdminApi::accept_loop() {
  while (!stopping()) {
    pollfd fds[3] = {{wake_read_, POLLIN, 0}, {v4_fd_, POLLIN, 0}, {v6_fd_, POLLIN, 0}};
    const int rc = ::poll(fds, v6_fd_ >= 0 ? 3 : 2, static_cast<int>(kPollStep.count()));
    if (rc < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) accept_one(v4_fd_, false);
    if (v6_fd_ >= 0 && (fds[2].revents & POLLIN)) accept_one(v6_fd_, true);
    // The poll above returns after 100 ms at the latest, so finished workers are joined even when
    // no new connection arrives.
    reap_workers(false);
  }
  // This also waits for workers still running; stop() relies on it, since joining the acceptor is
  // how it waits for them.
  reap_workers(true);
}

void FakeAdminApi::accept_one(int listen_fd, bool ipv6) {
  const int fd = ::accept(listen_fd, nullptr, nullptr);
  if (fd < 0) return;
  set_flags(fd);
  // The script is chosen here on the acceptor thread, not in the worker, so scripts follow the
  // order of acceptance whichever worker runs first.
  Answer answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++connections_;
    if (queue_.empty()) {
      answer = default_answer_;
    } else {
      answer = std::move(queue_.front());
      queue_.pop_front();
    }
  }
  // Shared by the thread and its Worker entry. It is set as the thread's last step, so a join
  // after seeing it true hardly waits.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, fd, ipv6, answer = std::move(answer), done]() mutable {
    serve(fd, ipv6, std::move(answer));
    done->store(true);
  });
  workers_.push_back(Worker{std::move(thread), std::move(done)});
}

void FakeAdminApi::reap_workers(bool all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (all || it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void FakeAdminApi::serve(int fd, bool ipv6, Answer answer) {
  if (answer.read_request) {
    RecordedRequest request;
    request.ipv6 = ipv6;
    const Clock::time_point deadline = Clock::now() + options_.request_read_timeout;
    char buffer[16384];
    std::optional<size_t> wanted;  // total size once the head is known
    for (;;) {
      if (wanted && request.raw.size() >= *wanted) {
        request.complete = true;
        break;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (!wait_for(fd, POLLIN, left)) break;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (got <= 0) break;
      request.raw.append(buffer, static_cast<size_t>(got));
      if (wanted) continue;
      // Searches all of raw, not just the new bytes, because the terminator may be split between
      // two reads.
      const size_t head_end = request.raw.find(kHeadEnd);
      if (head_end != std::string::npos) {
        const std::optional<std::string> length =
            find_header(std::string_view(request.raw).substr(0, head_end), "Content-Length");
        size_t body_size = 0;
        if (length) body_size = static_cast<size_t>(std::strtoull(length->c_str(), nullptr, 10));
        // With the empty line found at offset 60 and "Content-Length: 15", wanted is 60 + 4 + 15 =
        // 79; without that header it is 64, and the request is complete at the end of its head.
        wanted = head_end + kHeadEnd.size() + body_size;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(std::move(request));
    }
    recorded_.notify_all();
  }

  bool sending = true;
  for (size_t i = 0; i < answer.pieces.size() && sending; ++i) {
    if (i > 0 && answer.pause.count() > 0) {
      wait_for(-1, 0, answer.pause);
      if (stopping()) sending = false;
    }
    std::string_view rest = answer.pieces[i];
    while (sending && !rest.empty()) {
      const ssize_t sent = ::send(fd, rest.data(), rest.size(), kSendFlags);
      if (sent > 0) {
        rest.remove_prefix(static_cast<size_t>(sent));
      } else if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A full send buffer is retried for as long as the peer stays connected without reading;
        // the loop gives up on stop or on a send error.
        if (!wait_for(fd, POLLOUT, kPollStep) && stopping()) sending = false;
      } else {
        sending = false;  // the peer went away
      }
    }
  }

  switch (answer.end) {
    case Answer::End::kClose:
      break;
    case Answer::End::kReset: {
      // Without reading, the reset waits for the request's first bytes: a
      // reset that came before the client's connect had finished would be
      // a refused connection, not a reset in the middle of the request.
      if (!answer.read_request) wait_for(fd, POLLIN, options_.request_read_timeout);
      // Linger switched on with a timeout of zero makes the close below send a reset and drop
      // unsent data instead of ending the stream in order.
      const linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      break;
    }
    case Answer::End::kHoldOpen: {
      // After the peer's end of stream the socket stays readable: from then
      // on only the fixture's stop is awaited.
      bool peer_ended = !answer.read_request;
      while (!stopping()) {
        // Polling a socket past its end of stream returns at once, so this waits on the pipe alone
        // instead of spinning.
        if (peer_ended) {
          wait_for(-1, 0, kPollStep);
          continue;
        }
        if (!wait_for(fd, POLLIN, kPollStep)) continue;
        char sink[4096];
        const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
          peer_ended = true;
        }
      }
      break;
    }
    case Answer::End::kAfterPeerEnd: {
      bool peer_ended = false;
      while (!peer_ended && !stopping()) {
        if (!wait_for(fd, POLLIN, kPollStep)) continue;
        char sink[4096];
        const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
        if (got == 0) peer_ended = true;
        // A connection error leaves the loop with peer_ended false, so `last` is sent just after
        // an orderly end of stream.
        if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
      }
      if (peer_ended) (void)::send(fd, answer.last.data(), answer.last.size(), kSendFlags);
      break;
    }
  }
  ::close(fd);
}

}  // namespace kvar::test
