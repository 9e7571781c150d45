#include "mcp/tool_methods.h"

#include <memory>
#include <new>
#include <string>

#include "json/writer.h"
#include "mcp/catalogue.h"
#include "mcp/dispatch.h"
#include "mcp/policy.h"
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

// The compact text of `value`, in a string of exactly its size: a large
// value is written twice (to count, then to fill) rather than copied as the
// string grows.
std::shared_ptr<const TextBlock> written_text(const Value& value) {
  constexpr size_t kChunk = 1 << 20;
  std::string buffer;
  size_t size = 0;
  (void)json::write_streamed(value, "", buffer, kChunk, [&](std::string_view piece) {
    size += piece.size();
    return Status();
  });
  std::string text;
  text.reserve(size);
  (void)json::write_streamed(value, "", buffer, kChunk, [&](std::string_view piece) {
    text.append(piece);
    return Status();
  });
  return std::make_shared<const TextBlock>(std::move(text));
}

Value failure_result(std::string message) {
  Object result{{"isError", Value::boolean(true)}};
  result.set("content", text_content(Value::string(std::move(message))));
  return result;
}

}  // namespace

Value tools_list_result(const ServerConfig& config) {
  if (config.policy != nullptr) {
    return Object{{"tools", Value::raw(config.policy->catalogue_text(config.read_only))}};
  }
  return Object{{"tools", Value::raw(tool_catalogue_text(config.read_only, config.list_paging))}};
}

namespace {

Value call_result(const ServerConfig& config, admin::AdminApi& admin, const std::string& name,
                  const Value& arguments, Structured structured, bool modern_arguments,
                  CallInfo* call) {
  // A token file is read once for the whole call: its requests and the
  // guard below use the same token.
  const std::string file_token = admin.begin_call();
  const std::string& token = file_token.empty() ? config.admin.token : file_token;
  if (call != nullptr) call->token = token;
  ToolOutcome outcome =
      call_tool(ToolContext{config, admin, modern_arguments, call}, name, arguments);

  // The token never travels on; the outcome, success or failure, does.
  const TokenGuard guard(token);
  if (call != nullptr && call->input_required) {
    Value interim = std::move(*call->input_required);
    if (guard.found_in(json::to_string(interim)) && !guard.mark_value(interim)) {
      return failure_result("kvar-mcp could not ask for a confirmation of " + name +
                            " without showing the admin token; nothing was sent to the shard");
    }
    return interim;
  }
  if (!outcome.ok()) {
    const std::string& message = outcome.failure().message();
    return failure_result(guard.found_in(message) ? guard.mark_text(message) : message);
  }
  // The result travels as one canonical text, shared by the content text and
  // the structured content, so that a large result is held once.
  Value& value = outcome.value();
  if (!value.is_raw()) value = Value::raw(written_text(value));
  if (guard.found_in(value.as_raw().text->view())) {
    if (!guard.mark_value(value)) {
      Object withheld{{"isError", Value::boolean(false)}};
      withheld.set("content", text_content(Value::string(kWithheldAnswerMessage)));
      return withheld;
    }
    value = Value::raw(written_text(value));
  }
  const std::shared_ptr<const TextBlock> raw = value.as_raw().text;
  const bool is_object = raw->view().starts_with('{');
  Value text = Value::raw_string(raw);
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
  // The handshake era offers the newer arguments only when the operator
  // turned them on.
  CallInfo call;  // the handshake era; no client is known
  return tool_call_result(config, admin, name->as_string(), arguments ? *arguments : kNoArguments,
                          Structured::kObjectsOnly, config.list_paging, &call);
}

Value tool_call_result(const ServerConfig& config, admin::AdminApi& admin, const std::string& name,
                       const Value& arguments, Structured structured, bool modern_arguments,
                       CallInfo* call) {
  // Memory running out anywhere in the call fails this call alone; what it
  // held is released by the time the failure is built.
  try {
    return call_result(config, admin, name, arguments, structured, modern_arguments, call);
  } catch (const std::bad_alloc&) {
    return failure_result("the result of " + name + " is too large for the memory available");
  }
}

}  // namespace kvar::mcp
