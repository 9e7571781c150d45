// The JSON-RPC method handler: drops notifications, hands a request for the
// modern era to that era, and otherwise answers initialize, ping, shutdown
// and exit, hands tools/list and tools/call to the tool methods, and answers
// everything else with -32601. It never fails: every problem is expressed in
// the reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "admin/admin_api.h"
#include "json/reader.h"
#include "json/value.h"
#include "mcp/server_config.h"

namespace kvar::mcp {

inline constexpr const char* kProtocolVersion = "2024-11-05";
inline constexpr const char* kInstructions =
    "KESTOVAR control plane. Read kvar_net_guard before any mutating action. The admin API is "
    "loopback-only; use the SSH tunnel wrapper for a remote shard. Mutating tools are disabled "
    "when kvar-mcp starts with --read-only.";

// The reply for one parsed message (always an object), or nullopt when the
// message gets none. Tool calls reach the admin API through `admin`. A
// message that asks for the modern era (see modern_era.h) is answered there;
// every other one as in the handshake era. `notes` are what the reader
// noticed about the message's text, and `text` that text itself (see
// modern_reply).
std::optional<json::Value> handle_message(const ServerConfig& config, admin::AdminApi& admin,
                                          json::Value message, const json::ParseNotes& notes = {},
                                          std::string_view text = {});

// The fixed reply to a line that is not one JSON text.
const std::string& parse_error_reply_line();

}  // namespace kvar::mcp
