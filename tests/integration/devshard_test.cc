// kvar-devshard from the outside: its command line, the HTTP framing and
// token check of its admin API, a barrage of malformed requests after each
// of which the next good request is still answered, the effect of the
// mutating endpoints on the world, chunked answers, and the request log.
#ifdef KVAR_DEVSHARD_BINARY

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "admin/admin_request.h"
#include "json/value.h"
#include "support/devshard_http.h"
#include "support/devshard_process.h"
#include "support/subprocess.h"

namespace kvar::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// This has static storage because at() hands out a reference to it when a member is missing, and
// that reference must stay valid after the call returns.
const json::Value kNull;

// The member `key` of `v`, or null.
const json::Value& at(const json::Value& v, std::string_view key) {
  // The result points into `v` or at kNull and is not a copy, so `v` has to outlive it. Using it
  // on a temporary reply works only within a single statement. Where a value is needed for longer,
  // the tests first copy the JSON into a named json::Value.
  const json::Value* m = v.get(key);
  return m != nullptr ? *m : kNull;
}

// A missing member, a negative number and any other type all give UINT64_MAX. A comparison with an
// expected small number then fails as an ordinary test failure instead of calling as_unsigned() on
// the wrong type.
uint64_t unsigned_at(const json::Value& v, std::string_view key) {
  const json::Value& m = at(v, key);
  return m.is_unsigned() ? m.as_unsigned() : UINT64_MAX;
}

// The JSON value keeps non-negative and negative integers as separate kinds, so both are tried:
// 250 comes through the first branch and -250 through the second. INT64_MIN stands for a missing
// member, a fraction or any other type.
int64_t integer_at(const json::Value& v, std::string_view key) {
  const json::Value& m = at(v, key);
  if (m.is_unsigned()) return static_cast<int64_t>(m.as_unsigned());
  if (m.is_negative()) return m.as_negative();
  return INT64_MIN;
}

// The fallback text differs from every value the tests expect, so a comparison fails with a
// message that shows why.
std::string string_at(const json::Value& v, std::string_view key) {
  const json::Value& m = at(v, key);
  return m.is_string() ? m.as_string() : "<not a string>";
}

// The "players" array of /v1/players.
json::Array online_players(const DevShard& shard) {
  // The checks here are EXPECT and not ASSERT because the fatal form can only be used in functions
  // returning void. After a bad reply the failure is recorded and an empty list is returned, so
  // callers that index into the list assert its size first.
  DevShardReply reply = shard.get("/v1/players");
  EXPECT_EQ(reply.status, 200) << reply.raw;
  if (!reply.json || !at(*reply.json, "players").is_array()) return {};
  return at(*reply.json, "players").as_array();
}

// The list is fetched again on each call, so the result shows the world after the latest request.
// No value means that the id is not online. The player is returned as a copy because the list
// itself ends with this function.
std::optional<json::Value> player_by_id(const DevShard& shard, uint64_t id) {
  for (const json::Value& p : online_players(shard)) {
    if (unsigned_at(p, "id") == id) return p;
  }
  return std::nullopt;
}

// The "vehicles" array of /v1/vehicles.
json::Array vehicles(const DevShard& shard) {
  // As with the players, a bad reply records a failure and gives an empty list, so loops over the
  // result simply do not run.
  DevShardReply reply = shard.get("/v1/vehicles");
  EXPECT_EQ(reply.status, 200) << reply.raw;
  if (!reply.json || !at(*reply.json, "vehicles").is_array()) return {};
  return at(*reply.json, "vehicles").as_array();
}

// The comparison is exact, including letter case and spaces, and elements that are not strings are
// skipped. The ban and block test relies on this to see in which spelling a name was stored.
bool contains_name(const json::Value& list, std::string_view name) {
  if (!list.is_array()) return false;
  for (const json::Value& n : list.as_array()) {
    if (n.is_string() && n.as_string() == name) return true;
  }
  return false;
}

// The last audit entry.
json::Value last_audit(const DevShard& shard) {
  // With lines=1 the tail holds just the newest entry. Call this after the mutation under test and
  // before the next one. Reads in between do no harm: the block test fetches /v1/joins first and
  // still finds its "block" entry.
  DevShardReply reply = shard.get("/v1/audit?lines=1");
  EXPECT_EQ(reply.status, 200) << reply.raw;
  if (!reply.json || !at(*reply.json, "entries").is_array() ||
      at(*reply.json, "entries").as_array().size() != 1) {
    return kNull;
  }
  return at(*reply.json, "entries").as_array()[0];
}

// The checks do not abort, so one wrong row in a table does not hide the rows after it. An empty
// `error_part` is found at position 0 of any text, so such a row checks only the status and that
// some error text is present.
void expect_refusal(const DevShardReply& reply, int status, std::string_view error_part,
                    const std::string& label) {
  EXPECT_TRUE(reply.answered) << label << ": " << reply.http.problem << " in " << reply.raw;
  EXPECT_EQ(reply.status, status) << label << ": " << reply.raw;
  EXPECT_FALSE(reply.error().empty()) << label << ": no \"error\" text in " << reply.raw;
  EXPECT_NE(reply.error().find(error_part), std::string::npos)
      << label << ": \"" << reply.error() << "\" lacks \"" << error_part << "\"";
}

// A failed ASSERT in here leaves only this helper and not the calling test, so loops go on with
// their next case and threads that were started still get joined.
void expect_healthy(const DevShard& shard, const std::string& after) {
  DevShardReply reply = shard.get("/v1/health");
  ASSERT_EQ(reply.status, 200) << "after " << after << ": " << reply.raw;
  ASSERT_TRUE(reply.json && reply.json->is_object()) << "after " << after;
}

// --- command line ---

RunResult run_devshard(std::vector<std::string> args, std::map<std::string, std::string> env) {
  RunOptions o;
  o.args = std::move(args);
  o.env = std::move(env);
  // Accepted arguments would make the program serve until it is signalled, so the limit turns a
  // refusal that did not happen into `timed_out` instead of a hanging test.
  o.timeout = milliseconds(10000);
  return run_program(KVAR_DEVSHARD_BINARY, o);
}

TEST(DevShardCommandLine, RefusesWhatItCannotServe) {
  const std::map<std::string, std::string> token = {{"TORVASHEN_SERVER_TOKEN", "t0ken"}};
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err_part;
  };
  const Case cases[] = {
      {{"--listen", "127.0.0.1:0"}, {}, "TORVASHEN_SERVER_TOKEN"},
      {{"--listen", "127.0.0.1:0"}, {{"TORVASHEN_SERVER_TOKEN", ""}}, "TORVASHEN_SERVER_TOKEN"},
      {{"--listen", "127.0.0.1:0"}, {{"TORVASHEN_SERVER_TOKEN", "a\nb"}}, "line break"},
      {{"--listen", "0.0.0.0:0"}, token, "loopback"},
      {{"--listen", "10.0.0.5:39002"}, token, "loopback"},
      {{"--listen", "192.168.1.20:0"}, token, "loopback"},
      {{"--listen", "[::]:0"}, token, "loopback"},
      {{"--listen", "example.com:80"}, token, "loopback"},
      {{"--listen", "127.1:0"}, token, "loopback"},
      {{"--listen", "127.0.0.01:0"}, token, "loopback"},
      {{"--listen=8.8.8.8:53"}, token, "loopback"},
      {{"--listen", "127.0.0.1"}, token, "HOST:PORT"},
      {{"--listen", "127.0.0.1:70000"}, token, "port"},
      {{"--listen"}, token, "--listen"},
      {{"--players", "many"}, token, "--players"},
      {{"--start-delay-ms", "-5"}, token, "--start-delay-ms"},
      {{"--seed", "0x10"}, token, "--seed"},
      {{"--quiet=yes"}, token, "--quiet"},
      {{"--bogus"}, token, "--bogus"},
  };
  for (const Case& c : cases) {
    // The label shows at most two arguments, for instance "--listen 127.1:0" or just "--bogus". It
    // reads args[0] unchecked, so each row needs at least one argument.
    const std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    RunResult r = run_devshard(c.args, c.env);
    EXPECT_FALSE(r.timed_out) << label;
    // Status 2 means bad usage, as distinct from the 1 that a failed bind gives in the IPv6 case
    // further down. Standard output must stay empty because the "listening on" line is read from
    // there as the sign of a successful start.
    EXPECT_EQ(r.exit_status, 2) << label << ": " << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << label << ": " << r.err;
    EXPECT_EQ(r.out, "") << label;
  }
}

TEST(DevShardCommandLine, HelpNamesTheOptions) {
  // The environment is empty on purpose: asking for help must work without a token, and the text
  // belongs on standard output with status 0.
  RunResult r = run_devshard({"--help"}, {});
  EXPECT_EQ(r.exit_status, 0);
  for (const char* option : {"--listen", "--chunked", "--start-delay-ms", "--seed", "--players",
                             "--quiet", "TORVASHEN_SERVER_TOKEN"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

TEST(DevShardCommandLine, ListensOnEveryLoopbackForm) {
  struct Case {
    std::string listen;
    std::string line_prefix;
    bool ipv6;
  };
  const Case cases[] = {
      {"localhost:0", "listening on 127.0.0.1:", false},
      {"LocalHost:0", "listening on 127.0.0.1:", false},
      {"127.0.0.2:0", "listening on 127.0.0.2:", false},
      {"::1:0", "listening on [::1]:", true},
      {"[::1]:0", "listening on [::1]:", true},
  };
  for (const Case& c : cases) {
    Child child(KVAR_DEVSHARD_BINARY, {"--quiet", "--listen", c.listen},
                {{"TORVASHEN_SERVER_TOKEN", "t0ken"}});
    std::optional<std::string> line = child.read_stdout_line(seconds(20));
    if (!line && c.ipv6) {
      // A machine without an IPv6 loopback cannot bind ::1: it says so and exits 1.
      EXPECT_EQ(child.wait(seconds(10)), std::optional<int>(1)) << c.listen;
      EXPECT_NE(child.read_stderr().find("cannot listen on [::1]"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(line.has_value()) << c.listen << ": " << child.read_stderr();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // rest of the line must not be "0", since a client needs the port the system picked and not
    // the one that was asked for.
    EXPECT_EQ(line->rfind(c.line_prefix, 0), 0u) << c.listen << ": " << *line;
    EXPECT_NE(line->substr(c.line_prefix.size()), "0") << "the chosen port is printed";
  }
}

TEST(DevShardCommandLine, SigtermAndSigintEndItWithStatusZero) {
  for (int sig : {SIGTERM, SIGINT}) {
    // The signal ends the process, so each signal needs a shard of its own. The health check
    // before it makes sure that a serving process is stopped and not one still starting up.
    DevShard shard(KVAR_DEVSHARD_BINARY);
    ASSERT_TRUE(shard.started()) << shard.startup_error();
    expect_healthy(shard, "start");
    ::kill(shard.child().pid(), sig);
    // wait() gives no value while the process is still running, so comparing with an optional 0
    // rejects both a shard that ignores the signal and one that exits with another status.
    EXPECT_EQ(shard.child().wait(seconds(10)), std::optional<int>(0)) << "signal " << sig;
  }
}

// --- HTTP framing and the token ---

TEST(DevShardHttp, HealthAnswerCarriesWhatTheClientReads) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "5"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  DevShardReply reply = shard.get("/v1/health");
  ASSERT_TRUE(reply.answered) << reply.http.problem << ": " << reply.raw;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.http.field("connection"), std::optional<std::string>("close"));
  EXPECT_EQ(reply.http.field("content-type"), std::optional<std::string>("application/json"));
  EXPECT_FALSE(reply.http.chunked);
  ASSERT_TRUE(reply.json && reply.json->is_object()) << reply.raw;
  const json::Value& h = *reply.json;
  EXPECT_EQ(at(h, "ok"), json::Value::boolean(true));
  EXPECT_TRUE(at(h, "tick").is_unsigned());
  EXPECT_EQ(unsigned_at(h, "players"), 6u) << "six players by default";
  const json::Value& anticheat = at(h, "anticheat");
  ASSERT_TRUE(anticheat.is_object());
  EXPECT_TRUE(at(anticheat, "kicked").is_unsigned());
  // The counters are found by their prefix, so their full names are not fixed here. At least two
  // must exist, and each one must be an unsigned number.
  size_t rejected = 0;
  for (const json::Member& m : anticheat.as_object()) {
    if (m.key.rfind("rejected", 0) == 0) {
      ++rejected;
      EXPECT_TRUE(m.value.is_unsigned()) << m.key;
    }
  }
  EXPECT_GE(rejected, 2u);
  const json::Value& server = at(h, "server");
  EXPECT_FALSE(string_at(server, "name").empty());
  EXPECT_TRUE(at(server, "version").is_string());
  EXPECT_EQ(string_at(server, "state"), "running");
  EXPECT_TRUE(at(server, "uptime_s").is_unsigned());

  // The tick advances while the shard runs.
  const uint64_t first = unsigned_at(h, "tick");
  // The tick is polled up to 100 times with 20 ms between reads, so about two seconds of waiting
  // at most, and the loop ends at the first change. The check afterwards asks for a larger value,
  // which also rules out a tick that went backwards.
  uint64_t later = first;
  for (int i = 0; i < 100 && later == first; ++i) {
    std::this_thread::sleep_for(milliseconds(20));
    later = unsigned_at(*shard.get("/v1/health").json, "tick");
  }
  EXPECT_GT(later, first);
}

TEST(DevShardHttp, EveryReadEndpointAnswersAnObject) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "6"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  struct Case {
    const char* path;
    const char* member;  // a member the answer must have
  };
  const Case cases[] = {
      {"/v1/health", "anticheat"},      {"/v1/status", "clock"},
      {"/v1/players", "players"},       {"/v1/vehicles", "vehicles"},
      {"/v1/joins", "allowed_count"},   {"/v1/resources", "available"},
      {"/v1/characters", "characters"}, {"/v1/audit?lines=50", "entries"},
  };
  for (const Case& c : cases) {
    DevShardReply reply = shard.get(c.path);
    EXPECT_EQ(reply.status, 200) << c.path << ": " << reply.raw;
    ASSERT_TRUE(reply.json && reply.json->is_object()) << c.path;
    // Only the presence of the member is checked here, so a member holding null would pass. The
    // types are checked below for the answers where they matter.
    EXPECT_NE(reply.json->get(c.member), nullptr) << c.path << " lacks " << c.member;
  }
  // The JSON is copied because the reply it belongs to is a temporary that is destroyed at the end
  // of this statement.
  const json::Value status = *shard.get("/v1/status").json;
  EXPECT_EQ(string_at(status, "state"), "running");
  EXPECT_TRUE(at(status, "allowlist_only").is_bool());
  EXPECT_TRUE(at(at(status, "weather"), "index").is_unsigned());
  EXPECT_TRUE(at(at(status, "resources"), "running").is_array());
  EXPECT_TRUE(at(at(status, "resources"), "available").is_array());
  for (const json::Value& p : online_players(shard)) {
    for (const char* key : {"id", "name", "health", "armor", "vehicle", "seat", "balance", "level",
                            "xp", "admin", "position"}) {
      EXPECT_NE(p.get(key), nullptr) << "player lacks " << key;
    }
    EXPECT_TRUE(at(p, "id").is_unsigned());
    EXPECT_TRUE(at(p, "admin").is_bool());
    // Null means on foot, and a number is the id of the vehicle the player sits in. The vehicle
    // removal test builds on this distinction.
    EXPECT_TRUE(at(p, "vehicle").is_null() || at(p, "vehicle").is_unsigned());
  }
  const json::Value joins = *shard.get("/v1/joins").json;
  // The counts are sent separately from the lists, so they have to agree with the lists' real
  // lengths.
  EXPECT_EQ(unsigned_at(joins, "allowed_count"), at(joins, "allowed").as_array().size());
  EXPECT_EQ(unsigned_at(joins, "blocked_count"), at(joins, "blocked").as_array().size());
}

TEST(DevShardHttp, RefusesAMissingOrWrongToken) {
  DevShard shard(KVAR_DEVSHARD_BINARY);
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  const std::string token = kDevShardToken;
  // These are near misses: one character short, one too many, the token twice, and the right
  // length with other characters. A check that compares only a prefix or only the length would let
  // one of them through.
  const std::string cases[] = {"",          "wrong",       token.substr(0, token.size() - 1),
                               token + "x", token + token, std::string(token.size(), 'a')};
  for (const std::string& t : cases) {
    DevShardReply reply = shard.request("GET", "/v1/health", "", t);
    expect_refusal(reply, 401, "token", "token \"" + t + "\"");
    EXPECT_EQ(reply.http.field("www-authenticate"), std::optional<std::string>("Bearer"));
  }
  // A mutation with a wrong token changes nothing.
  const size_t before = online_players(shard).size();
  expect_refusal(shard.request("POST", "/v1/players/1/kick", "{}", "wrong"), 401, "token", "kick");
  EXPECT_EQ(online_players(shard).size(), before);

  // Other schemes are refused; the scheme's letter case is not significant.
  const std::string head = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // The token itself is right here, so only a check of the scheme can refuse this request. The
  // requests are written by hand because the request helper takes a token but no scheme.
  DevShardReply basic =
      to_reply(raw_exchange(shard.port(), head + "Authorization: Basic " + token + "\r\n\r\n"));
  expect_refusal(basic, 401, "token", "Basic scheme");
  // The field name is in lower case as well as the scheme, so both have to be matched without
  // regard to case.
  DevShardReply lower =
      to_reply(raw_exchange(shard.port(), head + "authorization: bearer " + token + "\r\n\r\n"));
  EXPECT_EQ(lower.status, 200) << lower.raw;
}

TEST(DevShardHttp, UnknownPathsMethodsAndBadBodiesGetFourHundreds) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "8"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* error_part;
  };
  // A path id is parsed before it is looked up: abc and 0 give 400, while the well-formed 999999
  // gives 404. A 405 names the method that would have worked. Weather indexes run from 0 to 8, so
  // 9 is the first bad one. The model with 17 hex digits is one digit too long for 64 bits. In the
  // kick reason, byte C3 opens a two-byte UTF-8 character but 28 cannot continue it, and its empty
  // error part leaves the wording open.
  const Case cases[] = {
      {"GET", "/v1/nothing", "", 404, "no such endpoint"},
      {"GET", "/", "", 404, "no such endpoint"},
      {"GET", "/v1/health/", "", 404, "no such endpoint"},
      {"POST", "/v1/health", "{}", 405, "GET"},
      {"DELETE", "/v1/players", "", 405, "GET"},
      {"GET", "/v1/players/1/kick", "", 405, "POST"},
      {"POST", "/v1/players/abc/kick", "{}", 400, "positive integer"},
      {"POST", "/v1/players/0/kick", "{}", 400, "positive integer"},
      {"POST", "/v1/players/999999/kick", "{}", 404, "player 999999 is not online"},
      {"POST", "/v1/players/999999/ban", "{}", 404, "player 999999 is not online"},
      {"POST", "/v1/players/999999/grant", "{\"amount\":5}", 404, "player 999999 is not online"},
      {"POST", "/v1/vehicles/999999/remove", "{}", 404, "vehicle 999999"},
      {"POST", "/v1/resources/no-such-thing/start", "{}", 404, "no-such-thing"},
      {"POST", "/v1/resources/core/pause", "{}", 404, "pause"},
      {"POST", "/v1/players/1/grant", "not json", 400, "not JSON"},
      {"POST", "/v1/players/1/grant", "{\"amount\":5", 400, "not JSON"},
      {"POST", "/v1/players/1/grant", "[5]", 400, "JSON object"},
      {"POST", "/v1/players/1/grant", "{}", 400, "amount"},
      {"POST", "/v1/players/1/grant", "{\"amount\":\"5\"}", 400, "amount"},
      {"POST", "/v1/players/1/grant", "{\"amount\":1.5}", 400, "amount"},
      {"POST", "/v1/players/1/grant", "{\"amount\":0}", 400, "amount"},
      {"POST", "/v1/players/1/grant", "{\"amount\":5,\"reason\":42}", 400, "reason"},
      {"POST", "/v1/players/1/kick", "{\"reason\":\"\xC3\x28\"}", 400, ""},
      {"POST", "/v1/economy/transfer", "{\"from\":1,\"to\":1,\"amount\":5}", 400, "different"},
      {"POST", "/v1/economy/transfer", "{\"from\":1,\"to\":2,\"amount\":0}", 400, "amount"},
      {"POST", "/v1/economy/transfer", "{\"from\":-1,\"to\":2,\"amount\":5}", 400, "from"},
      {"POST", "/v1/world/time", "{\"hour\":24}", 400, "hour"},
      {"POST", "/v1/world/time", "{\"hour\":-1}", 400, "hour"},
      {"POST", "/v1/world/time", "{\"minute\":5}", 400, "hour"},
      {"POST", "/v1/world/time", "{\"hour\":5,\"minute\":60}", 400, "minute"},
      {"POST", "/v1/world/weather", "{\"index\":9}", 400, "index"},
      {"POST", "/v1/world/weather", "{\"index\":\"rain\"}", 400, "index"},
      {"POST", "/v1/vehicles/spawn", "{}", 400, "model"},
      {"POST", "/v1/vehicles/spawn", "{\"model\":\"xyz!\"}", 400, "model"},
      {"POST", "/v1/vehicles/spawn", "{\"model\":\"0\"}", 400, "model"},
      {"POST", "/v1/vehicles/spawn", "{\"model\":\"6B13B6B43F9598560\"}", 400, "model"},
      {"POST", "/v1/vehicles/spawn", "{\"model\":\"6B13B6B43F959856\",\"position\":\"here\"}", 400,
       "position"},
      {"POST", "/v1/vehicles/spawn", "{\"model\":\"6B13B6B43F959856\",\"position\":{\"x\":\"1\"}}",
       400, "position.x"},
      {"POST", "/v1/joins/allowlist-mode", "{\"enabled\":\"true\"}", 400, "enabled"},
      {"POST", "/v1/joins/allowlist-mode", "{}", 400, "enabled"},
      {"POST", "/v1/joins/allow", "{\"name\":\"   \"}", 400, "name"},
      {"POST", "/v1/joins/allow", "{\"name\":\"abcdefghijklmnopqrstuvwxy\"}", 400, "name"},
      {"POST", "/v1/joins/block", "{\"name\":7}", 400, "name"},
      {"POST", "/v1/server/stop", "stop now", 400, "not JSON"},
  };
  const size_t players_before = online_players(shard).size();
  for (const Case& c : cases) {
    const std::string label = std::string(c.method) + " " + c.target + " " + c.body;
    // The right token is sent, so each refusal comes from the path, the method or the body and not
    // from the token check.
    expect_refusal(shard.request(c.method, c.target, c.body, kDevShardToken), c.status,
                   c.error_part, label);
  }
  // None of the refusals changed the world; the 405 names the allowed method.
  EXPECT_EQ(online_players(shard).size(), players_before);
  EXPECT_EQ(shard.post("/v1/health", "{}").http.field("allow"), std::optional<std::string>("GET"));
}

// --- malformed HTTP ---

// `before`, a NUL byte, then `after`.
std::string with_nul(std::string_view before, std::string_view after) {
  // A string literal turned into a std::string ends at its first NUL, so the byte is appended as a
  // single character. For example "X-A: a" and "b" give 6 + 1 + 1 = 8 bytes. The two parts must
  // not contain a NUL themselves.
  std::string out(before);
  out += '\0';
  out += after;
  return out;
}

TEST(DevShardHttp, SurvivesABarrageOfMalformedRequests) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "9"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  const std::string token = kDevShardToken;
  const std::string auth = "Authorization: Bearer " + token + "\r\n";
  // Each line is short, between 24 and 27 bytes, but 3000 of them come to almost 80 kB. This
  // reaches a limit on the head as a whole, where the row with one huge field tests a single long
  // line.
  std::string many_fields = "GET /v1/health HTTP/1.1\r\n" + auth;
  for (int i = 0; i < 3000; ++i)
    many_fields += "X-Filler-" + std::to_string(i) + ": 0123456789\r\n";
  many_fields += "\r\n";
  // The brackets balance and Content-Length is the true 600, so the text is valid JSON apart from
  // its depth of 300 and the framing gives no cause for refusal.
  std::string deep_json(300, '[');
  deep_json += std::string(300, ']');
  const std::string deep_post = "POST /v1/server/stop HTTP/1.1\r\n" + auth +
                                "Content-Length: " + std::to_string(deep_json.size()) + "\r\n\r\n" +
                                deep_json;

  struct Case {
    std::string label;
    std::string bytes;
    ExchangeOptions how;
    int status;  // 0: no answer is expected (the client left)
  };
  // With `half` the client ends its sending side and still reads, so the shard sees the stream end
  // and can answer. With `abandon` it leaves without reading. With `plain` the connection stays
  // open, so the shard has to answer from the bytes it already has instead of waiting for more.
  ExchangeOptions half;
  half.half_close = true;
  ExchangeOptions abandon;
  abandon.abandon = true;
  const ExchangeOptions plain;
  // Several rows carry no token and still expect 400, so framing is checked before the token. The
  // 5000000 row sends only two body bytes and must get 413 and not the 400 of a short body, so the
  // length is judged before the body is read. Twenty nines exceed the 64-bit maximum of
  // 18446744073709551615, which is a malformed number and hence 400. HTTP/2.0 is well formed but
  // unsupported, hence 505, while HTTX is malformed. "{} " has three bytes, enough for either of
  // the conflicting lengths.
  const Case cases[] = {
      {"binary garbage with a blank line", with_nul("\x16\x03\x01\x02", "\x01\xfc\x03\r\n\r\n"),
       plain, 400},
      {"garbage, then end of stream", "\x01\x02\x03\xff\xfe garbage", half, 400},
      {"garbage, then gone", "\x7f\x45\x4c\x46\x02\x01\x01", abandon, 0},
      {"nothing, then end of stream", "", half, 0},
      {"truncated head, then end of stream", "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthor",
       half, 400},
      {"truncated head, then gone", "GET /v1/health HTTP/1.1\r\nHo", abandon, 0},
      {"a header field over the limit",
       "GET /v1/health HTTP/1.1\r\n" + auth + "X-Big: " + std::string(100000, 'a') + "\r\n\r\n",
       plain, 431},
      {"a request line over the limit", "GET /" + std::string(70000, 'p') + " HTTP/1.1\r\n\r\n",
       plain, 431},
      {"thousands of header fields", many_fields, plain, 431},
      {"body shorter than Content-Length, then end of stream",
       "POST /v1/players/1/grant HTTP/1.1\r\n" + auth + "Content-Length: 50\r\n\r\n{\"amount\":",
       half, 400},
      {"body shorter than Content-Length, then gone",
       "POST /v1/players/1/kick HTTP/1.1\r\n" + auth + "Content-Length: 900\r\n\r\n{", abandon, 0},
      {"request line without version", "GET /v1/health\r\n" + auth + "\r\n", plain, 400},
      {"request line with one word", "HELLO\r\n\r\n", plain, 400},
      {"request line with a double space", "GET  /v1/health HTTP/1.1\r\n\r\n", plain, 400},
      {"absolute-form target", "GET http://127.0.0.1/v1/health HTTP/1.1\r\n" + auth + "\r\n", plain,
       400},
      {"unsupported version", "GET /v1/health HTTP/2.0\r\n" + auth + "\r\n", plain, 505},
      {"malformed version", "GET /v1/health HTTX/1.1\r\n\r\n", plain, 400},
      {"empty request", "\r\n\r\n", plain, 400},
      {"header line without colon", "GET /v1/health HTTP/1.1\r\nNo colon here\r\n\r\n", plain, 400},
      {"folded header line", "GET /v1/health HTTP/1.1\r\n" + auth + " folded\r\n\r\n", plain, 400},
      {"space before the colon", "GET /v1/health HTTP/1.1\r\nHost : x\r\n\r\n", plain, 400},
      {"NUL in a header value", with_nul("GET /v1/health HTTP/1.1\r\nX-A: a", "b\r\n\r\n"), plain,
       400},
      {"Content-Length with letters",
       "POST /v1/server/stop HTTP/1.1\r\n" + auth + "Content-Length: 2x\r\n\r\n{}", plain, 400},
      {"negative Content-Length",
       "POST /v1/server/stop HTTP/1.1\r\n" + auth + "Content-Length: -2\r\n\r\n{}", plain, 400},
      {"conflicting Content-Length",
       "POST /v1/server/stop HTTP/1.1\r\n" + auth +
           "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{} ",
       plain, 400},
      {"Content-Length over the body limit",
       "POST /v1/server/stop HTTP/1.1\r\n" + auth + "Content-Length: 5000000\r\n\r\n{}", half, 413},
      {"Content-Length of 20 digits",
       "POST /v1/server/stop HTTP/1.1\r\n" + auth + "Content-Length: 99999999999999999999\r\n\r\n",
       plain, 400},
      {"chunked request body",
       "POST /v1/server/stop HTTP/1.1\r\n" + auth +
           "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       plain, 400},
      {"non-JSON body to a POST endpoint",
       "POST /v1/players/1/kick HTTP/1.1\r\n" + auth + "Content-Length: 9\r\n\r\n<reason/>", plain,
       400},
      {"JSON nested too deep", deep_post, plain, 400},
      {"bare LF line ends are read", "GET /v1/health HTTP/1.1\n" + auth + "\n", plain, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every row uses a connection of its own, because the shard closes the connection after one
    // answer.
    Exchange ex = raw_exchange(shard.port(), c.bytes, c.how);
    ASSERT_TRUE(ex.connected);
    if (c.status != 0) {
      EXPECT_TRUE(ex.closed_by_server) << "the server closes after its answer";
      HttpAnswer answer = parse_http_answer(ex.raw);
      EXPECT_TRUE(answer.well_formed) << answer.problem << ": " << ex.raw.substr(0, 300);
      EXPECT_EQ(answer.status, c.status) << ex.raw.substr(0, 300);
      EXPECT_EQ(answer.field("connection"), std::optional<std::string>("close"));
      if (c.status >= 400) {
        // The row that expects 200 has no error text, so this check is limited to refusals.
        DevShardReply reply = to_reply(ex);
        EXPECT_FALSE(reply.error().empty()) << ex.raw.substr(0, 300);
      }
    } else if (!c.how.abandon) {
      EXPECT_TRUE(ex.closed_by_server);
      EXPECT_EQ(ex.raw, "") << "nothing to answer when nothing was asked";
    }
    // A wait of 0 ms does not block, and no value means that the process has not exited. Checking
    // this before the health request tells a crashed shard apart from one that runs but answers
    // badly.
    EXPECT_EQ(shard.child().wait(milliseconds(0)), std::nullopt) << "the shard is still running";
    expect_healthy(shard, c.label);
  }
  // The barrage changed nothing in the world.
  EXPECT_EQ(online_players(shard).size(), 6u);
  EXPECT_EQ(string_at(at(*shard.get("/v1/health").json, "server"), "state"), "running");
}

TEST(DevShardHttp, AnswersASlowClientWith408AfterItsReadTimeout) {
  // The head stops in the middle of a field and the connection stays open, so only the shard's 300
  // ms limit can end the exchange. The client waits for ten seconds, long enough not to give up
  // first.
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--read-timeout-ms", "300"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  ExchangeOptions wait;
  wait.timeout = milliseconds(10000);
  Exchange ex = raw_exchange(shard.port(), "GET /v1/health HTTP/1.1\r\nHost: 127", wait);
  ASSERT_TRUE(ex.closed_by_server);
  HttpAnswer answer = parse_http_answer(ex.raw);
  EXPECT_EQ(answer.status, 408) << ex.raw;
  expect_healthy(shard, "a slow client");
}

TEST(DevShardHttp, ServesOtherClientsWhileOneIsSilent) {
  DevShard shard(KVAR_DEVSHARD_BINARY);
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  // The thread holds one connection open with an unfinished head. It uses `shard` by reference, so
  // it must be joined before the shard is destroyed.
  std::thread silent([&shard] {
    ExchangeOptions o;
    o.timeout = milliseconds(15000);
    raw_exchange(shard.port(), "GET /v1/health HTTP/1.1\r\n", o);  // waits for the 408
  });
  // A shard that handled its connections one after the other would not get to these requests until
  // the silent client had timed out.
  for (int i = 0; i < 5; ++i) expect_healthy(shard, "request " + std::to_string(i));
  ::kill(shard.child().pid(), SIGTERM);  // also ends the silent connection
  // The signal has to come before the join, otherwise the join would sit out the silent client's
  // timeout. No fatal assertion may stand between starting the thread and joining it, because
  // destroying a thread that is still joinable terminates the whole test program.
  silent.join();
  EXPECT_EQ(shard.child().wait(seconds(10)), std::optional<int>(0));
}

// --- world effects ---

TEST(DevShardWorld, KickRemovesThePlayerAndIsAudited) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "21"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  json::Array players = online_players(shard);
  ASSERT_GE(players.size(), 2u);
  // The id and name are taken from the list and not assumed, so the test does not depend on what
  // the seed produces.
  const uint64_t id = unsigned_at(players[1], "id");
  const std::string name = string_at(players[1], "name");
  const std::string path = "/v1/players/" + std::to_string(id) + "/kick";

  DevShardReply kick = shard.post(path, "{\"reason\":\"afk for an hour\"}");
  ASSERT_EQ(kick.status, 200) << kick.raw;
  EXPECT_EQ(at(*kick.json, "ok"), json::Value::boolean(true));
  EXPECT_FALSE(player_by_id(shard, id).has_value());
  EXPECT_EQ(online_players(shard).size(), players.size() - 1);
  EXPECT_EQ(unsigned_at(*shard.get("/v1/health").json, "players"), players.size() - 1);

  const json::Value entry = last_audit(shard);
  EXPECT_EQ(string_at(entry, "action"), "kick");
  // The target is searched for the name and not compared with it, so the entry may hold more than
  // the name.
  EXPECT_NE(string_at(entry, "target").find(name), std::string::npos);
  EXPECT_EQ(string_at(entry, "reason"), "afk for an hour");
  EXPECT_FALSE(string_at(entry, "time").empty());

  expect_refusal(shard.post(path, "{}"), 404, "player " + std::to_string(id) + " is not online",
                 "second kick");
}

TEST(DevShardWorld, GrantsAndTransfersCheckBalancesAndPlayers) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "22"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  json::Array players = online_players(shard);
  ASSERT_GE(players.size(), 3u);
  const uint64_t a = unsigned_at(players[0], "id");
  const uint64_t b = unsigned_at(players[2], "id");
  const int64_t balance = integer_at(players[0], "balance");
  const std::string grant = "/v1/players/" + std::to_string(a) + "/grant";
  // A player who is offline gives INT64_MIN, which none of the balances expected below can equal.
  auto balance_of = [&shard](uint64_t id) {
    std::optional<json::Value> p = player_by_id(shard, id);
    return p ? integer_at(*p, "balance") : INT64_MIN;
  };

  DevShardReply up = shard.post(grant, "{\"amount\":250,\"reason\":\"event prize\"}");
  ASSERT_EQ(up.status, 200) << up.raw;
  EXPECT_EQ(integer_at(*up.json, "balance"), balance + 250);
  EXPECT_EQ(balance_of(a), balance + 250);
  EXPECT_EQ(string_at(last_audit(shard), "reason"), "event prize");

  // Taking more than the balance is refused and changes nothing.
  const int64_t overdraft = -(balance + 251);
  if (overdraft >= -1000000) {
    expect_refusal(shard.post(grant, "{\"amount\":" + std::to_string(overdraft) + "}"), 409,
                   "insufficient balance", "overdraft");
    EXPECT_EQ(balance_of(a), balance + 250);
  }
  // Taking exactly what is there must work: with 500 at the start this sends -750 and leaves 0.
  // The next request then shows that a single unit below zero is refused.
  DevShardReply down = shard.post(grant, "{\"amount\":-" + std::to_string(balance + 250) + "}");
  ASSERT_EQ(down.status, 200) << down.raw;
  EXPECT_EQ(balance_of(a), 0);
  expect_refusal(shard.post(grant, "{\"amount\":-1}"), 409, "insufficient balance", "below zero");

  // Transfers: from an empty balance is refused, then money moves both ways.
  const int64_t b_balance = balance_of(b);
  // The same body is sent twice. It is refused while `a` has nothing and accepted after the grant
  // of 1000, so the balance alone decides. The sender then holds 1000 - 100 = 900.
  const std::string ab =
      "{\"amount\":100,\"from\":" + std::to_string(a) + ",\"to\":" + std::to_string(b) + "}";
  expect_refusal(shard.post("/v1/economy/transfer", ab), 409, "insufficient balance", "empty");
  ASSERT_EQ(shard.post(grant, "{\"amount\":1000}").status, 200);
  DevShardReply moved = shard.post("/v1/economy/transfer", ab);
  ASSERT_EQ(moved.status, 200) << moved.raw;
  EXPECT_EQ(balance_of(a), 900);
  EXPECT_EQ(balance_of(b), b_balance + 100);
  // One unit is well within the sender's 900, so only the absent receiver can cause the refusal.
  // The balance check after it makes sure that the sender was not charged before the receiver was
  // looked up.
  expect_refusal(shard.post("/v1/economy/transfer",
                            "{\"amount\":1,\"from\":" + std::to_string(a) + ",\"to\":999999}"),
                 404, "player 999999 is not online", "offline receiver");
  EXPECT_EQ(balance_of(a), 900);
}

TEST(DevShardWorld, BanBlockAllowAndAllowlistMode) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "23"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  json::Array players = online_players(shard);
  // The ban and the block each take one player away, so four at the start leave at least two
  // online for the allowlist check at the end.
  ASSERT_GE(players.size(), 4u);

  // A ban disconnects the player and blocks the name.
  const uint64_t banned = unsigned_at(players[1], "id");
  const std::string banned_name = string_at(players[1], "name");
  ASSERT_EQ(shard.post("/v1/players/" + std::to_string(banned) + "/ban", "{\"reason\":\"aimbot\"}")
                .status,
            200);
  EXPECT_FALSE(player_by_id(shard, banned).has_value());
  json::Value joins = *shard.get("/v1/joins").json;
  EXPECT_TRUE(contains_name(at(joins, "blocked"), banned_name));
  EXPECT_EQ(unsigned_at(joins, "blocked_count"), at(joins, "blocked").as_array().size());

  // A block disconnects matching online players, whatever the letter case.
  const uint64_t blocked = unsigned_at(players[2], "id");
  std::string name = string_at(players[2], "name");
  std::string shouted = name;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for bytes outside ASCII.
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The name goes out in capitals with two spaces before it and one after. It must still match the
  // online player, and the list must then hold it trimmed but in the capitals that were sent.
  DevShardReply block =
      shard.post("/v1/joins/block", "{\"name\":\"  " + shouted + " \",\"reason\":\"griefing\"}");
  ASSERT_EQ(block.status, 200) << block.raw;
  EXPECT_FALSE(player_by_id(shard, blocked).has_value());
  EXPECT_TRUE(contains_name(at(*shard.get("/v1/joins").json, "blocked"), shouted));
  EXPECT_EQ(string_at(last_audit(shard), "action"), "block");

  // Allowing the name takes it off the blocked list.
  ASSERT_EQ(shard.post("/v1/joins/allow", "{\"name\":\"" + shouted + "\"}").status, 200);
  // A name must not be on both lists at once, so allowing it has to remove the block as well as
  // add the entry.
  joins = *shard.get("/v1/joins").json;
  EXPECT_FALSE(contains_name(at(joins, "blocked"), shouted));
  EXPECT_TRUE(contains_name(at(joins, "allowed"), shouted));

  // Allowlist-only mode keeps everyone who is online.
  const size_t online = online_players(shard).size();
  ASSERT_EQ(shard.post("/v1/joins/allowlist-mode", "{\"enabled\":true}").status, 200);
  // The switch is reported by two endpoints, and both have to show the change.
  EXPECT_EQ(at(*shard.get("/v1/joins").json, "allowlist_only"), json::Value::boolean(true));
  EXPECT_EQ(at(*shard.get("/v1/status").json, "allowlist_only"), json::Value::boolean(true));
  EXPECT_EQ(online_players(shard).size(), online);
  ASSERT_EQ(shard.post("/v1/joins/allowlist-mode", "{\"enabled\":false}").status, 200);
  EXPECT_EQ(at(*shard.get("/v1/joins").json, "allowlist_only"), json::Value::boolean(false));
}

TEST(DevShardWorld, VehiclesSpawnAndRemoveWithTheirOccupantsOnFoot) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "24", "--players", "12"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  struct Case {
    std::string model;
    std::string position;
    std::string key;
    double x, y, z;
  };
  // A model made only of digits is read as decimal: 1234 becomes 4D2, since 4 * 256 + 13 * 16 + 2
  // = 1234. A 0x prefix or a hex letter makes it hexadecimal, so beef is BEEF. The answer always
  // shows 16 upper-case digits. Coordinates left out of the position are 0.
  const Case cases[] = {
      {"6B13B6B43F959856", "{\"x\":12,\"y\":-250,\"z\":31.5}", "6B13B6B43F959856", 12, -250, 31.5},
      {"6b13b6b43f959856", "{\"z\":4.25}", "6B13B6B43F959856", 0, 0, 4.25},
      {"1234", "{}", "00000000000004D2", 0, 0, 0},
      {"0x1F", "{\"y\":1e3}", "000000000000001F", 0, 1000, 0},
      {"beef", "{\"x\":-0.5}", "000000000000BEEF", -0.5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    DevShardReply spawn = shard.post(
        "/v1/vehicles/spawn", "{\"model\":\"" + c.model + "\",\"position\":" + c.position + "}");
    ASSERT_EQ(spawn.status, 200) << spawn.raw;
    const json::Value& vehicle = at(*spawn.json, "vehicle");
    const uint64_t id = unsigned_at(vehicle, "id");
    // UINT64_MAX is what unsigned_at gives for a missing id, so this stops the case before the
    // search below looks for a vehicle that cannot be there.
    ASSERT_NE(id, UINT64_MAX);
    // Without this flag a vehicle missing from the list would skip all the checks in the loop and
    // the case would pass.
    bool listed = false;
    for (const json::Value& v : vehicles(shard)) {
      if (unsigned_at(v, "id") != id) continue;
      listed = true;
      EXPECT_EQ(string_at(v, "model"), c.key);
      // Comparing doubles exactly is fine here because values such as 31.5, 4.25 and -0.5 have an
      // exact binary form.
      EXPECT_EQ(at(at(v, "position"), "x").to_double(), c.x);
      EXPECT_EQ(at(at(v, "position"), "y").to_double(), c.y);
      EXPECT_EQ(at(at(v, "position"), "z").to_double(), c.z);
    }
    EXPECT_TRUE(listed);
  }

  // Remove a seeded vehicle that has occupants: they end up on foot.
  std::optional<uint64_t> occupied;
  std::vector<uint64_t> riders;
  // The first vehicle with anyone in it is taken and the search ends there, so `riders` holds the
  // occupants of that one vehicle.
  for (const json::Value& v : vehicles(shard)) {
    if (!at(v, "occupants").as_array().empty()) {
      occupied = unsigned_at(v, "id");
      for (const json::Value& r : at(v, "occupants").as_array())
        riders.push_back(unsigned_at(r, "id"));
      break;
    }
  }
  ASSERT_TRUE(occupied.has_value()) << "the seeded world seats some players";
  // The seating is recorded on both sides, in the vehicle's occupants and in the player's own
  // entry, and the two must agree before the removal for the check after it to mean anything.
  for (uint64_t r : riders) {
    EXPECT_EQ(unsigned_at(*player_by_id(shard, r), "vehicle"), *occupied);
  }
  const std::string remove = "/v1/vehicles/" + std::to_string(*occupied) + "/remove";
  DevShardReply removed = shard.post(remove, "{\"reason\":\"blocking the bridge\"}");
  ASSERT_EQ(removed.status, 200) << removed.raw;
  for (uint64_t r : riders) EXPECT_TRUE(at(*player_by_id(shard, r), "vehicle").is_null());
  for (const json::Value& v : vehicles(shard)) {
    EXPECT_NE(unsigned_at(v, "id"), *occupied);
  }
  EXPECT_EQ(string_at(last_audit(shard), "reason"), "blocking the bridge");
  expect_refusal(shard.post(remove, "{}"), 404, "does not exist", "second removal");
}

TEST(DevShardWorld, ClockWeatherAndResources) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "25"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  ASSERT_EQ(shard.post("/v1/world/time", "{\"hour\":18,\"minute\":45}").status, 200);
  // Index 8 is the highest one accepted, as 9 is refused in the table of bad requests.
  ASSERT_EQ(shard.post("/v1/world/weather", "{\"index\":8}").status, 200);
  json::Value status = *shard.get("/v1/status").json;
  EXPECT_EQ(unsigned_at(at(status, "clock"), "hour"), 18u);
  EXPECT_EQ(unsigned_at(at(status, "clock"), "minute"), 45u);
  EXPECT_EQ(unsigned_at(at(status, "weather"), "index"), 8u);
  // The minute was 45 before this request, so the 0 read afterwards shows that a missing minute
  // resets it and does not keep the old value.
  ASSERT_EQ(shard.post("/v1/world/time", "{\"hour\":6}").status, 200);
  status = *shard.get("/v1/status").json;
  EXPECT_EQ(unsigned_at(at(status, "clock"), "minute"), 0u) << "a missing minute is 0";

  json::Value resources = *shard.get("/v1/resources").json;
  ASSERT_FALSE(at(resources, "available").as_array().empty());
  ASSERT_FALSE(at(resources, "running").as_array().empty());
  // The two names are copied as strings because `resources` is overwritten in the loop below,
  // which would leave references into it dangling.
  const std::string idle = at(resources, "available").as_array()[0].as_string();
  const std::string busy = at(resources, "running").as_array()[0].as_string();
  struct Step {
    std::string name;
    std::string action;
    int status;
    bool running_after;
  };
  // The order matters, as each step starts from the state the one before it left. A restart needs
  // a running resource, so it works after the start and gets 409 after the stop. The last step is
  // a start, which is what the audit check after the loop expects to find.
  const Step steps[] = {
      {idle, "start", 200, true},   {idle, "start", 409, true}, {idle, "restart", 200, true},
      {idle, "stop", 200, false},   {idle, "stop", 409, false}, {idle, "restart", 409, false},
      {busy, "restart", 200, true}, {busy, "stop", 200, false}, {busy, "start", 200, true},
  };
  for (const Step& s : steps) {
    const std::string label = s.name + " " + s.action;
    DevShardReply reply =
        shard.post("/v1/resources/" + s.name + "/" + s.action, "{\"reason\":\"deploy\"}");
    EXPECT_EQ(reply.status, s.status) << label << ": " << reply.raw;
    if (s.status != 200) {
      EXPECT_FALSE(reply.error().empty()) << label;
    }
    resources = *shard.get("/v1/resources").json;
    // A resource is in exactly one of the two lists: "available" holds those that are not running.
    // Both lists are checked after refused steps too, so a 409 must leave them as they were.
    EXPECT_EQ(contains_name(at(resources, "running"), s.name), s.running_after) << label;
    EXPECT_EQ(contains_name(at(resources, "available"), s.name), !s.running_after) << label;
  }
  EXPECT_EQ(string_at(last_audit(shard), "action"), "resource_start");
}

TEST(DevShardWorld, StopDisconnectsEveryoneAndStartBringsItBack) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "26", "--start-delay-ms", "200"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  const json::Array before = online_players(shard);
  // Three players are needed because the third is blocked later on while the shard is down.
  ASSERT_GE(before.size(), 3u);

  DevShardReply stop = shard.post("/v1/server/stop", "{}");
  ASSERT_EQ(stop.status, 200) << stop.raw;
  json::Value health = *shard.get("/v1/health").json;
  EXPECT_EQ(at(health, "ok"), json::Value::boolean(false));
  EXPECT_EQ(string_at(at(health, "server"), "state"), "stopped");
  EXPECT_EQ(unsigned_at(health, "players"), 0u);
  EXPECT_TRUE(online_players(shard).empty());
  EXPECT_EQ(string_at(*shard.get("/v1/status").json, "state"), "stopped");
  EXPECT_FALSE(at(*shard.get("/v1/status").json, "last_saved").is_null()) << "the world was saved";
  // Two readings of the tick 100 ms apart must be equal. The admin API itself goes on answering
  // while the world is stopped, which is what allows this check and the later start.
  const uint64_t frozen = unsigned_at(health, "tick");
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(unsigned_at(*shard.get("/v1/health").json, "tick"), frozen) << "no ticks while stopped";

  // Player and world changes wait for a running shard; the join policy does not.
  expect_refusal(shard.post("/v1/players/1/kick", "{}"), 409, "stopped", "kick");
  // The stop has already disconnected everyone, yet the answer is 409 and not 404, so the state is
  // checked before the player is looked up.
  expect_refusal(shard.post("/v1/players/1/grant", "{\"amount\":5}"), 409, "stopped", "grant");
  expect_refusal(shard.post("/v1/world/weather", "{\"index\":1}"), 409, "stopped", "weather");
  expect_refusal(shard.post("/v1/vehicles/spawn", "{\"model\":\"1234\"}"), 409, "stopped", "spawn");
  expect_refusal(shard.post("/v1/resources/core/restart", "{}"), 409, "stopped", "resource");
  expect_refusal(shard.post("/v1/server/stop", "{}"), 409, "already stopped", "second stop");
  // A name blocked while the shard is down does not come back.
  const std::string blocked = string_at(before[2], "name");
  EXPECT_EQ(shard.post("/v1/joins/block", "{\"name\":\"" + blocked + "\"}").status, 200);

  DevShardReply start = shard.post("/v1/server/start", "{}");
  ASSERT_EQ(start.status, 200) << start.raw;
  // The start request is answered only once the shard runs again, after the 200 ms delay, so the
  // checks below need no polling.
  EXPECT_EQ(string_at(*start.json, "state"), "running");
  health = *shard.get("/v1/health").json;
  EXPECT_EQ(at(health, "ok"), json::Value::boolean(true));
  EXPECT_EQ(string_at(at(health, "server"), "state"), "running");
  // With the six default players this expects five, since the name blocked during the stop is kept
  // out.
  EXPECT_EQ(online_players(shard).size(), before.size() - 1) << "the others rejoin";
  EXPECT_FALSE(player_by_id(shard, unsigned_at(before[2], "id")).has_value());
  expect_refusal(shard.post("/v1/server/start", "{}"), 409, "already running", "second start");

  // In allowlist-only mode a restart lets back only the allowed names; the
  // seeded allowlist holds the first player.
  ASSERT_EQ(shard.post("/v1/joins/allowlist-mode", "{\"enabled\":true}").status, 200);
  EXPECT_EQ(online_players(shard).size(), before.size() - 1) << "sessions are kept";
  DevShardReply restart = shard.post("/v1/server/restart", "{}");
  ASSERT_EQ(restart.status, 200) << restart.raw;
  EXPECT_EQ(string_at(*restart.json, "state"), "running");
  // The restart reports how many sessions it ended, which is everyone who was online just before
  // it and not the number who came back.
  EXPECT_EQ(unsigned_at(*restart.json, "disconnected"), before.size() - 1);
  EXPECT_EQ(at(*shard.get("/v1/health").json, "ok"), json::Value::boolean(true));
  const json::Array after = online_players(shard);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(string_at(after[0], "name"), string_at(before[0], "name"));
  EXPECT_EQ(string_at(last_audit(shard), "action"), "server_restart");
}

TEST(DevShardWorld, AStartingShardSaysSoAndAPendingStartEndsWithTheProcess) {
  // Ten minutes is far longer than this test runs, so a start request stays pending until the
  // process is told to end.
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--start-delay-ms", "600000"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  ASSERT_EQ(shard.post("/v1/server/stop", "{}").status, 200);

  // The thread writes this and the test reads it only after the join, so it needs no lock. It is
  // declared before the thread so that it outlives it.
  Exchange pending;
  // The start request blocks until it is answered, so it runs on its own thread while the test
  // looks at the state in between.
  std::thread start([&shard, &pending] {
    ExchangeOptions o;
    o.timeout = milliseconds(30000);
    pending = raw_exchange(shard.port(),
                           admin_request_text("POST", "/v1/server/start", kDevShardToken, "{}"), o);
  });
  std::string state;
  // The thread's request may not have arrived yet, so the state is polled up to 500 times at 10
  // ms, about five seconds. If "starting" never shows, the check after the loop fails but the test
  // still goes on to the join.
  for (int i = 0; i < 500 && state != "starting"; ++i) {
    state = string_at(at(*shard.get("/v1/health").json, "server"), "state");
    if (state != "starting") std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(state, "starting");
  EXPECT_EQ(at(*shard.get("/v1/health").json, "ok"), json::Value::boolean(false));
  expect_refusal(shard.post("/v1/players/1/grant", "{\"amount\":5}"), 409, "starting", "grant");
  expect_refusal(shard.post("/v1/server/restart", "{}"), 409, "starting", "restart");

  ::kill(shard.child().pid(), SIGTERM);
  start.join();
  EXPECT_EQ(shard.child().wait(seconds(10)), std::optional<int>(0));
  DevShardReply reply = to_reply(pending);
  // Ending the process must not just drop the waiting client: its pending start is answered with
  // 503 and an error text before the exit.
  EXPECT_EQ(reply.status, 503) << pending.raw;
  EXPECT_FALSE(reply.error().empty());
}

TEST(DevShardWorld, LargeWorldsListEveryPlayerAndAtMost200Characters) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "27", "--players", "300"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  json::Array players = online_players(shard);
  ASSERT_EQ(players.size(), 300u);
  std::vector<uint64_t> ids;
  for (const json::Value& p : players) ids.push_back(unsigned_at(p, "id"));
  // adjacent_find compares only neighbours, so the ids are sorted first to bring equal ones
  // together.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "ids are unique";
  EXPECT_EQ(unsigned_at(*shard.get("/v1/health").json, "players"), 300u);

  DevShardReply characters = shard.get("/v1/characters");
  ASSERT_EQ(characters.status, 200);
  // The list is cut at 200 characters while "total" goes on counting all of them, so a client can
  // tell that the list is not complete.
  EXPECT_EQ(at(*characters.json, "characters").as_array().size(), 200u);
  EXPECT_GT(unsigned_at(*characters.json, "total"), 200u);

  // The audit tail: the count asked for, 50 when it is not a number, at most 200.
  for (int i = 0; i < 210; ++i) {
    ASSERT_EQ(shard.post("/v1/world/weather", "{\"index\":" + std::to_string(i % 9) + "}").status,
              200);
  }
  struct Case {
    std::string target;
    size_t entries;
  };
  // A count of 0 is raised to 1, and 1000 is cut to 200. The minus sign makes -4 count as not a
  // number, so it gets the default of 50 and not the minimum of 1.
  const Case cases[] = {{"/v1/audit?lines=3", 3},      {"/v1/audit?lines=200", 200},
                        {"/v1/audit?lines=1000", 200}, {"/v1/audit?lines=0", 1},
                        {"/v1/audit?lines=abc", 50},   {"/v1/audit", 50},
                        {"/v1/audit?lines=-4", 50}};
  for (const Case& c : cases) {
    DevShardReply reply = shard.get(c.target);
    ASSERT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(at(*reply.json, "entries").as_array().size(), c.entries) << c.target;
  }
}

// --- chunked answers, the project's own client, and the log ---

TEST(DevShardChunked, AnswersComeInSeveralChunksAndDecode) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {"--chunked", "--seed", "31"});
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  // The last target is answered with 404, so error answers are sent in chunks as well.
  for (const char* target : {"/v1/health", "/v1/players", "/v1/nothing"}) {
    DevShardReply reply = shard.get(target);
    ASSERT_TRUE(reply.answered) << target << ": " << reply.http.problem;
    EXPECT_TRUE(reply.http.chunked) << target;
    // A chunked answer must not carry a length too, because the end is marked by the last chunk.
    // Asking for at least three chunks makes sure that a reader really has to join pieces.
    EXPECT_FALSE(reply.http.field("content-length").has_value()) << target;
    EXPECT_GE(reply.http.chunks, 3u) << target;
    EXPECT_TRUE(reply.json && reply.json->is_object()) << target << ": " << reply.http.body;
  }
  EXPECT_EQ(shard.get("/v1/nothing").status, 404);
  expect_refusal(shard.request("GET", "/v1/health", "", "bad"), 401, "token", "chunked 401");
}

TEST(DevShardChunked, TheAdminClientReadsPlainAndChunkedAnswers) {
  // The same requests and the same expected results are used for both framings, so the client must
  // not let its callers notice any difference.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "plain");
    std::vector<std::string> args = {"--seed", "32"};
    if (chunked) args.push_back("--chunked");
    DevShard shard(KVAR_DEVSHARD_BINARY, args);
    ASSERT_TRUE(shard.started()) << shard.startup_error();
    const admin::AdminEndpoint endpoint{"127.0.0.1", shard.port(), kDevShardToken};

    Result<json::Value> players =
        admin::admin_request(endpoint, "GET", "/v1/players", std::nullopt, admin::kAdminTimeouts);
    ASSERT_TRUE(players.ok()) << players.failure().message();
    ASSERT_TRUE(at(*players, "players").is_array());
    EXPECT_EQ(at(*players, "players").as_array().size(), 6u);

    Result<json::Value> kick = admin::admin_request(
        endpoint, "POST", "/v1/players/999/kick",
        json::Value(json::Object{{"reason", json::Value::string("x")}}), admin::kAdminTimeouts);
    ASSERT_FALSE(kick.ok());
    // The client builds its message from the path, the status and the shard's own error text, so a
    // change to the wording on either side breaks this comparison.
    EXPECT_EQ(kick.failure().message(),
              "admin request /v1/players/999/kick failed with HTTP 404: player 999 is not online");

    const admin::AdminEndpoint wrong{"127.0.0.1", shard.port(), "not-the-token"};
    Result<json::Value> refused =
        admin::admin_request(wrong, "GET", "/v1/health", std::nullopt, admin::kAdminTimeouts);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().message(),
              "admin request /v1/health failed with HTTP 401: invalid bearer token");
  }
}

TEST(DevShardLog, OneLinePerRequestWithoutTheToken) {
  DevShard shard(KVAR_DEVSHARD_BINARY, {}, kDevShardToken, /*log=*/true);
  ASSERT_TRUE(shard.started()) << shard.startup_error();
  EXPECT_EQ(shard.get("/v1/health").status, 200);
  EXPECT_EQ(shard.post("/v1/players/999/kick", "{}").status, 404);
  // This line cannot be parsed into a method and a path, so the log shows a dash for each of them:
  // "- - 400".
  raw_exchange(shard.port(), "BROKEN\r\n\r\n");
  std::string log;
  // A log line may arrive after its answer, so standard error is read in pieces and collected for
  // up to about five seconds of waiting, until the line of the last request shows up.
  for (int i = 0; i < 500 && log.find("- - 400") == std::string::npos; ++i) {
    log += shard.child().read_stderr();
    if (log.find("- - 400") == std::string::npos) std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_NE(log.find("GET /v1/health 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("POST /v1/players/999/kick 404 "), std::string::npos) << log;
  EXPECT_NE(log.find("- - 400 "), std::string::npos) << log;
  // This comes after the wait for the last line, so it searches the log of all three requests, two
  // of which carried the token.
  EXPECT_EQ(log.find(kDevShardToken), std::string::npos) << "the token is never logged";
}

}  // namespace
}  // namespace kvar::test

#endif  // KVAR_DEVSHARD_BINARY
