// A scripted admin API for tests: listens on an ephemeral loopback port
// (127.0.0.1, and ::1 on the same port where the machine has it), records
// every raw request it receives and answers each connection with a script
// chosen by the test. Connections take the queued scripts in order, then the
// default one. Each connection is served on its own thread; stop() and the
// destructor end every thread promptly, whatever the scripts are doing.
//
//   kvar::test::FakeAdminApi api;
//   api.enqueue(kvar::test::Answer::bytes(kvar::test::http_response(200, "{}")));
//   ... connect to 127.0.0.1:api.port() ...
//   api.requests()[0].request_line() == "GET /v1/health HTTP/1.1"
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kvar::test {

// What the fake admin API does with one accepted connection: optionally read
// the request, send the pieces in order with a pause before each later
// piece, then end the connection as `end` says.
struct Answer {
  enum class End {
    kClose,         // close normally (the peer reads end of stream)
    kReset,         // abort with a reset (SO_LINGER 0)
    kHoldOpen,      // keep the connection open until the fixture stops, even when the peer
                    // shuts down its sending side
    kAfterPeerEnd,  // wait until the peer shuts down its sending side, send `last`, close
  };

  bool read_request = true;  // read the request head and its Content-Length body first
  std::vector<std::string> pieces;
  std::chrono::milliseconds pause{0};
  End end = End::kClose;
  std::string last;  // for kAfterPeerEnd

  // Reads the request, sends `raw`, closes.
  static Answer bytes(std::string raw);
  // Reads the request, sends the pieces with `pause` between them, closes.
  static Answer in_pieces(std::vector<std::string> pieces, std::chrono::milliseconds pause);
  // Reads the request, sends `raw` and never closes the connection itself.
  static Answer hold_open(std::string raw);
  // Reads the request, sends `raw`, waits for the end of the peer's request
  // stream (its half-close), then sends `last` and closes.
  static Answer after_peer_end(std::string raw, std::string last);
  // Reads the request and closes without answering.
  static Answer close_silently();
  // Reads the request, sends `raw` (possibly nothing), then resets.
  static Answer reset_after(std::string raw);
  // Resets the connection once the request begins to arrive, reading
  // nothing of it.
  static Answer reset_at_once();
  // Accepts and then neither reads nor answers until the fixture stops.
  static Answer never_read();
};

// A complete HTTP/1.1 answer: status line with a fitting reason phrase, a
// Content-Type and Content-Length header, any `extra_headers` (each line
// ended by CR LF), the empty line and `body`.
std::string http_response(int status, std::string_view body, std::string_view extra_headers = {});

// One connection's request as received.
struct RecordedRequest {
  std::string raw;        // every byte read, head and body
  bool complete = false;  // the head ended and the whole Content-Length body arrived
  bool ipv6 = false;      // the connection came in on ::1

  // The bytes before the empty line that ends the head (all of `raw` if none).
  std::string head() const;
  // The bytes after the empty line (empty if none).
  std::string body() const;
  // The first line of the head, without CR LF.
  std::string request_line() const;
  // The value of the first header field called `name` (any letter case), with
  // the white space after the colon removed; nullopt when there is none.
  std::optional<std::string> header(std::string_view name) const;
};

class FakeAdminApi {
 public:
  struct Options {
    bool ipv6 = true;  // also listen on ::1 when the machine allows it
    // How long a connection's request may take to arrive in full; what came
    // until then is recorded and the script goes on.
    std::chrono::milliseconds request_read_timeout{5000};
  };

  // Starts listening and serving at once; a failure to listen is reported as
  // a test failure and leaves listening() false.
  FakeAdminApi();
  explicit FakeAdminApi(Options options);
  ~FakeAdminApi();
  FakeAdminApi(const FakeAdminApi&) = delete;
  FakeAdminApi& operator=(const FakeAdminApi&) = delete;

  bool listening() const { return port_ != 0; }
  // The port on 127.0.0.1 (and on ::1 when ipv6_listening()).
  uint16_t port() const { return port_; }
  bool ipv6_listening() const { return v6_fd_ >= 0; }

  // The script of the next connection that has none yet.
  void enqueue(Answer answer);
  // The script once the queue is empty; initially http_response(200, {"ok":true}).
  void set_default_answer(Answer answer);

  // The requests recorded so far, one per connection whose script reads the
  // request, in the order their reading ended. Each is recorded before its
  // answer is sent, so a client that got an answer finds its request here.
  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far, whatever their script.
  size_t connection_count() const;
  // Waits until at least `count` requests are recorded; false on time-out.
  bool wait_for_requests(size_t count, std::chrono::milliseconds timeout) const;

  // Stops accepting, ends every connection and joins all threads. Idempotent.
  void stop();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void accept_loop();
  void accept_one(int listen_fd, bool ipv6);
  void serve(int fd, bool ipv6, Answer answer);
  void reap_workers(bool all);
  bool stopping() const { return stop_.load(); }
  // Waits for `events` on `fd` (or, with fd -1, only for stop) for at most
  // `timeout`; false when the fixture is stopping or the time passed.
  bool wait_for(int fd, short events, std::chrono::milliseconds timeout) const;

  Options options_;
  uint16_t port_ = 0;
  int v4_fd_ = -1;
  int v6_fd_ = -1;
  int wake_read_ = -1;  // readable once stop() was called
  int wake_write_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::list<Worker> workers_;  // touched by the acceptor thread only, then by stop()

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::deque<Answer> queue_;
  Answer default_answer_;
  std::vector<RecordedRequest> requests_;
  size_t connections_ = 0;
};

}  // namespace kvar::test
