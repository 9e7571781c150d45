// Tunes the C allocator for a process that handles answers of megabytes one
// after another: freed memory is kept for the next answer instead of being
// handed back to the system and faulted in again on every call.
#pragma once

namespace kvar {

void tune_allocator();

}  // namespace kvar
