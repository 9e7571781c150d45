// The list tools' record selection through tools/call, with the admin API in
// process: argument checks and their order, which list is selected, what
// comes back (nothing of the answer lost), match, sort and fields, paging,
// the two eras and the token guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "mcp/catalogue.h"
#include "mcp/stdio_loop.h"
#include "support/scripted_admin_api.h"

namespace kvar::mcp {
namespace {

using json::Value;

// Sends tools/call lines through process_line against a scripted admin API and checks which
// records come back and how the reply describes the selection. The function call does the shared
// work: it builds the request line, gives the API one answer, parses the reply and returns a Reply
// with the error flag, the text, the number of admin requests and the raw line. Tables of cases
// then go through it, mostly against the kPlayers answer, while the audit path and the tool
// catalogue are checked directly. Each call sets up its own configuration and API, so no state
// passes from one case to the next.
const std::string kMeta =
    "\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\","
    "\"io.modelcontextprotocol/clientCapabilities\":{}}";

// The eras differ in two switches only: kModern adds _meta to the request, and kHandshakePaging
// sends a plain handshake request but turns list_paging on in the configuration.
enum class Era { kModern, kHandshake, kHandshakePaging };

// The request count separates a refusal made before the admin API was asked (0) from a failure
// found in its answer (1). If the reply cannot be parsed, the defaults stay: no error and an empty
// text.
struct Reply {
  bool is_error = false;
  std::string text;  // the content text
  size_t requests = 0;
  // Kept whole for comparisons byte for byte, and for searches that must also cover what lies
  // outside the content text.
  std::string line;  // the whole reply line
};

// Runs one tool call and unpacks the reply. The arguments are pasted into the line as they are, so
// they must already be the text of a JSON object; the answer is the body the admin API gives with
// status 200. Checks on the reply's form are made here, so each test that uses this function gets
// them too.
Reply call(Era era, const std::string& tool, const std::string& arguments,
           const std::string& answer, const std::string& token = "token") {
  ServerConfig config;
  config.admin = {"127.0.0.1", 1, token};
  // The modern era runs with this switch off, so its cases also show that selection there does not
  // depend on it.
  config.list_paging = era == Era::kHandshakePaging;
  test::ScriptedAdminApi admin;
  admin.answer(200, answer);
  std::string line =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool +
      "\",\"arguments\":" + arguments;
  // _meta has to go inside params, so it is added after the arguments and before the two closing
  // braces. It is the only difference between the request lines of the eras.
  if (era == Era::kModern) line += "," + kMeta;
  line += "}}";
  Reply reply;
  reply.line = process_line(config, admin, line);
  reply.requests = admin.requests().size();
  // The last character ends the line and is not part of the JSON, so it is cut off. With an empty
  // reply the length wraps round to the largest size_t, substr yields an empty view, and the parse
  // fails with a normal test message.
  auto parsed = json::parse(std::string_view(reply.line).substr(0, reply.line.size() - 1));
  EXPECT_TRUE(parsed.ok()) << reply.line;
  // The ASSERT macros need a function returning void, so each failed expectation is followed by an
  // explicit return before anything is dereferenced.
  if (!parsed.ok()) return reply;
  const Value* result = parsed->get("result");
  EXPECT_NE(result, nullptr) << reply.line;
  if (result == nullptr) return reply;
  reply.is_error = result->get("isError")->as_bool();
  reply.text = result->get("content")->as_array()[0].get("text")->as_string();
  if (!reply.is_error) {
    // The structured content is the same value as the text.
    const Value* structured = result->get("structuredContent");
    // This runs for every successful call. The writer puts out compact text with sorted keys, so
    // comparing with it also requires the content text to be in that form. Error replies are not
    // asked for structured content.
    EXPECT_NE(structured, nullptr) << reply.line;
    if (structured != nullptr) {
      EXPECT_EQ(json::to_string(*structured), reply.text);
    }
  }
  return reply;
}

// `inner` between `open` and `close` (built by appending: some compilers
// warn falsely on a literal joined to a temporary string).
std::string wrapped(char open, const std::string& inner, char close) {
  // Parentheses matter: with braces the 1 would be taken as a character and the string would start
  // with two characters instead of one.
  std::string out(1, open);
  out += inner;
  out += close;
  return out;
}

// The unit may be longer than one byte, such as a two-byte UTF-8 letter or a quoted name with its
// comma, which the fill constructor of std::string cannot repeat. Zero copies give an empty
// string.
std::string repeat(const std::string& unit, size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) out += unit;
  return out;
}

// Written compactly with keys in sorted order, so an unchanged reply can be compared with it as
// text. The records are chosen to exercise the rules: ids 2 and 3 tie on ping_ms, Bob and Bobby
// share a prefix, and lower-case alice sorts after the capitalised names by bytes.
const std::string kPlayers =
    R"({"count":4,"players":[{"id":1,"name":"Bob","ping_ms":80},{"id":2,"name":"alice","ping_ms":250},)"
    R"({"id":3,"name":"Bobby","ping_ms":250},{"id":4,"name":"Carol","ping_ms":12}]})";

struct Refused {
  const char* label;
  const char* arguments;
  const char* message;
};

TEST(ListSelection, ArgumentsOutsideTheirRulesAreRefusedByNameBeforeAnyRequest) {
  const std::string limit = "limit must be an integer between 1 and 1000";
  const std::string offset = "offset must be an integer between 0 and 1000000";
  const std::string match = "match must be a string of 1-64 characters";
  const std::string fields =
      "fields must be an array of 1-32 distinct member names of 1-64 characters each";
  const std::string sort =
      "sort must be a member name of 1-64 characters, with a leading - for descending";
  // 65 letters inside quotes, one more than the 64 allowed; the same text serves as a match, a
  // field name and a sort name.
  const std::string long_name = wrapped('"', std::string(65, 'a'), '"');
  // Each repeated unit brings its own comma and the last name has none, which gives a valid array
  // of 33 names, one over the limit.
  const std::string many_fields = wrapped('[', repeat("\"f\",", 32) + "\"g\"", ']');
  struct Case {
    std::string label, arguments, message;
  };
  // A wrong type, a null and a value out of range all give the one message for their argument. A
  // float is refused even when whole, so 5.0 is no integer here. The last rows break two arguments
  // at once, and the message shows which was checked first: a limit of 0 with an empty match
  // reports match, whatever order the members have in the request.
  const std::vector<Case> cases = {
      {"limit 0", R"({"limit":0})", limit},
      {"limit 1001", R"({"limit":1001})", limit},
      {"limit negative", R"({"limit":-1})", limit},
      {"limit as a string", R"({"limit":"5"})", limit},
      {"limit as a float", R"({"limit":5.0})", limit},
      {"limit null", R"({"limit":null})", limit},
      {"offset above", R"({"offset":1000001})", offset},
      {"offset negative", R"({"offset":-1})", offset},
      {"offset as a string", R"({"offset":"0"})", offset},
      {"match empty", R"({"match":""})", match},
      {"match of 65 characters", "{\"match\":" + long_name + "}", match},
      {"match a number", R"({"match":5})", match},
      {"fields empty", R"({"fields":[]})", fields},
      {"fields of 33", "{\"fields\":" + many_fields + "}", fields},
      {"fields repeated", R"({"fields":["id","id"]})", fields},
      {"fields with a number", R"({"fields":["id",1]})", fields},
      {"fields a string", R"({"fields":"id"})", fields},
      {"fields with an empty name", R"({"fields":[""]})", fields},
      {"fields with a long name", "{\"fields\":[" + long_name + "]}", fields},
      {"sort empty", R"({"sort":""})", sort},
      {"sort only a dash", R"({"sort":"-"})", sort},
      {"sort of 65 characters", "{\"sort\":" + long_name + "}", sort},
      {"sort a number", R"({"sort":1})", sort},
      // Checked in the order applied: match, sort, offset, limit, fields.
      {"match before limit", R"({"limit":0,"match":""})", match},
      {"sort before offset", R"({"offset":-1,"sort":""})", sort},
      {"offset before limit", R"({"limit":0,"offset":-1})", offset},
      {"limit before fields", R"({"fields":[],"limit":0})", limit},
  };
  // Crossing each case with each list tool holds all five to the same rules and wording.
  for (const char* tool :
       {"kvar_players", "kvar_vehicles", "kvar_audit_tail", "kvar_resources", "kvar_characters"}) {
    for (const Case& c : cases) {
      const Reply reply = call(Era::kModern, tool, c.arguments, kPlayers);
      EXPECT_TRUE(reply.is_error) << tool << " " << c.label;
      EXPECT_EQ(reply.text, c.message) << tool << " " << c.label;
      // A usable answer was waiting, so a count of zero shows that the refusal came before the
      // admin API was asked.
      EXPECT_EQ(reply.requests, 0u) << tool << " " << c.label;
    }
  }
}

TEST(ListSelection, TheLimitsOfEachArgumentAreAccepted) {
  const std::string e_acute_64 = wrapped('"', repeat("\xC3\xA9", 64), '"');  // 128 bytes
  const std::string name_64 = std::string(64, 'n');
  // These values sit on the edges that the refusals above step over: 1 and 1000 for limit, 0 and
  // 1000000 for offset, 64 characters for a match or a name.
  std::vector<std::string> accepted = {
      R"({"limit":1})",
      R"({"limit":1000})",
      R"({"offset":0})",
      R"({"offset":1000000})",
      "{\"match\":" + e_acute_64 + "}",   // characters are counted, not bytes
      "{\"sort\":\"-" + name_64 + "\"}",  // the dash is not part of the name
      "{\"sort\":\"" + name_64 + "\"}",
      "{\"sort\":\"--x\"}",  // descending on the member "-x"
      "{\"fields\":[\"" + name_64 + "\"]}",
  };
  // Builds the 32 distinct names f0 to f31, the most allowed. The comma goes before each name but
  // the first, so the array stays valid JSON.
  std::string names = "[";
  for (int k = 0; k < 32; ++k) {
    if (k != 0) names += ',';
    names += "\"f";
    names += std::to_string(k);
    names += '"';
  }
  names += "]";
  accepted.push_back("{\"fields\":" + names + "}");
  for (const std::string& arguments : accepted) {
    const Reply reply = call(Era::kModern, "kvar_players", arguments, kPlayers);
    // Only acceptance matters here. A match that finds nothing, or a sort or field name that no
    // record has, is still a success.
    EXPECT_FALSE(reply.is_error) << arguments << ": " << reply.text;
  }
}

// One row of the selection table: a call, the admin answer it works on and the exact text expected
// back. Rows about one rule stand together, and the label names the rule when a row fails.
struct Selected {
  const char* label;
  // The tool decides which member is looked for first, such as players or vehicles. If that member
  // is missing or null, the only member holding an array of objects is taken, and an empty array
  // counts as one. None or several such members is a failure that describes the answer.
  const char* tool;
  // Sorting puts numbers first, then strings, then records with neither. A leading dash reverses
  // within the first two groups but not the groups themselves: 2, "b", 7.5, "a" becomes 7.5, 2,
  // "b", "a", and the rest stay last in the answer's order. Numbers compare exactly:
  // 9007199254740993 must follow 9007199254740992.0, though as doubles the two would tie.
  const char* arguments;
  // Null means kPlayers, which the test puts in its place.
  const char* answer;
  // On success this includes the added summary, placed among the answer's members in key order. If
  // the answer already has a member named selection, underscores are put in front until the name
  // is free: _selection, then __selection. An answer that is itself an array comes back as an
  // object with its records under records.
  const char* expected;  // the content text, or the failure message
  // Last and with a default, so rows that expect success can leave it out.
  bool fails = false;
};

// clang-format off
const Selected kSelected[] = {
    // Order of operations: match, sort, offset, limit, fields.
    {"match then sort then page then fields", "kvar_players",
     R"({"match":"BOB","sort":"-ping_ms","offset":1,"limit":1,"fields":["name"]})", nullptr,
     R"({"count":4,"players":[{"name":"Bob"}],"selection":{"matched":2,"next_offset":null,"offset":1,"returned":1,"total":4}})"},
    {"first page of two", "kvar_players", R"({"limit":2})", nullptr,
     R"({"count":4,"players":[{"id":1,"name":"Bob","ping_ms":80},{"id":2,"name":"alice","ping_ms":250}],"selection":{"matched":4,"next_offset":2,"offset":0,"returned":2,"total":4}})"},
    {"last page ends exactly", "kvar_players", R"({"limit":2,"offset":2,"fields":["id"]})", nullptr,
     R"({"count":4,"players":[{"id":3},{"id":4}],"selection":{"matched":4,"next_offset":null,"offset":2,"returned":2,"total":4}})"},
    {"offset past the end", "kvar_players", R"({"offset":9})", nullptr,
     R"({"count":4,"players":[],"selection":{"matched":4,"next_offset":null,"offset":9,"returned":0,"total":4}})"},
    {"offset alone returns the rest", "kvar_players", R"({"offset":3})", nullptr,
     R"({"count":4,"players":[{"id":4,"name":"Carol","ping_ms":12}],"selection":{"matched":4,"next_offset":null,"offset":3,"returned":1,"total":4}})"},
    {"ties keep the answer's order, descending too", "kvar_players", R"({"sort":"-ping_ms","fields":["id"]})", nullptr,
     R"({"count":4,"players":[{"id":2},{"id":3},{"id":1},{"id":4}],"selection":{"matched":4,"next_offset":null,"offset":0,"returned":4,"total":4}})"},
    {"a page of the sorted records, ties in the answer's order", "kvar_players",
     R"({"sort":"-ping_ms","offset":1,"limit":2,"fields":["id"]})", nullptr,
     R"({"count":4,"players":[{"id":3},{"id":1}],"selection":{"matched":4,"next_offset":3,"offset":1,"returned":2,"total":4}})"},
    {"a sorted page past the end", "kvar_players", R"({"sort":"id","offset":4,"limit":2})", nullptr,
     R"({"count":4,"players":[],"selection":{"matched":4,"next_offset":null,"offset":4,"returned":0,"total":4}})"},
    {"strings by their bytes", "kvar_players", R"({"sort":"name","fields":["id"]})", nullptr,
     R"({"count":4,"players":[{"id":1},{"id":3},{"id":4},{"id":2}],"selection":{"matched":4,"next_offset":null,"offset":0,"returned":4,"total":4}})"},
    {"no match", "kvar_players", R"({"match":"zed"})", nullptr,
     R"({"count":4,"players":[],"selection":{"matched":0,"next_offset":null,"offset":0,"returned":0,"total":4}})"},

    // Sort by value: numbers of every form, then strings, then the rest in order.
    {"numbers by value, then strings, then the rest", "kvar_players", R"({"sort":"v","fields":["k"]})",
     R"({"players":[{"k":1,"v":10},{"k":2,"v":-5},{"k":3,"v":2.5},{"k":4,"v":"b"},{"k":5,"v":18446744073709551615},{"k":6},)"
     R"({"k":7,"v":-9223372036854775808},{"k":8,"v":1e300},{"k":9,"v":"a"},{"k":10,"v":null},{"k":11,"v":true},{"k":12,"v":3},{"k":13,"v":[1]},{"k":14,"v":-1e300}]})",
     R"({"players":[{"k":14},{"k":7},{"k":2},{"k":3},{"k":12},{"k":1},{"k":5},{"k":8},{"k":9},{"k":4},{"k":6},{"k":10},{"k":11},{"k":13}],"selection":{"matched":14,"next_offset":null,"offset":0,"returned":14,"total":14}})"},
    {"descending reverses numbers and strings, the rest stay last", "kvar_players", R"({"sort":"-v","fields":["k"]})",
     R"({"players":[{"k":1,"v":"a"},{"k":2},{"k":3,"v":2},{"k":4,"v":"b"},{"k":5,"v":{}},{"k":6,"v":7.5}]})",
     R"({"players":[{"k":6},{"k":3},{"k":4},{"k":1},{"k":2},{"k":5}],"selection":{"matched":6,"next_offset":null,"offset":0,"returned":6,"total":6}})"},
    {"large integers against floats exactly", "kvar_players", R"({"sort":"v","fields":["k"]})",
     R"({"players":[{"k":1,"v":9007199254740993},{"k":2,"v":9007199254740992.0},{"k":3,"v":-9007199254740993},{"k":4,"v":-9007199254740992.0},{"k":5,"v":9007199254740992}]})",
     R"({"players":[{"k":3},{"k":4},{"k":2},{"k":5},{"k":1}],"selection":{"matched":5,"next_offset":null,"offset":0,"returned":5,"total":5}})"},
    {"zero and minus zero tie, fractions between integers", "kvar_players", R"({"sort":"v","fields":["k"]})",
     R"({"players":[{"k":1,"v":0.0},{"k":2,"v":-0.5},{"k":3,"v":-0.0},{"k":4,"v":0},{"k":5,"v":-1},{"k":6,"v":0.5}]})",
     R"({"players":[{"k":5},{"k":2},{"k":1},{"k":3},{"k":4},{"k":6}],"selection":{"matched":6,"next_offset":null,"offset":0,"returned":6,"total":6}})"},
    {"strings decoded, compared by bytes", "kvar_players", R"({"sort":"v","fields":["k"]})",
     R"({"players":[{"k":1,"v":"\u00e9"},{"k":2,"v":"a"},{"k":3,"v":"Z"},{"k":4,"v":"\n"},{"k":5,"v":"\u0001"},{"k":6,"v":"\"q"}]})",
     R"({"players":[{"k":5},{"k":4},{"k":6},{"k":3},{"k":2},{"k":1}],"selection":{"matched":6,"next_offset":null,"offset":0,"returned":6,"total":6}})"},
    {"a sort member with a name to escape", "kvar_players", R"({"sort":"-a\"b","fields":["k"]})",
     R"({"players":[{"k":1,"a\"b":1},{"k":2,"a\"b":3}]})",
     R"({"players":[{"k":2},{"k":1}],"selection":{"matched":2,"next_offset":null,"offset":0,"returned":2,"total":2}})"},

    // Match: top-level string members, decoded, ASCII case ignored.
    {"match ignores ASCII case only", "kvar_players", R"({"match":"\u00c9ta","fields":["k"]})",
     R"({"players":[{"k":1,"n":"\u00e9tang"},{"k":2,"n":"\u00c9TAPE"},{"k":3,"n":"x\u00c9tA"}]})",
     R"({"players":[{"k":2},{"k":3}],"selection":{"matched":2,"next_offset":null,"offset":0,"returned":2,"total":3}})"},
    {"match sees escapes decoded", "kvar_players", R"({"match":"a\"b\\","fields":["k"]})",
     R"({"players":[{"k":1,"n":"xA\"B\\y"},{"k":2,"n":"a\\\"b"},{"k":3,"n":"a\"b"}]})",
     R"({"players":[{"k":1}],"selection":{"matched":1,"next_offset":null,"offset":0,"returned":1,"total":3}})"},
    {"match skips keys, numbers and nested strings", "kvar_players", R"({"match":"12","fields":["k"]})",
     R"({"players":[{"k":1,"n":123},{"k":2,"12":true},{"k":3,"p":{"n":"12"}},{"k":4,"q":["12"]},{"k":5,"d":"2026-12-01"}]})",
     R"({"players":[{"k":5}],"selection":{"matched":1,"next_offset":null,"offset":0,"returned":1,"total":5}})"},
    {"match a date prefix", "kvar_audit_tail", R"({"match":"2026-12","fields":["action"]})",
     R"({"count":3,"entries":[{"action":"kick","time":"2026-11-30T23:59:00Z"},{"action":"ban","time":"2026-12-01T00:00:00Z"},{"action":"grant","time":"2026-12-24T10:00:00Z"}]})",
     R"({"count":3,"entries":[{"action":"ban"},{"action":"grant"}],"selection":{"matched":2,"next_offset":null,"offset":0,"returned":2,"total":3}})"},

    // Fields: only the named members, in key order; the rest of a record left out.
    {"fields not in a record are left out", "kvar_vehicles", R"({"fields":["zz","id","model_name"]})",
     R"({"count":2,"vehicles":[{"health":900,"id":1,"model_name":"Banshee"},{"health":100,"id":2}]})",
     R"({"count":2,"selection":{"matched":2,"next_offset":null,"offset":0,"returned":2,"total":2},"vehicles":[{"id":1,"model_name":"Banshee"},{"id":2}]})"},

    // Which records.
    {"an array answer", "kvar_players", R"({"limit":1})", R"([{"id":1},{"id":2}])",
     R"({"records":[{"id":1}],"selection":{"matched":2,"next_offset":1,"offset":0,"returned":1,"total":2}})"},
    {"an array answer of other values", "kvar_players", R"({"match":"a","fields":["id"]})", R"([1,"a",{"id":2,"n":"A"},[]])",
     R"({"records":[{"id":2}],"selection":{"matched":1,"next_offset":null,"offset":0,"returned":1,"total":4}})"},
    {"the list member before other arrays of objects", "kvar_characters", R"({"limit":1})",
     R"({"characters":[{"id":1},{"id":2}],"other":[{"id":9}],"total":2})",
     R"({"characters":[{"id":1}],"other":[{"id":9}],"selection":{"matched":2,"next_offset":1,"offset":0,"returned":1,"total":2},"total":2})"},
    {"a list member of other values", "kvar_resources", R"({"fields":["name"]})",
     R"({"resources":["core",{"name":"hud","state":"running"},null]})",
     R"({"resources":["core",{"name":"hud"},null],"selection":{"matched":3,"next_offset":null,"offset":0,"returned":3,"total":3}})"},
    {"the only array of objects", "kvar_resources", R"({"match":"stop"})",
     R"({"available":["radio"],"items":[{"name":"radio","state":"stopped"},{"name":"hud","state":"running"}],"running":["hud"]})",
     R"({"available":["radio"],"items":[{"name":"radio","state":"stopped"}],"running":["hud"],"selection":{"matched":1,"next_offset":null,"offset":0,"returned":1,"total":2}})"},
    {"an empty array counts as one of objects", "kvar_players", R"({"limit":5})",
     R"({"count":0,"list":[],"names":["x"]})",
     R"({"count":0,"list":[],"names":["x"],"selection":{"matched":0,"next_offset":null,"offset":0,"returned":0,"total":0}})"},
    {"no list at all", "kvar_players", R"({"limit":5})", R"({"count":3,"data":{"a":1},"x":"y"})",
     R"(no list of records to select from: the answer is an object with no member "players" and no member holding an array of objects; its members: "count" a number, "data" an object, "x" a string)",
     true},
    {"the list member is null", "kvar_players", R"({"limit":5})", R"({"players":null})",
     R"(no list of records to select from: the answer is an object with the member "players" holding null and no member holding an array of objects; its members: "players" null)",
     true},
    {"more than one candidate", "kvar_vehicles", R"({"limit":5})", R"({"a":[{"id":1}],"b":[],"c":[1]})",
     R"(no list of records to select from: the answer is an object with no member "vehicles", and more than one member holds an array of objects: "a", "b")",
     true},
    {"an empty object", "kvar_players", R"({"limit":5})", R"({})",
     R"(no list of records to select from: the answer is an object with no member "players" and no member holding an array of objects; it has no members)",
     true},
    {"a scalar answer", "kvar_players", R"({"limit":5})", R"("busy")",
     R"(no list of records to select from: the answer is a string)", true},

    // No member of the answer lost or overwritten.
    {"the answer's own selection stays", "kvar_players", R"({"limit":1,"fields":["id"]})",
     R"({"players":[{"id":1},{"id":2}],"selection":"shard's own"})",
     R"({"_selection":{"matched":2,"next_offset":1,"offset":0,"returned":1,"total":2},"players":[{"id":1}],"selection":"shard's own"})"},
    {"and so does _selection", "kvar_players", R"({"limit":1,"fields":["id"]})",
     R"({"_selection":1,"players":[{"id":1},{"id":2}],"selection":2})",
     R"({"__selection":{"matched":2,"next_offset":1,"offset":0,"returned":1,"total":2},"_selection":1,"players":[{"id":1}],"selection":2})"},
    {"a record's own selection member is not the answer's", "kvar_players", R"({"limit":1})",
     R"({"players":[{"selection":1}]})",
     R"({"players":[{"selection":1}],"selection":{"matched":1,"next_offset":null,"offset":0,"returned":1,"total":1}})"},
    {"members after the added one, and escaped keys", "kvar_vehicles", R"({"offset":1})",
     R"({"a\"b":1,"count":2,"total":2,"vehicles":[{"id":1},{"id":2}],"\u00e9":[{"x":1}]})",
     R"({"a\"b":1,"count":2,"selection":{"matched":2,"next_offset":null,"offset":1,"returned":1,"total":2},"total":2,"vehicles":[{"id":2}],"é":[{"x":1}]})"},
    {"an answer not yet in canonical form", "kvar_players", R"({"limit":1})",
     "{ \"players\" : [ {\"name\":\"B\\u00f6b\", \"id\" : 1} ],\n \"count\":1.0 }",
     R"({"count":1.0,"players":[{"id":1,"name":"Böb"}],"selection":{"matched":1,"next_offset":null,"offset":0,"returned":1,"total":1}})"},
};
// clang-format on

TEST(ListSelection, RecordsSelectedFromTheAnswer) {
  // The first row shows the steps in order. Matching BOB keeps ids 1 and 3, sorting by descending
  // ping_ms gives 3 then 1, offset 1 with limit 1 leaves id 1, and fields cuts it to the name Bob.
  // Sorting on ping_ms still works though the field is not returned, because fields comes last.
  for (const Selected& c : kSelected) {
    const std::string answer = c.answer != nullptr ? c.answer : kPlayers;
    const Reply reply = call(Era::kModern, c.tool, c.arguments, answer);
    EXPECT_EQ(reply.is_error, c.fails) << c.label << ": " << reply.text;
    // In the summary, total counts the records before matching and matched those after it.
    // next_offset is offset plus returned while records remain, so 0 + 2 gives 2 with four
    // matched, and it is null once the page reaches the end.
    EXPECT_EQ(reply.text, c.expected) << c.label;
    // Failures count one request too, because the answer must be fetched before it can be found to
    // hold no list.
    EXPECT_EQ(reply.requests, 1u) << c.label;
  }
}

TEST(ListSelection, AuditTailSelectsFromTheLinesItAskedFor) {
  // Set up by hand instead of through call, which keeps only the number of requests and not the
  // path needed here.
  ServerConfig config;
  config.admin = {"127.0.0.1", 1, "token"};
  test::ScriptedAdminApi admin;
  // An empty list is enough, since only the outgoing request is checked.
  admin.answer(200, R"({"count":0,"entries":[]})");
  (void)process_line(config, admin,
                     "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":"
                     "\"kvar_audit_tail\",\"arguments\":{\"lines\":500,\"limit\":5}," +
                         kMeta + "}}");
  ASSERT_EQ(admin.requests().size(), 1u);
  // The 500 lines asked for go out as 200, and the limit of 5 leaves the request alone: it picks
  // from the lines that come back.
  EXPECT_EQ(admin.requests()[0].path, "/v1/audit?lines=200");
}

TEST(ListSelection, WithoutTheArgumentsRepliesAreTheAnswerUnchangedInBothEras) {
  for (Era era : {Era::kModern, Era::kHandshake, Era::kHandshakePaging}) {
    for (const char* tool : {"kvar_players", "kvar_vehicles", "kvar_audit_tail", "kvar_resources",
                             "kvar_characters"}) {
      const Reply reply = call(era, tool, "{}", kPlayers);
      EXPECT_FALSE(reply.is_error);
      // Without selection arguments nothing is looked up or added, so the same players answer
      // passes through every tool as it is, with no selection member.
      EXPECT_EQ(reply.text, kPlayers) << tool;
    }
  }
}

TEST(ListSelection, TheHandshakeEraIgnoresThemUnlessTheOperatorTurnsThemOn) {
  const std::string arguments = R"({"limit":1,"fields":["id"],"sort":"-id"})";
  // Outside the range for limit, so this would be refused if anything looked at it.
  const std::string bad = R"({"limit":0})";
  for (const char* tool :
       {"kvar_players", "kvar_vehicles", "kvar_audit_tail", "kvar_resources", "kvar_characters"}) {
    // Off: ignored like any argument the catalogue does not list, and the
    // reply is byte for byte the one without them.
    const Reply plain = call(Era::kHandshake, tool, "{}", kPlayers);
    // The whole lines are compared, so a difference outside the content text would show as well.
    EXPECT_EQ(call(Era::kHandshake, tool, arguments, kPlayers).line, plain.line) << tool;
    EXPECT_EQ(call(Era::kHandshake, tool, bad, kPlayers).line, plain.line) << tool;
    // On: honoured and checked as in the modern era.
    const Reply paged = call(Era::kHandshakePaging, tool, arguments, kPlayers);
    // Descending by id the order is 4, 3, 2, 1; the limit keeps 4 and the next page starts at 0 +
    // 1. For the other tools players is not the first name tried, but it is found as the only
    // array of objects.
    EXPECT_EQ(
        paged.text,
        R"({"count":4,"players":[{"id":4}],"selection":{"matched":4,"next_offset":1,"offset":0,"returned":1,"total":4}})")
        << tool;
    EXPECT_EQ(paged.text, call(Era::kModern, tool, arguments, kPlayers).text) << tool;
    EXPECT_TRUE(call(Era::kHandshakePaging, tool, bad, kPlayers).is_error) << tool;
  }
}

TEST(ListSelection, TheCatalogueOffersThemWhereTheyAreHonoured) {
  // In alphabetical order on purpose: listed collects names as the properties object iterates,
  // which is by sorted key, and the two vectors are compared directly.
  const std::vector<std::string> selection = {"fields", "limit", "match", "offset", "sort"};
  // Returns which of the five selection arguments a tool definition offers, skipping its other
  // properties, so that a tool with arguments of its own can still be compared with an empty list.
  const auto listed = [&](const Value& definition) {
    std::vector<std::string> names;
    for (const json::Member& m : definition.get("inputSchema")->get("properties")->as_object()) {
      if (std::find(selection.begin(), selection.end(), m.key) != selection.end()) {
        names.push_back(m.key);
        // Each tells the model when to use it.
        EXPECT_FALSE(m.value.get("description")->as_string().empty()) << m.key;
      }
    }
    return names;
  };
  // The first argument is the same for all three, which leaves the selection arguments as the
  // point of comparison. The second one turns them on for the handshake catalogue.
  const json::Array plain = build_tool_catalogue(false);
  const json::Array paged = build_tool_catalogue(false, true);
  const json::Array modern = build_modern_tool_catalogue(false);
  // One index walks the catalogues side by side, so they must list the same tools in the same
  // order; a difference in length stops the test before any lookup.
  ASSERT_EQ(plain.size(), paged.size());
  for (size_t k = 0; k < plain.size(); ++k) {
    const std::string name = plain[k].get("name")->as_string();
    const bool list_tool = name == "kvar_players" || name == "kvar_vehicles" ||
                           name == "kvar_audit_tail" || name == "kvar_resources" ||
                           name == "kvar_characters";
    EXPECT_TRUE(listed(plain[k]).empty()) << name;
    // Tools that return no list must offer none of the five, even where selection is on.
    EXPECT_EQ(listed(paged[k]), list_tool ? selection : std::vector<std::string>{}) << name;
    EXPECT_EQ(listed(modern[k]), list_tool ? selection : std::vector<std::string>{}) << name;
    // Where they are offered the description tells of them.
    const std::string plain_text = plain[k].get("description")->as_string();
    const std::string paged_text = paged[k].get("description")->as_string();
    EXPECT_EQ(paged_text, modern[k].get("description")->as_string()) << name;
    // The description changes for the list tools and for no others.
    EXPECT_EQ(paged_text != plain_text, list_tool) << name;
    if (list_tool) {
      EXPECT_NE(paged_text.find("limit"), std::string::npos) << name;
    } else {
      // Compares the whole definition, so turning paging on may not touch any part of a tool
      // without a list.
      EXPECT_EQ(paged[k], plain[k]) << name;
    }
  }
  // The array of names, with its bounds.
  const Value* fields = paged[1].get("inputSchema")->get("properties")->get("fields");
  // The tool at index 1 has to be a list tool for this to be found; stopping here keeps the lines
  // below from using a null pointer.
  ASSERT_NE(fields, nullptr);
  // The writer sorts keys, so the expected text names maxLength before minLength and type.
  EXPECT_EQ(json::to_string(*fields->get("items")),
            R"({"maxLength":64,"minLength":1,"type":"string"})");
  // These bounds repeat what the argument check enforces, 1 to 32 distinct names of 1 to 64
  // characters, so a change to one side needs the same change to the other.
  EXPECT_EQ(fields->get("minItems")->as_unsigned(), 1u);
  EXPECT_EQ(fields->get("maxItems")->as_unsigned(), 32u);
  EXPECT_TRUE(fields->get("uniqueItems")->as_bool());
  EXPECT_EQ(fields->get("type")->as_string(), "array");
}

TEST(ListSelection, TheTokenGuardCoversTheSelectedRecords) {
  const std::string token = "s3cret-admin-token";
  // The token stands in the first record, which is the one that a limit of 1 keeps, so it would
  // reach the reply if the guard did not act on selected records.
  const std::string answer =
      R"({"players":[{"id":1,"name":"s3cret-admin-token"},{"id":2,"name":"x"}]})";
  const Reply reply = call(Era::kModern, "kvar_players", R"({"limit":1})", answer, token);
  EXPECT_FALSE(reply.is_error);
  // Searching the whole line covers the structured content as well as the text.
  EXPECT_EQ(reply.line.find(token), std::string::npos);
  // The marker shows that the name was replaced and the record not simply dropped.
  EXPECT_NE(reply.text.find("[admin token removed]"), std::string::npos) << reply.text;
  // A failure quoting the answer's member names is guarded as well.
  const Reply failed =
      call(Era::kModern, "kvar_players", R"({"limit":1})", R"({"s3cret-admin-token":1})", token);
  // This answer holds no list, so the call fails with a message that names its members, and here
  // the only member name is the token itself.
  EXPECT_TRUE(failed.is_error);
  EXPECT_EQ(failed.line.find(token), std::string::npos);
}

}  // namespace
}  // namespace kvar::mcp
