#include "mcp/catalogue.h"

#include "mcp/tool_table.h"

namespace kvar::mcp {
namespace {

using json::Array;
using json::Object;
using json::Value;

Value property_schema(const Property& p) {
  Object s;
  s.set("type", Value::string(std::string(p.type)));
  if (p.minimum) s.set("minimum", Value::integer(*p.minimum));
  if (p.maximum) s.set("maximum", Value::integer(*p.maximum));
  if (p.min_length) s.set("minLength", Value::integer(*p.min_length));
  if (p.max_length) s.set("maxLength", Value::integer(*p.max_length));
  if (!p.enum_values.empty()) {
    Array values;
    for (std::string_view v : p.enum_values) values.push_back(Value::string(std::string(v)));
    s.set("enum", std::move(values));
  }
  return s;
}

// The shared schema step: every input schema is an object that admits only
// its own properties.
Value input_schema(Object properties, Array required) {
  Object schema;
  schema.set("type", Value::string("object"));
  schema.set("properties", std::move(properties));
  schema.set("required", std::move(required));
  schema.set("additionalProperties", Value::boolean(false));
  return schema;
}

Value definition(const ToolDef& tool) {
  Object properties;
  for (const Property& p : tool.properties) properties.set(std::string(p.name), property_schema(p));
  Array required;
  for (std::string_view r : tool.required) required.push_back(Value::string(std::string(r)));
  Object def;
  def.set("name", Value::string(std::string(tool.name)));
  def.set("description", Value::string(std::string(tool.description)));
  def.set("inputSchema", input_schema(std::move(properties), std::move(required)));
  return def;
}

}  // namespace

bool is_mutating_tool(std::string_view name) {
  // Mutating names are 8 to 21 bytes long.
  if (name.size() < 8 || name.size() > 21) return false;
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

Array build_tool_catalogue(bool read_only) {
  Array all;
  all.reserve(tool_table().size());
  for (const ToolDef& tool : tool_table()) all.push_back(definition(tool));
  if (!read_only) return all;
  return drop_mutating_tools(all);
}

}  // namespace kvar::mcp
