/*
 * Turns two comma-separated lists into one verdict per tool, then answers from it whether a tool
 * is offered and, if not, why. Both lists go through the same reader, which marks positions in the
 * tool table; parse() copies these marks into why_, the allowing list first and the disabling one
 * over it. Later queries find a verdict by the tool's position in that table.
 */
#include "mcp/tool_selection.h"

#include <string_view>

#include "base/unicode.h"

namespace kvar::mcp {
namespace {

bool in_group(const ToolDef& tool, std::string_view group) {
  if (group == "read") return !tool.mutating;
  if (group == "mutating") return tool.mutating;
  if (group == "destructive") return tool.annotations().destructive;
  return false;
}

bool is_group(std::string_view item) {
  return item == "read" || item == "mutating" || item == "destructive";
}

// The positions in the tool table that the list `value` of `variable` names.
Result<std::vector<bool>> named_tools(const char* variable, const std::string& value) {
  const std::vector<ToolDef>& table = tool_table();
  std::vector<bool> named(table.size(), false);
  auto fault = [&](const std::string& what) {
    return Failure("invalid value '" + value + "' for " + variable + ": " + what);
  };
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    const std::string_view whole(value);
    // In "read," the second item starts at 5, the length of the text, where substr() gives an
    // empty view instead of throwing; a trailing comma is therefore reported as an empty item.
    const std::string_view item = unicode::trim_white_space(
        whole.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (item.empty()) return fault("an empty item (the list is comma-separated tool names)");
    // A group word is never looked up as a tool name. It can mark many positions, so only the scan
    // for a name stops at its first hit.
    bool known = is_group(item);
    for (size_t i = 0; i < table.size(); ++i) {
      if (known ? in_group(table[i], item) : table[i].name == item) {
        named[i] = true;
        if (!known && table[i].name == item) break;
      }
    }
    if (!known && find_tool(item) == nullptr) {
      return fault("unknown tool or group '" + std::string(item) +
                   "' (the groups are read, mutating and destructive)");
    }
    if (comma == std::string::npos) return named;
    start = comma + 1;
  }
}

}  // namespace

ToolSelection::ToolSelection() : why_(tool_table().size(), Why::kOffered) {}

Result<ToolSelection> ToolSelection::parse(const std::optional<std::string>& tools,
                                           const std::optional<std::string>& disabled) {
  ToolSelection selection;
  if (tools) {
    Result<std::vector<bool>> listed = named_tools(kToolsVariable, *tools);
    if (!listed.ok()) return std::move(listed).failure();
    for (size_t i = 0; i < listed->size(); ++i) {
      if (!(*listed)[i]) selection.why_[i] = Why::kNotListed;
    }
  }
  // Runs second so that the disabling list wins: with "read" and "kvar_kick" as the two lists,
  // kvar_kick goes from kNotListed to kDisabled, and its refusal names KVAR_DISABLED_TOOLS.
  if (disabled) {
    Result<std::vector<bool>> listed = named_tools(kDisabledToolsVariable, *disabled);
    if (!listed.ok()) return std::move(listed).failure();
    for (size_t i = 0; i < listed->size(); ++i) {
      if ((*listed)[i]) selection.why_[i] = Why::kDisabled;
    }
  }
  return selection;
}

bool ToolSelection::offers(const ToolDef& tool) const {
  // `tool` must be an element of tool_table() itself, such as find_tool() returns; the address of
  // a copy gives no valid position.
  return why_[static_cast<size_t>(&tool - tool_table().data())] == Why::kOffered;
}

bool ToolSelection::offers_all() const {
  for (Why why : why_) {
    if (why != Why::kOffered) return false;
  }
  return true;
}

bool ToolSelection::offers_any(bool read_only) const {
  const std::vector<ToolDef>& table = tool_table();
  for (size_t i = 0; i < table.size(); ++i) {
    if (why_[i] == Why::kOffered && !(read_only && table[i].mutating)) return true;
  }
  return false;
}

std::string ToolSelection::refusal(const ToolDef& tool) const {
  const Why why = why_[static_cast<size_t>(&tool - tool_table().data())];
  const std::string name(tool.name);
  if (why == Why::kDisabled) {
    return name + " is disabled on this kvar-mcp by " + kDisabledToolsVariable +
           "; nothing was sent to the shard";
  }
  // Meant for a tool that offers() turns down; the state is not checked again here.
  return name + " is not among the tools this kvar-mcp offers (" + kToolsVariable +
         "); nothing was sent to the shard";
}

}  // namespace kvar::mcp
