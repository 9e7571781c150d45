// Random bytes from the operating system's generator, for values that must
// not be guessed (one-time confirmation states, call ids). The platform
// files hold where they come from.
#pragma once

#include <cstddef>
#include <string>

#include "base/failure.h"

namespace kvar {

// `count` bytes from the system's cryptographic generator. A failure's
// message is the system's error text.
Result<std::string> system_random_bytes(size_t count);

}  // namespace kvar
