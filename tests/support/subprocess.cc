/*
 * Starts programs with posix_spawn, with three pipes as their standard streams, and talks to them
 * through poll and non-blocking reads. run_program handles a whole run in one call: it feeds the
 * input and collects both outputs in a single loop, then reaps the child. Child keeps the pipe
 * ends and the process id between calls, so that a test can write, read a line and wait step by
 * step. Both ignore SIGPIPE for the whole test process, and both make the output ends non-blocking
 * right after spawn, because drain depends on that.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvar::test {
namespace {

using Clock = std::chrono::steady_clock;

// Index 0 of each pair is the reading end and index 1 the writing end. The parent keeps in[1],
// out[0] and err[0].
struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
};

// Returns the process id, or -1 on failure. After a successful start the parent's three ends in p
// are open and the caller must close them.
int spawn(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, Pipes& p, bool non_blocking_ends = false) {
  if (pipe(p.in) != 0 || pipe(p.out) != 0 || pipe(p.err) != 0) return -1;
  if (non_blocking_ends) {
    // The flag belongs to the open pipe end, not to the descriptor number, so the child finds it
    // set on its descriptors 0 and 1 after the dup2 calls below. Its stderr stays blocking.
    for (int fd : {p.in[0], p.out[1]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p.in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, p.out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, p.err[1], 2);
  // The child drops the original descriptors once they are duplicated. If it kept in[1], it would
  // hold a writing end of its own stdin and never read an end of file there.
  for (int fd : {p.in[0], p.in[1], p.out[0], p.out[1], p.err[0], p.err[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_s, so that vector must be complete before this
  // loop and outlive the posix_spawn call. The same holds for env_s and envp.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  // Nothing of the test's own environment is added: an empty map starts the child with no
  // variables, not even PATH.
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The test ignores SIGPIPE; the child starts with the default, as it would
  // under a real MCP client, so that it shows how it copes on its own.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Without this flag posix_spawn ignores the signal set, and the child would inherit the ignored
  // SIGPIPE.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // The program is taken as a path, with no search through PATH. An error comes back as the return
  // value.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must give up the child's ends: while it held out[1] or err[1] itself, reading would
  // not reach end of stream after the child exits.
  close(p.in[0]);
  close(p.out[1]);
  close(p.err[1]);
  if (rc != 0) return -1;
  return pid;
}

void set_nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is available on `fd` into `buf`; false on end of stream.
bool drain(int fd, std::string& buf) {
  char chunk[65536];
  // Reads until the pipe is empty, so fd must be non-blocking; otherwise the read after the last
  // available byte would wait for the child.
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buf.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return true;  // EAGAIN: nothing more for now
  }
}

// Writes to sig only when a signal ended the child, so the caller presets it. The return value is
// then -1.
int decode_status(int status, int* sig) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) *sig = WTERMSIG(status);
  return -1;
}

}  // namespace

RunResult run_program(const std::string& program, const RunOptions& options) {
  // Writing to a child that exited must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  Pipes p;
  const int pid = spawn(program, options.args, options.env, p);
  if (pid < 0) {
    result.err = "cannot start " + program;
    return result;
  }
  int in_fd = p.in[1], out_fd = p.out[0], err_fd = p.err[0];
  // stdin must not block either. With a large input, the child could be stuck writing to a full
  // stdout pipe while the test is stuck writing to its stdin, and neither would move on.
  set_nonblocking(in_fd);
  set_nonblocking(out_fd);
  set_nonblocking(err_fd);
  size_t written = 0;
  if (options.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  const auto deadline = Clock::now() + options.timeout;
  // Runs until both outputs have ended. Unwritten input does not keep it going, since a child may
  // exit without reading it all.
  while (out_fd >= 0 || err_fd >= 0) {
    std::vector<pollfd> fds;
    if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
    if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
    if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      // Output collected before the time-out stays in the result, and the signal reported below is
      // normally SIGKILL.
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 100)));
    for (const pollfd& f : fds) {
      // A hang-up or an error also sets revents, even though only reading or writing was asked
      // for. The read or write below then finds out what happened.
      if (f.revents == 0) continue;
      if (f.fd == in_fd) {
        const ssize_t n =
            write(in_fd, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // A write may take only part of the input, so written carries over to the next round. An
        // error such as EPIPE ends the feeding but not the run. Closing the pipe is what gives the
        // child its end of file.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
      } else if (f.fd == out_fd) {
        if (!drain(out_fd, result.out)) {
          close(out_fd);
          out_fd = -1;
        }
      } else if (f.fd == err_fd) {
        if (!drain(err_fd, result.err)) {
          close(err_fd);
          err_fd = -1;
        }
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = decode_status(status, &result.signal);
  return result;
}

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, bool non_blocking_stdio) {
  signal(SIGPIPE, SIG_IGN);
  Pipes p;
  pid_ = spawn(program, args, env, p, non_blocking_stdio);
  // in_fd_ stays blocking, unlike in run_program, so write_stdin can wait for the child to make
  // room.
  in_fd_ = p.in[1];
  out_fd_ = p.out[0];
  err_fd_ = p.err[0];
  set_nonblocking(out_fd_);
  set_nonblocking(err_fd_);
}

Child::~Child() {
  // Closing stdin first lets a child that stops at end of file leave by itself. One not yet reaped
  // gets SIGTERM, then two seconds, then SIGKILL. A reaped child is not signalled, because the
  // system may have given its process id to another process.
  close_stdin();
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGTERM);
    if (!wait(std::chrono::milliseconds(2000))) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

bool Child::write_stdin(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // Goes on after a partial write. After close_stdin the descriptor is -1, so the write fails
    // and the result is false.
    const ssize_t n = write(in_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void Child::close_stdout() {
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
}

void Child::close_stdin() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

std::optional<std::string> Child::read_stdout_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Lines received earlier are served first, even with a time-out of zero. One drain can bring
    // several lines, and the rest wait in out_buf_.
    const size_t lf = out_buf_.find('\n');
    if (lf != std::string::npos) {
      std::string line = out_buf_.substr(0, lf);
      out_buf_.erase(0, lf + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return std::nullopt;
    pollfd f{out_fd_, POLLIN, 0};
    poll(&f, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (!drain(out_fd_, out_buf_)) {
      close(out_fd_);
      out_fd_ = -1;
      // At end of stream, complete lines are still returned, the first on the next round. A last
      // piece without LF is not: after "a\nb" the caller gets "a" and then nullopt.
      const size_t lf2 = out_buf_.find('\n');
      if (lf2 == std::string::npos) return std::nullopt;
    }
  }
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  // A process can be reaped only once, so later calls answer from the stored status.
  if (reaped_) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    // Asks without blocking, and at least once even with a time-out of zero; after that every 10
    // ms until the deadline.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      int sig = 0;
      status_ = decode_status(status, &sig);
      return status_;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    usleep(10000);
  }
}

std::string Child::read_stderr() {
  if (err_fd_ >= 0) drain(err_fd_, err_buf_);
  std::string out;
  // Hands the text over and leaves the buffer empty, so each byte is returned once.
  out.swap(err_buf_);
  return out;
}

}  // namespace kvar::test
