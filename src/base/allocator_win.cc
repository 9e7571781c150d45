#include "base/allocator.h"

namespace kvar {

// The Windows heap keeps freed blocks for reuse on its own; nothing to tune.
void tune_allocator() {}

// Huge pages need a privilege on Windows; blocks stay as they are.
void prefer_huge_pages(void*, size_t) {}

}  // namespace kvar
