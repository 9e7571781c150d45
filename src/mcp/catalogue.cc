/*
 * Turns the tool table into the tool lists that clients receive, as JSON arrays or as rendered
 * text. Each tool becomes a definition holding its input schema, and the modern definition extends
 * the handshake one. catalogue_of gathers the definitions in table order, leaving out mutating
 * tools for a read-only list. The text functions render each variant once and then return the same
 * shared block.
 */
#include "mcp/catalogue.h"

#include "json/writer.h"

namespace kvar::mcp {
namespace {

using json::Array;
using json::Object;
using json::Value;

std::shared_ptr<const TextBlock> render(const Array& catalogue) {
  return std::make_shared<const TextBlock>(json::to_string(Value(catalogue)));
}

}  // namespace

// A name the table does not know counts as not mutating, so drop_mutating_tools keeps such an
// element.
bool is_mutating_tool(std::string_view name) {
  const ToolDef* tool = find_tool(name);
  return tool != nullptr && tool->mutating;
}

Array drop_mutating_tools(const Array& catalogue) {
  Array kept;
  kept.reserve(catalogue.size());
  for (const Value& element : catalogue) {
    const Value* name = element.get("name");
    // An element without a string "name" is kept as well; only a known mutating tool is dropped.
    if (name != nullptr && name->is_string() && is_mutating_tool(name->as_string())) continue;
    kept.push_back(element);
  }
  return kept;
}

// `modern` should match the flag passed to check_arguments; otherwise the schema offers arguments
// that the check passes over, or hides ones that it reads.
Value input_schema(const ToolDef& tool, bool modern) {
  Object properties;
  Array required;
  for (const ArgRule& rule : tool.arguments) {
    if (rule.is_modern() && !modern) continue;
    properties.set(std::string(rule.name()), rule.property_schema());
    if (rule.is_required()) required.push_back(Value::string(std::string(rule.name())));
  }
  Object schema;
  schema.set("type", Value::string("object"));
  schema.set("properties", std::move(properties));
  // Set even when no argument is required, as an empty array.
  schema.set("required", std::move(required));
  schema.set("additionalProperties", Value::boolean(false));
  return schema;
}

Value handshake_definition(const ToolDef& tool, bool list_paging) {
  const std::string_view description =
      list_paging && !tool.modern_description.empty() ? tool.modern_description : tool.description;
  Object def;
  def.set("name", Value::string(std::string(tool.name)));
  def.set("description", Value::string(std::string(description)));
  def.set("inputSchema", input_schema(tool, list_paging));
  return def;
}

Value modern_definition(const ToolDef& tool) {
  // Paging is switched on so that the modern arguments and, where there is one, the modern
  // description are included; title and annotations are then added in place.
  Value def = handshake_definition(tool, /*list_paging=*/true);
  const ToolAnnotations hints = tool.annotations();
  def.as_object().set("title", Value::string(std::string(tool.title)));
  def.as_object().set("annotations", Object{{"destructiveHint", Value::boolean(hints.destructive)},
                                            {"idempotentHint", Value::boolean(hints.idempotent)},
                                            {"openWorldHint", Value::boolean(hints.open_world)},
                                            {"readOnlyHint", Value::boolean(hints.read_only)}});
  return def;
}

namespace {

template <class Definition>
Array catalogue_of(bool read_only, Definition definition) {
  Array catalogue;
  // The table's size is an upper limit, since a read-only list may hold fewer.
  catalogue.reserve(tool_table().size());
  for (const ToolDef& tool : tool_table()) {
    if (read_only && tool.mutating) continue;
    catalogue.push_back(definition(tool));
  }
  return catalogue;
}

}  // namespace

Array build_tool_catalogue(bool read_only, bool list_paging) {
  return catalogue_of(read_only, [list_paging](const ToolDef& tool) {
    return handshake_definition(tool, list_paging);
  });
}

Array build_modern_tool_catalogue(bool read_only) {
  return catalogue_of(read_only, modern_definition);
}

const std::shared_ptr<const TextBlock>& tool_catalogue_text(bool read_only, bool list_paging) {
  // Function statics are initialised once even when threads race for the first call, and the
  // returned reference stays valid until the program's statics are destroyed. Both unpaged texts
  // are rendered on the first call, whichever one is asked for.
  static const std::shared_ptr<const TextBlock> kFull = render(build_tool_catalogue(false));
  static const std::shared_ptr<const TextBlock> kReadOnly = render(build_tool_catalogue(true));
  if (list_paging) {
    // The paged texts are rendered only when a caller first asks for paging.
    static const std::shared_ptr<const TextBlock> kPagedFull =
        render(build_tool_catalogue(false, true));
    static const std::shared_ptr<const TextBlock> kPagedReadOnly =
        render(build_tool_catalogue(true, true));
    return read_only ? kPagedReadOnly : kPagedFull;
  }
  return read_only ? kReadOnly : kFull;
}

const std::shared_ptr<const TextBlock>& modern_tool_catalogue_text(bool read_only) {
  static const std::shared_ptr<const TextBlock> kFull = render(build_modern_tool_catalogue(false));
  static const std::shared_ptr<const TextBlock> kReadOnly =
      render(build_modern_tool_catalogue(true));
  return read_only ? kReadOnly : kFull;
}

}  // namespace kvar::mcp
