// One request to the admin API: a fresh TCP connection to the loopback
// endpoint, the six request lines with the bearer token, the whole answer
// read until the admin API closes the connection, then decoded. Nothing is
// kept between calls; the socket is always closed before returning.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admin/endpoint.h"
#include "base/failure.h"
#include "base/text_block.h"
#include "json/selection.h"
#include "json/value.h"

namespace kvar::admin {

// The time limits of one exchange, given by the caller. The product always
// uses kAdminTimeouts; tests of a silent or stuck admin API pass short ones.
struct AdminTimeouts {
  // Until the connection is established.
  std::chrono::milliseconds connect{3000};
  // Each send call (the socket's send time-out).
  std::chrono::milliseconds send{5000};
  // Each receive call (the socket's receive time-out).
  std::chrono::milliseconds receive{15000};
  // The whole exchange, from resolving the endpoint to the last byte of the
  // answer, however the answer trickles in. MCP clients commonly give up on
  // a call after 60 s, and the net guard and the maintenance switch make two
  // requests per call: two exchanges at this limit still end, with a reply
  // the assistant can read, before the client gives up. Loopback answers
  // take milliseconds, so a healthy shard is nowhere near it.
  std::chrono::milliseconds exchange{25000};
};

// The limits the product uses.
inline constexpr AdminTimeouts kAdminTimeouts{};

// `method` is "GET" or "POST"; `path` begins with "/" and may carry a query.
// `body`, when present, is sent as compact JSON. `status`, when given,
// receives the HTTP status of the answer (nullopt when none arrived).
Result<json::Value> admin_request(const AdminEndpoint& endpoint, std::string_view method,
                                  std::string_view path, std::optional<json::Value> body,
                                  const AdminTimeouts& timeouts,
                                  std::optional<uint16_t>* status = nullptr);

// The same request, with a successful answer returned as the canonical
// compact text of its JSON (what the writer would write for the decoded
// value), for callers that pass the answer on without looking into it.
Result<TextBlock> admin_request_text(const AdminEndpoint& endpoint, std::string_view method,
                                     std::string_view path, std::optional<json::Value> body,
                                     const AdminTimeouts& timeouts,
                                     std::optional<uint16_t>* status = nullptr);

// The same request, with only what `selection` asks for built of a
// successful answer (see json/selection.h), for callers that need a part.
Result<json::Value> admin_request_selected(const AdminEndpoint& endpoint, std::string_view method,
                                           std::string_view path, std::optional<json::Value> body,
                                           const json::Selection& selection,
                                           const AdminTimeouts& timeouts,
                                           std::optional<uint16_t>* status = nullptr);

}  // namespace kvar::admin
