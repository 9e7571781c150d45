// kvar_tunnel_probe: one timed health request through the local port.
#include <chrono>

#include "mcp/answer_parts.h"
#include "mcp/handlers.h"

namespace kvar::mcp {

using json::Object;
using json::Value;

// Times one GET of /v1/health and answers with the latency beside three members taken from the
// reply; a failed request returns its own failure and no latency.
ToolOutcome handle_tunnel_probe(const ToolContext& context, const ToolArgs&) {
  const auto start = std::chrono::steady_clock::now();
  auto health =
      context.admin.request_selected("GET", "/v1/health", std::nullopt, probe_health_parts());
  if (!health.ok()) return std::move(health).failure();
  const auto end = std::chrono::steady_clock::now();
  // The cast drops the fraction, so 1.9 ms reports 1 and a reply within a millisecond reports 0.
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  const uint64_t latency = span > 0 ? static_cast<uint64_t>(span) : 0;

  // get() gives a null pointer for an absent member, so each pointer is tested before use.
  const Value* ok = health->get("ok");
  const Value* players = health->get("players");
  const Value* server = health->get("server");
  return Value(Object{{"latency_ms", Value::unsigned_int(latency)},
                      {"ok", Value::boolean(ok != nullptr && ok->is_bool() && ok->as_bool())},
                      {"players", players != nullptr ? *players : Value()},
                      {"server", server != nullptr ? *server : Value()}});
}

}  // namespace kvar::mcp
