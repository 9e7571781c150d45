// Modern-era tool calls through the binary against a scripted admin API:
// structuredContent carries the value whatever its JSON type, failures stay
// tool results with the handshake era's texts, the token is kept out alike,
// an id-less modern call runs nothing, one process serves both eras line
// after line, and the cached modern replies come out whole over a pipe,
// also one the reader leaves full and one read after the process ended.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "json/reader.h"
#include "json/writer.h"
#include "support/fake_admin_api.h"
#include "support/mcp_program.h"
#include "support/subprocess.h"

namespace kvar::test {
namespace {

// run_session hands this to the program through its environment, and several tests then search the
// whole stdout for it.
const char* kToken = "m0dern-era-token-for-tests";

// A bare object member without outer braces, meant to be spliced into a params object; the caller
// supplies any comma around it. Its presence is the only thing that sets the modern requests here
// apart from the handshake-era ones.
const std::string kMeta =
    "\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\","
    "\"io.modelcontextprotocol/clientCapabilities\":{}}";

// args is pasted in unescaped, so it must already be a JSON object in text form. The closing
// newline ends the message, which lets tests join several calls with + into one session input.
std::string modern_call(const std::string& tool, const std::string& args, int id = 1) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
         ",\"method\":\"tools/call\",\"params\":{" + kMeta + ",\"name\":\"" + tool +
         "\",\"arguments\":" + args + "}}\n";
}

// The same request without kMeta. No initialize message is sent before it in these tests.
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

// Only text closed by a newline counts: "a\nb" yields just "a". A reply cut off at the end
// therefore shows up as a missing line in the size checks.
std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  size_t start = 0;
  for (size_t lf; (lf = out.find('\n', start)) != std::string::npos; start = lf + 1) {
    result.push_back(out.substr(start, lf - start));
  }
  return result;
}

// A line that does not parse fails the test here, while a well-formed reply without a result, such
// as a protocol error, just gives a default Value. Tests that go on to dereference members
// therefore assert is_object() first. The result is copied out because the parsed reply is local.
json::Value result_of(const std::string& line) {
  auto reply = json::parse(line);
  EXPECT_TRUE(reply.ok()) << line;
  if (!reply.ok() || reply->get("result") == nullptr) return json::Value();
  return *reply->get("result");
}

// KVAR_VERSION has to be a string literal macro, as it is joined to its neighbours at compile
// time; the expected stamp thus follows the build's version.
const std::string kStamp =
    "\"_meta\":{\"io.modelcontextprotocol/"
    "serverInfo\":{\"name\":\"kvar-mcp\",\"version\":\"" KVAR_VERSION "\"}}";

TEST(ModernTools, StructuredContentIsTheValueWhateverItsType) {
  // The admin answer for kvar_health is passed on as it is.
  const std::string answers[] = {
      "{\"ok\":true,\"tick\":9}", "[1,{\"a\":2}]", "\"text\"", "42", "true", "null"};
  for (const std::string& answer : answers) {
    FakeAdminApi api;
    // One answer for each of the two calls, as both eras ask the admin API.
    api.enqueue(Answer::bytes(http_response(200, answer)));
    api.enqueue(Answer::bytes(http_response(200, answer)));
    RunResult r =
        run_session(api, modern_call("kvar_health", "{}", 1) + legacy_call("kvar_health", "{}", 2));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    // The text item holds the answer serialized as a JSON string, so the answer "text", quotes
    // included, appears there with escaped quotes, while structuredContent carries it unescaped.
    json::Value text = json::Value::string(answer);
    const std::string content = "\"content\":[{\"text\":" + json::to_string(text) +
                                ",\"type\":\"text\"}],\"isError\":false";
    // Compared byte for byte, so member order counts as well: names come sorted at each level
    // built here.
    EXPECT_EQ(out[0], "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{" + kStamp + "," + content +
                          ",\"resultType\":\"complete\",\"structuredContent\":" + answer + "}}");
    // The handshake era keeps structuredContent for objects only.
    const bool object = answer.front() == '{';
    // Of the six answers only the first starts with a brace. The array holding an object starts
    // with a bracket, so it gets no structuredContent here.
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
  // The first three fail on their arguments: a missing id, a zero id, a zero amount. The last has
  // a nonzero id and runs with --read-only, which applies to both calls of the session.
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
    // Stops before the dereferences below if the failure came back as a protocol error, which has
    // no result member.
    ASSERT_TRUE(modern.is_object()) << out[0];
    EXPECT_TRUE(modern.get("isError")->as_bool()) << out[0];
    EXPECT_EQ(modern.get("structuredContent"), nullptr);
    // Comparing the eras with each other keeps the wording out of this test: a text may change as
    // long as it changes for both.
    EXPECT_EQ(*modern.get("content"), *legacy.get("content")) << c.tool << " " << c.args;
    EXPECT_EQ(r.out.find(kToken), std::string::npos);
  }
}

TEST(ModernTools, TheTokenIsKeptOutAlike) {
  // The admin API itself sends the token back, so it would reach stdout if the answer were passed
  // on untouched.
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
  // Equal replies alone would not do, since both eras could leak the token in the same way.
  EXPECT_EQ(r.out.find(kToken), std::string::npos);
}

TEST(ModernTools, UnknownToolIsAProtocolErrorAndTheLoopGoesOn) {
  FakeAdminApi api;
  // A single answer suffices, because only the third call names a tool that reaches the admin API;
  // the request count at the end confirms it.
  api.enqueue(Answer::bytes(http_response(200, "{\"ok\":true}")));
  RunResult r =
      run_session(api, modern_call("kvar_unknown", "{}", 1) + legacy_call("kvar_unknown", "{}", 2) +
                           modern_call("kvar_health", "{}", 3));
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  // The modern era answers with a JSON-RPC error, the handshake era with a tool result whose
  // isError is true, and the two texts differ in their capital letter.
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
  // Silence on stdout would not show that the kick was skipped; the empty request list does.
  EXPECT_TRUE(api.requests().empty());
}

// id is raw JSON text, so a string id must bring its own quotes.
std::string modern_request(const std::string& id, const std::string& method) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"" + method + "\",\"params\":{" +
         kMeta + "}}\n";
}

// `line` is the canonical reply carrying `id` and a result, and that result
// is `expected` (or, when `expected` is empty, is stored there).
void expect_result_reply(const std::string& line, const std::string& id, std::string& expected) {
  const json::Value result = result_of(line);
  // A fatal assertion leaves only this helper, so the caller's loop carries on.
  ASSERT_TRUE(result.is_object()) << line.substr(0, 120);
  const std::string text = json::to_string(result);
  // Rebuilding the line from the parsed result catches stray bytes, spacing or member order that
  // parsing alone would accept.
  EXPECT_EQ(line, "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":" + text + "}");
  // The first reply sets the reference and later ones must match it, so callers keep one string
  // per kind of reply.
  if (expected.empty()) expected = text;
  EXPECT_EQ(text, expected);
}

TEST(ModernTools, CachedRepliesComeOutWholeBesideHandshakeReplies) {
  for (bool read_only : {false, true}) {
    FakeAdminApi api;
    // Ids that are easy to damage when spliced into a stored reply: an escaped quote, a negative
    // number, an empty string, and 2^64 - 1, which neither a signed 64-bit integer nor a double
    // holds exactly.
    const std::string ids[] = {"1", "\"a\\\"b\"", "-7", "\"\"", "18446744073709551615"};
    std::string input;
    for (const std::string& id : ids) {
      input += modern_request(id, "tools/list") + modern_request(id, "server/discover") +
               "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"tools/list\"}\n";
    }
    RunResult r = run_session(api, input, read_only);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 3 * std::size(ids)) << r.out.substr(0, 200);
    // Declared per process, so the replies with and without --read-only are not compared with each
    // other.
    std::string list, discover, legacy;
    for (size_t i = 0; i < std::size(ids); ++i) {
      // Each id made three requests, so for i = 1 the replies are out[3], out[4] and out[5].
      expect_result_reply(out[3 * i], ids[i], list);
      expect_result_reply(out[3 * i + 1], ids[i], discover);
      expect_result_reply(out[3 * i + 2], ids[i], legacy);
    }
    EXPECT_NE(list.find("\"resultType\":\"complete\""), std::string::npos);
    EXPECT_NE(discover.find("\"supportedVersions\""), std::string::npos);
    EXPECT_EQ(legacy.find("\"resultType\""), std::string::npos);
  }
}

TEST(ModernTools, CachedRepliesSurviveAFullPipeAndTheEndOfTheProcess) {
  if (!mcp_program_is_native()) GTEST_SKIP() << "the pipes of a Windows child are Wine's";
  using std::chrono::milliseconds;
  for (bool non_blocking : {false, true}) {
    Child child(mcp_program(), {}, {}, non_blocking);
    // Far more replies than the pipe holds, written while nobody reads.
    constexpr int kLists = 150;
    std::string input;
    for (int id = 1; id <= kLists; ++id) input += modern_request(std::to_string(id), "tools/list");
    // The requests take roughly 170 bytes each, about 26 KB together, which fits a default Linux
    // pipe even if the child stops reading while its own output is blocked.
    ASSERT_TRUE(child.write_stdin(input));
    child.close_stdin();
    // Gives the child time to run into the full pipe before the first read.
    std::this_thread::sleep_for(milliseconds(500));
    std::string expected;
    // Reads replies 1 to 148 and leaves two in the pipe, few enough for the child to finish
    // writing and exit.
    for (int id = 1; id <= kLists - 2; ++id) {
      std::optional<std::string> line = child.read_stdout_line(milliseconds(10000));
      ASSERT_TRUE(line.has_value()) << "reply " << id << " missing; " << child.read_stderr();
      expect_result_reply(*line, std::to_string(id), expected);
    }
    // The last replies are read after the process has ended.
    ASSERT_EQ(child.wait(milliseconds(10000)), std::optional<int>(0));
    // Bytes already in a pipe stay readable after the writer exits. expected still holds the text
    // from the first loop, so these two are checked against it too.
    for (int id = kLists - 1; id <= kLists; ++id) {
      std::optional<std::string> line = child.read_stdout_line(milliseconds(10000));
      ASSERT_TRUE(line.has_value()) << "reply " << id << " missing";
      expect_result_reply(*line, std::to_string(id), expected);
    }
    EXPECT_EQ(child.read_stderr(), "");
  }
}

}  // namespace
}  // namespace kvar::test
