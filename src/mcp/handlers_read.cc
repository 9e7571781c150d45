// Handlers of the read tools: GETs whose answers pass through unchanged (the
// lists with the call's selection of records, when it makes one), the audit
// tail with its line count, and one player picked from the list.
#include <string>

#include "mcp/answer_parts.h"
#include "mcp/handlers.h"
#include "mcp/list_selection.h"

namespace kvar::mcp {

using json::Object;
using json::Value;

ToolOutcome handle_health(const ToolContext& context, const ToolArgs&) {
  return pass_through(context, "GET", "/v1/health", std::nullopt);
}

ToolOutcome handle_players(const ToolContext& context, const ToolArgs& args) {
  return list_through(context, "/v1/players", "players", args);
}

ToolOutcome handle_vehicles(const ToolContext& context, const ToolArgs& args) {
  return list_through(context, "/v1/vehicles", "vehicles", args);
}

ToolOutcome handle_join_policy(const ToolContext& context, const ToolArgs&) {
  return pass_through(context, "GET", "/v1/joins", std::nullopt);
}

ToolOutcome handle_server_status(const ToolContext& context, const ToolArgs&) {
  return pass_through(context, "GET", "/v1/status", std::nullopt);
}

ToolOutcome handle_resources(const ToolContext& context, const ToolArgs& args) {
  return list_through(context, "/v1/resources", "resources", args);
}

ToolOutcome handle_characters(const ToolContext& context, const ToolArgs& args) {
  return list_through(context, "/v1/characters", "characters", args);
}

ToolOutcome handle_audit_tail(const ToolContext& context, const ToolArgs& args) {
  return list_through(context, "/v1/audit?lines=" + std::to_string(args.lines), "entries", args);
}

ToolOutcome handle_player_detail(const ToolContext& context, const ToolArgs& args) {
  // Only the matching players are built, however long the list.
  auto answer =
      context.admin.request_selected("GET", "/v1/players", std::nullopt, players_with_id(args.id));
  if (!answer.ok()) return std::move(answer).failure();
  const Value* players = answer->get("players");
  if (players != nullptr && players->is_array()) {
    for (const Value& player : players->as_array()) {
      const Value* id = player.get("id");
      if (id != nullptr && id->is_unsigned() && id->as_unsigned() == args.id) {
        return Value(Object{{"ok", Value::boolean(true)}, {"player", player}});
      }
    }
  }
  return Failure("player " + std::to_string(args.id) + " is not online");
}

}  // namespace kvar::mcp
