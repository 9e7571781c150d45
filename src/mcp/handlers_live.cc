// Handlers of the live management actions: money, world clock, weather and
// vehicles. Each sends one POST and returns the answer unchanged.
#include <string>

#include "mcp/handlers.h"

namespace kvar::mcp {

using json::Object;
using json::Value;

ToolOutcome handle_grant(const ServerConfig& config, const ToolArgs& checked, const Value& args) {
  return pass_through(config, "POST", "/v1/players/" + std::to_string(checked.id) + "/grant",
                      Value(Object{{"amount", Value::integer(checked.amount)},
                                   {"reason", Value::string(reason_or_default(args))}}));
}

ToolOutcome handle_economy_transfer(const ServerConfig& config, const ToolArgs& checked,
                                    const Value&) {
  return pass_through(config, "POST", "/v1/economy/transfer",
                      Value(Object{{"amount", Value::integer(checked.amount)},
                                   {"from", Value::unsigned_int(checked.from)},
                                   {"to", Value::unsigned_int(checked.to)}}));
}

ToolOutcome handle_world_time(const ServerConfig& config, const ToolArgs& checked, const Value&) {
  return pass_through(config, "POST", "/v1/world/time",
                      Value(Object{{"hour", Value::unsigned_int(checked.hour)},
                                   {"minute", Value::unsigned_int(checked.minute)}}));
}

ToolOutcome handle_world_weather(const ServerConfig& config, const ToolArgs& checked,
                                 const Value&) {
  return pass_through(config, "POST", "/v1/world/weather",
                      Value(Object{{"index", Value::unsigned_int(checked.index)}}));
}

ToolOutcome handle_vehicle_spawn(const ServerConfig& config, const ToolArgs& checked,
                                 const Value&) {
  // Only the coordinates the call gave, always as floating numbers.
  Object position;
  if (checked.x) position.set("x", Value::floating(*checked.x));
  if (checked.y) position.set("y", Value::floating(*checked.y));
  if (checked.z) position.set("z", Value::floating(*checked.z));
  Object body;
  body.set("model", Value::string(checked.model));
  body.set("position", std::move(position));
  return pass_through(config, "POST", "/v1/vehicles/spawn", Value(std::move(body)));
}

ToolOutcome handle_vehicle_remove(const ServerConfig& config, const ToolArgs& checked,
                                  const Value& args) {
  return pass_through(config, "POST", "/v1/vehicles/" + std::to_string(checked.id) + "/remove",
                      Value(Object{{"reason", Value::string(reason_or_default(args))}}));
}

}  // namespace kvar::mcp
