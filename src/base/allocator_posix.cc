#include "base/allocator.h"

// Any C library header defines __GLIBC__ when the library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kvar {

void tune_allocator() {
#if defined(__GLIBC__)
  // Blocks up to 32 MiB (the most the allocator takes here) come from the
  // heap and up to 32 MiB of free heap is kept; larger answers still get,
  // and give back, memory of their own.
  constexpr int kKeep = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, kKeep);
  mallopt(M_TRIM_THRESHOLD, kKeep);
#endif
}

}  // namespace kvar
