/*
 * Grows the block through resize_block and changes no member until that succeeds, so a throw
 * leaves the buffer and its bytes as they were.
 */
#include "base/byte_buffer.h"

#include <new>

namespace kvar {

void ByteBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  char* grown = resize_block(data_, size_, capacity_, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = grown;
  capacity_ = capacity;
}

}  // namespace kvar
