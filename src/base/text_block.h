// A text that owns its bytes and never changes: those of a std::string or
// of a ByteBuffer, taken over without a copy. A text written straight into
// a ByteBuffer, which is never zero-filled, thus travels on as it was made;
// holders share one through std::shared_ptr<const TextBlock>.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/byte_buffer.h"

namespace kvar {

class TextBlock {
 public:
  TextBlock() = default;
  explicit TextBlock(std::string text) : string_(std::move(text)) {}
  explicit TextBlock(ByteBuffer bytes) : bytes_(std::move(bytes)) {}

  // Asked for each time: a short std::string moves its bytes along with it.
  std::string_view view() const { return string_.empty() ? bytes_.view() : string_; }

 private:
  std::string string_;  // empty when the bytes are in bytes_
  ByteBuffer bytes_;
};

}  // namespace kvar
