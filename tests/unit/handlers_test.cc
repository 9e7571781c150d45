// The handlers with the admin API in process: the requests each tool sends
// for a valid call, and how the answers (and failed requests) are shaped
// into the result. No socket is opened.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "mcp/dispatch.h"
#include "support/scripted_admin_api.h"

namespace kvar::mcp {
namespace {

using json::Value;
using test::ScriptedAdminApi;

// Text that does not parse is reported through EXPECT rather than ASSERT, since ASSERT needs a
// function returning void. The caller then goes on with a default Value, so a typo in a table
// shows up here first and may cause a second mismatch further down.
Value args_of(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : Value();
}

ServerConfig config() {
  ServerConfig c;
  c.admin = {"127.0.0.1", 1, "token"};
  return c;
}

// Folds success and failure into one string, so that a table can hold either in the same column.
// The "failure: " prefix cannot be mistaken for a result, because no JSON text starts that way.
std::string text_of(const ToolOutcome& outcome) {
  if (!outcome.ok()) return "failure: " + outcome.failure().message();
  return json::to_string(*outcome);
}

// One call and the single request it must lead to. The args are JSON text, and the body is
// compared as exact text, so its members must be listed in the order the writer gives them: from,
// to, amount in a call is expected back as amount, from, to.
struct Sent {
  const char* tool;
  const char* args;
  const char* method;
  const char* path;
  const char* body;  // nullptr: none
};

TEST(Handlers, EachToolSendsItsRequestAndPassesTheAnswerOn) {
  // Several rows pin a limit or a default: audit lines are 50 when not given, 0 becomes 1 and 1000
  // becomes 200; a minute of -5 becomes 0; names and models lose the blanks around them; a missing
  // reason becomes the operator text. The transfer row shows its reason being left out of the
  // body, and the vehicle row with just z shows that missing coordinates are not filled in.
  const Sent cases[] = {
      {"kvar_health", "{}", "GET", "/v1/health", nullptr},
      {"kvar_players", "null", "GET", "/v1/players", nullptr},
      {"kvar_vehicles", "{}", "GET", "/v1/vehicles", nullptr},
      {"kvar_join_policy", "{}", "GET", "/v1/joins", nullptr},
      {"kvar_server_status", "{}", "GET", "/v1/status", nullptr},
      {"kvar_resources", "{}", "GET", "/v1/resources", nullptr},
      {"kvar_characters", "{}", "GET", "/v1/characters", nullptr},
      {"kvar_audit_tail", "{}", "GET", "/v1/audit?lines=50", nullptr},
      {"kvar_audit_tail", R"({"lines":0})", "GET", "/v1/audit?lines=1", nullptr},
      {"kvar_audit_tail", R"({"lines":1000})", "GET", "/v1/audit?lines=200", nullptr},
      {"kvar_kick", R"({"id":42})", "POST", "/v1/players/42/kick",
       R"({"reason":"kvar-mcp operator action"})"},
      {"kvar_ban", R"({"id":7,"reason":"cheating"})", "POST", "/v1/players/7/ban",
       R"({"reason":"cheating"})"},
      {"kvar_allow", R"({"name":"  bob  "})", "POST", "/v1/joins/allow",
       R"({"name":"bob","reason":"kvar-mcp operator action"})"},
      {"kvar_block", R"({"name":"eve","reason":"grief"})", "POST", "/v1/joins/block",
       R"({"name":"eve","reason":"grief"})"},
      {"kvar_grant", R"({"id":3,"amount":-500})", "POST", "/v1/players/3/grant",
       R"({"amount":-500,"reason":"kvar-mcp operator action"})"},
      {"kvar_economy_transfer", R"({"from":4,"to":9,"amount":250,"reason":"x"})", "POST",
       "/v1/economy/transfer", R"({"amount":250,"from":4,"to":9})"},
      {"kvar_world_time", R"({"hour":6})", "POST", "/v1/world/time", R"({"hour":6,"minute":0})"},
      {"kvar_world_time", R"({"hour":18,"minute":-5})", "POST", "/v1/world/time",
       R"({"hour":18,"minute":0})"},
      {"kvar_world_weather", R"({"index":0})", "POST", "/v1/world/weather", R"({"index":0})"},
      {"kvar_vehicle_spawn", R"({"model":" 6B13B6B43F959856 ","x":12,"y":-250,"z":31.5})", "POST",
       "/v1/vehicles/spawn",
       R"({"model":"6B13B6B43F959856","position":{"x":12.0,"y":-250.0,"z":31.5}})"},
      {"kvar_vehicle_spawn", R"({"model":"abc","z":1})", "POST", "/v1/vehicles/spawn",
       R"({"model":"abc","position":{"z":1.0}})"},
      {"kvar_vehicle_remove", R"({"id":17})", "POST", "/v1/vehicles/17/remove",
       R"({"reason":"kvar-mcp operator action"})"},
      {"kvar_server_start", R"({"x":1})", "POST", "/v1/server/start", "{}"},
      {"kvar_server_stop", "{}", "POST", "/v1/server/stop", "{}"},
      {"kvar_server_restart", "[]", "POST", "/v1/server/restart", "{}"},
      {"kvar_resource", R"({"name":"race-track_2","action":"restart"})", "POST",
       "/v1/resources/race-track_2/restart", R"({"reason":"kvar-mcp operator action"})"},
  };
  const ServerConfig c = config();
  for (const Sent& s : cases) {
    // A fresh script for each row, so that the request count and requests()[0] belong to this call
    // alone.
    ScriptedAdminApi admin;
    // The answer has a blank and its members out of order on purpose: the expected text differs
    // from it, which shows that the answer was parsed and written anew, not copied through.
    admin.answer(200, R"({"z":1, "a":[true]})");
    ToolOutcome out = call_tool(ToolContext{c, admin}, s.tool, args_of(s.args));
    EXPECT_EQ(text_of(out), R"({"a":[true],"z":1})") << s.tool << " " << s.args;
    // ASSERT, because the next line indexes the list. It also ends the whole test, so rows after a
    // wrong count are not run.
    ASSERT_EQ(admin.requests().size(), 1u) << s.tool;
    const auto& r = admin.requests()[0];
    EXPECT_EQ(r.method, s.method) << s.tool;
    EXPECT_EQ(r.path, s.path) << s.tool;
    EXPECT_EQ(r.body.value_or("(none)"), s.body ? s.body : "(none)") << s.tool << " " << s.args;
  }
}

TEST(Handlers, AdminFailureKeepsItsCauseAndShowsItsOuterMessage) {
  const ServerConfig c = config();
  // Among these are tools that send a second request when the first succeeds, such as
  // kvar_net_guard and kvar_maintenance; for them the count of one below proves that they stop
  // early.
  for (const char* tool : {"kvar_health", "kvar_net_guard", "kvar_tunnel_probe",
                           "kvar_player_detail", "kvar_maintenance", "kvar_kick"}) {
    // With no answer scripted, the first request fails as a refused connection.
    ScriptedAdminApi admin;
    // One argument object serves all the tools: id for those about a player, enabled for
    // maintenance.
    ToolOutcome out =
        call_tool(ToolContext{c, admin}, tool, args_of(R"({"id":1,"enabled":false})"));
    ASSERT_FALSE(out.ok()) << tool;
    EXPECT_EQ(out.failure().message(), "cannot connect to admin endpoint 127.0.0.1:1") << tool;
    ASSERT_NE(out.failure().cause(), nullptr) << tool;
    EXPECT_EQ(out.failure().cause()->message(), "connection refused") << tool;
    EXPECT_EQ(admin.requests().size(), 1u) << tool;  // nothing after a failed first request
  }
  // A request that is answered, but with an error status: the message is put together from the
  // path, the status and the "error" member of the body.
  ScriptedAdminApi admin;
  admin.answer(404, R"({"error":"player 42 is not online"})");
  EXPECT_EQ(text_of(call_tool(ToolContext{c, admin}, "kvar_kick", args_of(R"({"id":42})"))),
            "failure: admin request /v1/players/42/kick failed with HTTP 404: player 42 is not "
            "online");
}

TEST(Handlers, PlayerDetailPicksTheFirstUnsignedIdMatch) {
  // An id matches as an unsigned integer, so "7" and 7.0 do not count, and list entries that are
  // not objects are passed over. An answer of an unexpected shape, such as a null list or an array
  // at the top, gives the same "not online" failure as an empty list.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"players":[{"id":3},{"id":7,"n":"first"},{"id":7,"n":"second"}]})",
       R"({"ok":true,"player":{"id":7,"n":"first"}})"},
      {R"({"players":[{"id":"7"},{"id":7.0},5,[{"id":7}]]})", "failure: player 7 is not online"},
      {R"({"players":null})", "failure: player 7 is not online"},
      {R"({"players":[]})", "failure: player 7 is not online"},
      {R"([{"id":7}])", "failure: player 7 is not online"},
  };
  const ServerConfig c = config();
  for (const auto& [answer, expected] : cases) {
    ScriptedAdminApi admin;
    admin.answer(200, answer);
    EXPECT_EQ(
        text_of(call_tool(ToolContext{c, admin}, "kvar_player_detail", args_of(R"({"id":7})"))),
        expected)
        << answer;
    // The path carries no id: the full list is fetched and the player is picked out of it by the
    // tool.
    EXPECT_EQ(admin.requests()[0].path, "/v1/players");
  }
}

TEST(Handlers, MaintenancePostsThenReadsThePolicyBack) {
  const ServerConfig c = config();
  ScriptedAdminApi admin;
  admin.answer(200, R"({"ok":false})");  // not looked at
  admin.answer(200, R"({"allowlist_only":false})");
  // The result says maintenance is true although the policy read back says allowlist_only is
  // false, and ok is true although the first answer said false. Neither member is derived from the
  // answers; the policy is passed on beside them.
  EXPECT_EQ(
      text_of(call_tool(ToolContext{c, admin}, "kvar_maintenance", args_of(R"({"enabled":true})"))),
      R"({"join_policy":{"allowlist_only":false},"maintenance":true,"ok":true})");
  ASSERT_EQ(admin.requests().size(), 2u);
  EXPECT_EQ(admin.requests()[0].path, "/v1/joins/allowlist-mode");
  EXPECT_EQ(admin.requests()[0].body.value_or(""), R"({"enabled":true})");
  EXPECT_EQ(admin.requests()[1].method, "GET");
  EXPECT_EQ(admin.requests()[1].path, "/v1/joins");

  // The POST succeeds and the read after it fails. The call as a whole is then a failure, even
  // though the mode has already been posted.
  ScriptedAdminApi failing_get;
  failing_get.answer(200, "{}");
  failing_get.answer(500, R"({"error":"disk full"})");
  EXPECT_EQ(text_of(call_tool(ToolContext{c, failing_get}, "kvar_maintenance",
                              args_of(R"({"enabled":false})"))),
            "failure: admin request /v1/joins failed with HTTP 500: disk full");
}

// A failed health request fails the call, as tested above, but a failed join policy request
// becomes a critical finding and the call still succeeds. The status follows the gravest finding:
// critical gives "critical", a warning gives "attention", none gives "ok".
TEST(Handlers, NetGuardFindingsFromTheTwoAnswers) {
  struct Case {
    const char* health;
    const char* joins;  // nullptr: the request fails
    const char* expected;
  };
  // In the third row the rejected checks are 2 + 3 = 5, from "rejected" and "rejected_rate"; the
  // text value of "rejectedX" and the capitalised "Rejected" add nothing. "ok" must be the boolean
  // true, so the string "true" is a finding. A tick of 0 gives a warning, while a missing tick
  // gives none.
  const Case cases[] = {
      {R"({"ok":true,"tick":5,"players":3,"anticheat":{}})", "{}",
       R"({"findings":[],"guard":{"anti_cheat_kicks":0,"max_players":10,"rejected_checks":0},"health":{"anticheat":{},"ok":true,"players":3,"tick":5},"join_policy":{},"status":"ok"})"},
      {R"({"ok":true,"tick":0,"players":10})", R"({"a":1})",
       R"({"findings":[{"check":"tick","message":"the server tick is zero; the world loop may be stalled","severity":"warning"}],"guard":{"anti_cheat_kicks":0,"max_players":10,"rejected_checks":0},"health":{"ok":true,"players":10,"tick":0},"join_policy":{"a":1},"status":"attention"})"},
      {R"({"ok":"true","players":11,"anticheat":{"kicked":1,"rejected":2,"rejected_rate":3,"rejectedX":"s","Rejected":9}})",
       nullptr,
       R"({"findings":[{"check":"health","message":"the admin health response is not ok","severity":"critical"},{"check":"join_policy","message":"cannot read the join policy: cannot connect to admin endpoint 127.0.0.1:1","severity":"critical"},{"check":"capacity","message":"player count is above the 10-session guard rail","severity":"critical"},{"check":"anticheat","message":"5 lifetime movement or rate checks were rejected","severity":"info"},{"check":"anticheat","message":"1 lifetime anti-cheat kicks or strikes were recorded","severity":"info"}],"guard":{"anti_cheat_kicks":1,"max_players":10,"rejected_checks":5},"health":{"anticheat":{"Rejected":9,"kicked":1,"rejected":2,"rejectedX":"s","rejected_rate":3},"ok":"true","players":11},"join_policy":{"ok":false},"status":"critical"})"},
      {"[1]", "{}",
       R"({"findings":[{"check":"health","message":"the admin health response is not ok","severity":"critical"}],"guard":{"anti_cheat_kicks":0,"max_players":10,"rejected_checks":0},"health":[1],"join_policy":{},"status":"critical"})"},
  };
  ServerConfig c = config();
  // The rows sit on both sides of this limit: 10 players give no capacity finding, 11 give a
  // critical one.
  c.max_players = 10;
  for (const Case& k : cases) {
    ScriptedAdminApi admin;
    admin.answer(200, k.health);
    // Leaving the second answer out makes the join policy request fail to connect, which is the
    // case the third row expects.
    if (k.joins) admin.answer(200, k.joins);
    EXPECT_EQ(text_of(call_tool(ToolContext{c, admin}, "kvar_net_guard", Value())), k.expected)
        << k.health;
    ASSERT_EQ(admin.requests().size(), 2u);
    EXPECT_EQ(admin.requests()[1].path, "/v1/joins");
  }
}

TEST(Handlers, TunnelProbeKeepsThreeMembersOfTheHealthAnswer) {
  const ServerConfig c = config();
  // The second column is the result after its first member, hence the missing opening brace. "ok"
  // is true just for the boolean, so 1 gives false; an absent member is written as null, and
  // "tick" is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"ok":true,"players":2,"server":{"v":1},"tick":9})",
       R"("ok":true,"players":2,"server":{"v":1}})"},
      {R"({"ok":1,"players":[1]})", R"("ok":false,"players":[1],"server":null})"},
      {R"("up")", R"("ok":false,"players":null,"server":null})"},
  };
  for (const auto& [answer, tail] : cases) {
    ScriptedAdminApi admin;
    admin.answer(200, answer);
    ToolOutcome out = call_tool(ToolContext{c, admin}, "kvar_tunnel_probe", Value());
    ASSERT_TRUE(out.ok()) << answer;
    // The latency is measured and differs from run to run, so its presence and type are checked
    // here and its value is not compared.
    ASSERT_TRUE(out->get("latency_ms") != nullptr && out->get("latency_ms")->is_unsigned());
    const std::string text = json::to_string(*out);
    // Cutting after the first comma removes the latency. This relies on "latency_ms" sorting
    // before "ok", "players" and "server"; a new member with an earlier name would break the cut.
    EXPECT_EQ(text.substr(text.find(',') + 1), tail) << answer;
  }
}

TEST(Handlers, ChunkedAnswersAreDecodedBeforeShaping) {
  const ServerConfig c = config();
  ScriptedAdminApi admin;
  // Chunk sizes are hexadecimal: c is the 12 bytes up to the opening bracket, 10 is the 16 bytes
  // of the rest, and 0 ends the body. The split falls inside the JSON, so neither chunk parses
  // alone. An edit to the text must adjust these sizes.
  admin.answer_bytes(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "c\r\n{\"players\":[\r\n10\r\n{\"id\":7,\"n\":1}]}\r\n0\r\n\r\n");
  EXPECT_EQ(text_of(call_tool(ToolContext{c, admin}, "kvar_player_detail", args_of(R"({"id":7})"))),
            R"({"ok":true,"player":{"id":7,"n":1}})");
}

}  // namespace
}  // namespace kvar::mcp
