/*
 * Builds the result objects for discovery, the tool list and tool calls of the stateless revision.
 * Discovery and the tool list without a policy are stamped, rendered to text once and kept in
 * function-local statics, so later replies carry the same raw value. A tool call is validated, its
 * caller's details are gathered from the params, and it then runs through tool_call_result. The
 * answer is stamped last, and an interim answer gets its own result type back after that.
 */
#include "mcp/modern_methods.h"

#include <memory>

#include "json/writer.h"
#include "mcp/catalogue.h"
#include "mcp/error_codes.h"
#include "mcp/jsonrpc.h"
#include "mcp/modern_era.h"
#include "mcp/policy.h"
#include "mcp/tool_methods.h"
#include "mcp/tool_table.h"

namespace kvar::mcp {
namespace {

using json::Array;
using json::Object;
using json::Value;

Value server_info() {
  return Object{{"name", Value::string("kvar-mcp")}, {"version", Value::string(KVAR_VERSION)}};
}

// The result members every cacheable modern result carries besides its own.
void stamp_cacheable(Object& result, int64_t ttl_ms = kCacheTtlMs,
                     const char* scope = kCacheScope) {
  stamp_modern_result(result);
  result.set("ttlMs", Value::integer(ttl_ms));
  result.set("cacheScope", Value::string(scope));
}

// `result` rendered once into canonical text, handed out as a raw value.
Value rendered(const Object& result) {
  // A raw value carries finished text instead of members, so whatever must appear in the result,
  // stamps included, has to be set on the object before it comes here.
  return Value::raw(std::make_shared<const TextBlock>(json::to_string(result)));
}

// The results that never change while the process runs, each rendered on
// first use and then shared by every reply that carries it.
Value discover_once() {
  static const Value kResult = [] {
    Object result{{"capabilities", Object{{"tools", Object{}}}},
                  {"instructions", Value::string(kInstructions)},
                  {"supportedVersions", Array{Value::string(kModernProtocolVersion)}}};
    stamp_cacheable(result);
    return rendered(result);
  }();
  return kResult;
}

Value tools_list_once(bool read_only) {
  static const auto render = [](bool read_only) {
    Object result{{"tools", Value::raw(modern_tool_catalogue_text(read_only))}};
    stamp_cacheable(result, kToolListTtlMs, kToolListCacheScope);
    return rendered(result);
  };
  // Both variants are rendered on the first call, whichever one is asked for. Initialization of a
  // local static runs once even when several threads arrive together.
  static const Value kFull = render(false);
  static const Value kReadOnly = render(true);
  return read_only ? kReadOnly : kFull;
}

// Where a modern call came from: the client named in _meta, whether its
// capabilities declare form elicitation (an empty elicitation object means
// form), and a retry's answers and state.
CallInfo modern_call_info(const Value& params) {
  CallInfo call;
  call.era = kStatelessEra;
  const Value* meta = params.get("_meta");
  const Value* info = meta != nullptr ? meta->get(kClientInfoKey) : nullptr;
  if (info != nullptr) {
    const Value* name = info->get("name");
    const Value* version = info->get("version");
    if (name != nullptr && name->is_string()) call.client_name = name->as_string();
    if (version != nullptr && version->is_string()) call.client_version = version->as_string();
  }
  const Value* capabilities = meta != nullptr ? meta->get(kClientCapabilitiesKey) : nullptr;
  const Value* elicitation = capabilities != nullptr ? capabilities->get("elicitation") : nullptr;
  if (elicitation != nullptr && elicitation->is_object()) {
    // An elicitation of {} or {"form": {}} gives true. One with other members but no form object,
    // such as {"url": {}}, gives false.
    const Value* form = elicitation->get("form");
    call.can_elicit = elicitation->as_object().empty() || (form != nullptr && form->is_object());
  }
  // These two are pointers into `params`, null when the member is absent, so the call info must
  // not outlive the request's params.
  call.input_responses = params.get("inputResponses");
  call.request_state = params.get("requestState");
  return call;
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
  // The statics of tools_list_once serve the whole process and know nothing of a tool selection,
  // so a policy supplies its own filtered text. Only the small wrapper object is built for each
  // request here.
  if (config.policy != nullptr) {
    Object result{{"tools", Value::raw(config.policy->modern_catalogue_text(config.read_only))}};
    stamp_cacheable(result, kToolListTtlMs, kToolListCacheScope);
    return result;
  }
  return tools_list_once(config.read_only);
}

std::variant<Value, ProtocolError> modern_tools_call_result(const ServerConfig& config,
                                                            admin::AdminApi& admin,
                                                            const Value& params) {
  const Value* name = params.get("name");
  if (name == nullptr || !name->is_string()) {
    return ProtocolError{kInvalidParams, "Invalid params: tools/call requires params.name"};
  }
  if (find_tool(name->as_string()) == nullptr) {
    return ProtocolError{kInvalidParams, "Unknown tool: " + client_text_excerpt(name->as_string())};
  }
  const Value* arguments = params.get("arguments");
  if (arguments != nullptr && !arguments->is_object()) {
    return ProtocolError{kInvalidParams, "Invalid params: tools/call arguments must be an object"};
  }
  // A static stands in for absent arguments, so the conditional below yields a reference to a live
  // object in both cases.
  static const Value kNoArguments = Value(Object{});
  CallInfo call = modern_call_info(params);
  Value result =
      tool_call_result(config, admin, name->as_string(), arguments ? *arguments : kNoArguments,
                       Structured::kAnyValue, /*modern_arguments=*/true, &call);
  // The stamp below overwrites resultType with "complete". Whether the tool layer had set one is
  // therefore noted first, as a bool, because the pointer may not survive changes to the object.
  const Value* type = result.get("resultType");
  const bool interim = type != nullptr;
  stamp_modern_result(result.as_object());
  if (interim) result.as_object().set("resultType", Value::string("input_required"));
  return result;
}

}  // namespace kvar::mcp
