// The blocks of a ByteBuffer on Windows: the C library's heap, which grows
// a block in place when it can and copies it otherwise.
#include <cstdlib>

#include "base/byte_buffer.h"

namespace kvar {

char* ByteBuffer::resize_block(char* data, size_t, size_t, size_t capacity) {
  return static_cast<char*>(std::realloc(data, capacity));
}

void ByteBuffer::free_block(char* data, size_t) {
  std::free(data);
}

}  // namespace kvar
