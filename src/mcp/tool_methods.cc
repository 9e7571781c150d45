#include "mcp/tool_methods.h"

#include "json/writer.h"
#include "mcp/catalogue.h"
#include "mcp/dispatch.h"
#include "mcp/secret_guard.h"

namespace kvar::mcp {
namespace {

using json::Array;
using json::Object;
using json::Value;

// The one-element content array; `text` is a string value.
Value text_content(Value text) {
  Object element{{"type", Value::string("text")}};
  element.set("text", std::move(text));
  Array content;
  content.push_back(std::move(element));
  return content;
}

Value failure_result(std::string message) {
  Object result{{"isError", Value::boolean(true)}};
  result.set("content", text_content(Value::string(std::move(message))));
  return result;
}

}  // namespace

Value tools_list_result(const ServerConfig& config) {
  return Object{{"tools", build_tool_catalogue(config.read_only)}};
}

Value tools_call_result(const ServerConfig& config, const Value& message) {
  const Value* params = message.get("params");
  const Value* name = params != nullptr ? params->get("name") : nullptr;
  if (name == nullptr || !name->is_string()) {
    return failure_result("tools/call requires params.name");
  }
  const Value* arguments = params->get("arguments");
  static const Value kNoArguments = Value(Object{});
  return tool_call_result(config, name->as_string(), arguments ? *arguments : kNoArguments,
                          Structured::kObjectsOnly);
}

Value tool_call_result(const ServerConfig& config, std::string_view name, const Value& arguments,
                       Structured structured) {
  ToolOutcome outcome = call_tool(config, name, arguments);

  const std::string& token = config.admin.token;
  if (!outcome.ok()) {
    const std::string& message = outcome.failure().message();
    return failure_result(contains_token(message, token) ? kWithheldMessage : message);
  }
  Value& value = outcome.value();
  Value text;
  bool is_object;
  if (value.is_raw()) {
    // Canonical text passed on: the content text shares it.
    const auto& raw = value.as_raw().text;
    is_object = !raw->empty() && raw->front() == '{';
    text = Value::raw_string(raw);
  } else {
    is_object = value.is_object();
    text = Value::string(json::to_string(value));
  }
  const std::string& text_bytes = text.is_raw() ? *text.as_raw().text : text.as_string();
  if (contains_token(text_bytes, token)) return failure_result(kWithheldMessage);
  Object result{{"isError", Value::boolean(false)}};
  result.set("content", text_content(std::move(text)));
  // Handshake-era clients require structuredContent to be an object; there
  // a value of any other type travels only as the content text.
  if (is_object || structured == Structured::kAnyValue) {
    result.set("structuredContent", std::move(value));
  }
  return result;
}

}  // namespace kvar::mcp
