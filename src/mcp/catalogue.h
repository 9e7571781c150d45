// The tool catalogue that tools/list returns: the definitions of the tool
// table in its order with their input schemas, or, in read-only mode, only
// the tools that do not mutate the shard. The catalogue never changes during
// a run, so its text is rendered once per process and shared by every reply.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "json/value.h"
#include "mcp/tool_table.h"

namespace kvar::mcp {

// True when `name` is exactly the name of a mutating tool.
bool is_mutating_tool(std::string_view name);

// A copy of `catalogue` without the objects whose string "name" is a
// mutating tool; every other element stays, in order.
json::Array drop_mutating_tools(const json::Array& catalogue);

// The input schema of a tool: its arguments' property schemas and the
// required ones, in an object that admits nothing else. The arguments
// offered only in the 2026-07-28 era are listed when `modern`.
json::Value input_schema(const ToolDef& tool, bool modern = false);

// The definition as the handshake-era listing writes it: "name",
// "description" and "inputSchema" only. With `list_paging` (the operator's
// choice) it offers the 2026-07-28 era's arguments, and the description
// that tells of them.
json::Value handshake_definition(const ToolDef& tool, bool list_paging = false);

// The definition as the 2026-07-28 listing writes it: the handshake-era
// members with that era's arguments and description, the tool's "title" and
// its "annotations" (the behaviour hints).
json::Value modern_definition(const ToolDef& tool);

// A new catalogue array; without the mutating tools when `read_only`.
json::Array build_tool_catalogue(bool read_only, bool list_paging = false);
// The same with the 2026-07-28 definitions.
json::Array build_modern_tool_catalogue(bool read_only);

// The compact JSON text of build_tool_catalogue(read_only), rendered on
// first use and then shared. A listing of another protocol revision keeps
// its own text the same way, next to this one.
const std::shared_ptr<const TextBlock>& tool_catalogue_text(bool read_only,
                                                            bool list_paging = false);
// The compact JSON text of build_modern_tool_catalogue(read_only), kept alike.
const std::shared_ptr<const TextBlock>& modern_tool_catalogue_text(bool read_only);

}  // namespace kvar::mcp
