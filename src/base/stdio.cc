/*
 * Serves the held string in pieces of at most chunk_ bytes, giving 0 once pos_ reaches its end.
 */
#include "base/stdio.h"

#include <algorithm>
#include <cstring>

namespace kvar {

Result<size_t> StringInput::read(char* buffer, size_t size) {
  const size_t n = std::min({size, chunk_, data_.size() - pos_});
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

}  // namespace kvar
