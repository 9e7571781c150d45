#include "mcp/modern_methods.h"

#include <memory>
#include <string_view>

#include "json/writer.h"
#include "mcp/catalogue.h"
#include "mcp/jsonrpc.h"
#include "mcp/modern_era.h"
#include "mcp/tool_methods.h"
#include "mcp/tool_table.h"

namespace kvar::mcp {
namespace {

using json::Array;
using json::Object;
using json::Value;

constexpr int64_t kInvalidParams = -32602;

Value server_info() {
  return Object{{"name", Value::string("kvar-mcp")}, {"version", Value::string(KVAR_VERSION)}};
}

// The result members every cacheable modern result carries besides its own.
void stamp_cacheable(Object& result) {
  stamp_modern_result(result);
  result.set("ttlMs", Value::integer(kCacheTtlMs));
  result.set("cacheScope", Value::string(kCacheScope));
}

// `result` rendered once into canonical text, handed out as a raw value.
Value rendered(const Object& result) {
  return Value::raw(std::make_shared<const TextBlock>(json::to_string(result)));
}

// The owner of a result's text rendered once: it never frees the text, and
// it holds the end of every reply that carries the result (the text, the
// reply's closing brace and the line end), never freed either. A pipe may
// still refer to these bytes after the process has let go of everything
// else.
struct Lasting {
  const std::string* reply_end;
  void operator()(const TextBlock*) const {}
};

Value render_once(const Object& result) {
  std::string rendered = json::to_string(result);
  const auto* end = new std::string(rendered + "}\n");
  const auto* text = new TextBlock(std::move(rendered));
  return Value::raw(std::shared_ptr<const TextBlock>(text, Lasting{end}));
}

// The rendered results are never destroyed either, so that their texts stay
// reachable to the end.
Value discover_once() {
  static const Value* const kResult = [] {
    Object result{{"capabilities", Object{{"tools", Object{}}}},
                  {"instructions", Value::string(kInstructions)},
                  {"supportedVersions", Array{Value::string(kModernProtocolVersion)}}};
    stamp_cacheable(result);
    return new Value(render_once(result));
  }();
  return *kResult;
}

Value tools_list_once(bool read_only) {
  static const auto render = [](bool read_only) {
    Object result{{"tools", Value::raw(modern_tool_catalogue_text(read_only))}};
    stamp_cacheable(result);
    return new Value(render_once(result));
  };
  static const Value* const kFull = render(false);
  static const Value* const kReadOnly = render(true);
  return read_only ? *kReadOnly : *kFull;
}

}  // namespace

void stamp_modern_result(Object& result) {
  static const Value kMeta = rendered(Object{{kServerInfoKey, server_info()}});
  result.set("resultType", Value::string("complete"));
  result.set("_meta", kMeta);
}

Value discover_result() {
  return discover_once();
}

Value modern_tools_list_result(const ServerConfig& config) {
  return tools_list_once(config.read_only);
}

std::optional<LastingReply> lasting_reply(const Value& reply) {
  // The members in key order: id, jsonrpc, result.
  if (!reply.is_object() || reply.as_object().size() != 3) return std::nullopt;
  const auto member = reply.as_object().begin();
  const Value& result = member[2].value;
  if (!result.is_raw() || member[2].key != "result" || member[0].key != "id") return std::nullopt;
  const Value& jsonrpc = member[1].value;
  if (member[1].key != "jsonrpc" || !jsonrpc.is_string() || jsonrpc.as_string() != "2.0") {
    return std::nullopt;
  }
  const auto* lasting = std::get_deleter<Lasting>(result.as_raw().text);
  if (lasting == nullptr || result.as_raw().as_string) return std::nullopt;
  return LastingReply{
      "{\"id\":" + json::to_string(member[0].value) + ",\"jsonrpc\":\"2.0\",\"result\":",
      *lasting->reply_end};
}

std::variant<Value, ProtocolError> modern_tools_call_result(const ServerConfig& config,
                                                            admin::AdminApi& admin,
                                                            const Value& params) {
  const Value* name = params.get("name");
  if (name == nullptr || !name->is_string()) {
    return ProtocolError{kInvalidParams, "Invalid params: tools/call requires params.name"};
  }
  if (find_tool(name->as_string()) == nullptr) {
    return ProtocolError{kInvalidParams, "Unknown tool: " + name->as_string()};
  }
  const Value* arguments = params.get("arguments");
  if (arguments != nullptr && !arguments->is_object()) {
    return ProtocolError{kInvalidParams, "Invalid params: tools/call arguments must be an object"};
  }
  static const Value kNoArguments = Value(Object{});
  Value result = tool_call_result(config, admin, name->as_string(),
                                  arguments ? *arguments : kNoArguments, Structured::kAnyValue,
                                  /*modern_arguments=*/true);
  stamp_modern_result(result.as_object());
  return result;
}

}  // namespace kvar::mcp
