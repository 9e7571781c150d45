// The text of a top-level member of a JSON object as it stands in the line
// it came in, for the few places where the value the reader built is not
// enough: an id must be echoed with the digits it was sent with, beyond what
// a 64-bit integer or a double keeps.
#pragma once

#include <string_view>
#include <vector>

namespace kvar::mcp {

// The value texts of every top-level member of the object `text` whose key
// is `key` (escapes in keys decoded), in the order they appear. `text` must
// be one JSON text the reader accepts; for one that is not an object, or
// not JSON, the list is empty.
std::vector<std::string_view> top_level_member_texts(std::string_view text, std::string_view key);

// True when `text` is an optional minus followed by decimal digits only: an
// integer to JSON, whatever its size.
bool is_integer_text(std::string_view text);

}  // namespace kvar::mcp
