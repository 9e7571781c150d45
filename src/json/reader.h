// Reads exactly one JSON text (RFC 8259, strict) into a Value. White space
// (space, tab, CR, LF) may surround it. Nesting is limited to 127 levels.
// Failures read "<description> at line L column C".
#pragma once

#include <string_view>

#include "base/failure.h"
#include "json/value.h"

namespace kvar::json {

// Deepest nesting of arrays and objects that parse() accepts.
inline constexpr int kMaxDepth = 127;

Result<Value> parse(std::string_view text);

// Judges `text` as parse() does without building anything: succeeds exactly
// when parse() would, and otherwise fails with the same message.
Status validate(std::string_view text);

}  // namespace kvar::json
