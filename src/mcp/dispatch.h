// The dispatcher: finds a tool by its exact name, runs its declared argument
// checks in their order, then, for a mutating tool, the read-only gate, and
// only then its handler. With an operator's policy in the configuration, the
// gate's verdict and the handler go through the policy (policy.h). Every
// refusal is a failure outcome.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "mcp/server_config.h"
#include "mcp/tool.h"

namespace kvar::mcp {

inline constexpr const char* kReadOnlyMessage =
    "kvar-mcp is read-only; restart it without --read-only for this action";

// The refusal message in read-only mode, nothing otherwise. It looks only at
// the flag, never at the arguments.
std::optional<std::string> read_only_gate(bool read_only);

ToolOutcome call_tool(const ToolContext& context, std::string_view name, const json::Value& args);

// The same, with the admin API reached over loopback at `config.admin`.
ToolOutcome call_tool(const ServerConfig& config, std::string_view name, const json::Value& args);

}  // namespace kvar::mcp
