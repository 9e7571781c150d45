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

bool is_mutating_tool(std::string_view name) {
  const ToolDef* tool = find_tool(name);
  return tool != nullptr && tool->mutating;
}

Array drop_mutating_tools(const Array& catalogue) {
  Array kept;
  kept.reserve(catalogue.size());
  for (const Value& element : catalogue) {
    const Value* name = element.get("name");
    if (name != nullptr && name->is_string() && is_mutating_tool(name->as_string())) continue;
    kept.push_back(element);
  }
  return kept;
}

Value input_schema(const ToolDef& tool) {
  Object properties;
  Array required;
  for (const ArgRule& rule : tool.arguments) {
    properties.set(std::string(rule.name()), rule.property_schema());
    if (rule.is_required()) required.push_back(Value::string(std::string(rule.name())));
  }
  Object schema;
  schema.set("type", Value::string("object"));
  schema.set("properties", std::move(properties));
  schema.set("required", std::move(required));
  schema.set("additionalProperties", Value::boolean(false));
  return schema;
}

Value handshake_definition(const ToolDef& tool) {
  Object def;
  def.set("name", Value::string(std::string(tool.name)));
  def.set("description", Value::string(std::string(tool.description)));
  def.set("inputSchema", input_schema(tool));
  return def;
}

Value modern_definition(const ToolDef& tool) {
  Value def = handshake_definition(tool);
  const ToolAnnotations hints = tool.annotations();
  def.as_object().set("title", Value::string(std::string(tool.title)));
  def.as_object().set("annotations", Object{{"destructiveHint", Value::boolean(hints.destructive)},
                                            {"idempotentHint", Value::boolean(hints.idempotent)},
                                            {"openWorldHint", Value::boolean(hints.open_world)},
                                            {"readOnlyHint", Value::boolean(hints.read_only)}});
  return def;
}

namespace {

Array catalogue_of(bool read_only, Value (*definition)(const ToolDef&)) {
  Array catalogue;
  catalogue.reserve(tool_table().size());
  for (const ToolDef& tool : tool_table()) {
    if (read_only && tool.mutating) continue;
    catalogue.push_back(definition(tool));
  }
  return catalogue;
}

}  // namespace

Array build_tool_catalogue(bool read_only) {
  return catalogue_of(read_only, handshake_definition);
}

Array build_modern_tool_catalogue(bool read_only) {
  return catalogue_of(read_only, modern_definition);
}

const std::shared_ptr<const TextBlock>& tool_catalogue_text(bool read_only) {
  static const std::shared_ptr<const TextBlock> kFull = render(build_tool_catalogue(false));
  static const std::shared_ptr<const TextBlock> kReadOnly = render(build_tool_catalogue(true));
  return read_only ? kReadOnly : kFull;
}

const std::shared_ptr<const TextBlock>& modern_tool_catalogue_text(bool read_only) {
  static const std::shared_ptr<const TextBlock> kFull = render(build_modern_tool_catalogue(false));
  static const std::shared_ptr<const TextBlock> kReadOnly =
      render(build_modern_tool_catalogue(true));
  return read_only ? kReadOnly : kFull;
}

}  // namespace kvar::mcp
