#include "mcp/tool_methods.h"

#include "json/writer.h"
#include "mcp/catalogue.h"
#include "mcp/dispatch.h"

namespace kvar::mcp {
namespace {

using json::Array;
using json::Object;
using json::Value;

Value text_content(std::string text) {
  Array content;
  content.push_back(Object{{"text", Value::string(std::move(text))}, {"type", Value::string("text")}});
  return content;
}

}  // namespace

Value tools_list_result(const ServerConfig& config) {
  return Object{{"tools", build_tool_catalogue(config.read_only)}};
}

Value tools_call_result(const ServerConfig& config, const Value& message) {
  const Value* params = message.get("params");
  const Value* name = params != nullptr ? params->get("name") : nullptr;
  if (name == nullptr || !name->is_string()) {
    Object result{{"content", text_content("tools/call requires params.name")},
                  {"isError", Value::boolean(true)}};
    return result;
  }
  const Value* arguments = params->get("arguments");
  static const Value kNoArguments = Value(Object{});
  ToolOutcome outcome = call_tool(config, name->as_string(), arguments ? *arguments : kNoArguments);

  if (!outcome.ok()) {
    Object result{{"content", text_content(outcome.failure().message())},
                  {"isError", Value::boolean(true)}};
    return result;
  }
  Value& value = outcome.value();
  Object result{{"content", text_content(json::to_string(value))},
                {"isError", Value::boolean(false)}};
  // MCP clients require structuredContent to be an object; a value of any
  // other type travels only as the content text.
  if (value.is_object()) result.set("structuredContent", std::move(value));
  return result;
}

}  // namespace kvar::mcp
