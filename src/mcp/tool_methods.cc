#include "mcp/tool_methods.h"

#include <new>
#include <string>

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
  return Object{{"tools", Value::raw(tool_catalogue_text(config.read_only))}};
}

namespace {

Value call_result(const ServerConfig& config, admin::AdminApi& admin, const std::string& name,
                  const Value& arguments, Structured structured) {
  ToolOutcome outcome = call_tool(ToolContext{config, admin}, name, arguments);

  // The token never travels on; the outcome, success or failure, does.
  const TokenGuard guard(config.admin.token);
  if (!outcome.ok()) {
    const std::string& message = outcome.failure().message();
    return failure_result(guard.found_in(message) ? guard.mark_text(message) : message);
  }
  Value& value = outcome.value();
  const std::string* written = value.is_raw() ? value.as_raw().text.get() : nullptr;
  std::string own_text;
  if (written == nullptr) {
    own_text = json::to_string(value);
    written = &own_text;
  }
  if (guard.found_in(*written)) {
    if (!guard.mark_value(value)) {
      Object withheld{{"isError", Value::boolean(false)}};
      withheld.set("content", text_content(Value::string(kWithheldAnswerMessage)));
      return withheld;
    }
    own_text = json::to_string(value);
  }
  Value text;
  bool is_object;
  if (value.is_raw()) {
    // Canonical text passed on: the content text shares it.
    const auto& raw = value.as_raw().text;
    is_object = !raw->empty() && raw->front() == '{';
    text = Value::raw_string(raw);
  } else {
    is_object = value.is_object();
    text = Value::string(std::move(own_text));
  }
  Object result{{"isError", Value::boolean(false)}};
  result.set("content", text_content(std::move(text)));
  // Handshake-era clients require structuredContent to be an object; there
  // a value of any other type travels only as the content text.
  if (is_object || structured == Structured::kAnyValue) {
    result.set("structuredContent", std::move(value));
  }
  return result;
}

}  // namespace

Value tools_call_result(const ServerConfig& config, admin::AdminApi& admin, const Value& message) {
  const Value* params = message.get("params");
  const Value* name = params != nullptr ? params->get("name") : nullptr;
  if (name == nullptr || !name->is_string()) {
    return failure_result("tools/call requires params.name");
  }
  const Value* arguments = params->get("arguments");
  static const Value kNoArguments = Value(Object{});
  return tool_call_result(config, admin, name->as_string(), arguments ? *arguments : kNoArguments,
                          Structured::kObjectsOnly);
}

Value tool_call_result(const ServerConfig& config, admin::AdminApi& admin, const std::string& name,
                       const Value& arguments, Structured structured) {
  // Memory running out anywhere in the call fails this call alone; what it
  // held is released by the time the failure is built.
  try {
    return call_result(config, admin, name, arguments, structured);
  } catch (const std::bad_alloc&) {
    return failure_result("the result of " + name + " is too large for the memory available");
  }
}

}  // namespace kvar::mcp
