// The bytes of one admin request: the request line, the five header lines
// (Host with the port always named, the bearer token, the JSON content type,
// the body length in bytes, Connection: close), each ended by CR LF, then an
// empty line and the body. Nothing is escaped or checked here.
#pragma once

#include <string>
#include <string_view>

#include "admin/endpoint.h"

namespace kvar::admin {

// The request text for `method` and `path` carrying `body` (empty for none).
std::string build_request_text(const AdminEndpoint& endpoint, std::string_view method,
                               std::string_view path, std::string_view body);

}  // namespace kvar::admin
