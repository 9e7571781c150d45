// A soak run: 100000 mixed messages through one kvar-mcp process (requests
// with ids of every JSON type, notifications, garbage lines, blank lines,
// batches, unknown methods and tools, and a few thousand tool calls against
// kvar-devshard). Every message that is due a reply gets exactly one, in
// order, carrying its id; the process ends normally; and its peak memory
// is about that of a 1000-message run.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "support/fake_admin_api.h"
#include "support/mcp_program.h"
#include "support/subprocess.h"

namespace kvar::test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kToken = "soak-test-token-5d21";
const std::string kParseError =
    "{\"error\":{\"code\":-32700,\"message\":\"parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}";

// What a message is due: nothing, or a reply of one kind carrying an id.
struct Due {
  enum Kind { kNone, kResult, kMethodNotFound, kParseError, kToolSuccess, kToolFailure };
  Kind kind = kNone;
  json::Value id;
};

struct Message {
  std::string line;  // with its line ending
  Due due;
};

// Seeded generator of the mixed stream.
class Mix {
 public:
  explicit Mix(uint64_t seed) : rng_(seed) {}

  Message next(uint64_t n) {
    const std::string id_text = some_id(n);
    Due with_id;
    with_id.id = *json::parse(id_text);
    const std::string id_member = "\"id\":" + id_text;
    switch (below(40)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        with_id.kind = Due::kResult;
        return {"{\"jsonrpc\":\"2.0\"," + id_member + ",\"method\":\"ping\"}" + ending(), with_id};
      case 6:
        with_id.kind = Due::kResult;
        return {"{" + id_member +
                    ",\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\"}}\n",
                with_id};
      case 7:
        with_id.kind = Due::kResult;
        return {"{\"method\":\"shutdown\"," + id_member + "}\n", with_id};
      case 8:
        return {"{" + id_member + ",\"method\":\"exit\"}\n", {}};
      case 9:
      case 10:
      case 11:
        return {"{\"jsonrpc\":\"2.0\",\"method\":\"notifications/" +
                    std::string(below(2) ? "initialized" : "cancelled") +
                    "\",\"params\":{\"requestId\":" + std::to_string(n) + "}}\n",
                {}};
      case 12:
      case 13:
        with_id.kind = Due::kMethodNotFound;
        return {"{" + id_member + ",\"method\":\"" +
                    std::string(below(2) ? "notifications/initialized" : "resources/list") +
                    "\"}\n",
                with_id};
      case 14:
      case 15:
      case 16: {
        Due garbage;
        garbage.kind = Due::kParseError;
        static const char* kGarbage[] = {"{",         "}",           "{\"id\":1,", "nul",
                                         "[1,]",      "{\"id\":1}}", "'x'",        "\"\\q\"",
                                         "{\"a\" 1}", "01",          "{} {}",      "\x0c{}"};
        return {std::string(kGarbage[below(std::size(kGarbage))]) + ending(), garbage};
      }
      case 17:
      case 18:
        return {std::string(below(5), " \t"[below(2)]) + ending(), {}};
      case 19:
        return {"[{" + id_member + ",\"method\":\"ping\"}]\n", {}};  // a batch gets no reply
      case 20:
        return {std::to_string(n) + "\n", {}};
      case 21:
        with_id.kind = Due::kToolFailure;
        return {call(id_member, "kvar_Health", "{}"), with_id};
      case 22:
        with_id.kind = Due::kToolFailure;
        return {call(id_member, "kvar_kick", below(2) ? "{\"id\":\"5\"}" : "{\"id\":0}"), with_id};
      case 23:
        with_id.kind = Due::kToolFailure;
        return {call(id_member, "kvar_resource", "{\"name\":\"../x\",\"action\":\"stop\"}"),
                with_id};
      case 24:
        if (below(20) == 0) {
          with_id.kind = Due::kResult;
          return {"{" + id_member + ",\"method\":\"tools/list\"}\n", with_id};
        }
        [[fallthrough]];
      case 25:
        // Without an id the tool still runs; nothing is written.
        if (below(8) == 0) return {call("", "kvar_health", "{}"), {}};
        [[fallthrough]];
      case 26: {
        static const char* kReads[] = {"kvar_health",      "kvar_players",       "kvar_join_policy",
                                       "kvar_vehicles",    "kvar_server_status", "kvar_resources",
                                       "kvar_characters",  "kvar_audit_tail",    "kvar_net_guard",
                                       "kvar_tunnel_probe"};
        with_id.kind = Due::kToolSuccess;
        return {call(id_member, kReads[below(std::size(kReads))], "{}"), with_id};
      }
      default:
        with_id.kind = Due::kResult;
        return {"{" + id_member + ",\"method\":\"ping\",\"params\":{\"n\":" + std::to_string(n) +
                    "}}\r\n",
                with_id};
    }
  }

 private:
  uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }

  std::string ending() { return below(4) == 0 ? "\r\n" : "\n"; }

  // An id of any JSON type, as text.
  std::string some_id(uint64_t n) {
    const std::string s = std::to_string(n);
    switch (below(10)) {
      case 0:
        return s;
      case 1:
        return std::string("-").append(std::to_string(n + 1));
      case 2:
        return s + ".25";
      case 3:
        return "\"req-" + s + "\"";
      case 4:
        return "\"\\u00e9\xE2\x82\xAC\\n" + s + "\"";
      case 5:
        return "null";
      case 6:
        return below(2) ? "true" : "false";
      case 7:
        return "[" + s + ",\"x\",null]";
      case 8:
        return "{\"n\":" + s + ",\"k\":{\"a\":[]}}";
      default:
        return "18446744073709551615";
    }
  }

  static std::string call(const std::string& id_member, const std::string& tool,
                          const std::string& args) {
    return "{\"jsonrpc\":\"2.0\"," + (id_member.empty() ? "" : id_member + ",") +
           "\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool + "\",\"arguments\":" + args +
           "}}\n";
  }

  std::mt19937_64 rng_;
};

// Checks one reply line against what its message was due; empty when right.
std::string mismatch(const std::string& line, const Due& due) {
  if (due.kind == Due::kParseError) return line == kParseError ? "" : "not the parse-error reply";
  Result<json::Value> reply = json::parse(line);
  if (!reply.ok() || !reply->is_object()) return "not a JSON object";
  const json::Value* id = reply->get("id");
  if (id == nullptr || !(*id == due.id)) return "id differs: wanted " + json::to_string(due.id);
  const json::Value* result = reply->get("result");
  const json::Value* error = reply->get("error");
  switch (due.kind) {
    case Due::kResult:
      return result != nullptr && error == nullptr ? "" : "no result";
    case Due::kMethodNotFound:
      return error != nullptr && error->get("code") != nullptr &&
                     *error->get("code") == json::Value::integer(-32601)
                 ? ""
                 : "not method-not-found";
    case Due::kToolSuccess:
    case Due::kToolFailure: {
      const json::Value* is_error = result ? result->get("isError") : nullptr;
      if (is_error == nullptr || !is_error->is_bool()) return "not a tool result";
      return is_error->as_bool() == (due.kind == Due::kToolFailure) ? "" : "wrong isError";
    }
    default:
      return "unexpected reply";
  }
}

// The peak resident set of process `pid` in kB, or nullopt without /proc.
std::optional<long> peak_rss_kb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

// Where the tool calls go: kvar-devshard when it is built, else the
// scripted fixture.
class AdminTarget {
 public:
  AdminTarget() {
#ifdef KVAR_DEVSHARD_BINARY
    shard_ = std::make_unique<Child>(
        KVAR_DEVSHARD_BINARY, std::vector<std::string>{"--listen", "127.0.0.1:0", "--quiet"},
        std::map<std::string, std::string>{{"TORVASHEN_SERVER_TOKEN", kToken}});
    const std::optional<std::string> line = shard_->read_stdout_line(milliseconds(10000));
    const std::string prefix = "listening on 127.0.0.1:";
    if (line && line->rfind(prefix, 0) == 0)
      port_ = static_cast<uint16_t>(std::stoi(line->substr(prefix.size())));
#else
    api_ = std::make_unique<FakeAdminApi>();
    port_ = api_->port();
#endif
  }
  uint16_t port() const {
    return port_;
  }

 private:
  std::unique_ptr<Child> shard_;
  std::unique_ptr<FakeAdminApi> api_;
  uint16_t port_ = 0;
};

struct SoakOutcome {
  size_t replies = 0;
  size_t tool_calls = 0;
  std::optional<long> peak_rss_kb;
};

// Pipes `count` messages through one process in batches small enough for the
// pipe buffers, reading each batch's replies before sending the next.
SoakOutcome soak(uint16_t port, uint64_t count, uint64_t seed) {
  SoakOutcome outcome;
  // A small allocator quarantine keeps a sanitizer build's memory honest.
  Child mcp(mcp_program(), {"--admin-url", "http://127.0.0.1:" + std::to_string(port)},
            {{"TORVASHEN_SERVER_TOKEN", kToken}, {"ASAN_OPTIONS", "quarantine_size_mb=8"}});
  Mix mix(seed);
  uint64_t n = 0;
  while (n < count) {
    std::string batch;
    std::vector<Due> due;
    while (n < count && batch.size() < 16384 && due.size() < 256) {
      Message m = mix.next(n++);
      batch += m.line;
      if (m.due.kind == Due::kToolSuccess) ++outcome.tool_calls;
      if (m.due.kind != Due::kNone) due.push_back(std::move(m.due));
    }
    if (!mcp.write_stdin(batch)) {
      ADD_FAILURE() << "kvar-mcp stopped reading at message " << n;
      return outcome;
    }
    for (const Due& d : due) {
      const std::optional<std::string> line = mcp.read_stdout_line(milliseconds(30000));
      if (!line) {
        ADD_FAILURE() << "reply " << outcome.replies << " missing; stderr: " << mcp.read_stderr();
        return outcome;
      }
      const std::string why = mismatch(*line, d);
      if (!why.empty()) {
        ADD_FAILURE() << "reply " << outcome.replies << ": " << why << ": " << line->substr(0, 300);
        return outcome;
      }
      ++outcome.replies;
    }
  }
  outcome.peak_rss_kb = peak_rss_kb(mcp.pid());
  mcp.close_stdin();
  // Nothing more may come: no reply is due for anything still unanswered.
  const std::optional<std::string> extra = mcp.read_stdout_line(milliseconds(10000));
  EXPECT_FALSE(extra.has_value()) << "an extra reply: " << extra->substr(0, 300);
  EXPECT_EQ(mcp.wait(milliseconds(10000)), std::optional<int>(0));
  EXPECT_EQ(mcp.read_stderr(), "");
  return outcome;
}

TEST(Soak, HundredThousandMixedMessagesEachGetTheirReplyAndMemoryStaysFlat) {
  AdminTarget target;
  ASSERT_NE(target.port(), 0) << "the admin API did not start";

  const SoakOutcome small = soak(target.port(), 1000, 11);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const SoakOutcome big = soak(target.port(), 100000, 12);
  ASSERT_FALSE(::testing::Test::HasFailure());
  EXPECT_GT(big.replies, 50000u);
  EXPECT_GT(big.tool_calls, 2000u);

  if (!small.peak_rss_kb || !big.peak_rss_kb) GTEST_SKIP() << "no /proc: memory not compared";
  // A hundred times the messages may not cost more than a fixed allowance
  // on top of twice the small run's peak: nothing accumulates per message.
  EXPECT_LT(*big.peak_rss_kb, 2 * *small.peak_rss_kb + 32 * 1024)
      << "peak RSS " << *big.peak_rss_kb << " kB after 100000 messages, " << *small.peak_rss_kb
      << " kB after 1000";
}

}  // namespace
}  // namespace kvar::test
