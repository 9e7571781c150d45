// Handlers of the live management actions: money, world clock, weather and
// vehicles. Each sends one POST and returns the answer unchanged.
#include <string>

#include "mcp/handlers.h"

namespace kvar::mcp {

using json::Object;
using json::Value;

// The player travels in the path and the rest in the body: id 7 posts to "/v1/players/7/grant".
// The amount is written as a signed integer, and its range is not checked here, so any limit must
// be enforced before the handler runs.
ToolOutcome handle_grant(const ToolContext& context, const ToolArgs& args) {
  return pass_through(context, "POST", "/v1/players/" + std::to_string(args.id) + "/grant",
                      Value(Object{{"amount", Value::integer(args.amount)},
                                   {"reason", Value::string(args.reason)}}));
}

// Both parties go in one request, so taking and giving are never two separate calls from this
// side.
ToolOutcome handle_economy_transfer(const ToolContext& context, const ToolArgs& args) {
  return pass_through(context, "POST", "/v1/economy/transfer",
                      Value(Object{{"amount", Value::integer(args.amount)},
                                   {"from", Value::unsigned_int(args.from)},
                                   {"to", Value::unsigned_int(args.to)}}));
}

// Hour and minute are forwarded as they stand; this handler relies on the argument checks made
// before it.
ToolOutcome handle_world_time(const ToolContext& context, const ToolArgs& args) {
  return pass_through(context, "POST", "/v1/world/time",
                      Value(Object{{"hour", Value::unsigned_int(args.hour)},
                                   {"minute", Value::unsigned_int(args.minute)}}));
}

ToolOutcome handle_world_weather(const ToolContext& context, const ToolArgs& args) {
  return pass_through(context, "POST", "/v1/world/weather",
                      Value(Object{{"index", Value::unsigned_int(args.index)}}));
}

ToolOutcome handle_vehicle_spawn(const ToolContext& context, const ToolArgs& args) {
  // Only the coordinates the call gave, always as floating numbers.
  Object position;
  // Each test asks whether the coordinate was given, not whether it is nonzero, so an x of 0 is
  // still sent. A call with only x and z sends those two.
  if (args.x) position.set("x", Value::floating(*args.x));
  if (args.y) position.set("y", Value::floating(*args.y));
  if (args.z) position.set("z", Value::floating(*args.z));
  Object body;
  body.set("model", Value::string(args.model));
  // Set even when no coordinate was given, in which case the body carries an empty "position"
  // object.
  body.set("position", std::move(position));
  return pass_through(context, "POST", "/v1/vehicles/spawn", Value(std::move(body)));
}

// The id picks the vehicle through the path, so id 12 posts to "/v1/vehicles/12/remove"; only the
// reason is in the body.
ToolOutcome handle_vehicle_remove(const ToolContext& context, const ToolArgs& args) {
  return pass_through(context, "POST", "/v1/vehicles/" + std::to_string(args.id) + "/remove",
                      Value(Object{{"reason", Value::string(args.reason)}}));
}

}  // namespace kvar::mcp
