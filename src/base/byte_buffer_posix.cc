// The blocks of a ByteBuffer on POSIX systems. Small blocks come from the C
// library's heap, which keeps them for the next answer. On Linux a block of
// kMappedBlock bytes or more is a mapping of its own, handed back when
// freed: asked for huge pages before its first byte is written (so that it
// faults in once per 2 MiB rather than once per page) and grown with
// mremap, which moves the pages instead of copying the bytes. The heap never
// grows to hold a large answer, so it keeps no such memory afterwards.
// Elsewhere every block comes from the heap.
#include <cstdlib>
#include <cstring>

#include "base/byte_buffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kvar {

#if defined(__linux__)
namespace {

// Above the largest answers that come again and again (a few MB), below
// the heap's own threshold for blocks of their own.
constexpr size_t kMappedBlock = 4 << 20;

bool is_mapped(size_t capacity) {
  return capacity >= kMappedBlock;
}

size_t mapped_length(size_t capacity) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (capacity + page - 1) / page * page;
}

}  // namespace

char* ByteBuffer::resize_block(char* data, size_t used, size_t old_capacity, size_t capacity) {
  if (!is_mapped(capacity)) return static_cast<char*>(std::realloc(data, capacity));
  if (data != nullptr && is_mapped(old_capacity)) {
    void* moved =
        mremap(data, mapped_length(old_capacity), mapped_length(capacity), MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : static_cast<char*>(moved);
  }
  void* mapped = mmap(nullptr, mapped_length(capacity), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  // Only a hint: a system without transparent huge pages refuses it.
  (void)madvise(mapped, mapped_length(capacity), MADV_HUGEPAGE);
#endif
  if (used > 0) std::memcpy(mapped, data, used);
  std::free(data);
  return static_cast<char*>(mapped);
}

void ByteBuffer::free_block(char* data, size_t capacity) {
  if (is_mapped(capacity)) {
    (void)munmap(data, mapped_length(capacity));
  } else {
    std::free(data);
  }
}

#else

char* ByteBuffer::resize_block(char* data, size_t, size_t, size_t capacity) {
  return static_cast<char*>(std::realloc(data, capacity));
}

void ByteBuffer::free_block(char* data, size_t) {
  std::free(data);
}

#endif

}  // namespace kvar
