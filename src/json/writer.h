// Writes a Value as compact JSON text: members in key order, no spaces,
// only the quotation mark, the backslash and controls below U+0020 escaped,
// floating numbers always with a fraction or exponent (12 as 12.0).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/failure.h"

#include "json/escape_shuffle.h"
#include "json/scan.h"
#include "json/value.h"

namespace kvar::json {

// Appends the compact text of `value` to `out`.
void write(const Value& value, std::string& out);

// The compact text of `value`.
std::string to_string(const Value& value);

// The escaped form of `s` without quotes, by the given scanning path, sized
// first (as short strings are) or written into room made beforehand (as
// large texts are). For comparing the paths.
std::string escaped_text(std::string_view s, scan::Path path, bool in_place);

// The same with a byte-shuffle kernel (json/escape_shuffle.h) taking the
// blocks that hold no control, whatever the length of `s`; `kernel` must run
// on this processor.
std::string escaped_text(std::string_view s, shuffle::Kernel kernel, bool in_place);

// Writes the compact text of `value`, then `terminator`, in pieces, so that
// a large value is never held as one text: `flush` receives the text
// buffered in `buffer` whenever it passes `chunk` bytes and the rest at the
// end, and a large raw text (RawJson) is handed on as it is, without a copy.
// A text that stays under `chunk` bytes reaches `flush` in one piece. Stops
// flushing at the first failure, which it returns.
Status write_streamed(const Value& value, std::string_view terminator, std::string& buffer,
                      size_t chunk, const std::function<Status(std::string_view)>& flush);

}  // namespace kvar::json
