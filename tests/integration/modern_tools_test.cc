// Modern-era tool calls through the binary against a scripted admin API:
// structuredContent carries the value whatever its JSON type, failures stay
// tool results with the handshake era's texts, the token is kept out alike,
// an id-less modern call runs nothing, and one process serves both eras
// line after line.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "support/fake_admin_api.h"
#include "support/mcp_program.h"
#include "support/subprocess.h"

namespace kvar::test {
namespace {

const char* kToken = "m0dern-era-token-for-tests";

const std::string kMeta =
    "\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\","
    "\"io.modelcontextprotocol/clientCapabilities\":{}}";

std::string modern_call(const std::string& tool, const std::string& args, int id = 1) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
         ",\"method\":\"tools/call\",\"params\":{" + kMeta + ",\"name\":\"" + tool +
         "\",\"arguments\":" + args + "}}\n";
}

std::string legacy_call(const std::string& tool, const std::string& args, int id = 1) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
         ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool + "\",\"arguments\":" + args +
         "}}\n";
}

RunResult run_session(FakeAdminApi& api, const std::string& input, bool read_only = false) {
  RunOptions o;
  o.args = {"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())};
  if (read_only) o.args.push_back("--read-only");
  o.env = {{"TORVASHEN_SERVER_TOKEN", kToken}};
  o.input = input;
  return run_program(mcp_program(), o);
}

std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  size_t start = 0;
  for (size_t lf; (lf = out.find('\n', start)) != std::string::npos; start = lf + 1) {
    result.push_back(out.substr(start, lf - start));
  }
  return result;
}

json::Value result_of(const std::string& line) {
  auto reply = json::parse(line);
  EXPECT_TRUE(reply.ok()) << line;
  if (!reply.ok() || reply->get("result") == nullptr) return json::Value();
  return *reply->get("result");
}

const std::string kStamp =
    "\"_meta\":{\"io.modelcontextprotocol/serverInfo\":{\"name\":\"kvar-mcp\",\"version\":\"0.10."
    "9\"}}";

TEST(ModernTools, StructuredContentIsTheValueWhateverItsType) {
  // The admin answer for kvar_health is passed on as it is.
  const std::string answers[] = {
      "{\"ok\":true,\"tick\":9}", "[1,{\"a\":2}]", "\"text\"", "42", "true", "null"};
  for (const std::string& answer : answers) {
    FakeAdminApi api;
    api.enqueue(Answer::bytes(http_response(200, answer)));
    api.enqueue(Answer::bytes(http_response(200, answer)));
    RunResult r =
        run_session(api, modern_call("kvar_health", "{}", 1) + legacy_call("kvar_health", "{}", 2));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    json::Value text = json::Value::string(answer);
    const std::string content = "\"content\":[{\"text\":" + json::to_string(text) +
                                ",\"type\":\"text\"}],\"isError\":false";
    EXPECT_EQ(out[0], "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{" + kStamp + "," + content +
                          ",\"resultType\":\"complete\",\"structuredContent\":" + answer + "}}");
    // The handshake era keeps structuredContent for objects only.
    const bool object = answer.front() == '{';
    EXPECT_EQ(out[1], "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{" + content +
                          (object ? ",\"structuredContent\":" + answer : "") + "}}");
  }
}

TEST(ModernTools, FailuresStayToolResultsWithTheHandshakeTexts) {
  struct Case {
    std::string tool, args;
    bool read_only;
    std::string answer;  // what the admin API answers, if it is asked
  };
  const Case cases[] = {
      {"kvar_kick", "{}", false, ""},
      {"kvar_kick", "{\"id\":0}", false, ""},
      {"kvar_grant", "{\"id\":3,\"amount\":0}", false, ""},
      {"kvar_kick", "{\"id\":4}", true, ""},
  };
  for (const Case& c : cases) {
    FakeAdminApi api;
    if (!c.answer.empty()) {
      api.enqueue(Answer::bytes(http_response(200, c.answer)));
      api.enqueue(Answer::bytes(http_response(200, c.answer)));
    }
    RunResult r = run_session(api, modern_call(c.tool, c.args, 1) + legacy_call(c.tool, c.args, 2),
                              c.read_only);
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    const json::Value modern = result_of(out[0]);
    const json::Value legacy = result_of(out[1]);
    ASSERT_TRUE(modern.is_object()) << out[0];
    EXPECT_TRUE(modern.get("isError")->as_bool()) << out[0];
    EXPECT_EQ(modern.get("structuredContent"), nullptr);
    EXPECT_EQ(*modern.get("content"), *legacy.get("content")) << c.tool << " " << c.args;
    EXPECT_EQ(r.out.find(kToken), std::string::npos);
  }
}

TEST(ModernTools, TheTokenIsKeptOutAlike) {
  const std::string answer = "{\"note\":\"Bearer " + std::string(kToken) + "\"}";
  FakeAdminApi api;
  api.enqueue(Answer::bytes(http_response(200, answer)));
  api.enqueue(Answer::bytes(http_response(200, answer)));
  RunResult r =
      run_session(api, modern_call("kvar_health", "{}", 1) + legacy_call("kvar_health", "{}", 2));
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 2u) << r.out;
  const json::Value modern = result_of(out[0]);
  const json::Value legacy = result_of(out[1]);
  ASSERT_TRUE(modern.is_object() && legacy.is_object()) << r.out;
  EXPECT_EQ(*modern.get("content"), *legacy.get("content"));
  EXPECT_EQ(*modern.get("isError"), *legacy.get("isError"));
  EXPECT_EQ(r.out.find(kToken), std::string::npos);
}

TEST(ModernTools, UnknownToolIsAProtocolErrorAndTheLoopGoesOn) {
  FakeAdminApi api;
  api.enqueue(Answer::bytes(http_response(200, "{\"ok\":true}")));
  RunResult r =
      run_session(api, modern_call("kvar_unknown", "{}", 1) + legacy_call("kvar_unknown", "{}", 2) +
                           modern_call("kvar_health", "{}", 3));
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_EQ(out[0],
            "{\"error\":{\"code\":-32602,\"message\":\"Unknown tool: kvar_unknown\"},\"id\":1,"
            "\"jsonrpc\":\"2.0\"}");
  EXPECT_EQ(out[1],
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"unknown tool: "
            "kvar_unknown\",\"type\":\"text\"}],\"isError\":true}}");
  EXPECT_FALSE(result_of(out[2]).get("isError")->as_bool());
  EXPECT_EQ(api.requests().size(), 1u);
}

TEST(ModernTools, AnIdlessModernCallRunsNothing) {
  FakeAdminApi api;
  RunResult r =
      run_session(api, "{\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":{" + kMeta +
                           ",\"name\":\"kvar_kick\",\"arguments\":{\"id\":9}}}\n"
                           "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\","
                           "\"params\":{\"requestId\":1," +
                           kMeta + "}}\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace kvar::test
