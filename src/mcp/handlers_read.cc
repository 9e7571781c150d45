// Handlers of the read tools: GETs whose answers pass through unchanged,
// the audit tail with its line count, and one player picked from the list.
#include <memory>
#include <string>

#include "mcp/answer_parts.h"
#include "mcp/handlers.h"

namespace kvar::mcp {

using json::Object;
using json::Value;

std::string admin_failure_text(const Failure& failure) {
  return failure.message();
}

ToolOutcome pass_through(const ServerConfig& config, std::string_view method, std::string_view path,
                         std::optional<Value> body) {
  // The answer is not looked into, so it travels as canonical text.
  auto answer = admin::admin_request_text(config.admin, method, path, std::move(body));
  if (!answer.ok()) return Failure(admin_failure_text(answer.failure()));
  return Value::raw(std::make_shared<const std::string>(std::move(answer).value()));
}

ToolOutcome handle_health(const ServerConfig& config, const ToolArgs&, const Value&) {
  return pass_through(config, "GET", "/v1/health", std::nullopt);
}

ToolOutcome handle_players(const ServerConfig& config, const ToolArgs&, const Value&) {
  return pass_through(config, "GET", "/v1/players", std::nullopt);
}

ToolOutcome handle_vehicles(const ServerConfig& config, const ToolArgs&, const Value&) {
  return pass_through(config, "GET", "/v1/vehicles", std::nullopt);
}

ToolOutcome handle_join_policy(const ServerConfig& config, const ToolArgs&, const Value&) {
  return pass_through(config, "GET", "/v1/joins", std::nullopt);
}

ToolOutcome handle_server_status(const ServerConfig& config, const ToolArgs&, const Value&) {
  return pass_through(config, "GET", "/v1/status", std::nullopt);
}

ToolOutcome handle_resources(const ServerConfig& config, const ToolArgs&, const Value&) {
  return pass_through(config, "GET", "/v1/resources", std::nullopt);
}

ToolOutcome handle_characters(const ServerConfig& config, const ToolArgs&, const Value&) {
  return pass_through(config, "GET", "/v1/characters", std::nullopt);
}

ToolOutcome handle_audit_tail(const ServerConfig& config, const ToolArgs& checked, const Value&) {
  return pass_through(config, "GET", "/v1/audit?lines=" + std::to_string(checked.lines),
                      std::nullopt);
}

ToolOutcome handle_player_detail(const ServerConfig& config, const ToolArgs& checked,
                                 const Value&) {
  // Only the matching players are built, however long the list.
  auto answer = admin::admin_request_selected(config.admin, "GET", "/v1/players", std::nullopt,
                                              players_with_id(checked.id));
  if (!answer.ok()) return Failure(admin_failure_text(answer.failure()));
  const Value* players = answer->get("players");
  if (players != nullptr && players->is_array()) {
    for (const Value& player : players->as_array()) {
      const Value* id = player.get("id");
      if (id != nullptr && id->is_unsigned() && id->as_unsigned() == checked.id) {
        return Value(Object{{"ok", Value::boolean(true)}, {"player", player}});
      }
    }
  }
  return Failure("player " + std::to_string(checked.id) + " is not online");
}

}  // namespace kvar::mcp
