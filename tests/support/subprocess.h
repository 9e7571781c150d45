// Runs a program as a child process for integration tests: feeds it standard
// input, collects standard output and standard error, and returns its exit
// status. Every run is bounded by a time-out after which the child is killed.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvar::test {

struct RunOptions {
  std::vector<std::string> args;             // without the program itself
  std::map<std::string, std::string> env;    // the whole environment of the child
  std::string input;                         // written to stdin, then stdin is closed
  std::chrono::milliseconds timeout{20000};  // the child is killed after this
};

struct RunResult {
  int exit_status = -1;  // the status passed to exit, or -1 when killed by a signal
  int signal = 0;        // the signal that ended it, 0 if none
  bool timed_out = false;
  std::string out;
  std::string err;
};

RunResult run_program(const std::string& program, const RunOptions& options);

// A child that keeps running while the test talks to it, e.g. a server.
// Children start with SIGPIPE at its default, whatever the test ignores.
// The destructor kills it (SIGTERM, then SIGKILL) and reaps it. With
// `non_blocking_stdio`, the child's ends of its stdin and stdout pipes are
// non-blocking, as some hosts hand them over.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env, bool non_blocking_stdio = false);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const { return pid_; }
  // Writes to the child's stdin; false when the pipe is closed.
  bool write_stdin(const std::string& bytes);
  void close_stdin();
  // Closes the reading end of the child's stdout: its next write fails.
  void close_stdout();
  // Reads one line (without LF) of the child's stdout, waiting at most `timeout`.
  std::optional<std::string> read_stdout_line(std::chrono::milliseconds timeout);
  // Waits for the child to exit, at most `timeout`; returns its exit status
  // (-1 on signal) or nullopt when it is still running.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Everything the child wrote to stderr so far (drains the pipe).
  std::string read_stderr();

 private:
  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_buf_;
  std::string err_buf_;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace kvar::test
