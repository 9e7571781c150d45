// The dispatcher: finds a tool by its exact name, runs its argument checks
// in their fixed order, then, for a mutating tool, the read-only gate, and
// only then its handler. Every refusal is a failure outcome.
#pragma once

#include <string_view>

#include "json/value.h"
#include "mcp/server_config.h"
#include "mcp/tool_table.h"

namespace kvar::mcp {

ToolOutcome call_tool(const ServerConfig& config, std::string_view name, const json::Value& args);

}  // namespace kvar::mcp
