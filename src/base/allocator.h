// Tunes the C allocator for a process that handles answers of megabytes one
// after another: freed memory is kept for the next answer instead of being
// handed back to the system and faulted in again on every call. And asks
// for huge pages behind the largest blocks, which are too large to keep.
#pragma once

#include <cstddef>

namespace kvar {

void tune_allocator();

// A hint for a block of `size` bytes at `data` that is about to be filled:
// from kHugeBlock bytes on, where the system has huge pages on request, the
// block is backed by them, so that it faults in a few hundred times rather
// than once per page. Such blocks are handed back when freed and faulted in
// anew for every answer; smaller ones are kept (and would only grow the
// resident size in huge steps). Smaller blocks, and other systems: nothing
// happens.
inline constexpr size_t kHugeBlock = 32 << 20;
void prefer_huge_pages(void* data, size_t size);

}  // namespace kvar
