// Handlers of shard and resource control: start, stop and restart the shard
// (body {}) or one resource (the name and action travel in the path).
#include <string>

#include "mcp/handlers.h"

namespace kvar::mcp {

using json::Object;
using json::Value;

ToolOutcome handle_server_start(const ServerConfig& config, const ToolArgs&, const Value&) {
  return pass_through(config, "POST", "/v1/server/start", Value(Object{}));
}

ToolOutcome handle_server_stop(const ServerConfig& config, const ToolArgs&, const Value&) {
  return pass_through(config, "POST", "/v1/server/stop", Value(Object{}));
}

ToolOutcome handle_server_restart(const ServerConfig& config, const ToolArgs&, const Value&) {
  return pass_through(config, "POST", "/v1/server/restart", Value(Object{}));
}

ToolOutcome handle_resource(const ServerConfig& config, const ToolArgs& checked,
                            const Value& args) {
  return pass_through(config, "POST", "/v1/resources/" + checked.name + "/" + checked.action,
                      Value(Object{{"reason", Value::string(reason_or_default(args))}}));
}

}  // namespace kvar::mcp
