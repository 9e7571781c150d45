// Every declared bound pushed through tools/call, with the admin API in
// process: the minimum, the maximum, one past each, a value of the wrong
// type and the argument left out. The bounds and what happens beyond them
// are written here as the contract; only the failure messages are read
// from the declarations (their texts are pinned in the dispatcher's tests).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "mcp/stdio_loop.h"
#include "mcp/tool_table.h"
#include "support/scripted_admin_api.h"

namespace kvar::mcp {
namespace {

using json::Value;

// The form an argument's value takes, which decides how its bounds are read. For kUnsigned,
// kInteger and kNumber they limit the value itself, for kLength the number of letters in a string.
// A kNone row has no bounds, so cases_of gives it only a value of another kind and the argument
// left out.
enum class Shape { kUnsigned, kInteger, kNumber, kLength, kNone };
// cases_of looks for kCut only on lengths and for kClamped only on numbers, so a row must pair
// them with a matching shape.
enum class Beyond { kRefused, kClamped, kCut };  // a value of the right kind out of bounds
// kDefaulted expects the call to pass as if the argument were usable. The value that replaces it
// is not compared.
enum class Otherwise { kRefused, kDefaulted };   // a value of another kind
// Only kRefused changes what cases_of expects. The other two both mean that the call passes, and
// the difference between them is not checked.
enum class Absent { kRefused, kDefaulted, kLeftOut };

// One row of the contract. The tool and argument names must be ones the tool table knows, or the
// first test stops at that row.
struct Bound {
  const char* tool;
  const char* argument;
  // The test removes the tested argument from this call and puts the case's value in its place, so
  // the other members are what keeps the call valid.
  const char* valid_call;  // arguments that pass every check, this one included
  Shape shape;
  // An empty optional means no limit on that side. A kLength row must have hi, because cases_of
  // reads it without checking.
  std::optional<int64_t> lo, hi;
  Beyond beyond;
  Otherwise otherwise;
  Absent absent;
};

constexpr auto kNo = std::nullopt;

// clang-format off
const Bound kBounds[] = {
    {"kvar_audit_tail", "lines", R"({})", Shape::kUnsigned, 1, 200, Beyond::kClamped, Otherwise::kDefaulted, Absent::kDefaulted},
    {"kvar_kick", "id", R"({"id":1})", Shape::kUnsigned, 1, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_kick", "reason", R"({"id":1})", Shape::kLength, kNo, 200, Beyond::kCut, Otherwise::kDefaulted, Absent::kDefaulted},
    {"kvar_ban", "id", R"({"id":1})", Shape::kUnsigned, 1, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_ban", "reason", R"({"id":1})", Shape::kLength, kNo, 200, Beyond::kCut, Otherwise::kDefaulted, Absent::kDefaulted},
    {"kvar_allow", "name", R"({"name":"bob"})", Shape::kLength, 1, 24, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_allow", "reason", R"({"name":"bob"})", Shape::kLength, kNo, 200, Beyond::kCut, Otherwise::kDefaulted, Absent::kDefaulted},
    {"kvar_block", "name", R"({"name":"bob"})", Shape::kLength, 1, 24, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_block", "reason", R"({"name":"bob"})", Shape::kLength, kNo, 200, Beyond::kCut, Otherwise::kDefaulted, Absent::kDefaulted},
    {"kvar_maintenance", "enabled", R"({"enabled":true})", Shape::kNone, kNo, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_player_detail", "id", R"({"id":1})", Shape::kUnsigned, 1, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_grant", "id", R"({"id":1,"amount":5})", Shape::kUnsigned, 1, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_grant", "amount", R"({"id":1,"amount":5})", Shape::kInteger, -1000000, 1000000, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_grant", "reason", R"({"id":1,"amount":5})", Shape::kLength, kNo, 200, Beyond::kCut, Otherwise::kDefaulted, Absent::kDefaulted},
    {"kvar_world_time", "hour", R"({"hour":1})", Shape::kUnsigned, 0, 23, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_world_time", "minute", R"({"hour":1})", Shape::kUnsigned, 0, 59, Beyond::kRefused, Otherwise::kDefaulted, Absent::kDefaulted},
    {"kvar_world_weather", "index", R"({"index":1})", Shape::kUnsigned, 0, 8, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_resource", "name", R"({"name":"hud","action":"stop"})", Shape::kLength, 1, 32, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_resource", "action", R"({"name":"hud","action":"stop"})", Shape::kNone, kNo, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_resource", "reason", R"({"name":"hud","action":"stop"})", Shape::kLength, kNo, 200, Beyond::kCut, Otherwise::kDefaulted, Absent::kDefaulted},
    {"kvar_vehicle_remove", "id", R"({"id":1})", Shape::kUnsigned, 1, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_vehicle_remove", "reason", R"({"id":1})", Shape::kLength, kNo, 200, Beyond::kCut, Otherwise::kDefaulted, Absent::kDefaulted},
    {"kvar_vehicle_spawn", "model", R"({"model":"abc"})", Shape::kLength, 1, 32, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_vehicle_spawn", "x", R"({"model":"abc"})", Shape::kNumber, -100000, 100000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_vehicle_spawn", "y", R"({"model":"abc"})", Shape::kNumber, -100000, 100000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_vehicle_spawn", "z", R"({"model":"abc"})", Shape::kNumber, -100000, 100000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_economy_transfer", "from", R"({"from":1,"to":2,"amount":3})", Shape::kUnsigned, 1, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_economy_transfer", "to", R"({"from":1,"to":2,"amount":3})", Shape::kUnsigned, 1, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    {"kvar_economy_transfer", "amount", R"({"from":1,"to":2,"amount":3})", Shape::kInteger, 1, 1000000, Beyond::kRefused, Otherwise::kRefused, Absent::kRefused},
    // The list tools' record selection (its own cases are in the list selection tests).
    {"kvar_players", "match", R"({})", Shape::kLength, 1, 64, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_players", "sort", R"({})", Shape::kLength, 1, 64, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_players", "offset", R"({})", Shape::kUnsigned, 0, 1000000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_players", "limit", R"({})", Shape::kUnsigned, 1, 1000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_players", "fields", R"({})", Shape::kNone, kNo, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_vehicles", "match", R"({})", Shape::kLength, 1, 64, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_vehicles", "sort", R"({})", Shape::kLength, 1, 64, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_vehicles", "offset", R"({})", Shape::kUnsigned, 0, 1000000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_vehicles", "limit", R"({})", Shape::kUnsigned, 1, 1000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_vehicles", "fields", R"({})", Shape::kNone, kNo, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_audit_tail", "match", R"({})", Shape::kLength, 1, 64, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_audit_tail", "sort", R"({})", Shape::kLength, 1, 64, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_audit_tail", "offset", R"({})", Shape::kUnsigned, 0, 1000000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_audit_tail", "limit", R"({})", Shape::kUnsigned, 1, 1000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_audit_tail", "fields", R"({})", Shape::kNone, kNo, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_resources", "match", R"({})", Shape::kLength, 1, 64, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_resources", "sort", R"({})", Shape::kLength, 1, 64, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_resources", "offset", R"({})", Shape::kUnsigned, 0, 1000000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_resources", "limit", R"({})", Shape::kUnsigned, 1, 1000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_resources", "fields", R"({})", Shape::kNone, kNo, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_characters", "match", R"({})", Shape::kLength, 1, 64, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_characters", "sort", R"({})", Shape::kLength, 1, 64, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_characters", "offset", R"({})", Shape::kUnsigned, 0, 1000000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_characters", "limit", R"({})", Shape::kUnsigned, 1, 1000, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
    {"kvar_characters", "fields", R"({})", Shape::kNone, kNo, kNo, Beyond::kRefused, Otherwise::kRefused, Absent::kLeftOut},
};
// clang-format on

// What a case expects: the call passes its checks and reaches the admin API
// (with `sent` in the request: a number in its path or body, a text as a
// JSON string in its body or as a segment of its path), or it fails with
// `message` and sends nothing.
struct Expected {
  bool passes;
  // When this is empty the search in was_sent finds it in any request, so the case only asks that
  // a request was made.
  std::string sent;
  // Selects the stricter search in was_sent, for a whole JSON string or a whole path segment.
  bool text = false;
  // Compared with the whole text of the tool's reply, not searched for in it.
  std::string message;
};

struct Case {
  std::string label;
  std::optional<std::string> value;  // JSON text; nullopt: the argument left out
  Expected expected;
};

// Without an argument this expects success but says nothing about the value sent, which is what
// the defaulted and left-out cases need.
Expected passes(std::string sent = {}) {
  return Expected{true, std::move(sent), false, {}};
}
// Uses the same letter as quoted_letters, so the text expected in the request is the text given,
// or its beginning where the tool cuts it.
Expected passes_text(int64_t letters) {
  return Expected{true, std::string(static_cast<size_t>(letters), 'a'), true, {}};
}
Expected fails(std::string_view message) {
  return Expected{false, {}, false, std::string(message)};
}

// Tells whether the recorded request carries what the case expects. It searches the text of the
// request, so it needs no knowledge of which tool puts its argument in the path and which in the
// body.
bool was_sent(const test::ScriptedAdminApi::Request& request, const Expected& expected,
              const ArgRule& rule) {
  // The record selection shapes the reply; the shard never sees it.
  if (rule.is_modern()) return request.method == "GET";
  if (!expected.text) {
    // The space keeps the end of the path and the start of the body from forming a number
    // together.
    return (request.path + " " + request.body.value_or("")).find(expected.sent) !=
           std::string::npos;
  }
  // The quotes fix both ends of the text. If 201 letters were sent where 200 are expected, the
  // quoted 200 would not be found, so a missing cut fails the case.
  const std::string quoted = '"' + expected.sent + '"';
  // A slash is needed on both sides, so a name counts only as a complete segment with more path
  // after it.
  const std::string segment = '/' + expected.sent + '/';
  return request.body.value_or("").find(quoted) != std::string::npos ||
         request.path.find(segment) != std::string::npos;
}

// The number as the request should show it. A kNumber argument given as 100000 is expected to be
// sent as 100000.0, while integers keep their plain digits.
std::string number_text(int64_t n, Shape shape) {
  return std::to_string(n) + (shape == Shape::kNumber ? ".0" : "");
}

// Builds a JSON string of count letters. The two extra characters are overwritten by the quotes,
// so a count of 3 gives five characters and a count of 0 gives the empty JSON string.
std::string quoted_letters(int64_t count) {
  std::string text(static_cast<size_t>(count) + 2, 'a');
  text.front() = text.back() = '"';
  return text;
}

// Derives a row's cases from its bounds. For an hour from 0 to 23 these are 0 and 23, which pass,
// 24, which fails with the range message, and -1, the string "1" and no hour at all, which fail
// with the rule's general message.
std::vector<Case> cases_of(const Bound& b, const ArgRule& rule) {
  std::vector<Case> cases;
  // The rule has two messages: message() for a value of the wrong kind or a required one left out,
  // range_message() for the right kind out of bounds.
  const Expected other_kind = b.otherwise == Otherwise::kRefused ? fails(rule.message()) : passes();
  if (b.shape == Shape::kLength) {
    // Rows without a minimum length, such as the reasons, get no short cases.
    if (b.lo) {
      cases.push_back({"shortest", quoted_letters(*b.lo), passes_text(*b.lo)});
      // A text that is too short is refused whatever the row says in beyond, since cutting can't
      // lengthen it.
      cases.push_back({"one too short", quoted_letters(*b.lo - 1), fails(rule.range_message())});
    }
    cases.push_back({"longest", quoted_letters(*b.hi), passes_text(*b.hi)});
    // A reason of 201 letters is expected to arrive as its first 200, while a name of 25 letters
    // is refused.
    cases.push_back({"one too long", quoted_letters(*b.hi + 1),
                     b.beyond == Beyond::kCut ? passes_text(*b.hi) : fails(rule.range_message())});
    cases.push_back({"a number", "1", other_kind});
  } else if (b.shape != Shape::kNone) {
    for (auto [label, n, inside] :
         {std::tuple{"minimum", b.lo, true}, std::tuple{"maximum", b.hi, true},
          std::tuple{"one below", b.lo, false}, std::tuple{"one above", b.hi, false}}) {
      // An id has no maximum, so its row gets neither the maximum nor the case above it.
      if (!n) continue;
      const bool below = std::string_view(label) == "one below";
      const int64_t value = inside ? *n : below ? *n - 1 : *n + 1;
      // This holds for the two values inside the bounds. For a value outside, one of the branches
      // below replaces it.
      Expected expected = passes(number_text(value, b.shape));
      // For a minute, -1 is a value of another kind, so the default is used and the call passes,
      // while 60 is out of range and refused. With a minimum of 1, the value below it is 0, which
      // is still unsigned and is judged by the range.
      if (!inside && b.shape == Shape::kUnsigned && value < 0) {
        expected = other_kind;  // not in the unsigned integer form at all
      } else if (!inside) {
        // A clamped value is expected to be sent as the bound it passed: 0 audit lines become 1,
        // and 201 become 200.
        expected = b.beyond == Beyond::kClamped ? passes(number_text(*n, b.shape))
                                                : fails(rule.range_message());
      }
      cases.push_back({label, std::to_string(value), expected});
    }
    // The string holds a digit on purpose: text that looks like a number must still be treated as
    // another kind and not converted.
    cases.push_back({"a string", R"("1")", other_kind});
  } else {
    cases.push_back({"a number", "1", other_kind});
  }
  cases.push_back(
      {"left out", std::nullopt, b.absent == Absent::kRefused ? fails(rule.message()) : passes()});
  return cases;
}

// Builds one JSON-RPC request as a single line of text. No line end is added here.
std::string call_line(std::string_view tool, const Value& arguments) {
  json::Object params{{"name", Value::string(std::string(tool))}};
  params.set("arguments", arguments);
  json::Object message{{"id", Value::unsigned_int(1)},
                       {"jsonrpc", Value::string("2.0")},
                       {"method", Value::string("tools/call")}};
  message.set("params", std::move(params));
  return json::to_string(Value(std::move(message)));
}

// Runs each case as a complete tools/call line and checks both the reply and what reached the
// admin API. A failed ASSERT ends the whole test, so the rows after it do not run, while a failed
// EXPECT lets them go on.
TEST(ArgumentBounds, EveryBoundThroughToolsCall) {
  ServerConfig config;
  config.admin = {"127.0.0.1", 1, "token"};
  config.list_paging = true;  // the handshake era offers the record selection too
  for (const Bound& b : kBounds) {
    const ToolDef* tool = find_tool(b.tool);
    ASSERT_NE(tool, nullptr) << b.tool;
    const ArgRule* rule = tool->argument(b.argument);
    // The rule supplies the failure messages that cases_of expects. This also catches a row whose
    // argument is no longer declared, which the second test would not notice.
    ASSERT_NE(rule, nullptr) << b.tool << " " << b.argument;
    for (const Case& c : cases_of(b, *rule)) {
      const std::string where = std::string(b.tool) + " " + b.argument + ": " + c.label;
      // Parsed again for each case, so no case sees the members another one changed.
      auto arguments = json::parse(b.valid_call);
      ASSERT_TRUE(arguments.ok()) << where;
      json::Object members = arguments->as_object();
      json::Object kept;
      for (const json::Member& m : members) {
        // Leaves out only the argument under test, so a refusal can be put down to that argument.
        if (m.key != b.argument) kept.set(m.key, m.value);
      }
      if (c.value) {
        auto value = json::parse(*c.value);
        ASSERT_TRUE(value.ok()) << where;
        kept.set(b.argument, std::move(value).value());
      }

      // A new admin for each case, so the requests recorded are only those of this call.
      test::ScriptedAdminApi admin;
      admin.answer(200, R"({"players":[{"id":1}]})");
      admin.answer(200, "{}");
      const std::string reply = process_line(config, admin, call_line(b.tool, Value(kept)));
      // Drops the line end that closes the reply, leaving the JSON text alone.
      auto parsed = json::parse(std::string_view(reply).substr(0, reply.size() - 1));
      ASSERT_TRUE(parsed.ok()) << where << ": " << reply;
      // A refused argument is expected as a tool result marked isError and not as a JSON-RPC
      // error, so both outcomes must have a result.
      const Value* result = parsed->get("result");
      ASSERT_NE(result, nullptr) << where;
      const std::string text = result->get("content")->as_array()[0].get("text")->as_string();
      if (c.expected.passes) {
        EXPECT_FALSE(result->get("isError")->as_bool()) << where << ": " << text;
        // Must stop here when nothing was sent, because the next line reads the first request.
        ASSERT_FALSE(admin.requests().empty()) << where;
        const auto& sent = admin.requests()[0];
        EXPECT_TRUE(was_sent(sent, c.expected, *rule))
            << where << ": sent " << sent.path << " " << sent.body.value_or("");
      } else {
        EXPECT_TRUE(result->get("isError")->as_bool()) << where;
        EXPECT_EQ(text, c.expected.message) << where;
        // A refusal has to come before any traffic, so that a bad argument never has an effect.
        EXPECT_TRUE(admin.requests().empty()) << where;
      }
    }
  }
}

// The table above is the contract: a bound declared in the tool table, or
// an argument added to it, that this test does not know is a change to
// review, and so is a bound that differs from the one written here.
TEST(ArgumentBounds, TheTableCoversEveryDeclaredArgument) {
  for (const ToolDef& tool : tool_table()) {
    for (const ArgRule& rule : tool.arguments) {
      // The search does not stop at a match, so if two rows name the same argument the last one is
      // compared.
      const Bound* bound = nullptr;
      for (const Bound& b : kBounds) {
        if (b.tool == tool.name && b.argument == rule.name()) bound = &b;
      }
      ASSERT_NE(bound, nullptr) << tool.name << " " << rule.name();
      // Lengths and values are declared separately on a rule, and the row's shape tells which pair
      // its bounds belong to.
      const bool length = bound->shape == Shape::kLength;
      // A missing bound is compared too: where the row has kNo, the rule must not declare a limit,
      // and the other way round.
      EXPECT_EQ(length ? rule.min_length() : rule.minimum(), bound->lo)
          << tool.name << " " << rule.name();
      EXPECT_EQ(length ? rule.max_length() : rule.maximum(), bound->hi)
          << tool.name << " " << rule.name();
    }
  }
}

}  // namespace
}  // namespace kvar::mcp
