/*
 * Takes a tool call from its name to an outcome; the second overload supplies a socket admin API
 * of its own for the length of one call.
 */
#include "mcp/dispatch.h"

#include <string>

#include "mcp/policy.h"
#include "mcp/tool_table.h"

namespace kvar::mcp {

std::optional<std::string> read_only_gate(bool read_only) {
  if (read_only) return std::string(kReadOnlyMessage);
  return std::nullopt;
}

ToolOutcome call_tool(const ToolContext& context, std::string_view name, const json::Value& args) {
  const ToolDef* tool = find_tool(name);
  if (tool == nullptr) return Failure("unknown tool: " + std::string(name));
  // Runs before the gate, so a mutating call with bad arguments reports those even in read-only
  // mode.
  Result<ToolArgs> checked = check_arguments(tool->arguments, args, context.modern_arguments);
  if (!checked.ok()) return std::move(checked).failure();
  // Held back rather than returned at once, because a policy is given the refusal along with the
  // call. Without a policy it ends the call before the handler.
  std::optional<std::string> refusal;
  if (tool->mutating) refusal = read_only_gate(context.config.read_only);
  if (context.config.policy != nullptr) {
    return context.config.policy->run(context, *tool, *checked, refusal);
  }
  if (refusal) return Failure(*refusal);
  return tool->handler(context, *checked);
}

ToolOutcome call_tool(const ServerConfig& config, std::string_view name, const json::Value& args) {
  admin::SocketAdminApi admin(config.admin, admin::kAdminTimeouts);
  return call_tool(ToolContext{config, admin}, name, args);
}

}  // namespace kvar::mcp
