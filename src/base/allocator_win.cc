#include "base/allocator.h"

namespace kvar {

// The Windows heap keeps freed blocks for reuse on its own; nothing to tune.
void tune_allocator() {}

}  // namespace kvar
