// Handlers of shard and resource control: start, stop and restart the shard
// (body {}) or one resource (the name and action travel in the path).
#include <string>

#include "mcp/handlers.h"

namespace kvar::mcp {

using json::Object;
using json::Value;

ToolOutcome handle_server_start(const ToolContext& context, const ToolArgs&) {
  return pass_through(context, "POST", "/v1/server/start", Value(Object{}));
}

ToolOutcome handle_server_stop(const ToolContext& context, const ToolArgs&) {
  return pass_through(context, "POST", "/v1/server/stop", Value(Object{}));
}

ToolOutcome handle_server_restart(const ToolContext& context, const ToolArgs&) {
  return pass_through(context, "POST", "/v1/server/restart", Value(Object{}));
}

ToolOutcome handle_resource(const ToolContext& context, const ToolArgs& args) {
  return pass_through(context, "POST", "/v1/resources/" + args.name + "/" + args.action,
                      Value(Object{{"reason", Value::string(args.reason)}}));
}

}  // namespace kvar::mcp
