// Canonical transcoding of JSON text: canonicalize(text) is exactly
// to_string(parse(text)) (members sorted by key in byte order, the last of
// equal keys kept, the writer's escapes and number layout), computed in one
// pass over the text without building values. It fails exactly when parse()
// fails, with the same message.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"
#include "json/scan.h"

namespace kvar::json {

Result<std::string> canonicalize(std::string_view text);

// The same by the given scanning path, for comparing the paths.
Result<std::string> canonicalize(std::string_view text, scan::Path path);

}  // namespace kvar::json
