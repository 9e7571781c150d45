// The tool handlers and the code they share. Each handler takes the call's
// context (configuration and admin API) and its checked arguments, sends its
// requests through the admin API and shapes the result. An admin failure is
// returned as it is: the client sees its outermost message, and the cause
// stays attached.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mcp/tool.h"

namespace kvar::mcp {

// The text a tool shows for a failed admin request: its outermost message.
std::string admin_failure_text(const Failure& failure);

// A GET or POST whose answer is the tool's value unchanged.
ToolOutcome pass_through(const ToolContext& context, std::string_view method, std::string_view path,
                         std::optional<json::Value> body);

#define KVAR_HANDLER(fn) ToolOutcome fn(const ToolContext& context, const ToolArgs& args)

// Status reads.
KVAR_HANDLER(handle_health);
KVAR_HANDLER(handle_players);
KVAR_HANDLER(handle_vehicles);
KVAR_HANDLER(handle_join_policy);
KVAR_HANDLER(handle_server_status);
KVAR_HANDLER(handle_resources);
KVAR_HANDLER(handle_characters);
KVAR_HANDLER(handle_audit_tail);
KVAR_HANDLER(handle_player_detail);
// Network guard and tunnel probe.
KVAR_HANDLER(handle_net_guard);
KVAR_HANDLER(handle_tunnel_probe);
// Protection actions.
KVAR_HANDLER(handle_kick);
KVAR_HANDLER(handle_ban);
KVAR_HANDLER(handle_allow);
KVAR_HANDLER(handle_block);
KVAR_HANDLER(handle_maintenance);
// Live management.
KVAR_HANDLER(handle_grant);
KVAR_HANDLER(handle_economy_transfer);
KVAR_HANDLER(handle_world_time);
KVAR_HANDLER(handle_world_weather);
KVAR_HANDLER(handle_vehicle_spawn);
KVAR_HANDLER(handle_vehicle_remove);
// Shard and resource control.
KVAR_HANDLER(handle_server_start);
KVAR_HANDLER(handle_server_stop);
KVAR_HANDLER(handle_server_restart);
KVAR_HANDLER(handle_resource);

#undef KVAR_HANDLER

}  // namespace kvar::mcp
