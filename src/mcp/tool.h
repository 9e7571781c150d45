// What a tool handler works with and returns: the checked, typed arguments
// of the call, the context (configuration and admin API), and the outcome.
// Handlers never see the raw arguments value: every argument they use is
// declared in the tool table and checked before the handler runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin_api.h"
#include "base/failure.h"
#include "json/value.h"
#include "mcp/server_config.h"

namespace kvar::mcp {

struct CallInfo;

// What a tool call yields: a JSON value, or a failure whose outermost
// message the client sees.
using ToolOutcome = Result<json::Value>;

// The values that a tool's argument checks produced. Each declared argument
// names the member it fills; members a tool does not declare stay as they
// are here.
struct ToolArgs {
  uint64_t id = 0;
  std::string name;  // trimmed player name, or resource name as given
  std::string reason;
  bool enabled = false;
  int64_t amount = 0;
  uint64_t hour = 0;
  uint64_t minute = 0;
  uint64_t index = 0;
  uint64_t lines = 0;
  std::string action;
  std::string model;
  std::optional<double> x, y, z;  // left empty when the call gave none
  uint64_t from = 0;
  uint64_t to = 0;
  // The list tools' record selection, each left empty when not given.
  std::optional<uint64_t> limit, offset;
  std::optional<std::string> match, sort;
  std::optional<std::vector<std::string>> fields;
};

// The start-up configuration and the admin API, both lent for one call.
struct ToolContext {
  const ServerConfig& config;
  admin::AdminApi& admin;
  // Whether the call may use the arguments offered only in the 2026-07-28
  // era (and in the handshake era when the operator turns them on); when
  // not, they are ignored like any argument the catalogue does not list.
  bool modern_arguments = false;
  CallInfo* call = nullptr;  // the era, client and answers of the call, when known
};

// Runs only after the tool's checks (and, for a mutating tool, the
// read-only gate) passed.
using ToolHandler = ToolOutcome (*)(const ToolContext& context, const ToolArgs& args);

}  // namespace kvar::mcp
