// A one-way stop flag that threads can sleep on: notify() wakes every
// wait_for() at once and makes fd() readable for poll(). Used to end the
// accept loop, open connections and a pending start delay together when the
// process receives SIGTERM or SIGINT.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "base/failure.h"

namespace kvar::devshard {

class StopSignal {
 public:
  // Creates the pipe behind the flag.
  static Result<std::unique_ptr<StopSignal>> create();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Raises the flag; safe to call from any thread, more than once.
  void notify();
  bool stopped() const { return stopped_.load(); }
  // Sleeps up to `span`; true when the flag was raised before or meanwhile.
  bool wait_for(std::chrono::milliseconds span) const;
  // Readable once the flag is raised; never drained.
  int fd() const { return read_fd_; }

 private:
  StopSignal(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}

  int read_fd_;
  int write_fd_;
  std::atomic<bool> stopped_{false};
};

}  // namespace kvar::devshard
