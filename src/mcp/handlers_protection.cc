// Handlers of the protection actions: kick, ban, allow, block, and the
// allowlist-only maintenance switch.
#include <memory>
#include <string>

#include "mcp/handlers.h"

namespace kvar::mcp {
namespace {

using json::Object;
using json::Value;

ToolOutcome player_action(const ToolContext& context, const ToolArgs& args, const char* action) {
  return pass_through(context, "POST", "/v1/players/" + std::to_string(args.id) + "/" + action,
                      Value(Object{{"reason", Value::string(args.reason)}}));
}

ToolOutcome join_list_action(const ToolContext& context, const ToolArgs& args, const char* path) {
  return pass_through(
      context, "POST", path,
      Value(Object{{"name", Value::string(args.name)}, {"reason", Value::string(args.reason)}}));
}

}  // namespace

ToolOutcome handle_kick(const ToolContext& context, const ToolArgs& args) {
  return player_action(context, args, "kick");
}

ToolOutcome handle_ban(const ToolContext& context, const ToolArgs& args) {
  return player_action(context, args, "ban");
}

ToolOutcome handle_allow(const ToolContext& context, const ToolArgs& args) {
  return join_list_action(context, args, "/v1/joins/allow");
}

ToolOutcome handle_block(const ToolContext& context, const ToolArgs& args) {
  return join_list_action(context, args, "/v1/joins/block");
}

ToolOutcome handle_maintenance(const ToolContext& context, const ToolArgs& args) {
  auto posted = context.admin.request("POST", "/v1/joins/allowlist-mode",
                                      Value(Object{{"enabled", Value::boolean(args.enabled)}}));
  if (!posted.ok()) return std::move(posted).failure();
  // The POST's answer is not read: the join policy read back is what counts.
  // Returned whole: kept as its canonical text, never built.
  auto policy = context.admin.request_text("GET", "/v1/joins", std::nullopt);
  if (!policy.ok()) return std::move(policy).failure();
  Object result;
  result.set("join_policy",
             Value::raw(std::make_shared<const TextBlock>(std::move(policy).value())));
  result.set("maintenance", Value::boolean(args.enabled));
  result.set("ok", Value::boolean(true));
  return Value(std::move(result));
}

}  // namespace kvar::mcp
