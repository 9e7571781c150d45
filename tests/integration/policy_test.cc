// The operator's policy through the binary against a scripted admin API
// that records every request: the catalogues of each tool selection in both
// eras, every refusal sending nothing, the start-up errors, the action limit
// at its edge and free again after its window, the confirmation flow with
// its one-time states, and the audit log (its lines, its mode, its
// rotation, a log that cannot be written, and one file shared by two
// processes).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "json/reader.h"
#include "json/writer.h"
#include "mcp/tool_table.h"
#include "support/fake_admin_api.h"
#include "support/mcp_program.h"
#include "support/subprocess.h"

namespace kvar::test {
namespace {

using json::Value;
using std::chrono::milliseconds;

// The program gets this text through TORVASHEN_SERVER_TOKEN. Some tests also plant the same text
// in shard replies or in a call's arguments and then search the output or the log for it, so it
// must stay a string that would not turn up there by chance.
const char* kToken = "p0licy-test-token-7d1e";

// Gives the "_meta" member alone, without outer braces or a trailing comma, so callers can splice
// it into params. The capabilities argument is raw JSON: the default declares elicitation, while
// "{}" makes a client that cannot be asked to confirm. The audit test compares the clientInfo
// written here with the log's "client" member.
std::string meta(const std::string& capabilities = "{\"elicitation\":{}}") {
  return "\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\","
         "\"io.modelcontextprotocol/clientCapabilities\":" +
         capabilities +
         ",\"io.modelcontextprotocol/clientInfo\":{\"name\":\"night-shift\",\"version\":\"2.1\"}}";
}

// Both args and extra go in as raw JSON. Extra lands directly after the arguments value and still
// inside params, so it must be empty or begin with a comma, as the text from retry_extra does. The
// closing newline ends the message, because the program is spoken to one line at a time.
std::string modern_call(const std::string& tool, const std::string& args, int id = 1,
                        const std::string& extra = "",
                        const std::string& capabilities = "{\"elicitation\":{}}") {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
         ",\"method\":\"tools/call\",\"params\":{" + meta(capabilities) + ",\"name\":\"" + tool +
         "\",\"arguments\":" + args + extra + "}}\n";
}

// The lack of _meta is what marks a call as handshake era. No initialize goes first, and the audit
// test relies on that: it expects such a call to be logged with era 2024-11-05 and a null client.
std::string legacy_call(const std::string& tool, const std::string& args, int id = 1) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
         ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool + "\",\"arguments\":" + args +
         "}}\n";
}

// Sent together with modern_list() as one input. The tests then tell the two replies apart by
// their position in the output, not by id, so the order of the two requests matters.
const std::string kLegacyList = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n";
std::string modern_list() {
  return "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\",\"params\":{" + meta() + "}}\n";
}

// The port comes from the fake API of the running test, so that object must exist before the
// arguments are built and must outlive the program that is given them.
std::vector<std::string> args_for(const FakeAdminApi& api, bool read_only = false) {
  std::vector<std::string> args{"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())};
  if (read_only) args.push_back("--read-only");
  return args;
}

// Hands over the whole input at once and returns when the program has ended. It suits batches in
// which no message depends on an earlier reply; a test that must read a state or wait between
// calls uses Session instead.
RunResult run_with(const FakeAdminApi& api, std::map<std::string, std::string> env,
                   const std::string& input, bool read_only = false) {
  RunOptions o;
  o.args = args_for(api, read_only);
  // Set after the caller's variables are in, so a token in env would be replaced. The map is taken
  // by value, which leaves the caller's case table unchanged.
  env["TORVASHEN_SERVER_TOKEN"] = kToken;
  o.env = std::move(env);
  o.input = input;
  return run_program(mcp_program(), o);
}

// Empty lines are dropped, so the sizes that tests assert count messages and a final newline adds
// nothing.
std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

// Uses EXPECT because a fatal ASSERT needs a function that returns void. Bad JSON therefore marks
// the test as failed and the caller carries on with a default Value.
Value parsed(const std::string& line) {
  auto value = json::parse(line);
  EXPECT_TRUE(value.ok()) << line;
  return value.ok() ? *value : Value();
}

// A JSON-RPC error reply has no "result", so passing one here fails the test; a test that wants
// such an error must look at the raw line. The result is returned by value because the pointer
// leads into the local reply, which is gone after the return.
Value result_of(const std::string& line) {
  const Value reply = parsed(line);
  const Value* result = reply.get("result");
  EXPECT_NE(result, nullptr) << line;
  return result != nullptr ? *result : Value();
}

// Looks at the first content entry alone. Any missing or wrongly typed part gives an empty string,
// so a comparison with an expected message fails with a readable difference instead of following a
// null pointer.
std::string text_of(const Value& result) {
  const Value* content = result.get("content");
  if (content == nullptr || !content->is_array() || content->as_array().empty()) return "";
  const Value* text = content->as_array()[0].get("text");
  return text != nullptr && text->is_string() ? text->as_string() : "";
}

// An absent isError counts as success, in line with a result that simply does not mention it. A
// default Value from a failed result_of also reads as no error here, but that failure has been
// recorded by then.
bool is_error(const Value& result) {
  const Value* flag = result.get("isError");
  return flag != nullptr && flag->is_bool() && flag->as_bool();
}

// Keeps the order of the reply, so comparing it with table_names checks the order of the catalogue
// as well as its members.
std::vector<std::string> tool_names(const Value& result) {
  std::vector<std::string> names;
  const Value* tools = result.get("tools");
  if (tools == nullptr || !tools->is_array()) return names;
  for (const Value& tool : tools->as_array()) names.push_back(tool.get("name")->as_string());
  return names;
}

// The tools of the table for which `keep` holds, in catalogue order.
template <class Keep>
std::vector<std::string> table_names(Keep keep) {
  std::vector<std::string> names;
  // Expected names are taken from the tool table rather than written out, so a tool added to the
  // table is expected wherever its properties fit the filter, without an edit to the cases.
  for (const mcp::ToolDef& tool : mcp::tool_table()) {
    if (keep(tool)) names.emplace_back(tool.name);
  }
  return names;
}

std::string temp_dir() {
  // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/kvar-policy-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  // An empty string stands for failure; PolicyAudit::SetUp asserts on it before any path is built
  // from it.
  return dir != nullptr ? dir : "";
}

// Unlike lines(), this does not skip blank lines: one in the log would reach parsed() and fail the
// test. A file that cannot be opened gives an empty vector, which the size checks of the callers
// catch.
std::vector<Value> audit_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<Value> result;
  for (std::string line; std::getline(in, line);) result.push_back(parsed(line));
  return result;
}

// Returns the raw text, so a search for the token covers the whole file, whatever member or broken
// line it might stand in.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A kvar-mcp that the test talks to line by line.
class Session {
 public:
  // The program is started by this constructor, so answers meant for the first requests can be
  // queued on the fake API either before or after it, but before the call that uses them.
  Session(const FakeAdminApi& api, std::map<std::string, std::string> env, bool read_only = false)
      : child_(mcp_program(), args_for(api, read_only), with_token(std::move(env))) {}

  // Works in lockstep: one line out, then one line back. Ids are not compared, so a program that
  // sent an extra line would shift the replies of the calls after it. The 20 second wait turns a
  // hang into a failure.
  Value call(const std::string& line) {
    EXPECT_TRUE(child_.write_stdin(line));
    auto reply = child_.read_stdout_line(milliseconds(20000));
    EXPECT_TRUE(reply.has_value()) << "no reply to " << line;
    return reply ? result_of(*reply) : Value();
  }
  // Closing standard input is what asks the program to stop, and a normal stop must give status 0.
  // No call can follow, since there is no longer a way to write to the child.
  void end() {
    child_.close_stdin();
    EXPECT_EQ(child_.wait(milliseconds(20000)), 0);
  }

 private:
  // Static because it runs in the constructor's initializer list, before child_ exists.
  static std::map<std::string, std::string> with_token(std::map<std::string, std::string> env) {
    env["TORVASHEN_SERVER_TOKEN"] = kToken;
    return env;
  }
  Child child_;
};

// Checks which tools are listed, in which order, for combinations of KVAR_TOOLS,
// KVAR_DISABLED_TOOLS and --read-only. One process answers both list forms, so the two eras are
// compared under the same configuration.
TEST(PolicyTools, EachSelectionHasItsCatalogueInBothEras) {
  using mcp::ToolDef;
  struct Case {
    std::map<std::string, std::string> env;
    bool read_only;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{}, false, table_names([](const ToolDef&) { return true; })},
      {{}, true, table_names([](const ToolDef& t) { return !t.mutating; })},
      {{{"KVAR_TOOLS", "read, kvar_kick,kvar_block"}}, false, table_names([](const ToolDef& t) {
         // The value behind this case mixes a group with two tool names and has a blank after the
         // first comma. The result is the union of the parts, in table order and not in the order
         // of the value.
         return !t.mutating || t.name == "kvar_kick" || t.name == "kvar_block";
       })},
      {{{"KVAR_DISABLED_TOOLS", "destructive"}}, false, table_names([](const ToolDef& t) {
         // The destructive group is matched against the annotations that a tool declares, not
         // against its mutating flag, so mutating tools that are not destructive stay listed.
         return !t.annotations().destructive;
       })},
      {{{"KVAR_TOOLS", "mutating"}, {"KVAR_DISABLED_TOOLS", "kvar_grant,kvar_server_stop"}},
       false,
       table_names([](const ToolDef& t) {
         // The disabled list is taken away from what KVAR_TOOLS allowed: both names belong to the
         // mutating tools and still have to be missing.
         return t.mutating && t.name != "kvar_grant" && t.name != "kvar_server_stop";
       })},
      // --read-only hides every mutating tool, whatever the lists say.
      {{{"KVAR_TOOLS", "kvar_kick,kvar_health"}}, true, {"kvar_health"}},
      // Empty values count as unset.
      {{{"KVAR_TOOLS", ""},
        {"KVAR_DISABLED_TOOLS", ""},
        {"KVAR_ACTION_LIMIT", ""},
        {"KVAR_CONFIRM", ""},
        {"KVAR_AUDIT_LOG", ""}},
       false,
       table_names([](const ToolDef&) { return true; })},
  };
  for (const Case& c : cases) {
    // A new fake API for each case, so the check for no requests at the end of the loop body
    // speaks about this case alone.
    FakeAdminApi api;
    RunResult r = run_with(api, c.env, kLegacyList + modern_list(), c.read_only);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    const Value legacy = result_of(out[0]);
    const Value modern = result_of(out[1]);
    EXPECT_EQ(tool_names(legacy), c.names);
    EXPECT_EQ(tool_names(modern), c.names);
    // A list that depends on the configuration is never kept or shared.
    EXPECT_EQ(modern.get("ttlMs")->as_unsigned(), 0u);
    EXPECT_EQ(modern.get("cacheScope")->as_string(), "private");
    // The caching members belong to the modern reply; a handshake-era list must not gain them.
    EXPECT_EQ(legacy.get("ttlMs"), nullptr);
    EXPECT_TRUE(api.requests().empty());
  }
}

// The selection filters the catalogue that KVAR_LIST_PAGING extends, and a
// selected list tool still pages in the handshake era.
TEST(PolicyTools, ASelectionKeepsTheListArgumentsThatPagingOffers) {
  FakeAdminApi api;
  // The list request sends nothing to the shard, so this queued answer is still waiting when the
  // kvar_players call makes its request.
  api.enqueue(Answer::bytes(http_response(
      200,
      R"({"count":3,"players":[{"id":1,"name":"a"},{"id":2,"name":"b"},{"id":3,"name":"c"}]})")));
  RunResult r =
      run_with(api, {{"KVAR_TOOLS", "kvar_players,kvar_kick"}, {"KVAR_LIST_PAGING", "true"}},
               kLegacyList + legacy_call("kvar_players", R"({"limit":2,"fields":["id"]})", 3));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 2u) << r.out;
  const Value list = result_of(out[0]);
  EXPECT_EQ(tool_names(list), (std::vector<std::string>{"kvar_players", "kvar_kick"}));
  bool players_pages = false;
  for (const Value& tool : list.get("tools")->as_array()) {
    if (tool.get("name")->as_string() != "kvar_players") continue;
    // The name list alone would not show whether paging survived the selection. The tool's input
    // schema does, because the limit argument is offered there.
    players_pages = tool.get("inputSchema")->get("properties")->get("limit") != nullptr;
  }
  EXPECT_TRUE(players_pages) << out[0];
  const Value call = result_of(out[1]);
  // With limit 2 and offset 0, three players give ids 1 and 2, so returned is 2 and next_offset is
  // 0 + 2 = 2. The fields argument drops the names. The count of 3 is the shard's own and stays as
  // it was, although the list is shorter.
  EXPECT_EQ(
      json::to_string(*call.get("structuredContent")),
      R"({"count":3,"players":[{"id":1},{"id":2}],"selection":{"matched":3,"next_offset":2,"offset":0,"returned":2,"total":3}})");
}

TEST(PolicyTools, WithoutPolicyVariablesEveryReplyIsAsBefore) {
  // The empty variables make the same bytes as none at all, a call
  // included.
  const std::string input = kLegacyList + modern_list() +
                            legacy_call("kvar_kick", "{\"id\":3}", 3) +
                            modern_call("kvar_ban", "{\"id\":3}", 4);
  FakeAdminApi plain_api;
  RunResult plain = run_with(plain_api, {}, input);
  FakeAdminApi empty_api;
  RunResult empty = run_with(empty_api,
                             {{"KVAR_TOOLS", ""},
                              {"KVAR_DISABLED_TOOLS", ""},
                              {"KVAR_ACTION_LIMIT", ""},
                              {"KVAR_CONFIRM", ""},
                              {"KVAR_AUDIT_LOG", ""}},
                             input);
  EXPECT_EQ(plain.exit_status, 0);
  EXPECT_EQ(plain.out, empty.out);
  // Two requests per run, one for the kick and one for the ban. Without this check two equal
  // refusals would also pass the comparison of outputs.
  EXPECT_EQ(plain_api.requests().size(), 2u);
  EXPECT_EQ(empty_api.requests().size(), 2u);
}

TEST(PolicyTools, ToolsOutsideTheSelectionAreRefusedAndSendNothing) {
  struct Case {
    std::map<std::string, std::string> env;
    bool read_only;
    std::string tool, args;
    std::string message;
  };
  // Each message names the gate that refused, so the table also fixes which gate speaks when
  // several apply. In the last case kvar_ban is outside KVAR_TOOLS and barred by --read-only, and
  // the read-only message is the one expected.
  const Case cases[] = {
      {{{"KVAR_TOOLS", "read"}},
       false,
       "kvar_kick",
       "{\"id\":5}",
       "kvar_kick is not among the tools this kvar-mcp offers (KVAR_TOOLS); nothing was sent to "
       "the shard"},
      {{{"KVAR_DISABLED_TOOLS", "kvar_health"}},
       false,
       "kvar_health",
       "{}",
       "kvar_health is disabled on this kvar-mcp by KVAR_DISABLED_TOOLS; nothing was sent to the "
       "shard"},
      {{{"KVAR_TOOLS", "mutating"}, {"KVAR_DISABLED_TOOLS", "destructive"}},
       false,
       "kvar_server_stop",
       "{}",
       "kvar_server_stop is disabled on this kvar-mcp by KVAR_DISABLED_TOOLS; nothing was sent to "
       "the shard"},
      // The argument checks come first, then the read-only gate.
      {{{"KVAR_TOOLS", "read"}}, false, "kvar_kick", "{}", "id (positive integer) is required"},
      {{{"KVAR_TOOLS", "kvar_kick,kvar_health"}},
       true,
       "kvar_kick",
       "{\"id\":5}",
       "kvar-mcp is read-only; restart it without --read-only for this action"},
      {{{"KVAR_TOOLS", "kvar_health"}},
       true,
       "kvar_ban",
       "{\"id\":5}",
       "kvar-mcp is read-only; restart it without --read-only for this action"},
  };
  for (const Case& c : cases) {
    FakeAdminApi api;
    RunResult r = run_with(
        api, c.env, legacy_call(c.tool, c.args, 1) + modern_call(c.tool, c.args, 2), c.read_only);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    // The handshake and the modern call must be refused with the same text and the error flag, so
    // one expected message serves both.
    for (const std::string& line : out) {
      const Value result = result_of(line);
      EXPECT_TRUE(is_error(result)) << line;
      EXPECT_EQ(text_of(result), c.message);
    }
    EXPECT_TRUE(api.requests().empty()) << c.tool;
  }
  // An unknown tool stays unknown in both eras.
  FakeAdminApi api;
  RunResult r = run_with(api, {{"KVAR_TOOLS", "read"}},
                         legacy_call("kvar_nope", "{}", 1) + modern_call("kvar_nope", "{}", 2));
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(text_of(result_of(out[0])), "unknown tool: kvar_nope");
  // The eras differ here: the handshake era reports the unknown tool as a tool result with text,
  // the modern one as a JSON-RPC error with the code for invalid params. That line has no result,
  // so it is searched as text and not given to result_of.
  EXPECT_NE(out[1].find("\"code\":-32602"), std::string::npos);
}

TEST(PolicyStartup, BadValuesEndTheStartNamingVariableAndValue) {
  struct Case {
    std::map<std::string, std::string> env;
    bool read_only;
    int status;
    std::string said;  // the start of the first line of standard error
  };
  // Status 2 goes with a value or selection that cannot be used, status 1 with an audit log that
  // cannot be opened. The two audit cases stop after the colon because the reason behind it is
  // left open.
  const Case cases[] = {
      {{{"KVAR_TOOLS", "kvar_kick,kvar_nope"}},
       false,
       2,
       "error: invalid value 'kvar_kick,kvar_nope' for KVAR_TOOLS: unknown tool or group "
       "'kvar_nope'"},
      {{{"KVAR_DISABLED_TOOLS", "kvar_kick,,kvar_ban"}},
       false,
       2,
       "error: invalid value 'kvar_kick,,kvar_ban' for KVAR_DISABLED_TOOLS: an empty item"},
      {{{"KVAR_TOOLS", "destructive"}},
       true,
       2,
       "error: invalid tool selection: KVAR_TOOLS='destructive' with --read-only leaves no tool"},
      {{{"KVAR_DISABLED_TOOLS", "read,mutating"}},
       false,
       2,
       "error: invalid tool selection: KVAR_DISABLED_TOOLS='read,mutating' leaves no tool"},
      {{{"KVAR_ACTION_LIMIT", "20"}},
       false,
       2,
       "error: invalid value '20' for KVAR_ACTION_LIMIT: no '/'"},
      {{{"KVAR_ACTION_LIMIT", "0/min"}},
       false,
       2,
       "error: invalid value '0/min' for KVAR_ACTION_LIMIT: the count must be"},
      {{{"KVAR_ACTION_LIMIT", "5/25h"}},
       false,
       2,
       "error: invalid value '5/25h' for KVAR_ACTION_LIMIT: the period must be from 1 s to 24 h"},
      {{{"KVAR_ACTION_LIMIT", "5/week"}},
       false,
       2,
       "error: invalid value '5/week' for KVAR_ACTION_LIMIT: the period must end in s, min or h"},
      {{{"KVAR_CONFIRM", "yes"}},
       false,
       2,
       "error: invalid value 'yes' for KVAR_CONFIRM: expected off, destructive or mutating"},
      {{{"KVAR_AUDIT_LOG", "/nonexistent-kvar-dir/audit.log"}},
       false,
       1,
       "Error: cannot open the audit log /nonexistent-kvar-dir/audit.log (KVAR_AUDIT_LOG): "},
      {{{"KVAR_AUDIT_LOG", "/"}},
       false,
       1,
       "Error: cannot open the audit log / (KVAR_AUDIT_LOG): "},
  };
  for (const Case& c : cases) {
    FakeAdminApi api;
    // A request is already waiting on standard input, so the empty output checked below shows that
    // the program ended without answering it.
    RunResult r = run_with(api, c.env, "{\"id\":7,\"method\":\"ping\"}\n", c.read_only);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can only match at the very start, so this is a test for a prefix. A
    // plain find would also accept the message further down, after other output.
    EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
  }
}

TEST(PolicyLimit, MutatingCallsStopAtTheLimitAndReadsNever) {
  FakeAdminApi api;
  const std::string time = "{\"hour\":4}";
  // The limit is 2 per hour. Calls 1 and 2 come from different eras and use it up together, so
  // call 3 is refused, and so is call 4, which is a different tool. The budget is therefore one
  // for the process. Call 5 is a read and passes.
  RunResult r =
      run_with(api, {{"KVAR_ACTION_LIMIT", "2/1h"}},
               legacy_call("kvar_world_time", time, 1) + modern_call("kvar_world_time", time, 2) +
                   legacy_call("kvar_world_time", time, 3) +
                   modern_call("kvar_kick", "{\"id\":1}", 4) + legacy_call("kvar_health", "{}", 5) +
                   // Argument faults are reported as before.
                   legacy_call("kvar_kick", "{}", 6));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 6u) << r.out;
  EXPECT_FALSE(is_error(result_of(out[0])));
  EXPECT_FALSE(is_error(result_of(out[1])));
  for (int i : {2, 3}) {
    const Value result = result_of(out[i]);
    EXPECT_TRUE(is_error(result));
    const std::string text = text_of(result);
    // The seconds that remain depend on how fast the test ran, so the text is checked before and
    // after that number and the number itself is left open.
    EXPECT_EQ(text.rfind("the action limit KVAR_ACTION_LIMIT=2/1h is reached: 2 mutating calls "
                         "were carried out in the last 1 h; the next one is allowed in ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(" s; nothing was sent to the shard"), std::string::npos) << text;
  }
  EXPECT_FALSE(is_error(result_of(out[4])));
  // The budget is used up by now, yet the missing id is what gets reported: arguments are checked
  // before the limit.
  EXPECT_EQ(text_of(result_of(out[5])), "id (positive integer) is required");
  // Two actions and the read; nothing for the refused ones.
  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].request_line(), "POST /v1/world/time HTTP/1.1");
  EXPECT_EQ(requests[1].request_line(), "POST /v1/world/time HTTP/1.1");
  EXPECT_EQ(requests[2].request_line(), "GET /v1/health HTTP/1.1");
}

TEST(PolicyLimit, TheBudgetIsFreeAgainAfterTheWindow) {
  FakeAdminApi api;
  // The count of past calls has to live through the pause, so one running process is needed and
  // not a run per call.
  Session session(api, {{"KVAR_ACTION_LIMIT", "1/1s"}});
  EXPECT_FALSE(is_error(session.call(legacy_call("kvar_world_weather", "{\"index\":2}", 1))));
  EXPECT_TRUE(is_error(session.call(legacy_call("kvar_world_weather", "{\"index\":2}", 2))));
  EXPECT_EQ(api.requests().size(), 1u);
  // A second later by the monotonic clock the one call has left the window.
  std::this_thread::sleep_for(milliseconds(1100));
  EXPECT_FALSE(is_error(session.call(legacy_call("kvar_world_weather", "{\"index\":2}", 3))));
  EXPECT_EQ(api.requests().size(), 2u);
  session.end();
}

// Queued as the answer to GET /v1/players, from which the confirmation question takes the name
// that goes with an id.
const std::string kPlayers =
    "{\"count\":2,\"players\":[{\"id\":5,\"name\":\"Mirela Dusk\"},{\"id\":9,\"name\":\"Tomo\"}]}";

// Builds the tail of a retry for modern_call's extra parameter, hence the leading comma. The state
// is written by the JSON writer so that it is quoted and escaped; the response is raw JSON. The
// key "confirm" must equal the key under which the question was asked in inputRequests.
std::string retry_extra(const std::string& state, const std::string& response) {
  return ",\"requestState\":" + json::to_string(Value::string(state)) +
         ",\"inputResponses\":{\"confirm\":" + response + "}";
}

// Both parts are needed for a yes: the action must be accept and confirm must be the boolean true.
// The test of other answers varies one part at a time.
const std::string kAccept = "{\"action\":\"accept\",\"content\":{\"confirm\":true}}";

TEST(PolicyConfirm, AnAcceptedRetryRunsTheCallOnce) {
  FakeAdminApi api;
  // Serves the name lookup that comes before the question. The ban itself finds the queue empty
  // and gets the fake's default answer.
  api.enqueue(Answer::bytes(http_response(200, kPlayers)));
  Session session(api, {{"KVAR_CONFIRM", "destructive"}});
  const std::string args = "{\"id\":5,\"reason\":\"spamming chat\"}";
  const Value asked = session.call(modern_call("kvar_ban", args, 1));
  EXPECT_EQ(asked.get("resultType")->as_string(), "input_required");
  // A question is not a finished result, so it must carry neither the caching members nor any
  // content.
  EXPECT_EQ(asked.get("ttlMs"), nullptr);
  EXPECT_EQ(asked.get("cacheScope"), nullptr);
  EXPECT_EQ(asked.get("content"), nullptr);
  // A reference into asked, as params is below; both are valid because asked lives until the end
  // of the test.
  const Value& request = *asked.get("inputRequests")->get("confirm");
  EXPECT_EQ(request.get("method")->as_string(), "elicitation/create");
  const Value& params = *request.get("params");
  EXPECT_EQ(params.get("mode")->as_string(), "form");
  EXPECT_EQ(json::to_string(*params.get("requestedSchema")->get("required")), "[\"confirm\"]");
  EXPECT_EQ(
      params.get("requestedSchema")->get("properties")->get("confirm")->get("type")->as_string(),
      "boolean");
  // The whole sentence is compared because it is all that a person has to decide on: title, tool
  // name, id, the player's name from the queued list, and the reason given by the caller.
  EXPECT_EQ(params.get("message")->as_string(),
            "Allow the assistant to run \"Ban player\" (kvar_ban) on the live shard with id 5 "
            "(player \"Mirela Dusk\"). Reason given: \"spamming chat\". Set confirm to true to "
            "carry it out once; anything else cancels it.");
  const std::string state = asked.get("requestState")->as_string();
  // Only the player list was read.
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].request_line(), "GET /v1/players HTTP/1.1");

  // The retry has a new JSON-RPC id but the same tool and arguments, so the state is tied to the
  // call's content and not to the id of the request that asked.
  const Value done = session.call(modern_call("kvar_ban", args, 2, retry_extra(state, kAccept)));
  EXPECT_EQ(done.get("resultType")->as_string(), "complete");
  EXPECT_FALSE(is_error(done)) << text_of(done);
  // One more request than before the retry: the ban is sent without reading the player list a
  // second time.
  ASSERT_EQ(api.requests().size(), 2u);
  EXPECT_EQ(api.requests()[1].request_line(), "POST /v1/players/5/ban HTTP/1.1");

  // The same state again: refused, nothing sent.
  const Value replayed =
      session.call(modern_call("kvar_ban", args, 3, retry_extra(state, kAccept)));
  EXPECT_TRUE(is_error(replayed));
  EXPECT_EQ(text_of(replayed),
            "the confirmation state of this kvar_ban call is not one kvar-mcp issued, or it was "
            "used already; nothing was sent to the shard; call the tool again to be asked anew");
  EXPECT_EQ(api.requests().size(), 2u);
  session.end();
}

TEST(PolicyConfirm, AnythingButAnAcceptedTrueSendsNothing) {
  struct Case {
    std::string response;
    std::string message;
  };
  const std::string not_confirmed = "kvar_kick was not confirmed; nothing was sent to the shard";
  // The last case accepts with the string "yes", which must not be taken for the boolean true.
  const Case cases[] = {
      {"{\"action\":\"accept\",\"content\":{\"confirm\":false}}", not_confirmed},
      {"{\"action\":\"decline\"}", not_confirmed},
      {"{\"action\":\"cancel\"}", not_confirmed},
      {"{\"action\":\"accept\",\"content\":{\"confirm\":\"yes\"}}", not_confirmed},
  };
  for (const Case& c : cases) {
    FakeAdminApi api;
    Session session(api, {{"KVAR_CONFIRM", "destructive"}});
    // No player list is queued here, and the question must still come with a state that can be
    // answered.
    const Value asked = session.call(modern_call("kvar_kick", "{\"id\":9}", 1));
    const std::string state = asked.get("requestState")->as_string();
    // The question may already have cost a player lookup, so the count is taken after asking and
    // compared with itself later, rather than with zero.
    const size_t read = api.requests().size();
    const Value answered =
        session.call(modern_call("kvar_kick", "{\"id\":9}", 2, retry_extra(state, c.response)));
    EXPECT_TRUE(is_error(answered));
    EXPECT_EQ(text_of(answered), c.message) << c.response;
    EXPECT_EQ(api.requests().size(), read);
    session.end();
  }
}

TEST(PolicyConfirm, AlteredMadeUpAndMisplacedStatesAreRefused) {
  FakeAdminApi api;
  // Setting the time is not a destructive tool, so the wider mutating class is needed for it to be
  // asked about at all.
  Session session(api, {{"KVAR_CONFIRM", "mutating"}});
  const std::string args = "{\"hour\":6,\"minute\":30}";
  // Fetches a new state for each attempt, since a state is good for one use. Where ask() stands
  // inside the argument of another session.call, it finishes first, so its request and reply are
  // complete before the outer line is sent.
  auto ask = [&](int id) {
    return session.call(modern_call("kvar_world_time", args, id)).get("requestState")->as_string();
  };
  // Other arguments: the state was for minute 30.
  const Value other = session.call(modern_call("kvar_world_time", "{\"hour\":6,\"minute\":31}", 2,
                                               retry_extra(ask(1), kAccept)));
  EXPECT_EQ(text_of(other),
            "the confirmation was given for another call (another tool or other arguments), not "
            "this kvar_world_time; nothing was sent to the shard");
  // Another tool.
  const Value elsewhere = session.call(
      modern_call("kvar_world_weather", "{\"index\":1}", 4, retry_extra(ask(3), kAccept)));
  EXPECT_EQ(text_of(elsewhere).rfind("the confirmation was given for another call", 0), 0u);
  // Made up, altered by one character, or not a string.
  std::string altered = ask(5);
  // Swaps one character near the end and keeps the length. Choosing 'b' when the character is
  // already 'a' makes sure that the text really changes.
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'a' ? 'b' : 'a';
  for (const std::string& extra :
       {retry_extra("kvar-confirm-00000000000000000000000000000000", kAccept),
        retry_extra(altered, kAccept), retry_extra("", kAccept),
        std::string(",\"requestState\":42,\"inputResponses\":{\"confirm\":") + kAccept + "}"}) {
    // Id 6 is used again for each attempt, which does no harm because a reply is read before the
    // next line is written.
    const Value refused = session.call(modern_call("kvar_world_time", args, 6, extra));
    EXPECT_TRUE(is_error(refused)) << extra;
    EXPECT_NE(text_of(refused).find("not one kvar-mcp issued"), std::string::npos) << extra;
  }
  // An accept without any state is no confirmation: it is asked anew.
  const Value unasked = session.call(
      modern_call("kvar_world_time", args, 7, ",\"inputResponses\":{\"confirm\":" + kAccept + "}"));
  EXPECT_EQ(unasked.get("resultType")->as_string(), "input_required");
  // Holds for the whole test: the refusals sent nothing, and neither did the questions, because
  // these tools name no player to look up.
  EXPECT_TRUE(api.requests().empty());
  session.end();
}

TEST(PolicyConfirm, TheQuestionNeverShowsTheToken) {
  // A shard that lists a player under the token's text, and a transfer
  // between two players of which one is not online.
  FakeAdminApi api;
  api.enqueue(Answer::bytes(
      http_response(200, "{\"players\":[{\"id\":3,\"name\":\"" + std::string(kToken) + "\"}]}")));
  RunResult r =
      run_with(api, {{"KVAR_CONFIRM", "destructive"}},
               modern_call("kvar_economy_transfer", "{\"from\":3,\"to\":4,\"amount\":50}", 1));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Searches all of standard output and not just the question, so the token may not appear in any
  // other member either.
  EXPECT_EQ(r.out.find(kToken), std::string::npos);
  // With no output at(0) throws and fails the test, where a plain index would read past the end of
  // the vector.
  const Value asked = result_of(lines(r.out).at(0));
  const std::string message =
      asked.get("inputRequests")->get("confirm")->get("params")->get("message")->as_string();
  // Id 3 is in the shard's list, but its name is the token, so the marker takes its place. Id 4 is
  // not in the list, and the question says so instead of leaving the name out.
  EXPECT_EQ(message,
            "Allow the assistant to run \"Transfer money\" (kvar_economy_transfer) on the live "
            "shard with from 3 (player \"[admin token removed]\"), to 4 (no player with this id "
            "is online), amount 50. Set confirm to true to carry it out once; anything else "
            "cancels it.");
  // One read for both ids.
  ASSERT_EQ(api.requests().size(), 1u);
}

TEST(PolicyConfirm, ClientsThatCannotAskAreRefused) {
  const std::string message =
      "kvar_block needs a person's confirmation (KVAR_CONFIRM=destructive) and this client cannot "
      "give it: it must use the 2026-07-28 revision and declare form elicitation; nothing was "
      "sent to the shard";
  const std::string args = "{\"name\":\"Tomo\"}";
  FakeAdminApi api;
  // Four ways of being unable to confirm: the handshake era, no elicitation at all, elicitation by
  // URL only, and an elicitation member that is not an object. All four must get the same message.
  RunResult r = run_with(
      api, {{"KVAR_CONFIRM", "destructive"}},
      legacy_call("kvar_block", args, 1) + modern_call("kvar_block", args, 2, "", "{}") +
          modern_call("kvar_block", args, 3, "", "{\"elicitation\":{\"url\":{}}}") +
          modern_call("kvar_block", args, 4, "", "{\"elicitation\":true}") +
          // A tool outside the class runs without asking.
          modern_call("kvar_allow", args, 5, "", "{}") + legacy_call("kvar_allow", args, 6));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 6u) << r.out;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(is_error(result_of(out[i]))) << out[i];
    EXPECT_EQ(text_of(result_of(out[i])), message);
  }
  EXPECT_FALSE(is_error(result_of(out[4])));
  EXPECT_FALSE(is_error(result_of(out[5])));
  // These are the two kvar_allow calls. The four refused calls left no request, not even a lookup.
  ASSERT_EQ(api.requests().size(), 2u);
  EXPECT_EQ(api.requests()[0].request_line(), "POST /v1/joins/allow HTTP/1.1");
}

TEST(PolicyConfirm, TheLimitComesBeforeTheQuestion) {
  FakeAdminApi api;
  Session session(api, {{"KVAR_CONFIRM", "mutating"}, {"KVAR_ACTION_LIMIT", "1/1h"}});
  const std::string state = session.call(modern_call("kvar_world_weather", "{\"index\":3}", 1))
                                .get("requestState")
                                ->as_string();
  // The limit allows a single action and the accepted retry still runs, so asking the question did
  // not use up the budget.
  EXPECT_FALSE(is_error(session.call(
      modern_call("kvar_world_weather", "{\"index\":3}", 2, retry_extra(state, kAccept)))));
  // The budget is used: the next call is refused before anyone is asked.
  const Value refused = session.call(modern_call("kvar_world_weather", "{\"index\":4}", 3));
  EXPECT_TRUE(is_error(refused));
  // The reply must be the limit's refusal. A question at this point would have someone approve an
  // action that could not run.
  EXPECT_NE(text_of(refused).find("KVAR_ACTION_LIMIT=1/1h is reached"), std::string::npos);
  EXPECT_EQ(api.requests().size(), 1u);
  session.end();
}

class PolicyAudit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_dir();
    ASSERT_FALSE(dir_.empty());
    // The file is not created here; making it, with its mode, is left to the program.
    path_ = dir_ + "/audit.log";
  }
  void TearDown() override {
    // By now path_ may be a file, a directory put there by the test of an unwritable log, or
    // nothing, so the results are ignored. The directory comes last because rmdir removes only an
    // empty one; a test that leaves other files in it must delete them itself.
    std::remove(path_.c_str());
    ::rmdir(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  std::string dir_, path_;
};

TEST_F(PolicyAudit, EveryActionAndRefusalIsOneLine) {
  FakeAdminApi api;
  api.enqueue(Answer::bytes(http_response(200, "{\"ok\":true}")));
  // The queue is used in order: 200 for the world clock, 201 for the maintenance POST, 500 for its
  // read-back. The three codes differ so that the status in the log shows which reply it was taken
  // from.
  api.enqueue(Answer::bytes(http_response(201, "{\"ok\":true}")));
  // The maintenance switch's read-back fails, quoting the token.
  api.enqueue(Answer::bytes(
      http_response(500, "{\"error\":\"rejected Bearer " + std::string(kToken) + "\"}")));
  RunOptions o;
  o.args = args_for(api);
  o.env = {{"TORVASHEN_SERVER_TOKEN", kToken},
           {"KVAR_AUDIT_LOG", path_},
           {"KVAR_DISABLED_TOOLS", "kvar_server_stop"},
           {"KVAR_CONFIRM", "destructive"}};
  // Six messages: two actions that run, one refused by the selection, one refused for lack of
  // confirmation, one with a missing argument and one read. The checks on the log below depend on
  // this order.
  o.input = legacy_call("kvar_world_time", "{\"hour\":2}", 1) +
            modern_call("kvar_maintenance", "{\"enabled\":true}", 2) +
            legacy_call("kvar_server_stop", "{}", 3) +
            legacy_call("kvar_kick", "{\"id\":4,\"reason\":\"" + std::string(kToken) + "\"}", 4) +
            legacy_call("kvar_kick", "{}", 5) + legacy_call("kvar_health", "{}", 6);
  // The shell takes the word after the script as $0 and the rest as "$@", so the inserted program
  // path becomes the command and the original arguments follow it. The exec replaces the shell, so
  // standard input and the exit status belong to the program itself.
  if (mcp_program_is_native()) {
    // Whatever the umask, a new log is the owner's alone.
    o.args.insert(o.args.begin(), {"-c", "umask 000; exec \"$0\" \"$@\"", mcp_program()});
  }
  RunResult r = run_program(mcp_program_is_native() ? "/bin/sh" : mcp_program(), o);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(lines(r.out).size(), 6u);
  if (mcp_program_is_native()) {
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    // The mask keeps the permission bits and leaves out the file type. With umask 000 nothing is
    // taken away, so 0600 must be what the program asked for.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(file_text(path_).find(kToken), std::string::npos);

  const std::vector<Value> log = audit_lines(path_);
  // Two lines each for the world clock and maintenance, and one for each of the two refusals.
  ASSERT_EQ(log.size(), 6u) << file_text(path_);
  const std::set<std::string> common = {"time",   "call", "phase",     "era",
                                        "client", "tool", "arguments", "reason"};
  const std::set<std::string> closing = {"outcome", "message", "status", "duration_ms"};
  for (const Value& line : log) {
    std::set<std::string> members;
    for (const json::Member& m : line.as_object()) members.insert(m.key);
    std::set<std::string> wanted = common;
    // An intent is written before there is anything to report, so it has the common members alone.
    // Outcome and refused lines have the closing ones as well; comparing whole sets also catches a
    // member too many.
    if (line.get("phase")->as_string() != "intent") wanted.insert(closing.begin(), closing.end());
    EXPECT_EQ(members, wanted) << json::to_string(line);
    const std::string time = line.get("time")->as_string();
    // The form is YYYY-MM-DDTHH:MM:SS.mmmZ: ten characters of date, T at index 10, the time up to
    // index 18, the dot at 19, three digits of milliseconds and Z at 23, which makes 24.
    EXPECT_EQ(time.size(), 24u) << time;
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[19], '.');
    EXPECT_EQ(time.back(), 'Z');
  }
  // Compares the serialized member, so strings keep their quotes in the expected text and a JSON
  // null differs from the string "null".
  auto member = [&](size_t i, const char* key) { return json::to_string(*log[i].get(key)); };
  // The world clock: intent and outcome share a call id.
  EXPECT_EQ(member(0, "phase"), "\"intent\"");
  EXPECT_EQ(member(0, "tool"), "\"kvar_world_time\"");
  EXPECT_EQ(member(0, "era"), "\"2024-11-05\"");
  EXPECT_EQ(member(0, "client"), "null");
  // The call gave only the hour. The log shows the arguments with the default minute filled in.
  EXPECT_EQ(member(0, "arguments"), "{\"hour\":2,\"minute\":0}");
  EXPECT_EQ(member(0, "reason"), "null");
  EXPECT_EQ(member(1, "phase"), "\"outcome\"");
  EXPECT_EQ(member(1, "call"), member(0, "call"));
  EXPECT_EQ(member(1, "outcome"), "\"done\"");
  EXPECT_EQ(member(1, "status"), "200");
  // Maintenance: the status is its POST's, though the read-back failed;
  // the failure is recorded with the token marked.
  EXPECT_EQ(member(2, "phase"), "\"intent\"");
  EXPECT_EQ(member(2, "era"), "\"2026-07-28\"");
  EXPECT_EQ(member(2, "client"), "{\"name\":\"night-shift\",\"version\":\"2.1\"}");
  EXPECT_EQ(member(3, "call"), member(2, "call"));
  // Two calls of one process must not share an id, or their outcomes could not be matched to their
  // intents.
  EXPECT_NE(member(3, "call"), member(0, "call"));
  EXPECT_EQ(member(3, "outcome"), "\"failed\"");
  EXPECT_EQ(member(3, "status"), "201");
  EXPECT_NE(member(3, "message").find("[admin token removed]"), std::string::npos);
  // Refusals: the selection, then the handshake era that cannot confirm.
  EXPECT_EQ(member(4, "phase"), "\"refused\"");
  EXPECT_EQ(member(4, "tool"), "\"kvar_server_stop\"");
  EXPECT_EQ(member(4, "outcome"), "\"refused\"");
  EXPECT_EQ(member(4, "status"), "null");
  EXPECT_NE(member(4, "message").find("KVAR_DISABLED_TOOLS"), std::string::npos);
  EXPECT_EQ(member(5, "tool"), "\"kvar_kick\"");
  EXPECT_EQ(member(5, "outcome"), "\"refused\"");
  // The caller passed the token itself as the reason, so masking has to cover what the client
  // sends as well as what the shard answers.
  EXPECT_EQ(member(5, "reason"), "\"[admin token removed]\"");
  // The argument fault and the read make no line; the two actions' three
  // requests and the read's one were sent.
  EXPECT_EQ(api.requests().size(), 4u);
}

TEST_F(PolicyAudit, ALogRemovedIsMadeAgainAndOneThatCannotBeWrittenStopsActions) {
  FakeAdminApi api;
  Session session(api, {{"KVAR_AUDIT_LOG", path_}, {"KVAR_CONFIRM", "destructive"}});
  EXPECT_FALSE(is_error(session.call(legacy_call("kvar_world_weather", "{\"index\":1}", 1))));
  // One action writes its intent and its outcome.
  ASSERT_EQ(audit_lines(path_).size(), 2u);
  // Rotated away: the next line makes a new file.
  ASSERT_EQ(std::rename(path_.c_str(), (path_ + ".1").c_str()), 0);
  EXPECT_FALSE(is_error(session.call(legacy_call("kvar_world_weather", "{\"index\":2}", 2))));
  // Two and not four: the new file holds just the second call, so its lines went to the path and
  // not to the renamed file.
  EXPECT_EQ(audit_lines(path_).size(), 2u);
  // TearDown knows only path_, so the renamed file has to go here or the directory could not be
  // removed.
  std::remove((path_ + ".1").c_str());
  // Now the path cannot be written: actions are refused, reads go on.
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  // A directory in place of the log cannot be opened for writing even by root, whereas permission
  // bits would not stop a test that runs as root.
  ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);
  const size_t sent = api.requests().size();
  const Value refused = session.call(legacy_call("kvar_world_weather", "{\"index\":3}", 3));
  EXPECT_TRUE(is_error(refused));
  EXPECT_EQ(text_of(refused).rfind("kvar-mcp did not carry out kvar_world_weather because its "
                                   "audit log could not be written (cannot write the audit log " +
                                       path_ + ": ",
                                   0),
            0u)
      << text_of(refused);
  // The refusal has to come before the request: an action whose intent cannot be recorded must not
  // reach the shard.
  EXPECT_EQ(api.requests().size(), sent);
  EXPECT_FALSE(is_error(session.call(legacy_call("kvar_health", "{}", 4))));
  session.end();
}

TEST_F(PolicyAudit, TwoProcessesShareOneFileLineByLine) {
  constexpr int kCalls = 40;
  FakeAdminApi api;
  std::string input;
  for (int i = 1; i <= kCalls; ++i) {
    // The remainder keeps the hour in 0 to 23: call 23 sets 23, call 24 sets 0 and call 40 sets
    // 16.
    input += legacy_call("kvar_world_time", "{\"hour\":" + std::to_string(i % 24) + "}", i);
  }
  // Starts one of two processes with the same log and the same fake API. Their 40 calls each stay
  // far below 1000 per hour, so the limit refuses none of them.
  auto start = [&] {
    return std::make_unique<Child>(
        mcp_program(), args_for(api),
        std::map<std::string, std::string>{{"TORVASHEN_SERVER_TOKEN", kToken},
                                           {"KVAR_AUDIT_LOG", path_},
                                           {"KVAR_ACTION_LIMIT", "1000/h"}});
  };
  auto first = start();
  auto second = start();
  // Both processes have their full input before any reply is read, so they work at the same time
  // and their writes to the log can interleave.
  ASSERT_TRUE(first->write_stdin(input));
  ASSERT_TRUE(second->write_stdin(input));
  for (int i = 0; i < kCalls; ++i) {
    // Replies are taken from both in turn, so neither output is left to fill its pipe while the
    // other is being read.
    ASSERT_TRUE(first->read_stdout_line(milliseconds(20000)));
    ASSERT_TRUE(second->read_stdout_line(milliseconds(20000)));
  }
  first->close_stdin();
  second->close_stdin();
  EXPECT_EQ(first->wait(milliseconds(20000)), 0);
  EXPECT_EQ(second->wait(milliseconds(20000)), 0);

  // Every line whole; each call has its intent and its outcome; the two
  // processes' ids never meet.
  const std::vector<Value> log = audit_lines(path_);
  // Two processes with 40 calls each and two lines per call make 160.
  ASSERT_EQ(log.size(), 4u * kCalls);
  std::map<std::string, int> phases_per_call;
  std::set<std::string> prefixes;
  for (const Value& line : log) {
    ASSERT_TRUE(line.is_object());
    const std::string call = line.get("call")->as_string();
    // An intent adds 1 and any other phase adds 10, so one of each gives 11. Two intents would
    // give 2, two outcomes 20, and a missing partner 1 or 10.
    phases_per_call[call] += line.get("phase")->as_string() == "intent" ? 1 : 10;
    // The part of a call id before the first '-' tells the processes apart.
    prefixes.insert(call.substr(0, call.find('-')));
  }
  // 80 different ids for 80 calls. If the processes shared an id there would be fewer entries, and
  // the sum for that id would be above 11.
  EXPECT_EQ(phases_per_call.size(), 2u * kCalls);
  for (const auto& [call, phases] : phases_per_call) EXPECT_EQ(phases, 11) << call;
  // Exactly two prefixes, so each process kept one for its whole run and they did not pick the
  // same one.
  EXPECT_EQ(prefixes.size(), 2u);
}

}  // namespace
}  // namespace kvar::test
