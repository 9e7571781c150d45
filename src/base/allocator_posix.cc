#include "base/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kvar {

void tune_allocator() {
#if defined(__GLIBC__)
  // Blocks up to 64 MiB come from the heap and up to 64 MiB of free heap is
  // kept; larger answers still get (and return) memory of their own.
  constexpr int kKeep = 64 << 20;
  mallopt(M_MMAP_THRESHOLD, kKeep);
  mallopt(M_TRIM_THRESHOLD, kKeep);
#endif
}

}  // namespace kvar
