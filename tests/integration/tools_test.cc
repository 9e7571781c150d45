// Every tool through the binary against a scripted admin API: the request
// line and body each one sends, the result it returns for an answer and for
// an admin failure, the network guard's findings, maintenance, read-only mode.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "support/fake_admin_api.h"
#include "support/mcp_program.h"
#include "support/subprocess.h"

namespace kvar::test {
namespace {

const char* kToken = "s3cr3t-token-for-tests";

struct Session {
  RunResult run;
  std::vector<RecordedRequest> requests;
};

std::string call_line(const std::string& tool, const std::string& args, int id = 1) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
         ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool + "\",\"arguments\":" + args +
         "}}\n";
}

Session run_session(FakeAdminApi& api, const std::string& input,
                    std::vector<std::string> extra = {}) {
  RunOptions o;
  o.args = {"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())};
  o.args.insert(o.args.end(), extra.begin(), extra.end());
  o.env = {{"TORVASHEN_SERVER_TOKEN", kToken}};
  o.input = input;
  Session s{run_program(mcp_program(), o), {}};
  s.requests = api.requests();
  return s;
}

// The "result" of the only reply on stdout.
json::Value reply_result(const RunResult& r) {
  auto reply = json::parse(r.out.substr(0, r.out.find('\n')));
  EXPECT_TRUE(reply.ok()) << "out: " << r.out << "\nerr: " << r.err << "\nexit status "
                          << r.exit_status << ", signal " << r.signal
                          << (r.timed_out ? "\n(killed after its time-out)" : "");
  if (!reply.ok() || reply->get("result") == nullptr) return json::Value();
  return *reply->get("result");
}

// The text of a result's first content item; empty (the failure already
// reported) when there is none.
std::string content_text(const json::Value& result) {
  const json::Value* content = result.get("content");
  if (content == nullptr || !content->is_array() || content->as_array().empty()) return "";
  const json::Value* text = content->as_array()[0].get("text");
  return text != nullptr && text->is_string() ? text->as_string() : "";
}

std::string success_text(const json::Value& result) {
  EXPECT_TRUE(result.get("isError") != nullptr && !result.get("isError")->as_bool())
      << json::to_string(result);
  return content_text(result);
}

std::string failure_text(const json::Value& result) {
  EXPECT_TRUE(result.get("isError") != nullptr && result.get("isError")->as_bool())
      << json::to_string(result);
  EXPECT_EQ(result.get("structuredContent"), nullptr);
  return content_text(result);
}

struct Exchange {
  std::string request_line;
  std::string body;    // exact request body
  std::string answer;  // JSON body the admin API answers with status 200
};

struct ToolCase {
  std::string tool;
  std::string args;
  std::vector<Exchange> exchanges;
  std::string result;  // compact text of the success value; empty: checked elsewhere
};

const std::string kReasonBody = "{\"reason\":\"kvar-mcp operator action\"}";

std::vector<ToolCase> tool_cases() {
  const std::string ok = "{\"ok\":true}";
  return {
      {"kvar_health",
       "{}",
       {{"GET /v1/health HTTP/1.1", "", "{\"ok\":true,\"tick\":9}"}},
       "{\"ok\":true,\"tick\":9}"},
      {"kvar_players",
       "{}",
       {{"GET /v1/players HTTP/1.1", "", "{\"extra\":\"\u00e9\",\"players\":[]}"}},
       "{\"extra\":\"\u00e9\",\"players\":[]}"},
      {"kvar_vehicles",
       "{}",
       {{"GET /v1/vehicles HTTP/1.1", "", "{\"vehicles\":[1]}"}},
       "{\"vehicles\":[1]}"},
      {"kvar_join_policy",
       "{}",
       {{"GET /v1/joins HTTP/1.1", "", "{\"allowlist_only\":false}"}},
       "{\"allowlist_only\":false}"},
      {"kvar_net_guard",
       "{}",
       {{"GET /v1/health HTTP/1.1", "", "{\"anticheat\":{},\"ok\":true,\"players\":3,\"tick\":5}"},
        {"GET /v1/joins HTTP/1.1", "", "{\"blocked_count\":1}"}},
       "{\"findings\":[],\"guard\":{\"anti_cheat_kicks\":0,\"max_players\":8192,\"rejected_"
       "checks\":0},"
       "\"health\":{\"anticheat\":{},\"ok\":true,\"players\":3,\"tick\":5},\"join_policy\":{"
       "\"blocked_count\":1},"
       "\"status\":\"ok\"}"},
      {"kvar_tunnel_probe",
       "{}",
       {{"GET /v1/health HTTP/1.1", "",
         "{\"ok\":true,\"players\":2,\"server\":{\"n\":1},\"tick\":4}"}},
       ""},
      {"kvar_audit_tail",
       "{}",
       {{"GET /v1/audit?lines=50 HTTP/1.1", "", "{\"entries\":[]}"}},
       "{\"entries\":[]}"},
      {"kvar_audit_tail",
       "{\"lines\":1000}",
       {{"GET /v1/audit?lines=200 HTTP/1.1", "", "[]"}},
       "[]"},
      {"kvar_audit_tail", "{\"lines\":0}", {{"GET /v1/audit?lines=1 HTTP/1.1", "", "[]"}}, "[]"},
      {"kvar_audit_tail", "{\"lines\":-4}", {{"GET /v1/audit?lines=50 HTTP/1.1", "", "[]"}}, "[]"},
      {"kvar_kick", "{\"id\":42}", {{"POST /v1/players/42/kick HTTP/1.1", kReasonBody, ok}}, ok},
      {"kvar_ban",
       "{\"id\":7,\"reason\":\"griefing at spawn\"}",
       {{"POST /v1/players/7/ban HTTP/1.1", "{\"reason\":\"griefing at spawn\"}", "42"}},
       "42"},
      {"kvar_allow",
       "{\"name\":\"  bob  \"}",
       {{"POST /v1/joins/allow HTTP/1.1",
         "{\"name\":\"bob\",\"reason\":\"kvar-mcp operator action\"}", ok}},
       ok},
      {"kvar_block",
       "{\"name\":\"eve\",\"reason\":\"spam\"}",
       {{"POST /v1/joins/block HTTP/1.1", "{\"name\":\"eve\",\"reason\":\"spam\"}", "[1,2]"}},
       "[1,2]"},
      {"kvar_maintenance",
       "{\"enabled\":true}",
       {{"POST /v1/joins/allowlist-mode HTTP/1.1", "{\"enabled\":true}", "{\"ok\":false}"},
        {"GET /v1/joins HTTP/1.1", "", "{}"}},
       "{\"join_policy\":{},\"maintenance\":true,\"ok\":true}"},
      {"kvar_server_status",
       "{}",
       {{"GET /v1/status HTTP/1.1", "", "{\"state\":\"running\"}"}},
       "{\"state\":\"running\"}"},
      {"kvar_player_detail",
       "{\"id\":7}",
       {{"GET /v1/players HTTP/1.1", "",
         "{\"players\":[{\"id\":3},{\"id\":\"7\"},{\"id\":7.0},{\"id\":7,\"name\":\"first\"},{"
         "\"id\":7,\"name\":\"second\"}]}"}},
       "{\"ok\":true,\"player\":{\"id\":7,\"name\":\"first\"}}"},
      {"kvar_grant",
       "{\"id\":3,\"amount\":-500}",
       {{"POST /v1/players/3/grant HTTP/1.1",
         "{\"amount\":-500,\"reason\":\"kvar-mcp operator action\"}", ok}},
       ok},
      {"kvar_world_time",
       "{\"hour\":18,\"minute\":-5}",
       {{"POST /v1/world/time HTTP/1.1", "{\"hour\":18,\"minute\":0}", ok}},
       ok},
      {"kvar_world_time",
       "{\"hour\":18,\"minute\":45}",
       {{"POST /v1/world/time HTTP/1.1", "{\"hour\":18,\"minute\":45}", ok}},
       ok},
      {"kvar_world_weather",
       "{\"index\":0}",
       {{"POST /v1/world/weather HTTP/1.1", "{\"index\":0}", ok}},
       ok},
      {"kvar_resources",
       "{}",
       {{"GET /v1/resources HTTP/1.1", "", "{\"running\":[]}"}},
       "{\"running\":[]}"},
      {"kvar_resource",
       "{\"name\":\"race-track_2\",\"action\":\"restart\"}",
       {{"POST /v1/resources/race-track_2/restart HTTP/1.1", kReasonBody, ok}},
       ok},
      {"kvar_vehicle_remove",
       "{\"id\":17}",
       {{"POST /v1/vehicles/17/remove HTTP/1.1", kReasonBody, ok}},
       ok},
      {"kvar_server_restart", "{}", {{"POST /v1/server/restart HTTP/1.1", "{}", ok}}, ok},
      {"kvar_server_stop", "{\"unrelated\":1}", {{"POST /v1/server/stop HTTP/1.1", "{}", ok}}, ok},
      {"kvar_server_start",
       "null",
       {{"POST /v1/server/start HTTP/1.1", "{}", "{\"state\":\"running\"}"}},
       "{\"state\":\"running\"}"},
      {"kvar_characters",
       "{}",
       {{"GET /v1/characters HTTP/1.1", "", "{\"characters\":[]}"}},
       "{\"characters\":[]}"},
      {"kvar_vehicle_spawn",
       "{\"model\":\" 6B13B6B43F959856 \",\"x\":12,\"y\":-250,\"z\":31.5}",
       {{"POST /v1/vehicles/spawn HTTP/1.1",
         "{\"model\":\"6B13B6B43F959856\",\"position\":{\"x\":12.0,\"y\":-250.0,\"z\":31.5}}", ok}},
       ok},
      {"kvar_vehicle_spawn",
       "{\"model\":\"1234\",\"z\":5}",
       {{"POST /v1/vehicles/spawn HTTP/1.1", "{\"model\":\"1234\",\"position\":{\"z\":5.0}}", ok}},
       ok},
      {"kvar_vehicle_spawn",
       "{\"model\":\"abc\"}",
       {{"POST /v1/vehicles/spawn HTTP/1.1", "{\"model\":\"abc\",\"position\":{}}", ok}},
       ok},
      {"kvar_economy_transfer",
       "{\"from\":4,\"to\":9,\"amount\":250,\"reason\":\"ignored\"}",
       {{"POST /v1/economy/transfer HTTP/1.1", "{\"amount\":250,\"from\":4,\"to\":9}", ok}},
       ok},
  };
}

TEST(Tools, EachToolSendsItsRequestsAndReturnsItsValue) {
  for (const ToolCase& c : tool_cases()) {
    FakeAdminApi api;
    for (const Exchange& e : c.exchanges) api.enqueue(Answer::bytes(http_response(200, e.answer)));
    Session s = run_session(api, call_line(c.tool, c.args));
    const std::string label = c.tool + " " + c.args;
    ASSERT_EQ(s.run.exit_status, 0) << label << s.run.err;
    ASSERT_EQ(s.requests.size(), c.exchanges.size()) << label;
    for (size_t i = 0; i < c.exchanges.size(); ++i) {
      EXPECT_EQ(s.requests[i].request_line(), c.exchanges[i].request_line) << label;
      EXPECT_EQ(s.requests[i].body(), c.exchanges[i].body) << label;
      EXPECT_EQ(s.requests[i].header("Content-Length"), std::to_string(c.exchanges[i].body.size()))
          << label;
      EXPECT_EQ(s.requests[i].header("Authorization"), std::string("Bearer ") + kToken) << label;
    }
    const json::Value result = reply_result(s.run);
    if (c.result.empty()) continue;
    EXPECT_EQ(success_text(result), c.result) << label;
    const json::Value* structured = result.get("structuredContent");
    auto value = json::parse(c.result);
    ASSERT_TRUE(value.ok());
    if (value->is_object()) {
      ASSERT_NE(structured, nullptr) << label;
      EXPECT_EQ(*structured, *value) << label;
    } else {
      // Clients take structuredContent only as an object.
      EXPECT_EQ(structured, nullptr) << label;
    }
  }
}

TEST(Tools, EachToolReportsAnAdminFailureByItsOutermostMessage) {
  for (const ToolCase& c : tool_cases()) {
    FakeAdminApi api;
    api.set_default_answer(Answer::bytes(http_response(500, "{\"error\":\"shard on fire\"}")));
    Session s = run_session(api, call_line(c.tool, c.args));
    const std::string label = c.tool + " " + c.args;
    ASSERT_EQ(s.requests.size(), 1u) << label;  // the first failure ends the call
    const std::string& line = c.exchanges[0].request_line;
    const std::string path = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    EXPECT_EQ(failure_text(reply_result(s.run)),
              "admin request " + path + " failed with HTTP 500: shard on fire")
        << label;
  }
}

TEST(Tools, UnreachableAdminApiFailsEveryToolWithTheConnectMessage) {
  uint16_t port;
  {
    FakeAdminApi api;  // take a free port, then close it
    port = api.port();
  }
  for (const char* tool :
       {"kvar_health", "kvar_player_detail", "kvar_net_guard", "kvar_tunnel_probe"}) {
    RunOptions o;
    o.args = {"--admin-url", "http://127.0.0.1:" + std::to_string(port)};
    o.env = {{"TORVASHEN_SERVER_TOKEN", kToken}};
    o.input = call_line(tool, "{\"id\":3}");
    RunResult r = run_program(mcp_program(), o);
    EXPECT_EQ(failure_text(reply_result(r)),
              "cannot connect to admin endpoint 127.0.0.1:" + std::to_string(port))
        << tool;
  }
}

TEST(Tools, PlayerDetailIsNotOnlineForEveryOtherShape) {
  for (const char* answer :
       {"{\"players\":[{\"id\":\"7\"},{\"id\":7.0},{\"id\":3}]}", "{\"players\":null}", "{}", "[]",
        "{\"players\":{\"id\":7}}", "{\"players\":[7]}"}) {
    FakeAdminApi api;
    api.set_default_answer(Answer::bytes(http_response(200, answer)));
    Session s = run_session(api, call_line("kvar_player_detail", "{\"id\":7}"));
    EXPECT_EQ(failure_text(reply_result(s.run)), "player 7 is not online") << answer;
  }
}

TEST(Tools, TunnelProbeReportsLatencyAndThreeMembers) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\"ok\":true,\"players\":2,\"server\":{\"name\":\"x\"},\"tick\":1}",
       "{\"ok\":true,\"players\":2,\"server\":{\"name\":\"x\"}}"},
      {"{\"ok\":1,\"players\":[1,2]}", "{\"ok\":false,\"players\":[1,2],\"server\":null}"},
      {"[1]", "{\"ok\":false,\"players\":null,\"server\":null}"},
      {"{\"ok\":false}", "{\"ok\":false,\"players\":null,\"server\":null}"},
  };
  for (const auto& [answer, expected] : cases) {
    FakeAdminApi api;
    api.set_default_answer(Answer::bytes(http_response(200, answer)));
    Session s = run_session(api, call_line("kvar_tunnel_probe", "{}"));
    json::Value result = reply_result(s.run);
    auto value = json::parse(success_text(result));
    ASSERT_TRUE(value.ok());
    const json::Value* latency = value->get("latency_ms");
    ASSERT_NE(latency, nullptr);
    EXPECT_TRUE(latency->is_unsigned());
    json::Object rest;
    for (const json::Member& m : value->as_object()) {
      if (m.key != "latency_ms") rest.set(m.key, m.value);
    }
    EXPECT_EQ(json::to_string(json::Value(rest)), expected) << answer;
  }
}

struct GuardCase {
  const char* name;
  std::string health;
  std::optional<std::string> joins;  // nullopt: the join request fails with 503
  std::vector<std::string> extra_args;
  std::string status;
  std::string findings;  // compact text of the findings array
  std::string guard;
};

TEST(Tools, NetGuardChecksAndVerdicts) {
  const std::string no_guard =
      "{\"anti_cheat_kicks\":0,\"max_players\":8192,\"rejected_checks\":0}";
  const GuardCase cases[] = {
      {"healthy",
       "{\"ok\":true,\"tick\":5,\"players\":3,\"anticheat\":{}}",
       "{}",
       {},
       "ok",
       "[]",
       no_guard},
      {"no tick", "{\"ok\":true,\"players\":3}", "{}", {}, "ok", "[]", no_guard},
      {"tick zero",
       "{\"ok\":true,\"tick\":0}",
       "{}",
       {},
       "attention",
       "[{\"check\":\"tick\",\"message\":\"the server tick is zero; the world loop may be "
       "stalled\",\"severity\":\"warning\"}]",
       no_guard},
      {"ok as string",
       "{\"ok\":\"true\",\"tick\":1}",
       "{}",
       {},
       "critical",
       "[{\"check\":\"health\",\"message\":\"the admin health response is not "
       "ok\",\"severity\":\"critical\"}]",
       no_guard},
      {"not an object",
       "[1,2]",
       "{}",
       {},
       "critical",
       "[{\"check\":\"health\",\"message\":\"the admin health response is not "
       "ok\",\"severity\":\"critical\"}]",
       no_guard},
      {"at the guard rail", "{\"ok\":true,\"players\":8192}", "{}", {}, "ok", "[]", no_guard},
      {"above the guard rail",
       "{\"ok\":true,\"players\":8193}",
       "{}",
       {},
       "critical",
       "[{\"check\":\"capacity\",\"message\":\"player count is above the 8192-session guard "
       "rail\",\"severity\":\"critical\"}]",
       no_guard},
      {"guard rail zero",
       "{\"ok\":true,\"players\":1}",
       "{}",
       {"--max-players", "0"},
       "critical",
       "[{\"check\":\"capacity\",\"message\":\"player count is above the 0-session guard "
       "rail\",\"severity\":\"critical\"}]",
       "{\"anti_cheat_kicks\":0,\"max_players\":0,\"rejected_checks\":0}"},
      {"anticheat sums",
       "{\"ok\":true,\"anticheat\":{\"rejected_speed\":2,\"rejected\":3,\"rejected_x\":\"9\","
       "\"Rejected_y\":100,\"kicked\":1}}",
       "{}",
       {},
       "attention",
       "[{\"check\":\"anticheat\",\"message\":\"5 lifetime movement or rate checks were "
       "rejected\",\"severity\":\"info\"},"
       "{\"check\":\"anticheat\",\"message\":\"1 lifetime anti-cheat kicks or strikes were "
       "recorded\",\"severity\":\"info\"}]",
       "{\"anti_cheat_kicks\":1,\"max_players\":8192,\"rejected_checks\":5}"},
      {"rejected sum wraps",
       "{\"ok\":true,\"anticheat\":{\"rejected_a\":18446744073709551615,\"rejected_b\":2}}",
       "{}",
       {},
       "attention",
       "[{\"check\":\"anticheat\",\"message\":\"1 lifetime movement or rate checks were "
       "rejected\",\"severity\":\"info\"}]",
       "{\"anti_cheat_kicks\":0,\"max_players\":8192,\"rejected_checks\":1}"},
      {"joins unreadable",
       "{\"ok\":true,\"tick\":3}",
       std::nullopt,
       {},
       "critical",
       "[{\"check\":\"join_policy\",\"message\":\"cannot read the join policy: admin request "
       "/v1/joins failed with HTTP 503: admin request failed\",\"severity\":\"critical\"}]",
       no_guard},
  };
  for (const GuardCase& c : cases) {
    FakeAdminApi api;
    api.enqueue(Answer::bytes(http_response(200, c.health)));
    api.enqueue(c.joins ? Answer::bytes(http_response(200, *c.joins))
                        : Answer::bytes(http_response(503, "[]")));
    Session s = run_session(api, call_line("kvar_net_guard", "{}"), c.extra_args);
    ASSERT_EQ(s.requests.size(), 2u) << c.name;
    EXPECT_EQ(s.requests[0].request_line(), "GET /v1/health HTTP/1.1");
    EXPECT_EQ(s.requests[1].request_line(), "GET /v1/joins HTTP/1.1");
    auto value = json::parse(success_text(reply_result(s.run)));
    ASSERT_TRUE(value.ok()) << c.name;
    EXPECT_EQ(value->get("status")->as_string(), c.status) << c.name;
    EXPECT_EQ(json::to_string(*value->get("findings")), c.findings) << c.name;
    EXPECT_EQ(json::to_string(*value->get("guard")), c.guard) << c.name;
    auto health = json::parse(c.health);
    EXPECT_EQ(*value->get("health"), *health) << c.name;
    EXPECT_EQ(json::to_string(*value->get("join_policy")),
              c.joins ? json::to_string(*json::parse(*c.joins)) : "{\"ok\":false}")
        << c.name;
  }
}

TEST(Tools, NetGuardFailsWhenHealthIsUnreadable) {
  FakeAdminApi api;
  api.set_default_answer(Answer::bytes(http_response(502, "<html>")));
  Session s = run_session(api, call_line("kvar_net_guard", "{}"));
  EXPECT_EQ(s.requests.size(), 1u);  // joins is not asked
  EXPECT_EQ(failure_text(reply_result(s.run)),
            "invalid JSON from /v1/health (HTTP 502): expected value at line 1 column 1");
}

TEST(Tools, MaintenanceFailures) {
  {
    FakeAdminApi api;
    api.enqueue(Answer::bytes(http_response(409, "{\"error\":\"busy\"}")));
    Session s = run_session(api, call_line("kvar_maintenance", "{\"enabled\":false}"));
    EXPECT_EQ(s.requests.size(), 1u);  // no GET after a failed POST
    EXPECT_EQ(failure_text(reply_result(s.run)),
              "admin request /v1/joins/allowlist-mode failed with HTTP 409: busy");
  }
  {
    FakeAdminApi api;
    api.enqueue(Answer::bytes(http_response(200, "{\"ok\":true}")));
    api.enqueue(Answer::bytes(http_response(404, "{\"error\":\"gone\"}")));
    Session s = run_session(api, call_line("kvar_maintenance", "{\"enabled\":false}"));
    ASSERT_EQ(s.requests.size(), 2u);
    EXPECT_EQ(s.requests[0].body(), "{\"enabled\":false}");
    EXPECT_EQ(failure_text(reply_result(s.run)),
              "admin request /v1/joins failed with HTTP 404: gone");
  }
}

TEST(Tools, ReadOnlyModeRefusesMutationsAndRunsReads) {
  const std::string gate = "kvar-mcp is read-only; restart it without --read-only for this action";
  for (const ToolCase& c : tool_cases()) {
    FakeAdminApi api;
    for (const Exchange& e : c.exchanges) api.enqueue(Answer::bytes(http_response(200, e.answer)));
    Session s = run_session(api, call_line(c.tool, c.args), {"--read-only"});
    const bool mutating = c.exchanges[0].request_line.rfind("POST", 0) == 0;
    if (mutating) {
      EXPECT_EQ(failure_text(reply_result(s.run)), gate) << c.tool;
      EXPECT_EQ(api.connection_count(), 0u) << c.tool;
    } else {
      EXPECT_EQ(s.requests.size(), c.exchanges.size()) << c.tool;
      const json::Value result = reply_result(s.run);
      EXPECT_FALSE(result.get("isError")->as_bool()) << c.tool;
    }
  }
}

TEST(Tools, FailedChecksSendNothing) {
  FakeAdminApi api;
  std::string input = call_line("kvar_kick", "{}", 1) +
                      call_line("kvar_vehicle_spawn", "{\"model\":\"a b\",\"x\":\"1\"}", 2) +
                      call_line("kvar_resource", "{\"name\":\"hud\",\"action\":\"Start\"}", 3) +
                      call_line("kvar_economy_transfer", "{\"from\":0}", 4);
  Session s = run_session(api, input);
  EXPECT_EQ(api.connection_count(), 0u);
  EXPECT_EQ(s.run.out.find("\"isError\":false"), std::string::npos);
}

TEST(Tools, CallWithoutIdRunsTheToolButWritesNothing) {
  FakeAdminApi api;
  Session s = run_session(api,
                          "{\"jsonrpc\":\"2.0\",\"method\":\"tools/"
                          "call\",\"params\":{\"name\":\"kvar_kick\",\"arguments\":{\"id\":9}}}\n");
  EXPECT_EQ(s.run.out, "");
  ASSERT_EQ(s.requests.size(), 1u);
  EXPECT_EQ(s.requests[0].request_line(), "POST /v1/players/9/kick HTTP/1.1");
}

TEST(Tools, KickRequestBytesAndToolsListThroughTheBinary) {
  FakeAdminApi api;
  Session s = run_session(
      api, call_line("kvar_kick", "{\"id\":42}") + "{\"id\":2,\"method\":\"tools/list\"}\n");
  ASSERT_EQ(s.requests.size(), 1u);
  EXPECT_EQ(
      s.requests[0].raw,
      "POST /v1/players/42/kick HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(api.port()) +
          "\r\nAuthorization: Bearer " + kToken +
          "\r\nContent-Type: application/json\r\nContent-Length: 37\r\nConnection: close\r\n\r\n" +
          kReasonBody);
  EXPECT_NE(
      s.run.out.find(
          "{\"description\":\"Read the server health, tick, player, vehicle, NPC and anti-cheat "
          "counters.\",\"inputSchema\":{\"additionalProperties\":false,\"properties\":{},"
          "\"required\":[],\"type\":\"object\"},\"name\":\"kvar_health\"}"),
      std::string::npos);
}

TEST(Tools, EveryLoopbackHostFormReachesTheAdminApi) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  std::vector<std::string> hosts = {"127.0.0.1", "localhost", "LocalHost"};
  if (api.ipv6_listening()) hosts.push_back("::1");
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    const std::string address = host + ":" + std::to_string(api.port());
    RunOptions o;
    o.args = {"--admin-url", "http://" + address};
    o.env = {{"TORVASHEN_SERVER_TOKEN", kToken}};
    o.input = call_line("kvar_health", "{}");
    const RunResult r = run_program(mcp_program(), o);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(success_text(reply_result(r)), "{\"ok\":true}");
    const std::vector<RecordedRequest> requests = api.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().raw, "GET /v1/health HTTP/1.1\r\nHost: " + address +
                                       "\r\nAuthorization: Bearer " + kToken +
                                       "\r\nContent-Type: application/json\r\nContent-Length: "
                                       "0\r\nConnection: close\r\n\r\n");
    if (host == "::1") {
      EXPECT_TRUE(requests.back().ipv6);
    }
  }
}

}  // namespace
}  // namespace kvar::test
