#include "mcp/tool_table.h"

#include "mcp/handlers.h"

namespace kvar::mcp {
namespace {

using json::Value;

// Property schema shorthands.
Property integer(std::string_view name, std::optional<int64_t> min,
                 std::optional<int64_t> max = std::nullopt) {
  return Property{name, "integer", min, max, std::nullopt, std::nullopt, {}};
}
Property number(std::string_view name, int64_t min, int64_t max) {
  return Property{name, "number", min, max, std::nullopt, std::nullopt, {}};
}
Property string(std::string_view name, std::optional<int64_t> min_len, int64_t max_len) {
  return Property{name, "string", std::nullopt, std::nullopt, min_len, max_len, {}};
}
Property boolean(std::string_view name) {
  return Property{name, "boolean", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
}
Property enumeration(std::string_view name, std::vector<std::string_view> values) {
  return Property{name,         "string",     std::nullopt,     std::nullopt,
                  std::nullopt, std::nullopt, std::move(values)};
}
Property reason() {
  return string("reason", std::nullopt, 200);
}
Property id() {
  return integer("id", 1);
}

// Argument checks, one per argument shape, each in its tool's fixed order.
Result<ToolArgs> no_checks(const Value&) {
  return ToolArgs{};
}

Result<ToolArgs> check_lines(const Value& args) {
  ToolArgs a;
  a.lines = audit_lines(args);
  return a;
}

Result<ToolArgs> check_id(const Value& args) {
  auto id = require_id(args);
  if (!id.ok()) return id.failure();
  ToolArgs a;
  a.id = *id;
  return a;
}

Result<ToolArgs> check_player_name(const Value& args) {
  auto name = require_player_name(args);
  if (!name.ok()) return name.failure();
  ToolArgs a;
  a.name = std::move(name).value();
  return a;
}

Result<ToolArgs> check_enabled(const Value& args) {
  auto enabled = require_enabled(args);
  if (!enabled.ok()) return enabled.failure();
  ToolArgs a;
  a.enabled = *enabled;
  return a;
}

Result<ToolArgs> check_grant(const Value& args) {
  auto id = require_id(args);
  if (!id.ok()) return id.failure();
  auto amount = require_grant_amount(args);
  if (!amount.ok()) return amount.failure();
  ToolArgs a;
  a.id = *id;
  a.amount = *amount;
  return a;
}

Result<ToolArgs> check_world_time(const Value& args) {
  auto hour = require_hour(args);
  if (!hour.ok()) return hour.failure();
  auto minute = optional_minute(args);
  if (!minute.ok()) return minute.failure();
  ToolArgs a;
  a.hour = *hour;
  a.minute = *minute;
  return a;
}

Result<ToolArgs> check_weather(const Value& args) {
  auto index = require_weather_index(args);
  if (!index.ok()) return index.failure();
  ToolArgs a;
  a.index = *index;
  return a;
}

Result<ToolArgs> check_resource(const Value& args) {
  auto name = require_resource_name(args);
  if (!name.ok()) return name.failure();
  auto action = require_action(args);
  if (!action.ok()) return action.failure();
  ToolArgs a;
  a.name = std::move(name).value();
  a.action = std::move(action).value();
  return a;
}

Result<ToolArgs> check_vehicle_spawn(const Value& args) {
  auto model = require_model(args);
  if (!model.ok()) return model.failure();
  ToolArgs a;
  a.model = std::move(model).value();
  for (auto [key, slot] : {std::pair{"x", &a.x}, std::pair{"y", &a.y}, std::pair{"z", &a.z}}) {
    auto c = optional_coordinate(args, key);
    if (!c.ok()) return c.failure();
    *slot = *c;
  }
  return a;
}

Result<ToolArgs> check_transfer(const Value& args) {
  auto from = require_positive(args, "from");
  if (!from.ok()) return from.failure();
  auto to = require_positive(args, "to");
  if (!to.ok()) return to.failure();
  auto amount = require_transfer_amount(args);
  if (!amount.ok()) return amount.failure();
  ToolArgs a;
  a.from = *from;
  a.to = *to;
  a.amount = *amount;
  return a;
}

std::vector<ToolDef> build_table() {
  constexpr bool kReads = false;
  constexpr bool kMutates = true;
  return {
      {"kvar_health",
       "Read the server health, tick, player, vehicle, NPC and anti-cheat counters.",
       kReads,
       {},
       {},
       no_checks,
       handle_health},
      {"kvar_players",
       "List connected players from the admin view. The admin API does not return IP addresses.",
       kReads,
       {},
       {},
       no_checks,
       handle_players},
      {"kvar_vehicles",
       "List the current vehicle snapshots for maintenance checks.",
       kReads,
       {},
       {},
       no_checks,
       handle_vehicles},
      {"kvar_join_policy",
       "Read whether allowlist-only joining is enabled and the allow/block counts.",
       kReads,
       {},
       {},
       no_checks,
       handle_join_policy},
      {"kvar_net_guard",
       "Read-only network guard: checks health, tick, capacity, anti-cheat counters and the join "
       "policy.",
       kReads,
       {},
       {},
       no_checks,
       handle_net_guard},
      {"kvar_tunnel_probe",
       "Check that the admin API is reachable through the local tunnel and report latency.",
       kReads,
       {},
       {},
       no_checks,
       handle_tunnel_probe},
      {"kvar_audit_tail",
       "Read the latest admin audit entries for maintenance and incident review.",
       kReads,
       {integer("lines", 1, 200)},
       {},
       check_lines,
       handle_audit_tail},
      {"kvar_kick",
       "Kick one online player. This is a mutating protection action.",
       kMutates,
       {id(), reason()},
       {"id"},
       check_id,
       handle_kick},
      {"kvar_ban",
       "Disconnect and block one player by id. This is a mutating protection action.",
       kMutates,
       {id(), reason()},
       {"id"},
       check_id,
       handle_ban},
      {"kvar_allow",
       "Allow a player name through the join policy.",
       kMutates,
       {string("name", 1, 24), reason()},
       {"name"},
       check_player_name,
       handle_allow},
      {"kvar_block",
       "Block a player name from joining and disconnect matching online players.",
       kMutates,
       {string("name", 1, 24), reason()},
       {"name"},
       check_player_name,
       handle_block},
      {"kvar_maintenance",
       "Enable or disable allowlist-only joining. Existing sessions are not kicked; this locks new "
       "joins during maintenance.",
       kMutates,
       {boolean("enabled")},
       {"enabled"},
       check_enabled,
       handle_maintenance},
      {"kvar_server_status",
       "Read the full live status: state (running, stopped, starting), players, vehicles, NPCs, "
       "world clock and weather, allowlist mode and the running and available resources.",
       kReads,
       {},
       {},
       no_checks,
       handle_server_status},
      {"kvar_player_detail",
       "Read one online player: name, health, armor, vehicle, seat, balance, level, XP and admin "
       "flag. Call kvar_players for the full list.",
       kReads,
       {id()},
       {"id"},
       check_id,
       handle_player_detail},
      {"kvar_grant",
       "Add or remove money from one online player's balance (live player management). This is a "
       "mutating action.",
       kMutates,
       {id(), integer("amount", -1000000, 1000000), reason()},
       {"id", "amount"},
       check_grant,
       handle_grant},
      {"kvar_world_time",
       "Set the server world clock to hour:minute (UTC-style 24 h clock of the game world). Every "
       "player sees the new time. Mutating action.",
       kMutates,
       {integer("hour", 0, 23), integer("minute", 0, 59)},
       {"hour"},
       check_world_time,
       handle_world_time},
      {"kvar_world_weather",
       "Set the server weather by index 0-8 (0 clear; the game's own weather order). Every player "
       "sees the new weather. Mutating action.",
       kMutates,
       {integer("index", 0, 8)},
       {"index"},
       check_weather,
       handle_world_weather},
      {"kvar_resources",
       "List the Lua/JavaScript resources that are running and the ones on disk that can be "
       "started.",
       kReads,
       {},
       {},
       no_checks,
       handle_resources},
      {"kvar_resource",
       "Start, stop or restart one resource while players are online. Mutating action.",
       kMutates,
       {string("name", 1, 32), enumeration("action", {"start", "stop", "restart"}), reason()},
       {"name", "action"},
       check_resource,
       handle_resource},
      {"kvar_vehicle_remove",
       "Remove one vehicle from the server; its occupants end up on foot. Mutating action.",
       kMutates,
       {id(), reason()},
       {"id"},
       check_id,
       handle_vehicle_remove},
      {"kvar_server_restart",
       "Restart the game shard: everyone is disconnected, the world is saved and a fresh shard "
       "starts. The admin API stays up. Mutating action.",
       kMutates,
       {},
       {},
       no_checks,
       handle_server_restart},
      {"kvar_server_stop",
       "Stop the game shard: everyone is disconnected and the world is saved. The process and "
       "admin API stay up so kvar_server_start can bring it back. Mutating action.",
       kMutates,
       {},
       {},
       no_checks,
       handle_server_stop},
      {"kvar_server_start",
       "Start a stopped game shard again and wait until it accepts players. Mutating action.",
       kMutates,
       {},
       {},
       no_checks,
       handle_server_start},
      {"kvar_characters",
       "List saved player characters from the shard's character store (up to 200).",
       kReads,
       {},
       {},
       no_checks,
       handle_characters},
      {"kvar_vehicle_spawn",
       "Spawn one vehicle at a map position from its model key (hex like 6B13B6B43F959856, or "
       "decimal). Mutating action.",
       kMutates,
       {string("model", 1, 32), number("x", -100000, 100000), number("y", -100000, 100000),
        number("z", -100000, 100000)},
       {"model"},
       check_vehicle_spawn,
       handle_vehicle_spawn},
      {"kvar_economy_transfer",
       "Transfer money from one online player to another (1 to 1000000). Mutating action.",
       kMutates,
       {integer("from", 1), integer("to", 1), integer("amount", 1, 1000000)},
       {"from", "to", "amount"},
       check_transfer,
       handle_economy_transfer},
  };
}

// The title and behaviour hints of each tool.
struct Presentation {
  std::string_view name, title;
  bool destructive, idempotent;
};

std::vector<ToolDef> presented(std::vector<ToolDef> table) {
  static const Presentation kPresentation[] = {
      {"kvar_health", "Shard health", false, true},
      {"kvar_players", "Online players", false, true},
      {"kvar_vehicles", "Vehicles", false, true},
      {"kvar_join_policy", "Join policy", false, true},
      {"kvar_net_guard", "Network guard check", false, true},
      {"kvar_tunnel_probe", "Tunnel probe", false, true},
      {"kvar_audit_tail", "Admin audit log", false, true},
      {"kvar_kick", "Kick player", true, false},
      {"kvar_ban", "Ban player", true, false},
      {"kvar_allow", "Allow player name", false, true},
      {"kvar_block", "Block player name", true, true},
      {"kvar_maintenance", "Maintenance mode", false, true},
      {"kvar_server_status", "Server status", false, true},
      {"kvar_player_detail", "Player detail", false, true},
      {"kvar_grant", "Grant or remove money", true, false},
      {"kvar_world_time", "Set world time", false, true},
      {"kvar_world_weather", "Set weather", false, true},
      {"kvar_resources", "Resources", false, true},
      {"kvar_resource", "Start, stop or restart a resource", true, false},
      {"kvar_vehicle_remove", "Remove vehicle", true, false},
      {"kvar_server_restart", "Restart shard", true, false},
      {"kvar_server_stop", "Stop shard", true, false},
      {"kvar_server_start", "Start shard", false, true},
      {"kvar_characters", "Saved characters", false, true},
      {"kvar_vehicle_spawn", "Spawn vehicle", false, false},
      {"kvar_economy_transfer", "Transfer money", true, false},
  };
  for (ToolDef& tool : table) {
    for (const Presentation& p : kPresentation) {
      if (p.name != tool.name) continue;
      tool.title = p.title;
      tool.destructive = p.destructive;
      tool.idempotent = p.idempotent;
    }
  }
  return table;
}

}  // namespace

const std::vector<ToolDef>& tool_table() {
  static const std::vector<ToolDef> kTable = presented(build_table());
  return kTable;
}

const ToolDef* find_tool(std::string_view name) {
  for (const ToolDef& tool : tool_table()) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

}  // namespace kvar::mcp
