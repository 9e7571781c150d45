// One request to the admin API: a fresh TCP connection to the loopback
// endpoint, the six request lines with the bearer token, the whole answer
// read until the admin API closes the connection, then decoded. Nothing is
// kept between calls; the socket is always closed before returning.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "admin/endpoint.h"
#include "base/failure.h"
#include "json/value.h"

namespace kvar::admin {

// `method` is "GET" or "POST"; `path` begins with "/" and may carry a query.
// `body`, when present, is sent as compact JSON.
Result<json::Value> admin_request(const AdminEndpoint& endpoint, std::string_view method,
                                  std::string_view path, std::optional<json::Value> body);

// The same request, with a successful answer returned as the canonical
// compact text of its JSON (what the writer would write for the decoded
// value), for callers that pass the answer on without looking into it.
Result<std::string> admin_request_text(const AdminEndpoint& endpoint, std::string_view method,
                                       std::string_view path, std::optional<json::Value> body);

}  // namespace kvar::admin
