#include "mcp/modern_era.h"

#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "mcp/error_codes.h"
#include "mcp/member_text.h"
#include "mcp/modern_methods.h"

namespace kvar::mcp {
namespace {

using json::Array;
using json::Object;
using json::Value;

// Client-chosen texts quoted in an error are cut to this many bytes, so that
// a huge one never comes back whole.
constexpr size_t kQuoteLimit = 64;

// An error reply; without `id` when the request's id could not be taken.
Value error_reply(std::optional<Value> id, int64_t code, std::string message,
                  Value data = Value()) {
  Object error{{"code", Value::integer(code)}, {"message", Value::string(std::move(message))}};
  if (!data.is_null()) error.set("data", std::move(data));
  Object reply{{"error", std::move(error)}, {"jsonrpc", Value::string("2.0")}};
  if (id) reply.set("id", std::move(*id));
  return reply;
}

// Built from its members in key order, moved rather than copied.
Value result_reply(Value id, Value result) {
  std::vector<json::Member> members;
  members.reserve(3);
  members.push_back({"id", std::move(id)});
  members.push_back({"jsonrpc", Value::string("2.0")});
  members.push_back({"result", std::move(result)});
  return Object::from_unsorted(std::move(members));
}

Value unsupported_version(Value id, const std::string& requested) {
  Object data{{"requested", Value::string(client_text_excerpt(requested))},
              {"supported", Array{Value::string(kModernProtocolVersion)}}};
  return error_reply(std::move(id), kUnsupportedProtocolVersion, "Unsupported protocol version",
                     std::move(data));
}

// The id to echo for the message's `id`, or nullopt when it is no request
// id of the revision (a string or an integer). An integer is a number
// written as digits with an optional minus, however large, -0 included; the
// reader keeps such a number beyond 64 bits, and -0, only as a double, so
// its digits are taken from the message's text. An id given twice is none.
std::optional<Value> request_id(const Value& id, std::string_view text, bool duplicate_keys) {
  if (!text.empty() && (duplicate_keys || id.is_float())) {
    const std::vector<std::string_view> given = top_level_member_texts(text, "id");
    if (given.size() > 1) return std::nullopt;
    if (id.is_float()) {
      if (given.size() != 1 || !is_integer_text(given.front())) return std::nullopt;
      return Value::raw(std::make_shared<const TextBlock>(std::string(given.front())));
    }
  }
  if (id.is_string() || id.is_unsigned() || id.is_negative()) return id;
  return std::nullopt;
}

}  // namespace

std::string client_text_excerpt(std::string_view text) {
  if (text.size() <= kQuoteLimit) return std::string(text);
  size_t cut = kQuoteLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

bool asks_for_modern_era(const Value& message) {
  const Value* params = message.get("params");
  if (params == nullptr) return false;
  const Value* meta = params->get("_meta");
  if (meta == nullptr) return false;
  if (!meta->is_object()) return true;
  return meta->get(kProtocolVersionKey) != nullptr || meta->get(kClientCapabilitiesKey) != nullptr;
}

std::optional<Value> modern_reply(const ServerConfig& config, admin::AdminApi& admin,
                                  std::optional<Value> id, const std::string& method,
                                  const Value& message, const json::ParseNotes& notes,
                                  std::string_view text) {
  if (!id) return std::nullopt;
  std::optional<Value> echoed = request_id(*id, text, notes.duplicate_key.has_value());
  id.reset();
  if (notes.duplicate_key) {
    return error_reply(std::move(echoed), kInvalidRequest,
                       "Invalid Request: the member name \"" +
                           client_text_excerpt(*notes.duplicate_key) +
                           "\" appears twice in one object");
  }
  if (!echoed) {
    return error_reply(std::nullopt, kInvalidRequest,
                       "Invalid Request: id must be a string or an integer");
  }
  id = std::move(echoed);

  const Value& params = *message.get("params");
  const Value& meta = *params.get("_meta");
  if (!meta.is_object()) {
    return error_reply(std::move(*id), kInvalidParams, "Invalid params: _meta must be an object");
  }
  const Value* version = meta.get(kProtocolVersionKey);
  if (version == nullptr) {
    return error_reply(std::move(*id), kInvalidParams,
                       std::string("Invalid params: _meta lacks ") + kProtocolVersionKey);
  }
  if (!version->is_string()) {
    return error_reply(std::move(*id), kInvalidParams,
                       std::string("Invalid params: ") + kProtocolVersionKey + " must be a string");
  }
  if (version->as_string() != kModernProtocolVersion) {
    return unsupported_version(std::move(*id), version->as_string());
  }
  const Value* capabilities = meta.get(kClientCapabilitiesKey);
  if (capabilities == nullptr) {
    return error_reply(std::move(*id), kInvalidParams,
                       std::string("Invalid params: _meta lacks ") + kClientCapabilitiesKey);
  }
  if (!capabilities->is_object()) {
    return error_reply(
        std::move(*id), kInvalidParams,
        std::string("Invalid params: ") + kClientCapabilitiesKey + " must be an object");
  }

  if (method == "tools/call") {
    auto outcome = modern_tools_call_result(config, admin, params);
    if (auto* error = std::get_if<ProtocolError>(&outcome)) {
      return error_reply(std::move(*id), error->code, std::move(error->message));
    }
    return result_reply(std::move(*id), std::move(std::get<Value>(outcome)));
  }
  if (method == "tools/list") return result_reply(std::move(*id), modern_tools_list_result(config));
  if (method == "server/discover") return result_reply(std::move(*id), discover_result());
  // initialize, ping, logging/setLevel and the rest are no methods of this
  // revision.
  return error_reply(std::move(*id), kMethodNotFound,
                     "method not found: " + client_text_excerpt(method));
}

}  // namespace kvar::mcp
