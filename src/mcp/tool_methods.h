// The two MCP tool methods: tools/list returns the catalogue, tools/call
// runs one tool through the dispatcher and wraps its outcome in the MCP tool
// result shape. Neither ever produces a JSON-RPC error.
#pragma once

#include <string_view>

#include "json/value.h"
#include "mcp/server_config.h"

namespace kvar::mcp {

json::Value tools_list_result(const ServerConfig& config);

// `message` is the whole request; its "params" hold "name" and "arguments".
json::Value tools_call_result(const ServerConfig& config, const json::Value& message);

// Which successful values also travel as "structuredContent": handshake-era
// clients reject anything but an object there; the modern era takes any.
enum class Structured { kObjectsOnly, kAnyValue };

// The tool result of calling the tool `name` with `arguments`.
json::Value tool_call_result(const ServerConfig& config, std::string_view name,
                             const json::Value& arguments, Structured structured);

}  // namespace kvar::mcp
