// The list tools' record selection: the checked limit, offset, match, fields
// and sort of a call turned into a query on the answer's list (see
// json/record_list.h). A call that gives none of them passes the answer
// through unchanged.
#pragma once

#include <string_view>

#include "json/record_list.h"
#include "mcp/tool.h"

namespace kvar::mcp {

// True when the call gave any of the selection's arguments.
bool selects_records(const ToolArgs& args);

// The query the call's arguments make.
json::RecordQuery record_query(const ToolArgs& args);

// GET `path`: the answer unchanged, or, when the call selects records, the
// answer with its list (`list_member`, see json/record_list.h) replaced by
// the selected records and the counts added.
ToolOutcome list_through(const ToolContext& context, std::string_view path,
                         std::string_view list_member, const ToolArgs& args);

}  // namespace kvar::mcp
