// The message loop over memory streams: framing, blank lines, parse errors,
// the protocol methods, ids, notifications and the end of the run.
#include "mcp/stdio_loop.h"

#include <gtest/gtest.h>

#include "mcp/jsonrpc.h"

namespace kvar::mcp {
namespace {

// Both are kept because a run that fails can still have written replies before it.
struct LoopRun {
  Status status;
  std::string out;
};

// Runs the loop until the input ends or the loop fails. chunk lets a test cut the input into small
// reads. The expected replies need no shard listening at the address.
LoopRun serve(std::string input, bool read_only = false, size_t chunk = 1 << 16) {
  ServerConfig config;
  config.admin = {"127.0.0.1", 1, ""};
  config.read_only = read_only;
  StringInput in(std::move(input), chunk);
  StringOutput out;
  Status s = serve_stdio(config, in, out);
  return {s, out.data()};
}

// The id is null because a line that does not parse has none to give back. Replies are compared
// byte for byte, with their keys in sorted order.
const std::string kParseError =
    "{\"error\":{\"code\":-32700,\"message\":\"parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";

TEST(StdioLoop, RepliesLineByLine) {
  struct Case {
    std::string input;
    std::string output;
  };
  // A line may end in LF, CRLF or the end of the input. Lines of white space alone are skipped,
  // the no-break and ideographic spaces among them, yet a form feed after {} is a parse error.
  // Valid JSON that is not an object gets no reply. Nesting is accepted to 127 levels and refused
  // at 128. A missing id means no reply, while a null id gets one. exit is not answered and does
  // not end the loop. tools/call reports its mistakes as a result with isError, not as a JSON-RPC
  // error.
  const Case cases[] = {
      {"", ""},
      {"{\"id\":7,\"method\":\"ping\"}\n", "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"{\"id\":7,\"method\":\"ping\"}\r\n", "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"{\"id\":7,\"method\":\"ping\"}", "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"   \n\t\n\f\n\r\n\n \xC2\xA0\xE3\x80\x80\n", ""},
      {"{} x\n", kParseError},
      {"{}{}\n", kParseError},
      {"{}\f\n", kParseError},
      {"{\"id\":1,\"method\":\"ping\"} \t\r\n", "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"not json\n", kParseError},
      {"[1,2]\n42\n\"s\"\nnull\ntrue\n", ""},
      {std::string(127, '[') + std::string(127, ']') + "\n", ""},
      {std::string(128, '[') + std::string(128, ']') + "\n", kParseError},
      {std::string(100000, '[') + "\n", kParseError},
      {"{\"id\":null,\"method\":\"ping\"}\n", "{\"id\":null,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"{\"id\":\"abc\",\"method\":\"shutdown\"}\n",
       "{\"id\":\"abc\",\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"{\"id\":{\"b\":1,\"a\":[2]},\"method\":\"ping\"}\n",
       "{\"id\":{\"a\":[2],\"b\":1},\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"{\"id\":-1.5,\"method\":\"ping\"}\n", "{\"id\":-1.5,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"{\"method\":\"initialize\"}\n", ""},
      {"{\"method\":\"notifications/initialized\"}\n", ""},
      {"{\"method\":\"notifications/\"}\n", ""},
      {"{\"method\":\"notifications\",\"id\":1}\n",
       "{\"error\":{\"code\":-32601,\"message\":\"method not found: "
       "notifications\"},\"id\":1,\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":2,\"method\":\"notifications/initialized\"}\n",
       "{\"error\":{\"code\":-32601,\"message\":\"method not found: "
       "notifications/initialized\"},\"id\":2,\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":3}\n",
       "{\"error\":{\"code\":-32601,\"message\":\"method not found: "
       "\"},\"id\":3,\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":3,\"method\":5}\n",
       "{\"error\":{\"code\":-32601,\"message\":\"method not found: "
       "\"},\"id\":3,\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":4,\"method\":\"Ping\"}\n",
       "{\"error\":{\"code\":-32601,\"message\":\"method not found: "
       "Ping\"},\"id\":4,\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":5,\"method\":\"exit\"}\n{\"id\":6,\"method\":\"ping\"}\n",
       "{\"id\":6,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"{\"id\":5,\"method\":\"unknown/\u00e9\"}\n",
       "{\"error\":{\"code\":-32601,\"message\":\"method not found: "
       "unknown/\u00e9\"},\"id\":5,\"jsonrpc\":\"2.0\"}\n"},
      {"{\"id\":1,\"method\":\"tools/call\",\"params\":[]}\n",
       "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"tools/call requires "
       "params.name\",\"type\":\"text\"}],\"isError\":true}}\n"},
      {"{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":5}}\n",
       "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"tools/call requires "
       "params.name\",\"type\":\"text\"}],\"isError\":true}}\n"},
      {"{\"id\":1,\"method\":\"tools/call\"}\n",
       "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"tools/call requires "
       "params.name\",\"type\":\"text\"}],\"isError\":true}}\n"},
      {"{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"nope\"}}\n",
       "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"unknown tool: "
       "nope\",\"type\":\"text\"}],\"isError\":true}}\n"},
      {"{\"id\":1,\"method\":\"tools/"
       "call\",\"params\":{\"name\":\"kvar_kick\",\"arguments\":null}}\n",
       "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"id (positive integer) "
       "is required\",\"type\":\"text\"}],\"isError\":true}}\n"},
  };
  for (const Case& c : cases) {
    LoopRun r = serve(c.input);
    // A line that cannot be parsed costs one error reply, not the run. The label is cut to 80
    // bytes to keep 100000 brackets out of it.
    EXPECT_TRUE(r.status.ok()) << c.input.substr(0, 80);
    EXPECT_EQ(r.out, c.output) << c.input.substr(0, 80);
  }
}

TEST(StdioLoop, InitializeAnswersTheFixedResult) {
  // The client asks for protocol version 2099-01-01, then sends no params at all; both requests
  // get the same 2024-11-05 result, so params do not steer it.
  LoopRun r = serve(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
      "\"2099-01-01\"}}\n"
      "{\"id\":2,\"method\":\"initialize\"}\n");
  // KVAR_VERSION is joined in as a string literal, so the text follows the build. result sorts
  // last, so this tail, with closing brace and newline, fits both replies.
  const std::string result =
      "\"result\":{\"capabilities\":{\"tools\":{}},\"instructions\":\"KESTOVAR control plane. Read "
      "kvar_net_guard before any mutating action. The admin API is loopback-only; use the SSH "
      "tunnel wrapper for a remote shard. Mutating tools are disabled when kvar-mcp starts with "
      "--read-only.\",\"protocolVersion\":\"2024-11-05\",\"serverInfo\":{\"name\":\"kvar-mcp\","
      "\"version\":\"" KVAR_VERSION "\"}}}\n";
  EXPECT_EQ(r.out,
            "{\"id\":1,\"jsonrpc\":\"2.0\"," + result + "{\"id\":2,\"jsonrpc\":\"2.0\"," + result);
}

TEST(StdioLoop, InvalidUtf8EndsTheRunAfterEarlierReplies) {
  // The byte FF occurs nowhere in UTF-8. Unlike text that is merely not JSON, it ends the run: the
  // reply to id 1 is already out, and the ping after it gets none.
  LoopRun r = serve("{\"id\":1,\"method\":\"ping\"}\n\"\xFF\"\n{\"id\":2,\"method\":\"ping\"}\n");
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.failure().message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(r.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST(StdioLoop, LinesSplitAcrossReadsAndLongLines) {
  // The first line is over 300000 bytes, and reads of 7 bytes cut it thousands of times, so the
  // loop has to gather a whole line across reads before parsing it.
  std::string big = "{\"id\":1,\"method\":\"ping\",\"pad\":\"" + std::string(300000, 'x') + "\"}\n";
  LoopRun r = serve(big + "{\"id\":2,\"method\":\"ping\"}\r\n", false, 7);
  EXPECT_EQ(r.out,
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n{\"id\":2,\"jsonrpc\":\"2.0\","
            "\"result\":{}}\n");
}

TEST(StdioLoop, ToolsListFollowsReadOnlyMode) {
  const std::string req = "{\"id\":1,\"method\":\"tools/list\"}\n";
  const std::string full = serve(req).out;
  const std::string ro = serve(req, true).out;
  // The quotes in the search make it match a whole name as JSON writes it, not part of a longer
  // one.
  EXPECT_NE(full.find("\"kvar_kick\""), std::string::npos);
  EXPECT_EQ(ro.find("\"kvar_kick\""), std::string::npos);
  EXPECT_NE(ro.find("\"kvar_net_guard\""), std::string::npos);
}

class FailingOutput : public OutputStream {
 public:
  // Refuses each write, so the first reply is already the one that fails.
  Status write_all(std::string_view) override { return Failure("Broken pipe"); }
};

TEST(StdioLoop, WriteFailureEndsTheLoop) {
  ServerConfig config;
  StringInput in("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n");
  FailingOutput out;
  Status s = serve_stdio(config, in, out);
  // The stream's own failure comes back from serve_stdio with its message unchanged.
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.failure().message(), "Broken pipe");
}

}  // namespace
}  // namespace kvar::mcp
