// The modern era through the line handler: which requests choose it, the
// checks on their _meta (each a JSON-RPC error, the loop going on), the
// discovery result, the modern tool list, and that requests without modern
// _meta keep the handshake era's replies.
#include "mcp/modern_era.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "mcp/catalogue.h"
#include "mcp/stdio_loop.h"

namespace kvar::mcp {
namespace {

using json::Value;

// Sends single JSON-RPC lines to process_line and compares whole reply lines, or parses the result
// back where only some members matter. A request becomes modern through the fragment below, which
// has no outer braces so that tests can splice more params after it with a comma. The small
// builders write request and error text in one place, and every line runs under a config of its
// own. Two tests skip the line handler and call the tool catalogue builder and the era check
// directly.
const std::string kMeta =
    "\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\","
    "\"io.modelcontextprotocol/clientCapabilities\":{},"
    "\"io.modelcontextprotocol/clientInfo\":{\"name\":\"t\",\"version\":\"1\"}}";

// Written exactly as the writer prints it, since replies are compared as text. The leading
// "_meta": is 8 characters long, which the tool list test relies on when it cuts the member name
// off. KVAR_VERSION is joined by literal concatenation, so it has to be a string literal.
const std::string kServerInfo =
    "\"_meta\":{\"io.modelcontextprotocol/"
    "serverInfo\":{\"name\":\"kvar-mcp\",\"version\":\"" KVAR_VERSION "\"}}";

// Only read_only varies between tests. The address stays fixed, so a tool that needs the shard
// ends in a failure the tests can count on.
ServerConfig config(bool read_only = false) {
  ServerConfig c;
  c.admin = {"127.0.0.1", 1, ""};
  c.read_only = read_only;
  return c;
}

// Takes the line without its newline, while a reply comes back with one. An empty string means
// that no reply was due, as for a notification.
std::string run(const std::string& line, bool read_only = false) {
  return process_line(config(read_only), line);
}

// The id is pasted in as raw JSON: a string id must bring its own quotes, and wrong ones such as
// [1] or 1.5 can be sent too. The method gets its quotes here, and params is the inside of the
// object, so an empty string yields {}.
std::string request(const std::string& id, const std::string& method, const std::string& params) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"" + method + "\",\"params\":{" +
         params + "}}";
}

// An error reply line; without an id member when `id` is empty.
std::string error_line(const std::string& id, int code, const std::string& message,
                       const std::string& data = "") {
  // Members stand in alphabetical order at both levels, because the expected line must equal the
  // writer's output byte for byte. Nothing is escaped here, so a message that contains quotes has
  // to be passed in with its backslashes already written.
  return "{\"error\":{\"code\":" + std::to_string(code) +
         (data.empty() ? "" : ",\"data\":" + data) + ",\"message\":\"" + message + "\"}," +
         (id.empty() ? "" : "\"id\":" + id + ",") + "\"jsonrpc\":\"2.0\"}\n";
}

// One line serves every bad id, since the reply does not depend on what was sent.
const std::string kBadIdLine =
    error_line("", -32600, "Invalid Request: id must be a string or an integer");

// Returns a copy, because the parsed reply ends with this function. A line that does not parse
// also records a test failure; an error reply just gives a default Value, so callers that go on to
// read members first assert that they got an object.
Value result_of(const std::string& reply_line) {
  auto reply = json::parse(reply_line);
  EXPECT_TRUE(reply.ok()) << reply_line;
  if (!reply.ok() || reply->get("result") == nullptr) return Value();
  return *reply->get("result");
}

// The string id must come back with its quotes. This result may be cached for 3600000 ms, one
// hour, and shared, unlike the tool list, which is private with a lifetime of 0. The instructions
// are compared in full, so any change of their wording has to be made here as well.
TEST(ModernEra, DiscoverNamesTheRevisionCapabilitiesIdentityAndCacheHints) {
  EXPECT_EQ(run(request("\"d-1\"", "server/discover", kMeta)),
            "{\"id\":\"d-1\",\"jsonrpc\":\"2.0\",\"result\":{" + kServerInfo +
                ",\"cacheScope\":\"public\",\"capabilities\":{\"tools\":{}},\"instructions\":"
                "\"KESTOVAR control plane. Read kvar_net_guard before any mutating action. The "
                "admin API is loopback-only; use the SSH tunnel wrapper for a remote shard. "
                "Mutating tools are disabled when kvar-mcp starts with --read-only.\","
                "\"resultType\":\"complete\",\"supportedVersions\":[\"2026-07-28\"],"
                "\"ttlMs\":3600000}}\n");
}

TEST(ModernEra, BadModernInputGetsAJsonRpcErrorAndTheLoopGoesOn) {
  // Only the quoted key, without a value, so that a case can append a wrong type, an unknown
  // version or the same key a second time.
  const std::string v = "\"io.modelcontextprotocol/protocolVersion\"";
  const std::string caps = "\"io.modelcontextprotocol/clientCapabilities\":{}";
  // 1 << 20 is 1048576 bytes. The reply may quote only the first 64 of them followed by "...", so
  // a long version cannot inflate the answer.
  const std::string huge(1 << 20, '9');
  struct Case {
    std::string line;
    std::string reply;
  };
  // The cases also fix the order of the checks: the version is judged before the capabilities, and
  // a duplicate key is reported before a bad id. For the UTF-8 cut, 63 letters and a two-byte
  // character put the 64-byte limit in the middle of that character, so the quoted text ends after
  // 63 bytes.
  const Case cases[] = {
      {request("1", "tools/list", "\"_meta\":5"),
       error_line("1", -32602, "Invalid params: _meta must be an object")},
      {request("1", "tools/list", "\"_meta\":[]"),
       error_line("1", -32602, "Invalid params: _meta must be an object")},
      {request("1", "tools/list", "\"_meta\":null"),
       error_line("1", -32602, "Invalid params: _meta must be an object")},
      {request("2", "tools/list", "\"_meta\":{" + v + ":20260728," + caps + "}"),
       error_line("2", -32602,
                  "Invalid params: io.modelcontextprotocol/protocolVersion must be a string")},
      {request("2", "tools/list", "\"_meta\":{" + v + ":null," + caps + "}"),
       error_line("2", -32602,
                  "Invalid params: io.modelcontextprotocol/protocolVersion must be a string")},
      {request("3", "tools/list", "\"_meta\":{" + caps + "}"),
       error_line("3", -32602,
                  "Invalid params: _meta lacks io.modelcontextprotocol/protocolVersion")},
      {request("4", "tools/list", "\"_meta\":{" + v + ":\"2026-07-28\"}"),
       error_line("4", -32602,
                  "Invalid params: _meta lacks io.modelcontextprotocol/clientCapabilities")},
      {request("4", "tools/list",
               "\"_meta\":{" + v +
                   ":\"2026-07-28\",\"io.modelcontextprotocol/"
                   "clientCapabilities\":true}"),
       error_line("4", -32602,
                  "Invalid params: io.modelcontextprotocol/clientCapabilities must be an object")},
      // A version checked before the capabilities: the client learns what to retry with.
      {request("5", "server/discover", "\"_meta\":{" + v + ":\"1900-01-01\"}"),
       error_line("5", -32022, "Unsupported protocol version",
                  "{\"requested\":\"1900-01-01\",\"supported\":[\"2026-07-28\"]}")},
      {request("5", "tools/call", "\"_meta\":{" + v + ":\"2024-11-05\"," + caps + "}"),
       error_line("5", -32022, "Unsupported protocol version",
                  "{\"requested\":\"2024-11-05\",\"supported\":[\"2026-07-28\"]}")},
      {request("5", "tools/list", "\"_meta\":{" + v + ":\"\"," + caps + "}"),
       error_line("5", -32022, "Unsupported protocol version",
                  "{\"requested\":\"\",\"supported\":[\"2026-07-28\"]}")},
      {request("6", "tools/list", "\"_meta\":{" + v + ":\"" + huge + "\"," + caps + "}"),
       error_line(
           "6", -32022, "Unsupported protocol version",
           "{\"requested\":\"" + std::string(64, '9') + "...\",\"supported\":[\"2026-07-28\"]}")},
      // Cut before a UTF-8 sequence, never inside it.
      {request("6", "tools/list",
               "\"_meta\":{" + v + ":\"" + std::string(63, 'a') + "\xC3\xA9xxxx\"," + caps + "}"),
       error_line(
           "6", -32022, "Unsupported protocol version",
           "{\"requested\":\"" + std::string(63, 'a') + "...\",\"supported\":[\"2026-07-28\"]}")},
      {request("7", "tools/list", kMeta + ",\"cursor\":1,\"cursor\":2"),
       error_line("7", -32600,
                  "Invalid Request: the member name \\\"cursor\\\" appears twice in one object")},
      {"{\"id\":7,\"method\":\"tools/list\",\"params\":{\"_meta\":{" + v + ":\"2026-07-28\"," + v +
           ":\"2026-07-28\"," + caps + "}}}",
       error_line("7", -32600,
                  "Invalid Request: the member name \\\"io.modelcontextprotocol/"
                  "protocolVersion\\\" appears twice in one object")},
      // An id that is neither a string nor an integer is not echoed.
      {request("null", "tools/list", kMeta), kBadIdLine},
      {request("1.5", "tools/list", kMeta), kBadIdLine},
      {request("[1]", "tools/list", kMeta), kBadIdLine},
      {request("1.0", "tools/list", kMeta), kBadIdLine},
      {request("1e30", "tools/list", kMeta), kBadIdLine},
      {request("-1E2", "tools/list", kMeta), kBadIdLine},
      {request("true", "tools/list", kMeta), kBadIdLine},
      {request("{}", "tools/list", kMeta), kBadIdLine},
      {request("{\"id\":1}", "tools/list", kMeta), kBadIdLine},
      // A duplicate key refused with an id that is none, or with the id given twice.
      {request("0.5", "tools/list", kMeta + ",\"cursor\":1,\"cursor\":2"),
       error_line("", -32600,
                  "Invalid Request: the member name \\\"cursor\\\" appears twice in one object")},
      {"{\"id\":1,\"id\":2,\"method\":\"tools/list\",\"params\":{" + kMeta + "}}",
       error_line("", -32600,
                  "Invalid Request: the member name \\\"id\\\" appears twice in one object")},
      {"{\"id\":1,\"\\u0069d\":2,\"method\":\"tools/list\",\"params\":{" + kMeta + "}}",
       error_line("", -32600,
                  "Invalid Request: the member name \\\"id\\\" appears twice in one object")},
      // A client text quoted in an error is cut to 64 bytes.
      {request("11", std::string(100, 'm'), kMeta),
       error_line("11", -32601, "method not found: " + std::string(64, 'm') + "...")},
      {request("12", "tools/call", kMeta + ",\"name\":\"" + std::string(100000, 'x') + "\""),
       error_line("12", -32602, "Unknown tool: " + std::string(64, 'x') + "...")},
      // The methods the revision removed, and the handshake's own.
      {request("8", "ping", kMeta), error_line("8", -32601, "method not found: ping")},
      {request("8", "logging/setLevel", kMeta + ",\"level\":\"info\""),
       error_line("8", -32601, "method not found: logging/setLevel")},
      {request("9", "initialize", kMeta + ",\"protocolVersion\":\"2024-11-05\""),
       error_line("9", -32601, "method not found: initialize")},
      {request("9", "shutdown", kMeta), error_line("9", -32601, "method not found: shutdown")},
      {request("9", "exit", kMeta), error_line("9", -32601, "method not found: exit")},
      {request("-4", "resources/list", kMeta),
       error_line("-4", -32601, "method not found: resources/list")},
      // tools/call requests that name no known tool or carry no argument object.
      {request("10", "tools/call", kMeta + ",\"name\":\"kvar_nope\""),
       error_line("10", -32602, "Unknown tool: kvar_nope")},
      {request("10", "tools/call", kMeta + ",\"name\":\"KVAR_HEALTH\""),
       error_line("10", -32602, "Unknown tool: KVAR_HEALTH")},
      {request("10", "tools/call", kMeta),
       error_line("10", -32602, "Invalid params: tools/call requires params.name")},
      {request("10", "tools/call", kMeta + ",\"name\":3"),
       error_line("10", -32602, "Invalid params: tools/call requires params.name")},
      {request("10", "tools/call", kMeta + ",\"name\":\"kvar_health\",\"arguments\":[]"),
       error_line("10", -32602, "Invalid params: tools/call arguments must be an object")},
      {request("10", "tools/call", kMeta + ",\"name\":\"kvar_health\",\"arguments\":null"),
       error_line("10", -32602, "Invalid params: tools/call arguments must be an object")},
      // Notifications and id-less messages get no reply.
      {"{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":3,"
       "\"reason\":\"user\"," +
           kMeta + "}}",
       ""},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"_meta\":5}}", ""},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"tools/list\",\"params\":{" + kMeta + "}}", ""},
  };
  // EXPECT lets the remaining cases run after a failure. The label is cut to 300 bytes because one
  // of the lines holds more than a megabyte.
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line), c.reply) << c.line.substr(0, 300);
  }
}

// The values sit on both sides of the signed and unsigned 64-bit limits: 18446744073709551615 is
// the largest unsigned one and the next entry is one more. An id sent through a number type would
// lose digits there, or the sign of -0, so the echo has to use the text as it was written.
TEST(ModernEra, IntegerIdsAreServedAndEchoedWithTheirDigits) {
  const std::string ids[] = {"0",
                             "-0",
                             "7",
                             "-7",
                             "9223372036854775807",
                             "-9223372036854775808",
                             "-9223372036854775809",
                             "18446744073709551615",
                             "18446744073709551616",
                             "-18446744073709551616",
                             "123456789012345678901234567890123456789012345678901234567890"};
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    const std::string reply = run(request(id, "server/discover", kMeta));
    // rfind with start position 0 can match only at the beginning, which makes this a prefix
    // check. The rest of the discovery result is compared in its own test.
    EXPECT_EQ(reply.rfind("{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":{", 0), 0u) << reply;
    // The error path has to echo the same digits as the success path; ping serves for this because
    // the modern era does not know it.
    EXPECT_EQ(run(request(id, "ping", kMeta)), error_line(id, -32601, "method not found: ping"));
    // White space around the id changes nothing.
    EXPECT_EQ(run("{ \"id\" :\t" + id + " ,\"method\":\"ping\",\"params\":{" + kMeta + "}}"),
              error_line(id, -32601, "method not found: ping"));
  }
  // The handshake era keeps the reader's numbers.
  EXPECT_EQ(run("{\"id\":-0,\"method\":\"ping\"}"),
            "{\"id\":-0.0,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  // This is one more than an unsigned 64-bit integer can hold, so the handshake era answers with a
  // floating-point number and the exact digits are gone. The modern era echoes the same id
  // unchanged.
  EXPECT_EQ(run("{\"id\":18446744073709551616,\"method\":\"ping\"}"),
            "{\"id\":1.8446744073709552e19,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  // A fraction is accepted and echoed here, whereas the same id in a modern request is refused.
  EXPECT_EQ(run("{\"id\":1.5,\"method\":\"ping\"}"),
            "{\"id\":1.5,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST(ModernEra, RequestsWithoutModernMetaKeepTheHandshakeReplies) {
  // A _meta object that names neither the version nor the capabilities
  // (a legacy client's progress token) leaves a request in the handshake era.
  const std::string legacy_meta = "\"_meta\":{\"progressToken\":1}";
  // The same method with modern _meta is answered with "method not found", so a success here
  // proves that the progress token did not switch the era.
  EXPECT_EQ(run(request("1", "ping", legacy_meta)),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  // Comparing two replies instead of a literal shows that neither the _meta nor the jsonrpc
  // member, which the second line lacks, changes the handshake list.
  EXPECT_EQ(run(request("1", "tools/list", legacy_meta)),
            run("{\"id\":1,\"method\":\"tools/list\"}"));
  // An unknown tool is a result with isError in this era, but a JSON-RPC error with code -32602 in
  // the modern one.
  EXPECT_EQ(run(request("1", "tools/call", legacy_meta + ",\"name\":\"kvar_nope\"")),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"unknown tool: "
            "kvar_nope\",\"type\":\"text\"}],\"isError\":true}}\n");
  // The params object is empty, so nothing selects the modern era, and discovery is an unknown
  // method for the handshake.
  EXPECT_EQ(run(request("1", "server/discover", "")),
            error_line("1", -32601, "method not found: server/discover"));
  // Duplicate keys stay the reader's business there: the last one counts.
  EXPECT_EQ(run("{\"id\":1,\"id\":2,\"method\":\"ping\"}"),
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  // A params value that is not an object never asks for the modern era.
  EXPECT_EQ(run("{\"id\":1,\"method\":\"ping\",\"params\":[{\"_meta\":5}]}"),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST(ModernEra, ToolListCarriesTitlesAnnotationsAndCacheHints) {
  for (bool read_only : {false, true}) {
    const Value result = result_of(run(request("1", "tools/list", kMeta), read_only));
    ASSERT_TRUE(result.is_object());
    // substr(8) drops the member name and its colon, leaving just the object that the writer
    // prints for the value.
    EXPECT_EQ(json::to_string(*result.get("_meta")), kServerInfo.substr(8));
    EXPECT_EQ(result.get("resultType")->as_string(), "complete");
    // The list depends on how the process was started, which the server's
    // identity does not tell: stale at once, and never shared.
    EXPECT_EQ(result.get("ttlMs")->as_unsigned(), 0u);
    // A private list with a lifetime of 0 keeps a client from applying the list of a read-only
    // process to one started without that flag.
    EXPECT_EQ(result.get("cacheScope")->as_string(), "private");

    const json::Array& tools = result.get("tools")->as_array();
    // The handshake-era catalogue that offers the same arguments.
    const json::Array legacy = build_tool_catalogue(read_only, /*list_paging=*/true);
    // Read-only mode offers 11 tools and normal mode 26, so 15 mutating tools drop out. A tool
    // added to the catalogue needs these numbers changed; one that only reads also changes the
    // count after the loop.
    ASSERT_EQ(tools.size(), read_only ? 11u : 26u);
    size_t read_tools = 0;
    for (size_t i = 0; i < tools.size(); ++i) {
      // Each modern definition is the handshake-era one with the same
      // arguments, plus title and annotations.
      json::Object stripped;
      // Copying every member except the two new ones must give back the handshake definition.
      // Since both lists are compared at the same index, their order has to agree too.
      for (const json::Member& m : tools[i].as_object()) {
        if (m.key != "title" && m.key != "annotations") stripped.set(m.key, m.value);
      }
      EXPECT_EQ(Value(stripped), legacy[i]);
      ASSERT_NE(tools[i].get("title"), nullptr);
      EXPECT_FALSE(tools[i].get("title")->as_string().empty());
      const Value& hints = *tools[i].get("annotations");
      // The size check makes a fifth hint fail the test, while the four expected ones are read by
      // name below.
      EXPECT_EQ(hints.as_object().size(), 4u);
      EXPECT_FALSE(hints.get("openWorldHint")->as_bool());
      const bool reads = hints.get("readOnlyHint")->as_bool();
      // The hint and is_mutating_tool must agree for each tool, so a tool that changes its kind
      // has to change in both places.
      EXPECT_EQ(reads, !is_mutating_tool(tools[i].get("name")->as_string()));
      // A tool that only reads can destroy nothing and may be repeated freely. The other hints of
      // mutating tools depend on the tool, and the next test lists them by name.
      if (reads) {
        ++read_tools;
        EXPECT_FALSE(hints.get("destructiveHint")->as_bool());
        EXPECT_TRUE(hints.get("idempotentHint")->as_bool());
      }
    }
    // The same 11 in both modes: starting with read_only removes mutating tools and leaves every
    // reading tool in the list.
    EXPECT_EQ(read_tools, 11u);
  }
}

TEST(ModernEra, HintsOfTheToolsAnOperatorIsAskedAbout) {
  struct Hints {
    std::string name, title;
    bool destructive, idempotent;
  };
  // The two flags are independent. Blocking a name is destructive yet idempotent, and spawning a
  // vehicle is not destructive but adds something on each call, so neither hint can be derived
  // from the other.
  const Hints cases[] = {
      {"kvar_health", "Shard health", false, true},
      {"kvar_kick", "Kick player", true, false},
      {"kvar_ban", "Ban player", true, false},
      {"kvar_allow", "Allow player name", false, true},
      {"kvar_block", "Block player name", true, true},
      {"kvar_maintenance", "Maintenance mode", false, true},
      {"kvar_grant", "Grant or remove money", true, false},
      {"kvar_world_time", "Set world time", false, true},
      {"kvar_world_weather", "Set weather", false, true},
      {"kvar_resource", "Start, stop or restart a resource", true, false},
      {"kvar_vehicle_remove", "Remove vehicle", true, false},
      {"kvar_server_restart", "Restart shard", true, false},
      {"kvar_server_stop", "Stop shard", true, false},
      {"kvar_server_start", "Start shard", false, true},
      {"kvar_vehicle_spawn", "Spawn vehicle", false, false},
      {"kvar_economy_transfer", "Transfer money", true, false},
  };
  // Built with read_only false, because the mutating tools among the cases would be absent from
  // the read-only list.
  const json::Array tools = build_modern_tool_catalogue(false);
  for (const Hints& h : cases) {
    // Points into tools, which therefore has to outlive the checks below. It stays null when the
    // name is missing, and the assertion then ends the whole test before the pointer is used.
    const Value* found = nullptr;
    for (const Value& t : tools) {
      if (t.get("name")->as_string() == h.name) found = &t;
    }
    ASSERT_NE(found, nullptr) << h.name;
    EXPECT_EQ(found->get("title")->as_string(), h.title);
    const Value& hints = *found->get("annotations");
    EXPECT_EQ(hints.get("destructiveHint")->as_bool(), h.destructive) << h.name;
    EXPECT_EQ(hints.get("idempotentHint")->as_bool(), h.idempotent) << h.name;
  }
}

TEST(ModernEra, ToolFailuresStayToolResultsWithTheirTexts) {
  // The shard is unreachable on port 1 and no token is set: a tool
  // execution error, stamped like every modern result.
  const Value result =
      result_of(run(request("1", "tools/call", kMeta + ",\"name\":\"kvar_health\"")));
  // A JSON-RPC error has no result member and would arrive here as a default Value, so this also
  // shows that the failure was reported as a tool result.
  ASSERT_TRUE(result.is_object());
  EXPECT_TRUE(result.get("isError")->as_bool());
  EXPECT_EQ(result.get("resultType")->as_string(), "complete");
  EXPECT_NE(result.get("_meta")->get(kServerInfoKey), nullptr);
  // A failed call carries its text in content and has no structured part.
  EXPECT_EQ(result.get("structuredContent"), nullptr);
  // A mutating tool in read-only mode: its argument check, then the refusal.
  EXPECT_EQ(
      result_of(run(request("2", "tools/call", kMeta + ",\"name\":\"kvar_kick\""), true))
          .get("content")
          ->as_array()[0]
          .get("text")
          ->as_string(),
      result_of(
          run("{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"kvar_kick\"}}", true))
          .get("content")
          ->as_array()[0]
          .get("text")
          ->as_string());
  // With an id given, the call passes the argument check that stopped the one above, and so
  // reaches the read-only refusal.
  const Value refused = result_of(
      run(request("3", "tools/call", kMeta + ",\"name\":\"kvar_kick\",\"arguments\":{\"id\":4}"),
          true));
  EXPECT_EQ(refused.get("content")->as_array()[0].get("text")->as_string(),
            "kvar-mcp is read-only; restart it without --read-only for this action");
}

// Only params._meta decides. A _meta that is not an object counts as modern, so its sender gets
// the modern error instead of a handshake reply. In an object, either the version key or the
// capabilities key is enough, whatever the type of its value: the number 1 as version still asks
// for the modern era. The clientInfo key alone does not.
TEST(ModernEra, WhichMessagesAskForIt) {
  struct Case {
    std::string message;
    bool modern;
  };
  const Case cases[] = {
      {"{}", false},
      {"{\"params\":{}}", false},
      {"{\"params\":{\"_meta\":{}}}", false},
      {"{\"params\":{\"_meta\":{\"progressToken\":\"p\"}}}", false},
      {"{\"params\":{\"_meta\":{\"io.modelcontextprotocol/clientInfo\":{}}}}", false},
      {"{\"params\":[]}", false},
      {"{\"params\":{\"_meta\":0}}", true},
      {"{\"params\":{\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":1}}}", true},
      {"{\"params\":{\"_meta\":{\"io.modelcontextprotocol/clientCapabilities\":{}}}}", true},
  };
  for (const Case& c : cases) {
    auto message = json::parse(c.message);
    // Has to be an assertion, since the next line dereferences the parsed message.
    ASSERT_TRUE(message.ok());
    EXPECT_EQ(asks_for_modern_era(*message), c.modern) << c.message;
  }
}

}  // namespace
}  // namespace kvar::mcp
