// The stateless 2026-07-28 revision, chosen per request beside the
// handshake era. A request whose params._meta carries the revision's
// per-request fields is served here from that request alone: its fields are
// checked first (each fault a JSON-RPC error), then it is answered by one of
// the revision's methods (server/discover, tools/list, tools/call). Every
// result carries resultType "complete" and the server's identity in _meta.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "admin/admin_api.h"
#include "json/reader.h"
#include "json/value.h"
#include "mcp/error_codes.h"
#include "mcp/server_config.h"

namespace kvar::mcp {

// The revisions served statelessly, in order of preference.
inline constexpr const char* kModernProtocolVersion = "2026-07-28";

inline constexpr const char* kProtocolVersionKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr const char* kClientCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
inline constexpr const char* kServerInfoKey = "io.modelcontextprotocol/serverInfo";

// How long a client may keep the tool list and the discovery result, and
// who may share them: both are fixed for the life of the process.
inline constexpr int64_t kCacheTtlMs = 3600000;
inline constexpr const char* kCacheScope = "public";
// The tool list depends on how this process was started (--read-only, the
// tool selection), which a client cannot see in the server's identity: it
// is stale at once and not to be shared.
inline constexpr int64_t kToolListTtlMs = 0;
inline constexpr const char* kToolListCacheScope = "private";
inline constexpr const char* kClientInfoKey = "io.modelcontextprotocol/clientInfo";

// True when `message` asks for the modern era: its "params" is an object
// whose "_meta" is not an object, or names the protocol version or the
// client capabilities (a modern request lacking one of them is refused as
// such, not served as a handshake-era one).
bool asks_for_modern_era(const json::Value& message);

// The reply to a message for which asks_for_modern_era holds. `id` is the
// message's id; a message without one is a notification of no method of the
// revision and gets no reply, and nothing runs. An id that is neither a
// string nor an integer gets an Invalid Request error without an id member.
// `method` is the method text (empty when missing or not a string); `notes`
// what the reader noticed; `text` the message's text, from which an integer
// id is echoed digit for digit (when empty, an id the reader could keep only
// as a double counts as no integer). Tool calls reach the admin API through
// `admin`.
std::optional<json::Value> modern_reply(const ServerConfig& config, admin::AdminApi& admin,
                                        std::optional<json::Value> id, const std::string& method,
                                        const json::Value& message, const json::ParseNotes& notes,
                                        std::string_view text = {});

// A client's text as an error of the revision quotes it: whole up to 64
// bytes, otherwise its first 64 bytes (not splitting a UTF-8 sequence)
// followed by "...".
std::string client_text_excerpt(std::string_view text);

}  // namespace kvar::mcp
