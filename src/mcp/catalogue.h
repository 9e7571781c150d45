// The tool catalogue that tools/list returns: the 26 definitions in table
// order with their input schemas, or, in read-only mode, the 11 that do not
// mutate the shard.
#pragma once

#include <string_view>

#include "json/value.h"

namespace kvar::mcp {

// True when `name` is exactly one of the 15 mutating tools.
bool is_mutating_tool(std::string_view name);

// A copy of `catalogue` without the objects whose string "name" is a
// mutating tool; every other element stays, in order.
json::Array drop_mutating_tools(const json::Array& catalogue);

// A new catalogue array; without the mutating tools when `read_only`.
json::Array build_tool_catalogue(bool read_only);

}  // namespace kvar::mcp
