// Which tools the operator offers: KVAR_TOOLS names the tools that may be
// offered (all when unset) and KVAR_DISABLED_TOOLS the tools that may not;
// the offered tools are the first less the second. Each is a comma-separated
// list of exact tool names and the groups "read", "mutating" and
// "destructive" (the tool table's destructive hint); spaces around an item
// are ignored, an empty item is an error. A tool left out is missing from
// the catalogue of every protocol era and refused when called anyway.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "mcp/tool_table.h"

namespace kvar::mcp {

inline constexpr const char* kToolsVariable = "KVAR_TOOLS";
inline constexpr const char* kDisabledToolsVariable = "KVAR_DISABLED_TOOLS";

class ToolSelection {
 public:
  // Every tool offered.
  ToolSelection();

  // The selection the two lists make (nullopt: the variable is unset). A
  // failure's message names the variable, its value and the fault.
  static Result<ToolSelection> parse(const std::optional<std::string>& tools,
                                     const std::optional<std::string>& disabled);

  bool offers(const ToolDef& tool) const;
  // True when every tool of the table is offered.
  bool offers_all() const;
  // True when some tool is offered, counting only the read tools when
  // `read_only`.
  bool offers_any(bool read_only) const;
  // Why `tool` is not offered, naming the variable that leaves it out.
  std::string refusal(const ToolDef& tool) const;

 private:
  enum class Why { kOffered, kNotListed, kDisabled };
  std::vector<Why> why_;  // by position in the tool table
};

}  // namespace kvar::mcp
