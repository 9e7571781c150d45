// kvar_net_guard: reads health and the join policy, runs six fixed checks
// and returns the findings, a verdict and the numbers it compared.
#include <memory>
#include <string>

#include "mcp/answer_parts.h"
#include "mcp/handlers.h"

namespace kvar::mcp {
namespace {

using json::Array;
using json::Object;
using json::Value;

// A missing member, a negative number, a fraction or a value of another type counts as 0, so a
// partial health answer never fails the check.
uint64_t unsigned_or_zero(const Value* v) {
  return v != nullptr && v->is_unsigned() ? v->as_unsigned() : 0;
}

Value finding(const char* severity, const char* check, std::string message) {
  return Object{{"check", Value::string(check)},
                {"message", Value::string(std::move(message))},
                {"severity", Value::string(severity)}};
}

}  // namespace

ToolOutcome handle_net_guard(const ToolContext& context, const ToolArgs&) {
  const ServerConfig& config = context.config;
  // Both answers are returned whole, so they are kept as their canonical
  // text; only the members checked below are built.
  auto health_text = context.admin.request_text("GET", "/v1/health", std::nullopt);
  // Without a health answer there is nothing to check and the tool fails at once. A failed join
  // policy request, by contrast, becomes a finding further down, and the other checks still run.
  if (!health_text.ok()) return std::move(health_text).failure();
  auto joins = context.admin.request_text("GET", "/v1/joins", std::nullopt);

  // The checks read from this selection, while health_text itself must stay intact until its text
  // is moved into the result at the end.
  const Value h = json::select_from_canonical(health_text->view(), guard_health_parts());
  const Value* ok = h.get("ok");
  const bool healthy = ok != nullptr && ok->is_bool() && ok->as_bool();
  const Value* tick = h.get("tick");
  const uint64_t players = unsigned_or_zero(h.get("players"));

  uint64_t kicked = 0;
  uint64_t rejected = 0;  // wraps around on overflow, like the shard's counters
  if (const Value* anticheat = h.get("anticheat"); anticheat != nullptr && anticheat->is_object()) {
    kicked = unsigned_or_zero(anticheat->get("kicked"));
    // Each member whose key starts with "rejected" is added up: "rejected_a": 2 and "rejected_b":
    // 3 give 5.
    for (const json::Member& m : anticheat->as_object()) {
      if (m.key.rfind("rejected", 0) == 0) rejected += unsigned_or_zero(&m.value);
    }
  }

  Array findings;
  if (!healthy) {
    findings.push_back(finding("critical", "health", "the admin health response is not ok"));
  }
  // Only a tick that is present and exactly 0 is reported; a missing one or one of another type
  // gives no finding.
  if (tick != nullptr && tick->is_unsigned() && tick->as_unsigned() == 0) {
    findings.push_back(
        finding("warning", "tick", "the server tick is zero; the world loop may be stalled"));
  }
  if (!joins.ok()) {
    findings.push_back(
        finding("critical", "join_policy",
                "cannot read the join policy: " + admin_failure_text(joins.failure())));
  }
  // A count equal to the limit is still within it: with max_players 64, 64 players pass and 65 are
  // reported.
  if (players > config.max_players) {
    findings.push_back(finding(
        "critical", "capacity",
        "player count is above the " + std::to_string(config.max_players) + "-session guard rail"));
  }
  if (rejected != 0) {
    findings.push_back(
        finding("info", "anticheat",
                std::to_string(rejected) + " lifetime movement or rate checks were rejected"));
  }
  if (kicked != 0) {
    findings.push_back(
        finding("info", "anticheat",
                std::to_string(kicked) + " lifetime anti-cheat kicks or strikes were recorded"));
  }

  bool critical = false;
  // The severity is dereferenced without a null check because finding() sets it on every entry.
  for (const Value& f : findings)
    critical = critical || f.get("severity")->as_string() == "critical";
  // One critical finding outweighs the rest. Findings that are only warnings or infos give
  // "attention", so a single past kick is enough to leave "ok". This must be settled before the
  // list is moved into the result below.
  const char* verdict = critical ? "critical" : findings.empty() ? "ok" : "attention";

  Object result;
  result.set("findings", std::move(findings));
  result.set("guard", Object{{"anti_cheat_kicks", Value::unsigned_int(kicked)},
                             {"max_players", Value::unsigned_int(config.max_players)},
                             {"rejected_checks", Value::unsigned_int(rejected)}});
  result.set("health",
             Value::raw(std::make_shared<const TextBlock>(std::move(health_text).value())));
  // When the policy could not be read, {"ok": false} takes its place, so the member is present in
  // either case; the cause stands in the join_policy finding.
  result.set("join_policy",
             joins.ok() ? Value::raw(std::make_shared<const TextBlock>(std::move(joins).value()))
                        : Value(Object{{"ok", Value::boolean(false)}}));
  result.set("status", Value::string(verdict));
  return Value(std::move(result));
}

}  // namespace kvar::mcp
