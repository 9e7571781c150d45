// Decoding of one complete admin API answer: header end, status code,
// chunked transfer coding, the JSON body, and success for 200 to 299. A pure
// function of the path (used only in messages) and the received bytes.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"
#include "json/value.h"

namespace kvar::admin {

Result<json::Value> decode_admin_response(std::string_view path, std::string_view bytes);

// The same decision, but a successful answer's JSON comes back as its
// canonical compact text (members sorted, as the JSON writer writes it)
// without building a value: the fast path for answers passed on unchanged.
Result<std::string> decode_admin_response_text(std::string_view path, std::string_view bytes);

}  // namespace kvar::admin
