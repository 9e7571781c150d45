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
// required ones, in an object that admits nothing else.
json::Value input_schema(const ToolDef& tool);

// The definition as the handshake-era listing writes it: "name",
// "description" and "inputSchema" only.
json::Value handshake_definition(const ToolDef& tool);

// The definition as the 2026-07-28 listing writes it: the handshake-era
// members, the tool's "title" and its "annotations" (the behaviour hints).
json::Value modern_definition(const ToolDef& tool);

// A new catalogue array; without the mutating tools when `read_only`.
json::Array build_tool_catalogue(bool read_only);
// The same with the 2026-07-28 definitions.
json::Array build_modern_tool_catalogue(bool read_only);

// The compact JSON text of build_tool_catalogue(read_only), rendered on
// first use and then shared. A listing of another protocol revision keeps
// its own text the same way, next to this one.
const std::shared_ptr<const TextBlock>& tool_catalogue_text(bool read_only);
// The compact JSON text of build_modern_tool_catalogue(read_only), kept alike.
const std::shared_ptr<const TextBlock>& modern_tool_catalogue_text(bool read_only);

}  // namespace kvar::mcp
