// The two MCP tool methods: tools/list returns the catalogue, tools/call
// runs one tool through the dispatcher and wraps its outcome in the MCP tool
// result shape. Neither ever produces a JSON-RPC error.
#pragma once

#include <string>

#include "admin/admin_api.h"
#include "json/value.h"
#include "mcp/call_info.h"
#include "mcp/server_config.h"

namespace kvar::mcp {

json::Value tools_list_result(const ServerConfig& config);

// `message` is the whole request; its "params" hold "name" and "arguments".
// The tool talks to the admin API through `admin`.
json::Value tools_call_result(const ServerConfig& config, admin::AdminApi& admin,
                              const json::Value& message);

// Which successful values also travel as "structuredContent": handshake-era
// clients reject anything but an object there; the modern era takes any.
enum class Structured { kObjectsOnly, kAnyValue };

// The tool result of calling the tool `name` with `arguments`; the tool
// talks to the admin API through `admin`. `modern_arguments` says whether the
// arguments offered only in the 2026-07-28 era count (see ToolContext).
// `call`, when given, tells the operator's policy where the call came from;
// a call that waits for a person's answer yields the input_required result
// left in it instead.
json::Value tool_call_result(const ServerConfig& config, admin::AdminApi& admin,
                             const std::string& name, const json::Value& arguments,
                             Structured structured, bool modern_arguments,
                             CallInfo* call = nullptr);

}  // namespace kvar::mcp
