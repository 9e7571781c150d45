// Byte streams for the standard input and output of the process, behind a
// small interface so the message loop can also run over memory in tests and
// fuzzing. Reads and writes retry interrupted calls; failures carry the
// system's error text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace kvar {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads up to `size` bytes; 0 means the end of input.
  virtual Result<size_t> read(char* buffer, size_t size) = 0;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes all of `bytes` and flushes them to the reader.
  virtual Status write_all(std::string_view bytes) = 0;
};

// The process's standard input and output, unbuffered at this level (the
// loop does its own buffering). Also makes sure that writing to a closed
// pipe is reported as an error instead of ending the process.
std::unique_ptr<InputStream> standard_input();
std::unique_ptr<OutputStream> standard_output();
// Writes `text` to standard error, ignoring failures.
void write_standard_error(std::string_view text);

// Memory streams for tests and fuzzing.
class StringInput : public InputStream {
 public:
  explicit StringInput(std::string data, size_t chunk = 1 << 16)
      : data_(std::move(data)), chunk_(chunk) {}
  Result<size_t> read(char* buffer, size_t size) override;

 private:
  std::string data_;
  size_t pos_ = 0;
  size_t chunk_;
};

class StringOutput : public OutputStream {
 public:
  Status write_all(std::string_view bytes) override {
    data_.append(bytes);
    return {};
  }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

}  // namespace kvar
