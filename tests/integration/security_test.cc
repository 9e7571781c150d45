// Security properties: the bearer token never reaches standard output or
// standard error, whatever fails; CR, LF and NUL never reach a request line
// or header; ids and resource names stay inside their path segment; and no
// request leaves loopback, not even when the name localhost resolves to an
// address elsewhere.
#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "admin/admin_request.h"
#include "admin/endpoint.h"
#include "admin/socket.h"
#include "json/reader.h"
#include "json/value.h"
#include "mcp/secret_guard.h"
#include "support/fake_admin_api.h"
#include "support/mcp_program.h"
#include "support/subprocess.h"

namespace kvar::test {
namespace {

using std::chrono::milliseconds;

// Recognisable, and unlike anything the program writes of its own.
const std::string kToken = "Tk-9f3c1e-SECRET-do-not-print-77ab";

// Both strings are spliced in unescaped: `args` must already be a JSON value, and a quote in
// `tool` would break the message. The closing line feed ends the message, so calls can be joined
// by plain concatenation into one input.
std::string tool_call(const std::string& tool, const std::string& args, int id = 1) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
         ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool + "\",\"arguments\":" + args +
         "}}\n";
}

// The token, or a telling piece of it, anywhere in `text`.
bool shows_token(const std::string& text) {
  // The second search catches a token printed without its start or its end. Both searches know
  // just `kToken`, so a test that runs with another token needs a check of its own, as the "Bearer
  // " search in AnswerQuotingTheTokenKeepsTheCallsOutcome does.
  return text.find(kToken) != std::string::npos ||
         text.find("SECRET-do-not-print") != std::string::npos;
}

struct Invocation {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // the token is added unless present
  std::string input;
};

// Takes the invocation by value so that its members can be moved out while the caller's const case
// table stays intact.
RunResult run(Invocation r) {
  RunOptions o;
  o.args = std::move(r.args);
  o.env = std::move(r.env);
  // emplace leaves an existing entry alone, so a case that sets its own token, such as one with a
  // line feed in it, keeps it. Plain assignment would replace the bad token with the good one and
  // those cases would test nothing.
  o.env.emplace("TORVASHEN_SERVER_TOKEN", kToken);
  o.input = std::move(r.input);
  return run_program(mcp_program(), o);
}

// Runs one process per case and searches both output streams. The exit status is compared too,
// because a case that ended for some other reason would pass the token search without having
// reached the path it is named after.
TEST(Security, TokenNeverAppearsOnStartupAndCommandLinePaths) {
  const std::string ping = "{\"id\":1,\"method\":\"ping\"}\n";
  struct Case {
    const char* name;
    Invocation run;
    int status;
  };
  // Status 1 stands for a refused URL or token and for undecodable input, 2 for a bad option or
  // READ_ONLY value, 0 for help and version. The unknown-option case passes the token itself as an
  // argument, so an error text that quoted the arguments would show it. The UTF-8 case puts a
  // valid ping before the bad line.
  const Case cases[] = {
      {"bad scheme", {{"--admin-url", "https://127.0.0.1:39002"}, {}, ping}, 1},
      {"remote host", {{"--admin-url", "http://10.0.0.5:39002"}, {}, ping}, 1},
      {"origin with a path", {{"--admin-url", "http://127.0.0.1:1/v1"}, {}, ping}, 1},
      {"bad port", {{"--admin-url", "http://127.0.0.1:99999"}, {}, ping}, 1},
      {"host with a line feed", {{"--admin-url", "http://127.0.0.1\n:1"}, {}, ping}, 1},
      {"token with a line feed",
       {{}, {{"TORVASHEN_SERVER_TOKEN", kToken + "\nInjected: 1"}}, ping},
       1},
      {"token with a carriage return", {{}, {{"TORVASHEN_SERVER_TOKEN", "\r" + kToken}}, ping}, 1},
      {"bad origin and bad token",
       {{"--admin-url", "http://10.1.2.3"}, {{"TORVASHEN_SERVER_TOKEN", kToken + "\n"}}, ping},
       1},
      {"help", {{"--help"}, {}, ""}, 0},
      {"version", {{"--version"}, {}, ""}, 0},
      {"unknown option", {{"--token", kToken}, {}, ping}, 2},
      {"bad READ_ONLY", {{}, {{"READ_ONLY", "yes"}}, ping}, 2},
      {"bad --max-players", {{"--max-players", "-1"}, {}, ping}, 2},
      {"invalid UTF-8 on input", {{}, {}, ping + "\xFF\n"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(c.run);
    // A process killed by a signal has no exit status of its own, so a crash is told apart here
    // from an orderly refusal.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_FALSE(shows_token(r.out)) << r.out;
    EXPECT_FALSE(shows_token(r.err)) << r.err;
  }
}

// Sends all the failing calls through one process, so the test also shows that a broken answer
// does not end the program or use up the reply of a later call.
TEST(Security, TokenNeverAppearsWhenAdminRequestsFail) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  // Answers that quote the request, headers and all, in places whose text
  // the program never passes on.
  const std::string echo_page =
      "<html><pre>GET /v1/health HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\n</pre></html>";
  // These cover refusals by status, a success whose extra header holds the token, a status line
  // that does not parse ("2OO" has two letters O, not zeros), an answer with no HTTP framing, a
  // body cut off by bad JSON, and connections that close or reset early.
  const std::vector<Answer> answers = {
      Answer::bytes(http_response(401, "{\"error\":\"unauthorized\"}")),
      Answer::bytes(http_response(403, echo_page)),
      Answer::bytes(http_response(400, "Bad request: Authorization: Bearer " + kToken)),
      Answer::bytes(http_response(500, "{\"detail\":\"Bearer " + kToken + "\"}")),
      Answer::bytes(
          http_response(200, "{\"ok\":true}", "X-Echo-Authorization: Bearer " + kToken + "\r\n")),
      Answer::bytes("HTTP/1.1 2OO Bearer " + kToken + "\r\n\r\n{}"),
      Answer::bytes("Bearer " + kToken),
      Answer::bytes(http_response(200, "{\"ok\":tru Bearer " + kToken + "}")),
      Answer::close_silently(),
      Answer::reset_after("HTTP/1.1 200 OK\r\n"),
  };
  std::string input;
  for (size_t i = 0; i < answers.size(); ++i) {
    // Answers are queued in the order of the calls, so answer i meets the call with id i + 1.
    // Adding an answer here adds its call as well, and the expected line count below follows from
    // the vector's size.
    api.enqueue(answers[i]);
    input += tool_call("kvar_health", "{}", static_cast<int>(i + 1));
  }
  input += tool_call("kvar_kick", "{\"id\":5}", 100);  // the default answer: success
  RunResult r = run({{"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())}, {}, input});
  EXPECT_EQ(r.exit_status, 0);
  // One line per call: ten queued answers and the final kick make 11. A lost reply, or a raw line
  // break let through from an answer, would change the count.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(answers.size() + 1));
  EXPECT_FALSE(shows_token(r.out)) << r.out;
  EXPECT_FALSE(shows_token(r.err)) << r.err;
  // The token did travel, in the Authorization header only.
  const std::vector<RecordedRequest> requests = api.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + kToken);
  // "Bearer " is 7 characters long, so the first place the token occurs in the raw request must be
  // right behind the first "Bearer ". A token in the request line or in an earlier header would be
  // found sooner and break the equality.
  EXPECT_EQ(requests[0].raw.find(kToken), requests[0].raw.find("Bearer ") + 7);
}

TEST(Security, TokenNeverAppearsWhenTheAdminApiIsUnreachable) {
  uint16_t port;
  {
    // The inner block ends the listener's life before the program starts, while `port` outlives
    // it. The connection attempts below then meet a port that nothing in this test listens on.
    FakeAdminApi closed;  // take a free port, then close it
    port = closed.port();
  }
  const std::string input =
      tool_call("kvar_health", "{}", 1) + tool_call("kvar_net_guard", "{}", 2) +
      tool_call("kvar_tunnel_probe", "{}", 3) + tool_call("kvar_server_stop", "{}", 4);
  for (const std::string host : {"127.0.0.1", "localhost", "::1"}) {
    SCOPED_TRACE(host);
    RunResult r = run({{"--admin-url", "http://" + host + ":" + std::to_string(port)}, {}, input});
    // A failed tool call is an answer to the client, not a failure of the process, so the status
    // stays 0 although none of the four calls gets through.
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.out.find("cannot connect to admin endpoint"), std::string::npos) << r.out;
    EXPECT_FALSE(shows_token(r.out)) << r.out;
    EXPECT_FALSE(shows_token(r.err)) << r.err;
  }
}

// The admin API's own error text and its success answers are passed on as
// they are; an admin API that quotes the token back in them must still not
// get it printed.
TEST(Security, TokenQuotedBackByTheAdminApiIsNotPrinted) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  // The 401 goes to the first call, kvar_health, and the 200 to the second, kvar_server_status.
  // That exercises the error text and the success body in one run.
  api.enqueue(Answer::bytes(http_response(401, "{\"error\":\"bad token Bearer " + kToken + "\"}")));
  api.enqueue(
      Answer::bytes(http_response(200, "{\"seen_authorization\":\"Bearer " + kToken + "\"}")));
  RunResult r = run({{"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())},
                     {},
                     tool_call("kvar_health", "{}", 1) + tool_call("kvar_server_status", "{}", 2)});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_FALSE(shows_token(r.out)) << r.out;
  EXPECT_FALSE(shows_token(r.err)) << r.err;
}

// A call whose answer quotes the token back keeps its outcome: a grant that
// the shard carried out is still reported as done, with the token marked in
// the text and in the structured content; a balance whose digits happen to
// contain a numeric token is the shard's data and comes back as it is.
TEST(Security, AnswerQuotingTheTokenKeepsTheCallsOutcome) {
  // Taken from the program's own constant, so the expected texts below follow if the marker
  // changes.
  const std::string marker(mcp::kTokenMarker);
  struct Case {
    const char* name;
    std::string token;
    std::string answer;  // the admin API's body, status 200 unless `status`
    int status;
    bool is_error;
    std::string text;  // the tool result's text
  };
  // The two numeric cases fix where marking applies. With the token 12345678, the number 123456789
  // contains the token's digits but stays as it is, while the string "Bearer 12345678" in the same
  // body is marked. Replacing in the raw body text would corrupt the balance. In the refusal, the
  // shard's `error` text is appended to the program's own message and marked there.
  const Case cases[] = {
      {"echo in a success", kToken, "{\"balance\":10,\"seen\":\"Bearer " + kToken + "\"}", 200,
       false, "{\"balance\":10,\"seen\":\"Bearer " + marker + "\"}"},
      {"numeric token inside a balance", "12345678", "{\"balance\":123456789}", 200, false,
       "{\"balance\":123456789}"},
      {"numeric token echoed as text", "12345678",
       "{\"balance\":123456789,\"seen\":\"Bearer 12345678\"}", 200, false,
       "{\"balance\":123456789,\"seen\":\"Bearer " + marker + "\"}"},
      {"echo in a refusal", kToken, "{\"error\":\"bad token " + kToken + "\"}", 401, true,
       "admin request /v1/players/3/grant failed with HTTP 401: bad token " + marker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case means an answer left unused by a failing case cannot be served to
    // the next one.
    FakeAdminApi api;
    ASSERT_TRUE(api.listening());
    api.enqueue(Answer::bytes(http_response(c.status, c.answer)));
    RunResult r = run({{"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())},
                       {{"TORVASHEN_SERVER_TOKEN", c.token}},
                       tool_call("kvar_grant", "{\"id\":3,\"amount\":5}")});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Needed for the cases with the numeric token, which shows_token does not know. The bare
    // digits cannot be searched for, since 123456789 rightly contains them.
    EXPECT_EQ(r.out.find("Bearer " + c.token), std::string::npos) << r.out;
    EXPECT_FALSE(shows_token(r.out)) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // The whole output is parsed, not just its first line, so a second reply would make this fail.
    Result<json::Value> reply = json::parse(r.out);
    ASSERT_TRUE(reply.ok()) << r.out;
    const json::Value* result = reply->get("result");
    ASSERT_NE(result, nullptr) << r.out;
    EXPECT_EQ(*result->get("isError"), json::Value::boolean(c.is_error));
    const json::Value& text = *result->get("content")->as_array()[0].get("text");
    EXPECT_EQ(text.as_string(), c.text);
    const json::Value* structured = result->get("structuredContent");
    // A failed call carries its message as text alone. A successful one carries the same data
    // twice, so the structured form must equal the parsed text, marker included; marking one and
    // not the other would show up here.
    if (c.is_error) {
      EXPECT_EQ(structured, nullptr);
    } else {
      ASSERT_NE(structured, nullptr);
      EXPECT_EQ(*structured, *json::parse(c.text));
    }
  }
}

// Calls the parser directly, without a process, so the exact message can be compared. The token is
// refused for a CR or LF at its start, in its middle or at its end, which shows that it is not
// trimmed into shape.
TEST(Security, LineBreaksInTheHostOrTokenAreRefusedAtStartup) {
  struct Case {
    std::string url;
    std::string token;
    std::string message;
  };
  const Case cases[] = {
      {"http://127.0.0.1\r:39002", "t", "invalid admin host"},
      {"http://localhost\n", "t", "invalid admin host"},
      {"http://127.0.0.1:39002", "t\r\nX-Injected: 1", "admin token contains a line break"},
      {"http://127.0.0.1:39002", "t\n", "admin token contains a line break"},
      {"http://127.0.0.1:39002", "\rt", "admin token contains a line break"},
  };
  for (const Case& c : cases) {
    // PrintToString escapes control characters, so a failing case shows its CR or LF in the trace
    // instead of breaking the line.
    SCOPED_TRACE(::testing::PrintToString(c.url + " " + c.token));
    Result<admin::AdminEndpoint> ep = admin::parse_admin_endpoint(c.url, c.token);
    ASSERT_FALSE(ep.ok());
    EXPECT_EQ(ep.failure().message(), c.message);
  }
  // A NUL can only come in through the function: the command line and the
  // environment cannot carry one. In the host it fails the loopback rule.
  Result<admin::AdminEndpoint> nul_host =
      admin::parse_admin_endpoint(std::string("http://localhost\0.evil:1", 24), "t");
  ASSERT_FALSE(nul_host.ok());
  // rfind with position 0 is a test for a prefix, so whatever follows in the message is left open.
  EXPECT_EQ(nul_host.failure().message().rfind("admin URL must point at loopback", 0), 0u);
}

TEST(Security, NulInAnAdminPathIsRefusedBeforeAnyConnection) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  // Filled in directly, not through parse_admin_endpoint. The endpoint is a working one, so the
  // path is the sole reason for a refusal.
  const admin::AdminEndpoint endpoint{"127.0.0.1", api.port(), "t"};
  // The lengths count the NUL: 10 + 1 puts it at the end of the path, 4 + 1 + 7 in the middle. A
  // path handled as a C string would be cut to /v1/health or /v1/ and look acceptable.
  for (const std::string& path :
       {std::string("/v1/health\0", 11), std::string("/v1/\0players", 12)}) {
    SCOPED_TRACE(::testing::PrintToString(path));
    Result<json::Value> r = admin::admin_request(endpoint, "GET", path, {}, admin::kAdminTimeouts);
    EXPECT_FALSE(r.ok());
    if (!r.ok()) {
      EXPECT_EQ(r.failure().message(), "invalid admin path");
    }
  }
  EXPECT_TRUE(api.wait_for_requests(0, milliseconds(100)));
  std::string sent;
  for (const RecordedRequest& request : api.requests()) sent += request.request_line() + "\n";
  // Connections are counted, not requests, because the path must be checked before a socket is
  // opened. The request lines are gathered just to explain a failure.
  EXPECT_EQ(api.connection_count(), 0u) << "request lines sent: " << ::testing::PrintToString(sent);
}

TEST(Security, IdsAndResourceNamesCannotLeaveTheirPathSegment) {
  const std::string name_rule = "name (1-32 letters, digits, _ or -) is required";
  const std::string id_rule = "id (positive integer) is required";
  struct Refused {
    std::string tool;
    std::string args;
    std::string message;
  };
  // Collects bad calls with the message each must give. They are sent in one run, and replies are
  // matched to entries by position.
  std::vector<Refused> refused;
  // The doubled backslashes leave JSON escapes in the message: "a\\r\\nb" reaches the program as
  // \r\n inside a JSON string and becomes a real CR and LF when parsed. Raw control characters
  // would make the message invalid JSON and never reach the name rule. The last name has 26 + 7 =
  // 33 characters, one over the limit.
  for (const char* name :
       {"../x",   "..",       ".",         "a/b",    "/x",
        "a?b",    "a#b",      "a%2Fb",     "%2e%2e", "a b",
        "a\\\\b", "a\\r\\nb", "a\\u0000b", "a;b",    "a:b",
        "a@b",    "\\u00e9",  "",          " a",     "abcdefghijklmnopqrstuvwxyz0123456"}) {
    // The action is a valid one, so the name alone can cause the refusal.
    refused.push_back({"kvar_resource",
                       "{\"name\":\"" + std::string(name) + "\",\"action\":\"stop\"}", name_rule});
  }
  refused.push_back({"kvar_resource", "{\"name\":\"hud\",\"action\":\"stop/../../server/stop\"}",
                     "action must be start, stop or restart"});
  // These are JSON texts, so "\"5\"" is a string and refused even though its digits would make a
  // good id. 1e2 is refused although its value is 100. The last number is 2^64, one more than the
  // largest id accepted further down.
  for (const char* id : {"\"1/../2\"", "\"5\"", "\"5?x=1\"", "1.5", "-1", "0", "1e2", "null", "[1]",
                         "18446744073709551616"}) {
    for (const char* tool : {"kvar_kick", "kvar_ban", "kvar_grant", "kvar_vehicle_remove"}) {
      // kvar_grant also takes an amount. Supplying a good one leaves the id as the only fault; the
      // other tools must still complain about the id.
      refused.push_back({tool, "{\"id\":" + std::string(id) + ",\"amount\":5}", id_rule});
    }
  }
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  std::string input;
  for (size_t i = 0; i < refused.size(); ++i) {
    input += tool_call(refused[i].tool, refused[i].args, static_cast<int>(i));
  }
  RunResult r = run({{"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())}, {}, input});
  EXPECT_EQ(r.exit_status, 0);
  std::vector<std::string> lines;
  // Keeps complete lines without their line feed; text after the last line feed is dropped. `lf`
  // is set in the condition before the body or the step reads it.
  for (size_t begin = 0, lf; (lf = r.out.find('\n', begin)) != std::string::npos; begin = lf + 1) {
    lines.push_back(r.out.substr(begin, lf - begin));
  }
  // Must stop the test on a mismatch: the loop below indexes `lines` by the positions in
  // `refused`. The tables give 20 names, 1 action and 10 ids for 4 tools, so 61 lines.
  ASSERT_EQ(lines.size(), refused.size()) << r.out;
  for (size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(refused[i].tool + " " + refused[i].args);
    Result<json::Value> reply = json::parse(lines[i]);
    ASSERT_TRUE(reply.ok());
    const json::Value* result = reply->get("result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result->get("isError"), json::Value::boolean(true));
    EXPECT_EQ(result->get("content")->as_array()[0].get("text")->as_string(), refused[i].message);
  }
  // The server has been up throughout the run, so zero connections means the arguments were
  // checked before the program turned to the network.
  EXPECT_EQ(api.connection_count(), 0u) << "a refused call reached the admin API";

  // What is accepted stays one plain segment of digits or name characters;
  // the audit count is a number written by the program, never client text.
  struct Accepted {
    std::string tool;
    std::string args;
    std::string request_line;
  };
  // The second name has 26 + 6 = 32 characters, the longest allowed, and the first id is 2^64 - 1,
  // the largest. A `lines` value that is a string is not refused but replaced by 50. The name
  // given to kvar_allow does not appear in the path, so it may hold slashes.
  const Accepted accepted[] = {
      {"kvar_resource", "{\"name\":\"a-b_C9\",\"action\":\"start\"}",
       "POST /v1/resources/a-b_C9/start HTTP/1.1"},
      {"kvar_resource", "{\"name\":\"abcdefghijklmnopqrstuvwxyz012345\",\"action\":\"restart\"}",
       "POST /v1/resources/abcdefghijklmnopqrstuvwxyz012345/restart HTTP/1.1"},
      {"kvar_kick", "{\"id\":18446744073709551615}",
       "POST /v1/players/18446744073709551615/kick HTTP/1.1"},
      {"kvar_vehicle_remove", "{\"id\":1}", "POST /v1/vehicles/1/remove HTTP/1.1"},
      {"kvar_audit_tail", "{\"lines\":\"1 HTTP/1.1\\r\\nX-Injected: 1\"}",
       "GET /v1/audit?lines=50 HTTP/1.1"},
      {"kvar_audit_tail", "{\"lines\":\"../../x\"}", "GET /v1/audit?lines=50 HTTP/1.1"},
      {"kvar_allow", "{\"name\":\"../../server/stop\"}", "POST /v1/joins/allow HTTP/1.1"},
  };
  // Without this the refused calls would be sent a second time. The fake server is kept, and since
  // it saw no request before, request i belongs to entry i.
  input.clear();
  for (const Accepted& a : accepted) input += tool_call(a.tool, a.args);
  r = run({{"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())}, {}, input});
  EXPECT_EQ(r.exit_status, 0);
  const std::vector<RecordedRequest> requests = api.requests();
  ASSERT_EQ(requests.size(), std::size(accepted));
  for (size_t i = 0; i < std::size(accepted); ++i) {
    EXPECT_EQ(requests[i].request_line(), accepted[i].request_line) << accepted[i].args;
  }
}

// Addresses that the resolver could hand back for a loopback name.
TEST(Security, OnlyLoopbackAddressesCountAsLoopback) {
  struct Case {
    const char* address;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"127.255.255.255", true},
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"0.0.0.0", false},
      {"10.0.0.5", false},
      {"192.168.1.1", false},
      {"192.0.2.1", false},
      {"128.0.0.1", false},
      {"126.255.255.255", false},
      {"::", false},
      {"::ffff:10.0.0.5", false},
      {"::127.0.0.1", false},
      {"fe80::1", false},
      {"2001:db8::1", false},
      {"::2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Numeric texts only: the resolver answers them without any lookup.
    addrinfo hints{};
    // The family is left unspecified, so the same call builds IPv4 and IPv6 addresses from the
    // table.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    ASSERT_EQ(getaddrinfo(c.address, "80", &hints, &list), 0);
    admin::SocketAddress address;
    // The address belongs to the resolver's list, so both the bytes and the length are copied
    // before the list is freed.
    std::memcpy(address.storage, list->ai_addr, list->ai_addrlen);
    address.length = list->ai_addrlen;
    freeaddrinfo(list);
    EXPECT_EQ(admin::is_loopback_address(address), c.loopback);
  }
}

bool executable(const char* path) {
  return access(path, X_OK) == 0;
}

// With the name localhost mapped to a documentation address in a private
// network and mount namespace (no route leaves it, so nothing could be sent
// anyway), the program must not even try to connect there. strace shows
// every connect call.
TEST(Security, LocalhostMappedOffTheMachineIsNeverConnectedTo) {
  const char* unshare = "/usr/bin/unshare";
  const char* strace = executable("/usr/bin/strace") ? "/usr/bin/strace" : "/bin/strace";
  if (geteuid() != 0 || !executable(unshare) || !executable(strace)) {
    GTEST_SKIP() << "needs root, unshare and strace";
  }
  // Being root is not enough where a container forbids new namespaces, so a trial run with
  // /bin/true decides between running and skipping.
  RunOptions probe;
  probe.args = {"--net", "--mount", "/bin/true"};
  if (run_program(unshare, probe).exit_status != 0) GTEST_SKIP() << "cannot make namespaces here";

  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kvar-security-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string hosts = (dir / "hosts").string();
  const std::string trace = (dir / "trace").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the child mounts it.
  std::ofstream(hosts) << "192.0.2.1 localhost\n";

  RunOptions o;
  // After the script, "sh" becomes $0, and the hosts file, strace, the trace file and the program
  // become $1 to $4. The && chain keeps the program from starting if the mount or the lookup
  // fails. getent writes to standard error, which leaves standard output to the program's replies,
  // and -o keeps the trace out of both streams.
  o.args = {"--net",
            "--mount",
            "/bin/sh",
            "-c",
            "mount --bind \"$1\" /etc/hosts && getent hosts localhost >&2 && exec \"$2\" -f -qq -e "
            "trace=connect "
            "-o \"$3\" \"$4\" --admin-url http://localhost:39002",
            "sh",
            hosts,
            strace,
            trace,
            KVAR_MCP_BINARY};
  // LeakSanitizer cannot run under ptrace; a sanitizer build checks leaks elsewhere.
  o.env = {{"TORVASHEN_SERVER_TOKEN", kToken},
           {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
           {"ASAN_OPTIONS", "detect_leaks=0"}};
  o.input = tool_call("kvar_health", "{}");
  RunResult r = run_program(unshare, o);
  std::ifstream in(trace);
  const std::string connects((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // Removed before the first ASSERT, which would return from the test and leave the directory
  // behind. The trace has been read into `connects` by then.
  std::filesystem::remove_all(dir);

  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The mapping took effect inside the namespace.
  ASSERT_NE(r.err.find("192.0.2.1"), std::string::npos) << r.err;
  EXPECT_EQ(connects.find("192.0.2.1"), std::string::npos) << connects;
  // The text also matches AF_INET6, so this rules out a connect over either IP version, not just
  // to the mapped address. Local AF_UNIX connects are still allowed.
  EXPECT_EQ(connects.find("AF_INET"), std::string::npos) << connects;
  Result<json::Value> reply = json::parse(r.out.substr(0, r.out.find('\n')));
  ASSERT_TRUE(reply.ok()) << r.out;
  const json::Value* result = reply->get("result");
  ASSERT_NE(result, nullptr);
  // The call ends as an ordinary tool error with the connection-failure wording, naming the host
  // as it was given and not the address it resolved to.
  EXPECT_EQ(*result->get("isError"), json::Value::boolean(true));
  EXPECT_EQ(result->get("content")->as_array()[0].get("text")->as_string(),
            "cannot connect to admin endpoint localhost:39002");
}

}  // namespace
}  // namespace kvar::test
