#include "mcp/dispatch.h"

#include <string>

namespace kvar::mcp {

ToolOutcome call_tool(const ServerConfig& config, std::string_view name, const json::Value& args) {
  const ToolDef* tool = find_tool(name);
  if (tool == nullptr) return Failure("unknown tool: " + std::string(name));
  auto checked = tool->check(args);
  if (!checked.ok()) return checked.failure();
  if (tool->mutating) {
    if (auto refusal = read_only_gate(config.read_only)) return Failure(*refusal);
  }
  return tool->handler(config, *checked, args);
}

}  // namespace kvar::mcp
