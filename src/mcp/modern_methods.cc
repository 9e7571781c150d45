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
  return Value::raw(std::make_shared<const std::string>(json::to_string(result)));
}

Value annotations(const ToolDef& tool) {
  const ToolAnnotations hints = tool.annotations();
  return Object{{"destructiveHint", Value::boolean(hints.destructive)},
                {"idempotentHint", Value::boolean(hints.idempotent)},
                {"openWorldHint", Value::boolean(hints.open_world)},
                {"readOnlyHint", Value::boolean(hints.read_only)}};
}

Value render_tools_list(bool read_only) {
  Array tools = modern_tool_catalogue(read_only);
  Object result{{"tools", std::move(tools)}};
  stamp_cacheable(result);
  return rendered(result);
}

}  // namespace

void stamp_modern_result(Object& result) {
  static const Value kMeta = rendered(Object{{kServerInfoKey, server_info()}});
  result.set("resultType", Value::string("complete"));
  result.set("_meta", kMeta);
}

Value discover_result() {
  static const Value kResult = [] {
    Object result{{"capabilities", Object{{"tools", Object{}}}},
                  {"instructions", Value::string(kInstructions)},
                  {"supportedVersions", Array{Value::string(kModernProtocolVersion)}}};
    stamp_cacheable(result);
    return rendered(result);
  }();
  return kResult;
}

Array modern_tool_catalogue(bool read_only) {
  Array legacy = build_tool_catalogue(read_only);
  for (Value& definition : legacy) {
    const ToolDef* tool = find_tool(definition.get("name")->as_string());
    Object& def = definition.as_object();
    def.set("title", Value::string(std::string(tool->title)));
    def.set("annotations", annotations(*tool));
  }
  return legacy;
}

Value modern_tools_list_result(const ServerConfig& config) {
  static const Value kFull = render_tools_list(false);
  static const Value kReadOnly = render_tools_list(true);
  return config.read_only ? kReadOnly : kFull;
}

std::variant<Value, ProtocolError> modern_tools_call_result(const ServerConfig& config,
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
  Value result = tool_call_result(config, name->as_string(), arguments ? *arguments : kNoArguments,
                                  Structured::kAnyValue);
  stamp_modern_result(result.as_object());
  return result;
}

}  // namespace kvar::mcp
