// Canonical transcoding of JSON text: canonicalize(text) is exactly
// to_string(parse(text)) (members sorted by key in byte order, the last of
// equal keys kept, the writer's escapes and number layout), computed in one
// pass over the text without building values. It fails exactly when parse()
// fails, with the same message. The result is written straight into memory
// that is never zero-filled, and handed over without a copy.
#pragma once

#include <string_view>

#include "base/failure.h"
#include "base/text_block.h"
#include "json/scan.h"

namespace kvar::json {

Result<TextBlock> canonicalize(std::string_view text);

// The same by the given scanning path, for comparing the paths.
Result<TextBlock> canonicalize(std::string_view text, scan::Path path);

}  // namespace kvar::json
