// The 26 tools in one table: name, description, argument schemas, whether
// the tool mutates the shard, its argument checks and its handler. The
// catalogue, the mutating set and the dispatcher all read this table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "json/value.h"
#include "mcp/arguments.h"
#include "mcp/server_config.h"

namespace kvar::mcp {

// What a tool call yields: a JSON value, or a failure whose message the
// client sees.
using ToolOutcome = Result<json::Value>;

// One member of a tool's input schema "properties".
struct Property {
  std::string_view name;
  std::string_view type;  // "integer", "string", "boolean" or "number"
  std::optional<int64_t> minimum, maximum;
  std::optional<int64_t> min_length, max_length;
  std::vector<std::string_view> enum_values;
};

// The behaviour hints of a tool, for clients that show or weigh them.
struct ToolAnnotations {
  bool read_only;    // the tool changes nothing
  bool destructive;  // a change may undo or remove something (meaningful when not read-only)
  bool idempotent;   // repeating a call with the same arguments changes nothing more
  bool open_world;   // the tool reaches beyond the one known shard
};

struct ToolDef {
  std::string_view name;
  std::string_view description;
  bool mutating;
  std::vector<Property> properties;
  std::vector<std::string_view> required;  // in the order the schema lists them
  // Runs the tool's argument checks in their fixed order.
  Result<ToolArgs> (*check)(const json::Value& args);
  // Talks to the admin API; runs only after the checks (and the read-only
  // gate, for a mutating tool) passed.
  ToolOutcome (*handler)(const ServerConfig& config, const ToolArgs& checked,
                         const json::Value& args);
  std::string_view title = {};
  bool destructive = false;  // hints for a mutating tool; a read tool is neither
  bool idempotent = false;   // destructive nor anything but idempotent

  // The hints; every tool acts on the one local shard only.
  ToolAnnotations annotations() const {
    return ToolAnnotations{!mutating, mutating && destructive, !mutating || idempotent, false};
  }
};

// All 26 tools in catalogue order.
const std::vector<ToolDef>& tool_table();

// The tool named exactly `name`, or nullptr.
const ToolDef* find_tool(std::string_view name);

}  // namespace kvar::mcp
