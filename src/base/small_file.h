// Reads a small regular file whole, for settings kept in a file of their own
// (the admin token file). The path is UTF-8 text. A path that is not a
// regular file (a directory, a device, a pipe) is refused without reading
// from it, and so is a file larger than the caller's limit, so that a wrong
// path can neither block nor fill memory.
#pragma once

#include <cstddef>
#include <string>

#include "base/failure.h"

namespace kvar {

// The file's bytes. A failure's message is the cause alone, for the caller
// to put after its own words: the system's error text, "not a regular file"
// or "larger than N bytes".
Result<std::string> read_small_file(const std::string& path, size_t limit);

}  // namespace kvar
