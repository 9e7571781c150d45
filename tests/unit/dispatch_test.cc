// The dispatcher's name lookup, argument rules and their order, and the
// read-only gate. The configuration is read-only, so a call whose checks all
// pass ends at the gate and no admin request is ever attempted.
#include "mcp/dispatch.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "mcp/arguments.h"

namespace kvar::mcp {
namespace {

using json::Value;

// Returns a value, so a parse failure is recorded with EXPECT and a default Value is handed back.
// A typing error in a literal thus shows up as its own failure, with the text printed.
Value args_of(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : Value();
}

// Returned by value, so a test can alter its own copy, as ReadToolsAreNeverGated does with the
// token.
ServerConfig read_only_config() {
  ServerConfig c;
  c.admin = {"127.0.0.1", 1, "token"};
  c.read_only = true;
  return c;
}

struct Case {
  // Looked up byte for byte. A name in the wrong case, with a trailing blank or empty is unknown,
  // and the message repeats it unchanged.
  const char* tool;
  // JSON text, so that the written form of a number counts: 5 is an id, while 5.0, 5e0 and "5" are
  // not. Arguments that are no object behave like an object without members: null and [5] make
  // kvar_kick ask for its id, while kvar_server_restart, which needs nothing, reaches the gate
  // with [].
  const char* args;
  // The whole expected text. kGate here means that the name and all arguments passed and only the
  // read-only gate refused the call.
  const char* message;
};

constexpr const char* kGate = kReadOnlyMessage;

// The order is name, then arguments one by one, then the gate, so a caller hears of a bad argument
// even where the tool is switched off. Rows with several faults pin this down: a transfer with
// from, to and amount all 0 names `from`; with from 1 it names `to`; with to 2 it names the
// amount. The order is the tool's, not that of the JSON: with "z":1e9 written before "y":"no", the
// message is about y.
TEST(Dispatch, ArgumentRulesAndCheckOrder) {
  // Limits mostly come in pairs, the last value accepted and the first refused: weather 8 and 9, a
  // resource name of 32 and 33 characters. Player names are measured in bytes: twelve two-byte
  // letters make 24 and pass, thirteen make 26 and fail. A grant of 0 or 1000001 is out of range,
  // but 18446744073709551615 does not fit a signed 64-bit integer and gets the same message as
  // 2.5. An optional x given as null is refused, unlike one left out. A minute is held to 59 only
  // in unsigned integer form, so "30" and -5 reach the gate.
  const Case cases[] = {
      // Names are matched exactly.
      {"KVAR_KICK", "{}", "unknown tool: KVAR_KICK"},
      {"kvar_kick ", "{}", "unknown tool: kvar_kick "},
      {"kick", "{}", "unknown tool: kick"},
      {"", "{}", "unknown tool: "},
      // id: unsigned integer form, at least 1.
      {"kvar_kick", "{}", "id (positive integer) is required"},
      {"kvar_kick", "null", "id (positive integer) is required"},
      {"kvar_kick", "[5]", "id (positive integer) is required"},
      {"kvar_kick", R"({"id":0})", "id (positive integer) is required"},
      {"kvar_kick", R"({"id":-3})", "id (positive integer) is required"},
      {"kvar_kick", R"({"id":5.0})", "id (positive integer) is required"},
      {"kvar_kick", R"({"id":5e0})", "id (positive integer) is required"},
      {"kvar_kick", R"({"id":"5"})", "id (positive integer) is required"},
      {"kvar_kick", R"({"id":5})", kGate},
      {"kvar_ban", R"({"id":18446744073709551615})", kGate},
      {"kvar_vehicle_remove", R"({"id":true})", "id (positive integer) is required"},
      {"kvar_player_detail", R"({"id":-1})", "id (positive integer) is required"},
      // Player names: trimmed, 1 to 24 bytes.
      {"kvar_allow", R"({"name":"  bob  "})", kGate},
      {"kvar_allow", R"({"name":"   "})", "name (1-24 characters) is required"},
      {"kvar_allow", R"({"name":""})", "name (1-24 characters) is required"},
      {"kvar_allow", R"({"name":7})", "name (1-24 characters) is required"},
      {"kvar_block", R"({"name":"abcdefghijklmnopqrstuvwx"})", kGate},
      {"kvar_block", R"({"name":"abcdefghijklmnopqrstuvwxy"})",
       "name (1-24 characters) is required"},
      {"kvar_block",
       R"({"name":"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"})",
       kGate},
      {"kvar_block",
       R"({"name":"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"})",
       "name (1-24 characters) is required"},
      {"kvar_block", R"({"name":"\u3000bob\u2003"})", kGate},
      // enabled: a JSON boolean.
      {"kvar_maintenance", R"({"enabled":true})", kGate},
      {"kvar_maintenance", R"({"enabled":"true"})", "enabled (boolean) is required"},
      {"kvar_maintenance", R"({"enabled":1})", "enabled (boolean) is required"},
      // Grant: id, then amount.
      {"kvar_grant", R"({"amount":0})", "id (positive integer) is required"},
      {"kvar_grant", R"({"id":1,"amount":0})", "amount must be between -1000000 and 1000000"},
      {"kvar_grant", R"({"id":1,"amount":1000001})", "amount must be between -1000000 and 1000000"},
      {"kvar_grant", R"({"id":1,"amount":-1000001})",
       "amount must be between -1000000 and 1000000"},
      {"kvar_grant", R"({"id":1,"amount":18446744073709551615})",
       "amount (non-zero integer) is required"},
      {"kvar_grant", R"({"id":1,"amount":2.5})", "amount (non-zero integer) is required"},
      {"kvar_grant", R"({"id":1,"amount":"10"})", "amount (non-zero integer) is required"},
      {"kvar_grant", R"({"id":1,"amount":-1000000})", kGate},
      {"kvar_grant", R"({"id":1,"amount":1000000})", kGate},
      // Transfer: from, to, amount.
      {"kvar_economy_transfer", R"({"from":0,"to":0,"amount":0})",
       "from (positive integer) is required"},
      {"kvar_economy_transfer", R"({"from":1,"to":0,"amount":0})",
       "to (positive integer) is required"},
      {"kvar_economy_transfer", R"({"from":1,"to":2,"amount":0})",
       "amount must be between 1 and 1000000"},
      {"kvar_economy_transfer", R"({"from":1,"to":2,"amount":-5})",
       "amount must be between 1 and 1000000"},
      {"kvar_economy_transfer", R"({"from":1,"to":2,"amount":1000001})",
       "amount must be between 1 and 1000000"},
      {"kvar_economy_transfer", R"({"from":1,"to":2,"amount":1.5})",
       "amount (positive integer) is required"},
      {"kvar_economy_transfer", R"({"from":4,"to":4,"amount":1})", kGate},
      // World clock and weather.
      {"kvar_world_time", R"({"hour":23,"minute":"30"})", kGate},
      {"kvar_world_time", R"({"hour":23,"minute":60})", "minute must be 0-59"},
      {"kvar_world_time", R"({"hour":24,"minute":60})", "hour (0-23) is required"},
      {"kvar_world_time", R"({"hour":6.0})", "hour (0-23) is required"},
      {"kvar_world_time", R"({"minute":5})", "hour (0-23) is required"},
      {"kvar_world_time", R"({"hour":0,"minute":-5})", kGate},
      {"kvar_world_weather", R"({"index":8})", kGate},
      {"kvar_world_weather", R"({"index":9})", "index (0-8) is required"},
      {"kvar_world_weather", R"({})", "index (0-8) is required"},
      // Resources: name not trimmed, then action.
      {"kvar_resource", R"({"name":"race-track_2","action":"restart"})", kGate},
      {"kvar_resource", R"({"name":" hud","action":"stop"})",
       "name (1-32 letters, digits, _ or -) is required"},
      {"kvar_resource", R"({"name":"h ud","action":"stop"})",
       "name (1-32 letters, digits, _ or -) is required"},
      {"kvar_resource", R"({"name":"abcdefghijklmnopqrstuvwxyz-_0123","action":"stop"})", kGate},
      {"kvar_resource", R"({"name":"abcdefghijklmnopqrstuvwxyz-_01234","action":"stop"})",
       "name (1-32 letters, digits, _ or -) is required"},
      {"kvar_resource", R"({"name":"../x","action":"stop"})",
       "name (1-32 letters, digits, _ or -) is required"},
      {"kvar_resource", R"({"name":"hud","action":"Start"})",
       "action must be start, stop or restart"},
      {"kvar_resource", R"({"name":"hud","action":" stop"})",
       "action must be start, stop or restart"},
      {"kvar_resource", R"({"action":"Start"})", "name (1-32 letters, digits, _ or -) is required"},
      // Vehicle spawn: model, then x, y, z.
      {"kvar_vehicle_spawn", R"({"model":" 6B13B6B43F959856 ","x":100000,"y":-100000,"z":0.5})",
       kGate},
      {"kvar_vehicle_spawn", R"({"model":"a-b","x":"1"})",
       "model (1-32 letters, digits or _) is required"},
      {"kvar_vehicle_spawn", R"({"model":"   "})", "model (1-32 letters, digits or _) is required"},
      {"kvar_vehicle_spawn", R"({"model":"abc","x":100000.5})",
       "x must be a number between -100000 and 100000"},
      {"kvar_vehicle_spawn", R"({"model":"abc","x":"1"})",
       "x must be a number between -100000 and 100000"},
      {"kvar_vehicle_spawn", R"({"model":"abc","x":null})",
       "x must be a number between -100000 and 100000"},
      {"kvar_vehicle_spawn", R"({"model":"abc","z":1e9,"y":"no"})",
       "y must be a number between -100000 and 100000"},
      {"kvar_vehicle_spawn", R"({"model":"abc","z":-100001})",
       "z must be a number between -100000 and 100000"},
      // Gate only.
      {"kvar_server_stop", "null", kGate},
      {"kvar_server_start", R"({"anything":1})", kGate},
      {"kvar_server_restart", "[]", kGate},
  };
  const ServerConfig config = read_only_config();
  for (const Case& c : cases) {
    ToolOutcome out = call_tool(config, c.tool, args_of(c.args));
    // Every row must fail, since even a faultless call ends at the gate. The fatal form is needed
    // because the next line reads the failure.
    ASSERT_FALSE(out.ok()) << c.tool << " " << c.args;
    EXPECT_EQ(out.failure().message(), c.message) << c.tool << " " << c.args;
  }
}

TEST(Dispatch, ReadToolsAreNeverGated) {
  // With an empty token a read tool reaches the admin client, which refuses
  // before connecting: the gate did not stop it.
  ServerConfig config = read_only_config();
  config.admin.token.clear();
  // Ten of the eleven read tools, those that can be called without arguments; kvar_player_detail
  // needs an id and follows below.
  for (const char* tool : {"kvar_health", "kvar_players", "kvar_vehicles", "kvar_join_policy",
                           "kvar_net_guard", "kvar_tunnel_probe", "kvar_audit_tail",
                           "kvar_server_status", "kvar_resources", "kvar_characters"}) {
    ToolOutcome out = call_tool(config, tool, Value());
    ASSERT_FALSE(out.ok()) << tool;
    EXPECT_EQ(out.failure().message(), "TORVASHEN_SERVER_TOKEN is not set") << tool;
  }
  // The id must be valid, or the argument check would answer before the client is reached.
  ToolOutcome detail = call_tool(config, "kvar_player_detail", args_of(R"({"id":3})"));
  EXPECT_EQ(detail.failure().message(), "TORVASHEN_SERVER_TOKEN is not set");
}

TEST(Arguments, ReasonTakesTheFirstTwoHundredCharacters) {
  // The default stands in for arguments that are no object, a null, a value of another type and an
  // empty string.
  EXPECT_EQ(reason_or_default(Value()), "kvar-mcp operator action");
  EXPECT_EQ(reason_or_default(args_of(R"({"reason":null})")), "kvar-mcp operator action");
  EXPECT_EQ(reason_or_default(args_of(R"({"reason":42})")), "kvar-mcp operator action");
  EXPECT_EQ(reason_or_default(args_of(R"({"reason":""})")), "kvar-mcp operator action");
  // Blanks are not trimmed, so a reason of three spaces is kept as given.
  EXPECT_EQ(reason_or_default(args_of(R"({"reason":"   "})")), "   ");
  std::string long_reason;
  // 250 characters, alternating between one and two bytes, so counting bytes and counting
  // characters give different cuts.
  for (int i = 0; i < 250; ++i) long_reason += (i % 2 ? "\xC3\xA9" : "a");  // mixed widths
  Value args(json::Object{{"reason", Value::string(long_reason)}});
  const std::string cut = reason_or_default(args);
  // The first 200 characters take 300 bytes here. A cut after 200 bytes would end inside a
  // two-byte character and leave invalid UTF-8.
  EXPECT_EQ(cut, long_reason.substr(0, 100 * 3));  // 100 one-byte + 100 two-byte characters
}

TEST(Arguments, AuditLinesClamp) {
  // An unsigned integer is brought into 1 to 200: 0 becomes 1 and 201 becomes 200. Anything else
  // counts as not given and yields 50, so -1 gives 50 and not 1. No input is refused.
  const std::pair<const char*, uint64_t> cases[] = {{"{}", 50},
                                                    {R"({"lines":0})", 1},
                                                    {R"({"lines":201})", 200},
                                                    {R"({"lines":1000})", 200},
                                                    {R"({"lines":-1})", 50},
                                                    {R"({"lines":"10"})", 50},
                                                    {R"({"lines":10.0})", 50},
                                                    {R"({"lines":7})", 7},
                                                    {"null", 50}};
  for (const auto& [args, lines] : cases) EXPECT_EQ(audit_lines(args_of(args)), lines) << args;
}

TEST(Arguments, CoordinatesAreDoubles) {
  // An integer in the JSON is accepted and comes back as a double.
  auto x = optional_coordinate(args_of(R"({"x":12})"), "x");
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(x->has_value());
  EXPECT_EQ(**x, 12.0);
  // A missing coordinate is a success that holds no value. Callers must check both layers, first
  // for failure and then for absence, before they read the number.
  auto absent = optional_coordinate(args_of(R"({"y":1})"), "x");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
  auto neg = optional_coordinate(args_of(R"({"x":-0})"), "x");
  ASSERT_TRUE(neg.ok());
  // Negative zero compares equal to 0.0, so this holds whichever sign the parser keeps.
  EXPECT_EQ(**neg, 0.0);
}

}  // namespace
}  // namespace kvar::mcp
