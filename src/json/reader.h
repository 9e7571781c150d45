// Reads exactly one JSON text (RFC 8259, strict) into a Value. White space
// (space, tab, CR, LF) may surround it. Nesting is limited to 127 levels.
// Failures read "<description> at line L column C". An object that names a
// key twice keeps the last value; the reader notes the first such key for a
// caller that must refuse ambiguous input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "json/value.h"

namespace kvar::json {

// Deepest nesting of arrays and objects that parse() accepts.
inline constexpr int kMaxDepth = 127;

// What a successful parse noticed that the value no longer shows.
struct ParseNotes {
  // The first key that some object of the text names more than once.
  std::optional<std::string> duplicate_key;
};

Result<Value> parse(std::string_view text);
Result<Value> parse(std::string_view text, ParseNotes& notes);

// Judges `text` as parse() does without building anything: succeeds exactly
// when parse() would, and otherwise fails with the same message.
Status validate(std::string_view text);

}  // namespace kvar::json
