// The operator's policy for a live shard, read once from the environment at
// start-up: which tools are offered (KVAR_TOOLS, KVAR_DISABLED_TOOLS), how
// often mutating calls may be carried out (KVAR_ACTION_LIMIT), which calls
// wait for a person's confirmation (KVAR_CONFIRM) and where every action is
// recorded (KVAR_AUDIT_LOG). An empty variable counts as unset; with none
// set there is no policy and nothing changes.
//
// After a call's argument checks, the policy applies in this order: the
// read-only gate, the tool selection, the action limit, the confirmation,
// the audit intent line. Every refusal is a failure outcome, and nothing is
// sent to the shard for it. The policy's running state (the calls counted,
// the pending confirmations) belongs to this process alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/text_block.h"
#include "mcp/action_limit.h"
#include "mcp/audit_log.h"
#include "mcp/call_info.h"
#include "mcp/confirmation.h"
#include "mcp/tool.h"
#include "mcp/tool_selection.h"

namespace kvar::mcp {

// The variables' values; nullopt for one unset (or empty).
struct PolicyText {
  std::optional<std::string> tools = std::nullopt;
  std::optional<std::string> disabled_tools = std::nullopt;
  std::optional<std::string> action_limit = std::nullopt;
  std::optional<std::string> confirm = std::nullopt;
  std::optional<std::string> audit_log = std::nullopt;

  bool any() const { return tools || disabled_tools || action_limit || confirm || audit_log; }
};

class Policy {
 public:
  // The policy the variables describe, for a server that is read-only or
  // not and whose handshake era lists the list tools' record selection or
  // not (`list_paging`). A failure's message names the variable and its value (a
  // command-line error).
  static Result<std::unique_ptr<Policy>> parse(const PolicyText& text, bool read_only,
                                               bool list_paging = false);

  // Opens the audit log once, creating it; a failure names the path and the
  // cause. Nothing to do without a log.
  Status check_audit_log() const;

  const ToolSelection& selection() const { return selection_; }

  // The catalogue texts of the offered tools, for the handshake-era and the
  // modern listing, rendered once.
  const std::shared_ptr<const TextBlock>& catalogue_text(bool read_only) const;
  const std::shared_ptr<const TextBlock>& modern_catalogue_text(bool read_only) const;

  // Runs `tool` with its checked `args` under the policy. `gate` is the
  // read-only gate's refusal, if any. `call` may be null (no era or client
  // known: the handshake era).
  ToolOutcome run(const ToolContext& context, const ToolDef& tool, const ToolArgs& args,
                  const std::optional<std::string>& gate);

 private:
  Policy() = default;

  struct Line;
  ToolOutcome refuse(const Line& base, const CallInfo* call, std::string outcome,
                     std::string message);
  ToolOutcome ask(const ToolContext& context, const ToolDef& tool, const ToolArgs& args,
                  const std::string& binding);

  ToolSelection selection_;
  std::optional<ActionLimiter> limiter_;
  ConfirmMode confirm_ = ConfirmMode::kOff;
  std::optional<AuditLog> audit_;
  PendingConfirmations pending_;
  std::string call_prefix_;  // random, so that processes sharing a log use other ids
  uint64_t calls_ = 0;
  std::shared_ptr<const TextBlock> catalogue_[2];
  std::shared_ptr<const TextBlock> modern_catalogue_[2];
};

// The checked arguments of a call to `tool` as a JSON object: each declared
// argument with the value its check produced (an optional one left out when
// absent).
json::Value checked_arguments(const ToolDef& tool, const ToolArgs& args);

}  // namespace kvar::mcp
