/*
 * Turns one parsed JSON-RPC message into a reply value, or into nothing when none is due.
 * handle_message() picks out the id and method, drops notifications, passes modern-era messages on
 * whole, and otherwise fills either a result or an error, which its last lines wrap with the
 * request's id.
 */
#include "mcp/jsonrpc.h"

#include <string>

#include "mcp/error_codes.h"
#include "mcp/modern_era.h"
#include "mcp/tool_methods.h"

namespace kvar::mcp {
namespace {

using json::Object;
using json::Value;

Value initialize_result() {
  return Object{
      {"capabilities", Object{{"tools", Object{}}}},
      {"instructions", Value::string(kInstructions)},
      {"protocolVersion", Value::string(kProtocolVersion)},
      {"serverInfo",
       Object{{"name", Value::string("kvar-mcp")}, {"version", Value::string(KVAR_VERSION)}}},
  };
}

Value error_object(int64_t code, std::string message) {
  return Object{{"code", Value::integer(code)}, {"message", Value::string(std::move(message))}};
}

}  // namespace

// Built on the first call and shared afterwards. The id is null because a line that could not be
// parsed yields none.
const std::string& parse_error_reply_line() {
  static const std::string kLine =
      "{\"error\":{\"code\":" + std::to_string(kParseError) +
      ",\"message\":\"parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";
  return kLine;
}

std::optional<Value> handle_message(const ServerConfig& config, admin::AdminApi& admin,
                                    Value message, const json::ParseNotes& notes,
                                    std::string_view text) {
  std::optional<Value> id;
  std::string method;
  if (message.is_object()) {
    if (const Value* v = message.get("id")) id = *v;
    // A missing or non-string method leaves the name empty, which in the handshake era ends in the
    // "method not found" branch.
    if (const Value* m = message.get("method"); m != nullptr && m->is_string()) {
      method = m->as_string();
    }
  }

  // Both conditions matter: a "notifications/" method that carries an id goes on and is answered.
  // Standing before the era check, this silences notifications of both eras.
  if (!id && method.rfind("notifications/", 0) == 0) return std::nullopt;
  if (asks_for_modern_era(message)) {
    return modern_reply(config, admin, std::move(id), method, message, notes, text);
  }

  std::optional<Value> result;
  std::optional<Value> error;
  if (method == "initialize") {
    result = initialize_result();
  } else if (method == "ping" || method == "shutdown") {
    result = Value(Object{});
  } else if (method == "tools/list") {
    result = tools_list_result(config);
  } else if (method == "tools/call") {
    result = tools_call_result(config, admin, message);
  } else if (method == "exit") {
    // Gives no reply even when the message has an id; ending the process is not done here.
    return std::nullopt;
  } else {
    error = error_object(kMethodNotFound, "method not found: " + method);
  }

  // Tested only after the method has run, so a tools/call without an id is still carried out and
  // just its result is dropped.
  if (!id) return std::nullopt;
  Object reply;
  // Each branch that reaches this point has set exactly one of the two, which is why the else may
  // dereference result unchecked.
  if (error) {
    reply.set("error", std::move(*error));
  } else {
    reply.set("result", std::move(*result));
  }
  reply.set("id", std::move(*id));
  reply.set("jsonrpc", Value::string("2.0"));
  return Value(std::move(reply));
}

}  // namespace kvar::mcp
