// Handlers of the protection actions: kick, ban, allow, block, and the
// allowlist-only maintenance switch.
#include <memory>
#include <string>

#include "mcp/handlers.h"

namespace kvar::mcp {
namespace {

using json::Object;
using json::Value;

ToolOutcome player_action(const ServerConfig& config, uint64_t id, const char* action,
                          const Value& args) {
  return pass_through(config, "POST", "/v1/players/" + std::to_string(id) + "/" + action,
                      Value(Object{{"reason", Value::string(reason_or_default(args))}}));
}

ToolOutcome join_list_action(const ServerConfig& config, const std::string& name, const char* path,
                             const Value& args) {
  return pass_through(config, "POST", path,
                      Value(Object{{"name", Value::string(name)},
                                   {"reason", Value::string(reason_or_default(args))}}));
}

}  // namespace

ToolOutcome handle_kick(const ServerConfig& config, const ToolArgs& checked, const Value& args) {
  return player_action(config, checked.id, "kick", args);
}

ToolOutcome handle_ban(const ServerConfig& config, const ToolArgs& checked, const Value& args) {
  return player_action(config, checked.id, "ban", args);
}

ToolOutcome handle_allow(const ServerConfig& config, const ToolArgs& checked, const Value& args) {
  return join_list_action(config, checked.name, "/v1/joins/allow", args);
}

ToolOutcome handle_block(const ServerConfig& config, const ToolArgs& checked, const Value& args) {
  return join_list_action(config, checked.name, "/v1/joins/block", args);
}

ToolOutcome handle_maintenance(const ServerConfig& config, const ToolArgs& checked, const Value&) {
  auto posted = admin::admin_request(config.admin, "POST", "/v1/joins/allowlist-mode",
                                     Value(Object{{"enabled", Value::boolean(checked.enabled)}}));
  if (!posted.ok()) return Failure(admin_failure_text(posted.failure()));
  // The POST's answer is not read: the join policy read back is what counts.
  // Returned whole: kept as its canonical text, never built.
  auto policy = admin::admin_request_text(config.admin, "GET", "/v1/joins", std::nullopt);
  if (!policy.ok()) return Failure(admin_failure_text(policy.failure()));
  Object result;
  result.set("join_policy",
             Value::raw(std::make_shared<const std::string>(std::move(policy).value())));
  result.set("maintenance", Value::boolean(checked.enabled));
  result.set("ok", Value::boolean(true));
  return Value(std::move(result));
}

}  // namespace kvar::mcp
