// The results of the modern era's three methods. The discovery result and
// the tool definitions never change while the process runs, so each is
// rendered once and handed out as the same shared text; a tool call is run
// afresh.
#pragma once

#include <string>
#include <variant>

#include "admin/admin_api.h"
#include "json/value.h"
#include "mcp/server_config.h"

namespace kvar::mcp {

// A JSON-RPC error instead of a result.
struct ProtocolError {
  int64_t code;
  std::string message;
};

// The server/discover result.
json::Value discover_result();

// The tools/list result for `config.read_only`: the modern definitions
// (with title and annotations) and the cache hints.
json::Value modern_tools_list_result(const ServerConfig& config);

// The tools/call result for the request's `params` (an object), or the
// protocol error for a request that names no tool or an unknown one, or
// whose arguments are not an object.
// The tool talks to the admin API through `admin`.
std::variant<json::Value, ProtocolError> modern_tools_call_result(const ServerConfig& config,
                                                                  admin::AdminApi& admin,
                                                                  const json::Value& params);

// Adds resultType "complete" and the serverInfo stamp to a result object.
void stamp_modern_result(json::Object& result);

}  // namespace kvar::mcp
