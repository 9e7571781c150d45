// The 26 tools, each declared once: name, title, description, what a call
// does to the shard (whether it mutates, and the behaviour hints), its
// arguments with their rules, and its handler. The catalogue (schemas and
// the read-only filter), the argument checks with their messages, the
// read-only gate and the typed arguments of the handlers all come from here.
#pragma once

#include <string_view>
#include <vector>

#include "mcp/arguments.h"
#include "mcp/tool.h"

namespace kvar::mcp {

// The behaviour hints of a tool, for clients that show or weigh them.
struct ToolAnnotations {
  bool read_only;    // the tool changes nothing
  bool destructive;  // a change may undo or remove something (meaningful when not read-only)
  bool idempotent;   // repeating a call with the same arguments changes nothing more
  bool open_world;   // the tool reaches beyond the one known shard
};

struct ToolDef {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  // The description where the tool's 2026-07-28 arguments are offered (that
  // era, and the handshake era when the operator turns them on), when it
  // differs; empty otherwise.
  std::string_view modern_description = {};
  // Changes the shard: hidden from the read-only catalogue and refused by
  // the read-only gate after the argument checks.
  bool mutating;
  bool destructive;  // hints for a mutating tool; a read tool is neither
  bool idempotent;   // destructive nor anything but idempotent
  // In check order; the required ones also in the order of the schema's
  // "required" array.
  std::vector<ArgRule> arguments;
  ToolHandler handler;
  // The arguments that hold a player id, named with the player's name where
  // a person is asked to confirm the call.
  std::vector<std::string_view> player_ids = {};

  // The declared argument named `name`, or nullptr.
  const ArgRule* argument(std::string_view name) const;
  // The hints; every tool acts on the one local shard only.
  ToolAnnotations annotations() const {
    return ToolAnnotations{!mutating, mutating && destructive, !mutating || idempotent, false};
  }
};

// All 26 tools in catalogue order.
const std::vector<ToolDef>& tool_table();

// The tool named exactly `name` (byte for byte, case-sensitive), or nullptr.
const ToolDef* find_tool(std::string_view name);

}  // namespace kvar::mcp
