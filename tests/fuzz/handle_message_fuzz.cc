// Fuzz target for one message through process_line (parsing, the method
// handler, the tool methods, the argument checks and every handler) with the
// admin API in process: the input's first line is the message, and the rest
// of the input, split at each 0x1E byte, gives the admin answers, as raw
// HTTP bytes, that its requests receive in turn (status line, headers,
// chunked coding and body all come from the fuzzer); requests beyond them
// fail as against a refused port. Each input runs once with and once without
// read-only mode. Properties: each reply is one compact JSON object on one
// line with "jsonrpc", and with "id" in the handshake era; a message asking
// for the 2026-07-28 era gets a reply whose id is absent, a string or an
// integer (digits with an optional minus), and that is a result with
// resultType "complete" and the serverInfo stamp, or an error with one of
// that era's codes; any other message gets a result without resultType; every admin request has a
// /v1/ path, a GET carries no body and a POST a JSON object; read-only mode sends no POST.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "fuzz/fail.h"
#include "json/reader.h"
#include "json/value.h"
#include "mcp/error_codes.h"
#include "mcp/member_text.h"
#include "mcp/modern_era.h"
#include "mcp/server_config.h"
#include "mcp/stdio_loop.h"
#include "support/scripted_admin_api.h"

namespace {

using kvar::fuzz::fail;

kvar::mcp::ServerConfig config(bool read_only) {
  kvar::mcp::ServerConfig c;
  c.admin.host = "127.0.0.1";
  c.admin.port = 1;
  c.admin.token = "fuzz-token";
  c.read_only = read_only;
  return c;
}

// The era properties of one reply; `modern` tells whether the message asked
// for the 2026-07-28 era.
void check_era(const kvar::json::Value& reply, bool modern, const std::string& text) {
  const kvar::json::Value* result = reply.get("result");
  const kvar::json::Value* error = reply.get("error");
  if (!modern) {
    if (result != nullptr && result->get("resultType") != nullptr) {
      fail("handshake-era result with resultType", text);
    }
    return;
  }
  if (result != nullptr) {
    const kvar::json::Value* type = result->get("resultType");
    const kvar::json::Value* meta = result->get("_meta");
    if (type == nullptr || !type->is_string() || type->as_string() != "complete") {
      fail("modern result without resultType complete", text);
    }
    if (meta == nullptr || meta->get(kvar::mcp::kServerInfoKey) == nullptr) {
      fail("modern result without serverInfo", text);
    }
    return;
  }
  const kvar::json::Value* code = error != nullptr ? error->get("code") : nullptr;
  if (code == nullptr || !code->is_negative()) fail("modern reply neither result nor error", text);
  const int64_t c = code->as_negative();
  namespace mcp = kvar::mcp;
  if (c != mcp::kInvalidRequest && c != mcp::kMethodNotFound && c != mcp::kInvalidParams &&
      c != mcp::kInternalError && c != mcp::kUnsupportedProtocolVersion) {
    fail("modern error with another code", text);
  }
  if (c == kvar::mcp::kUnsupportedProtocolVersion) {
    const kvar::json::Value* data = error->get("data");
    if (data == nullptr || data->get("supported") == nullptr || data->get("requested") == nullptr) {
      fail("UnsupportedProtocolVersionError without its data", text);
    }
  }
}

void check_reply(const std::string& reply, bool modern) {
  if (reply.empty()) return;
  if (reply.back() != '\n' || reply.find('\n') != reply.size() - 1) {
    fail("reply is not one line", reply);
  }
  kvar::Result<kvar::json::Value> parsed =
      kvar::json::parse(std::string_view(reply).substr(0, reply.size() - 1));
  if (!parsed.ok() || !parsed->is_object()) fail("reply is not a JSON object", reply);
  if (parsed->get("jsonrpc") == nullptr) fail("reply lacks jsonrpc", reply);
  const kvar::json::Value* id = parsed->get("id");
  if (!modern) {
    if (id == nullptr) fail("handshake-era reply lacks id", reply);
  } else if (id != nullptr && !id->is_string()) {
    // The digits as they stand in the reply: an integer of any size, -0 too.
    const std::vector<std::string_view> texts = kvar::mcp::top_level_member_texts(
        std::string_view(reply).substr(0, reply.size() - 1), "id");
    if (texts.size() != 1 || !kvar::mcp::is_integer_text(texts.front())) {
      fail("modern reply with an id that is neither a string nor an integer", reply);
    }
  }
  check_era(*parsed, modern, reply);
}

void check_requests(const kvar::test::ScriptedAdminApi& admin, bool read_only) {
  for (const auto& request : admin.requests()) {
    if (request.path.rfind("/v1/", 0) != 0) fail("admin path outside /v1/", request.path);
    if (request.method == "GET") {
      if (request.body) fail("GET with a body", request.path);
    } else if (request.method == "POST") {
      if (read_only) fail("POST in read-only mode", request.path);
      if (!request.body) fail("POST without a body", request.path);
      kvar::Result<kvar::json::Value> body = kvar::json::parse(*request.body);
      if (!body.ok() || !body->is_object()) fail("POST body is not an object", *request.body);
    } else {
      fail("unknown method", request.method);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = input.find('\n');
  const std::string_view line = input.substr(0, line_end);
  // The loop hands over only lines that are valid UTF-8 (it ends the run at
  // any other line).
  if (!kvar::unicode::is_valid_utf8(line)) return 0;
  kvar::Result<kvar::json::Value> message = kvar::json::parse(line);
  const bool modern = message.ok() && kvar::mcp::asks_for_modern_era(*message);
  for (bool read_only : {false, true}) {
    kvar::test::ScriptedAdminApi admin;
    if (line_end != std::string_view::npos) {
      std::string_view answers = input.substr(line_end + 1);
      for (;;) {
        const size_t mark = answers.find('\x1e');
        admin.answer_bytes(std::string(answers.substr(0, mark)));
        if (mark == std::string_view::npos) break;
        answers.remove_prefix(mark + 1);
      }
    }
    const kvar::mcp::ServerConfig c = config(read_only);
    check_reply(kvar::mcp::process_line(c, admin, line), modern);
    check_requests(admin, read_only);
  }
  return 0;
}
