// Faults and hostile input through the binary: an admin API that resets,
// closes early, answers 100 MB, trickles, never answers or is not there; a
// client that closes standard output while a call is pending or standard
// input in the middle of a line; huge lines, deep nesting, NUL bytes,
// invalid UTF-8 and a long mixed stream. For each, the replies that are due
// arrive, one per message and in order, and the process ends with the
// expected status, never by a signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "admin/admin_api.h"
#include "base/stdio.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "mcp/server_config.h"
#include "mcp/stdio_loop.h"
#include "support/fake_admin_api.h"
#include "support/mcp_program.h"
#include "support/refusing_port.h"
#include "support/subprocess.h"
#include "support/unanswering_port.h"

namespace kvar::test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kToken = "faults-test-token";

std::string ping(const std::string& id) {
  return "{\"id\":" + id + ",\"method\":\"ping\"}\n";
}
std::string pong(const std::string& id) {
  return "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":{}}\n";
}
const std::string kParseError =
    "{\"error\":{\"code\":-32700,\"message\":\"parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";

std::string health_call(int id) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
         ",\"method\":\"tools/call\",\"params\":{\"name\":\"kvar_health\",\"arguments\":{}}}\n";
}

RunResult run_mcp(uint16_t port, std::string input, milliseconds timeout = milliseconds(30000)) {
  RunOptions o;
  o.args = {"--admin-url", "http://127.0.0.1:" + std::to_string(port)};
  o.env = {{"TORVASHEN_SERVER_TOKEN", kToken}};
  o.input = std::move(input);
  o.timeout = timeout;
  return run_program(mcp_program(), o);
}

// The output of the stdio loop run in this process over `input`, with the
// admin API at `port` reached within `timeouts`; the loop must end normally.
std::string serve_in_process(uint16_t port, const std::string& input,
                             const admin::AdminTimeouts& timeouts) {
  mcp::ServerConfig config;
  config.admin = {"127.0.0.1", port, kToken};
  admin::SocketAdminApi admin(config.admin, timeouts);
  StringInput in(input);
  StringOutput out;
  const Status status = mcp::serve_stdio(config, admin, in, out);
  EXPECT_TRUE(status.ok()) << status.failure().message();
  return out.data();
}

// Limits far below the product's, so that waiting them out takes moments.
constexpr admin::AdminTimeouts kShortTimeouts{.connect = milliseconds(200),
                                              .send = milliseconds(200),
                                              .receive = milliseconds(200),
                                              .exchange = milliseconds(5000)};

// The process ended by itself, normally, with `status`.
void expect_clean_exit(const RunResult& r, int status) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
  EXPECT_EQ(r.exit_status, status) << r.err;
}

// The lines of `out`, each without its LF; a text that does not end in LF
// gives a last line anyway.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < out.size()) {
    size_t lf = out.find('\n', begin);
    if (lf == std::string::npos) lf = out.size();
    lines.push_back(out.substr(begin, lf - begin));
    begin = lf + 1;
  }
  return lines;
}

struct ToolReply {
  json::Value id;
  bool is_error = true;
  std::string text;
};

// Reads a tools/call reply line; fails the test when it has another shape.
ToolReply tool_reply(const std::string& line) {
  ToolReply t;
  Result<json::Value> reply = json::parse(line);
  EXPECT_TRUE(reply.ok()) << line.substr(0, 200);
  if (!reply.ok()) return t;
  const json::Value* result = reply->get("result");
  const json::Value* is_error = result ? result->get("isError") : nullptr;
  const json::Value* content = result ? result->get("content") : nullptr;
  EXPECT_TRUE(is_error && is_error->is_bool() && content && content->is_array())
      << line.substr(0, 200);
  if (!is_error || !content || !content->is_array() || content->as_array().empty()) return t;
  t.id = reply->get("id") ? *reply->get("id") : json::Value();
  t.is_error = is_error->as_bool();
  const json::Value* text = content->as_array()[0].get("text");
  if (text && text->is_string()) t.text = text->as_string();
  return t;
}

TEST(Faults, EachAdminFaultGetsItsOwnReplyAndTheLoopGoesOn) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  const std::string full = http_response(200, "{\"ok\":true,\"tick\":3}");
  struct Case {
    const char* fault;
    Answer answer;
    std::string text;  // the tool result's text
    bool is_error;
    bool reset = false;  // the admin API resets the connection
  };
  const Case cases[] = {
      {"reset in the middle of the body", Answer::reset_after(full.substr(0, full.size() - 5)),
       "cannot read admin response /v1/health", true, true},
      {"reset in the middle of the head", Answer::reset_after(full.substr(0, 20)),
       "cannot read admin response /v1/health", true, true},
      {"reset before any byte", Answer::reset_after(""), "cannot read admin response /v1/health",
       true, true},
      {"reset right after the whole answer", Answer::reset_after(full), "{\"ok\":true,\"tick\":3}",
       false, true},
      {"reset right after a whole refusal",
       Answer::reset_after(http_response(401, "{\"error\":\"token rejected\"}")),
       "admin request /v1/health failed with HTTP 401: token rejected", true, true},
      {"closed before answering", Answer::close_silently(),
       "malformed HTTP response from /v1/health", true},
      {"closed in the middle of the body", Answer::bytes(full.substr(0, full.size() - 5)),
       "invalid JSON from /v1/health (HTTP 200): EOF while parsing a string at line 1 column 15",
       true},
      {"answered normally afterwards", Answer::bytes(full), "{\"ok\":true,\"tick\":3}", false},
  };
  // Wine turns a reset into an orderly close (the data, then end of stream),
  // so the reset cases run only against this build's own binary.
  std::vector<const Case*> played;
  for (const Case& c : cases) {
    if (!c.reset || mcp_program_is_native()) played.push_back(&c);
  }
  std::string input;
  int id = 1;
  for (const Case* c : played) {
    api.enqueue(c->answer);
    input += health_call(id++);
    input += ping(std::to_string(id++));
  }
  RunResult r = run_mcp(api.port(), input);
  expect_clean_exit(r, 0);
  const std::vector<std::string> lines = lines_of(r.out);
  const size_t count = played.size();
  ASSERT_EQ(lines.size(), 2 * count) << r.out;
  for (size_t i = 0; i < count; ++i) {
    const Case& c = *played[i];
    SCOPED_TRACE(c.fault);
    const ToolReply reply = tool_reply(lines[2 * i]);
    EXPECT_EQ(reply.id, json::Value::unsigned_int(2 * i + 1));
    EXPECT_EQ(reply.is_error, c.is_error);
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(lines[2 * i + 1] + "\n", pong(std::to_string(2 * i + 2)));
  }
  EXPECT_EQ(api.connection_count(), count);
}

TEST(Faults, KicksAnsweredWithoutReadingTheRequestAreReportedAsDone) {
  // Under Wine a reset may reach the Windows child before the answer's
  // bytes, as on Windows itself, which drops unread data on a reset.
  if (!mcp_program_is_native()) GTEST_SKIP() << "a reset under Wine may drop the answer";
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  // The admin API answers at once and closes with the request unread, so
  // its system resets the connection: each kick was carried out all the same.
  Answer early = Answer::bytes(http_response(200, "{\"kicked\":7}"));
  early.read_request = false;
  api.set_default_answer(early);
  constexpr int kCalls = 20;
  std::string input;
  for (int id = 1; id <= kCalls; ++id) {
    input += "{\"id\":" + std::to_string(id) +
             ",\"method\":\"tools/"
             "call\",\"params\":{\"name\":\"kvar_kick\",\"arguments\":{\"id\":7}}}\n";
  }
  RunResult r = run_mcp(api.port(), input);
  expect_clean_exit(r, 0);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kCalls)) << r.out;
  for (const std::string& line : lines) {
    const ToolReply reply = tool_reply(line);
    EXPECT_FALSE(reply.is_error) << reply.text;
    EXPECT_EQ(reply.text, "{\"kicked\":7}");
  }
}

TEST(Faults, AdminApiNotListeningFailsTheCallAndTheLoopGoesOn) {
  RefusingPort refusing(AF_INET);
  ASSERT_NE(refusing.port(), 0);
  RunResult r = run_mcp(refusing.port(), health_call(1) + ping("2") + health_call(3));
  expect_clean_exit(r, 0);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  const std::string message =
      "cannot connect to admin endpoint 127.0.0.1:" + std::to_string(refusing.port());
  EXPECT_EQ(tool_reply(lines[0]).text, message);
  EXPECT_EQ(lines[1] + "\n", pong("2"));
  EXPECT_EQ(tool_reply(lines[2]).text, message);
}

TEST(Faults, HundredMegabyteAnswerBecomesOneValidReplyLine) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  // An array answer: the reply carries it once, as the content text (only
  // objects also travel as structured content), so the reply stays ~100 MB.
  const size_t size = 100u << 20;
  std::string body = "[\"";
  body.append(size - 4, 'k');
  body += "\"]";
  api.enqueue(Answer::bytes(http_response(200, body)));
  RunResult r = run_mcp(api.port(), health_call(1) + ping("2"), milliseconds(120000));
  expect_clean_exit(r, 0);
  const size_t lf = r.out.find('\n');
  ASSERT_NE(lf, std::string::npos);
  EXPECT_EQ(r.out.substr(lf + 1), pong("2"));
  r.out.resize(lf);
  // Escaping the quotes adds 4 bytes to the text; the envelope adds a little.
  EXPECT_GT(r.out.size(), size + 4);
  EXPECT_LT(r.out.size(), size + 200);
  const ToolReply reply = tool_reply(r.out);
  EXPECT_FALSE(reply.is_error);
  EXPECT_EQ(reply.text.size(), body.size());
  EXPECT_TRUE(reply.text == body) << "the content text differs from the answer";
}

// Address-space limits and the sanitizers' shadow memory do not mix; the
// limits below are for a plain build of this machine's binary.
bool can_limit_address_space() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#endif
#endif
  return mcp_program_is_native() && access("/usr/bin/prlimit", X_OK) == 0;
}

// kvar-mcp run with its address space limited to `bytes`.
RunResult run_limited(size_t bytes, std::vector<std::string> args, std::string input,
                      std::map<std::string, std::string> env = {
                          {"TORVASHEN_SERVER_TOKEN", kToken}}) {
  RunOptions o;
  o.args = {"--as=" + std::to_string(bytes), mcp_program()};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env = std::move(env);
  o.input = std::move(input);
  o.timeout = milliseconds(120000);
  return run_program("/usr/bin/prlimit", o);
}

constexpr size_t kLimit = 150u << 20;

// A message or an admin answer too large for the memory there is fails that
// message alone: the loop answers it, lets go of it and goes on.
TEST(Faults, ExhaustedMemoryFailsOneMessageAndTheLoopGoesOn) {
  if (!can_limit_address_space()) GTEST_SKIP() << "needs prlimit and a build without sanitizers";
  const size_t size = 100u << 20;
  std::string huge = "{\"id\":1,\"method\":\"ping\",\"params\":\"";
  huge.append(size, 'x');
  huge += "\"}\n";
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  std::string players = "{\"players\":[";
  for (size_t i = 0; players.size() < size; ++i) {
    if (i > 0) players += ',';
    players +=
        "{\"id\":" + std::to_string(i + 1) + ",\"name\":\"player-" + std::string(100, 'p') + "\"}";
  }
  players += "]}";
  api.enqueue(Answer::bytes(http_response(200, players)));
  const std::string players_call =
      "{\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"kvar_players\","
      "\"arguments\":{}}}\n";
  RunResult r =
      run_limited(kLimit, {"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())},
                  huge + ping("2") + players_call + ping("4"));
  expect_clean_exit(r, 0);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out.substr(0, 2000) << r.err;
  EXPECT_EQ(lines[0], "{\"error\":{\"code\":-32603,\"message\":\"message of " +
                          std::to_string(huge.size()) +
                          " bytes is too large for the memory available\"},\"id\":null,"
                          "\"jsonrpc\":\"2.0\"}");
  EXPECT_EQ(lines[1] + "\n", pong("2"));
  const ToolReply reply = tool_reply(lines[2]);
  EXPECT_EQ(reply.id, json::Value::unsigned_int(3));
  EXPECT_TRUE(reply.is_error);
  EXPECT_EQ(reply.text, "admin response /v1/players is too large for the memory available");
  EXPECT_EQ(lines[3] + "\n", pong("4"));
  EXPECT_EQ(r.err, "");
}

// The tools that read into an answer build only the part they need: each
// gets 100 MB answers made of many small values (whose full tree would be
// many times the text) and must succeed within three times their size.
TEST(Faults, ToolsReadingIntoLargeAnswersStayWithinThreeTimesTheirSize) {
  if (!can_limit_address_space()) GTEST_SKIP() << "needs prlimit and a build without sanitizers";
  const size_t size = 100u << 20;
  // Small objects, then numbers, up to `size` bytes in all.
  auto filler = [&](size_t budget) {
    std::string list = "[";
    for (size_t i = 0; list.size() + 24 < budget; ++i) {
      if (i > 0) list += ',';
      list += i % 2 == 0 ? "{\"id\":" + std::to_string(i + 1) + ",\"n\":\"a\"}" : std::to_string(i);
    }
    return list + "]";
  };
  std::string players = "{\"players\":" + filler(size) + "}";
  players.insert(players.size() - 2, ",{\"id\":424242,\"name\":\"last\"}");
  const std::string health = "{\"anticheat\":{\"kicked\":2},\"filler\":" + filler(size) +
                             ",\"ok\":true,\"players\":3,\"server\":\"shard-1\",\"tick\":9}";
  const std::string joins = "{\"allowlist\":" + filler(size) + ",\"allowlist_only\":true}";
  struct Case {
    const char* tool;
    std::string arguments;
    std::vector<std::string> answers;
    std::string text_begins;  // the start of the result's text
  };
  const Case cases[] = {
      {"kvar_player_detail",
       "{\"id\":424242}",
       {players},
       "{\"ok\":true,\"player\":{\"id\":424242,\"name\":\"last\"}}"},
      {"kvar_tunnel_probe", "{}", {health}, "{\"latency_ms\":"},
      {"kvar_net_guard", "{}", {health, joins}, "{\"findings\":[{\"check\":\"anticheat\""},
      {"kvar_maintenance",
       "{\"enabled\":true}",
       {"{\"ok\":true}", joins},
       "{\"join_policy\":{\"allowlist\":[{\"id\":1,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    FakeAdminApi api;
    ASSERT_TRUE(api.listening());
    size_t total = 0;
    for (const std::string& answer : c.answers) {
      api.enqueue(Answer::bytes(http_response(200, answer)));
      total += answer.size();
    }
    const std::string call = "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"" +
                             std::string(c.tool) + "\",\"arguments\":" + c.arguments + "}}\n";
    RunResult r =
        run_limited(3 * total, {"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())},
                    call + ping("2"));
    expect_clean_exit(r, 0);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out.substr(0, 500) << r.err;
    const ToolReply reply = tool_reply(lines[0]);
    EXPECT_FALSE(reply.is_error) << reply.text.substr(0, 500);
    EXPECT_EQ(reply.text.substr(0, c.text_begins.size()), c.text_begins)
        << reply.text.substr(0, 200);
    EXPECT_EQ(lines[1] + "\n", pong("2"));
  }
}

// Across limits from too small for the program to load to enough for a
// ping, every run that got as far as the program's own code ends with one
// of its exit statuses: 0 with the reply, or 1 with the start-up message;
// never the runtime's report of an uncaught std::bad_alloc.
TEST(Faults, ExhaustedMemoryAtStartUpIsAnOrdinaryFailure) {
  if (!can_limit_address_space()) GTEST_SKIP() << "needs prlimit and a build without sanitizers";
  size_t start_up_failures = 0;
  size_t answered = 0;
  for (size_t kib = 2048; kib <= 12288 && answered < 8; kib += 8) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    RunResult r = run_limited(kib << 10, {}, ping("1"), {});
    EXPECT_EQ(r.err.find("after throwing"), std::string::npos) << r.err;
    if (r.exit_status == 0) {
      EXPECT_EQ(r.out, pong("1"));
      ++answered;
    } else if (r.exit_status == 1 && r.err.rfind("Error: ", 0) == 0) {
      EXPECT_EQ(r.err, "Error: not enough memory for kvar-mcp to run\n");
      EXPECT_EQ(r.out, "");
      ++start_up_failures;
    }
    // Anything else failed before the program's code ran: the loader could
    // not map the program, or the runtime had no room to start.
  }
  EXPECT_GT(answered, 0u);
  EXPECT_GT(start_up_failures, 0u) << "no limit let the program start and then run out";
}

TEST(Faults, AdminApiThatNeverAcceptsFailsAfterTheConnectTimeOut) {
  UnansweringPort silent;
  if (!silent.ready()) GTEST_SKIP() << "this system completes connections beyond the backlog";
  const std::vector<std::string> lines =
      lines_of(serve_in_process(silent.port(), health_call(1) + ping("2"), kShortTimeouts));
  ASSERT_EQ(lines.size(), 2u);
  const ToolReply reply = tool_reply(lines[0]);
  EXPECT_TRUE(reply.is_error);
  EXPECT_EQ(reply.text,
            "cannot connect to admin endpoint 127.0.0.1:" + std::to_string(silent.port()));
  EXPECT_EQ(lines[1] + "\n", pong("2"));
}

TEST(Faults, AnswerTricklingInWithPausesIsReadToTheEndSlow) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  const std::string full = http_response(200, "{\"ok\":true}");
  // Three pieces two seconds apart: every receive call waits less than its
  // 15 s limit, although the whole answer takes longer than the 3 s connect
  // limit.
  api.enqueue(Answer::in_pieces(
      {full.substr(0, 1), full.substr(1, full.size() - 2), full.substr(full.size() - 1)},
      milliseconds(2000)));
  RunResult r = run_mcp(api.port(), health_call(1) + ping("2"));
  expect_clean_exit(r, 0);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  const ToolReply reply = tool_reply(lines[0]);
  EXPECT_FALSE(reply.is_error) << reply.text;
  EXPECT_EQ(reply.text, "{\"ok\":true}");
  EXPECT_EQ(lines[1] + "\n", pong("2"));
}

TEST(Faults, AdminApiThatNeverAnswersFailsAfterTheReceiveTimeOut) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  api.enqueue(Answer::never_read());
  const std::vector<std::string> lines =
      lines_of(serve_in_process(api.port(), health_call(1) + ping("2"), kShortTimeouts));
  ASSERT_EQ(lines.size(), 2u);
  const ToolReply reply = tool_reply(lines[0]);
  EXPECT_TRUE(reply.is_error);
  EXPECT_EQ(reply.text, "cannot read admin response /v1/health");
  EXPECT_EQ(lines[1] + "\n", pong("2"));
}

TEST(Faults, StandardOutputClosedWhileAToolCallIsPending) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  const std::string full = http_response(200, "{\"ok\":true}");
  // The answer takes a second, during which the client goes away.
  api.enqueue(Answer::in_pieces({full.substr(0, 10), full.substr(10)}, milliseconds(1000)));
  Child mcp(mcp_program(), {"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())},
            {{"TORVASHEN_SERVER_TOKEN", kToken}});
  ASSERT_TRUE(mcp.write_stdin(health_call(1) + ping("2")));
  // Close the reading end once the call has reached the admin API.
  EXPECT_TRUE(api.wait_for_requests(1, milliseconds(10000)));
  mcp.close_stdout();
  const std::optional<int> status = mcp.wait(milliseconds(20000));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1) << "-1 means it ended by a signal";
  const std::string err = mcp.read_stderr();
  if (mcp_program_is_native()) {
    EXPECT_EQ(err, "Error: " + std::string(strerror(EPIPE)) + "\n");
  } else {
    // Another system words the broken pipe its own way, on one line all the same.
    EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
  EXPECT_EQ(api.requests().size(), 1u);
}

// Some hosts hand their children non-blocking pipes: a first line that
// comes late and a reader that falls behind are waited for, not errors.
TEST(Faults, NonBlockingStandardStreamsAreWaitedFor) {
  if (!mcp_program_is_native()) GTEST_SKIP() << "the pipes of a Windows child are Wine's";
  Child child(mcp_program(), {}, {}, true);
  std::this_thread::sleep_for(milliseconds(500));
  ASSERT_TRUE(child.write_stdin(ping("1")));
  EXPECT_EQ(child.read_stdout_line(milliseconds(10000)).value_or("(none)") + "\n", pong("1"));
  // Far more replies than the pipe holds, written while nobody reads.
  constexpr int kLists = 200;
  std::string lists;
  for (int id = 2; id < 2 + kLists; ++id) {
    lists += "{\"id\":" + std::to_string(id) + ",\"method\":\"tools/list\"}\n";
  }
  ASSERT_TRUE(child.write_stdin(lists + ping("999")));
  child.close_stdin();
  std::this_thread::sleep_for(milliseconds(1000));
  for (int id = 2; id < 2 + kLists; ++id) {
    std::optional<std::string> line = child.read_stdout_line(milliseconds(10000));
    ASSERT_TRUE(line.has_value()) << "reply " << id << " missing; stderr: " << child.read_stderr();
    ASSERT_EQ(line->rfind("{\"id\":" + std::to_string(id) + ",", 0), 0u) << line->substr(0, 80);
  }
  EXPECT_EQ(child.read_stdout_line(milliseconds(10000)).value_or("(none)") + "\n", pong("999"));
  EXPECT_EQ(child.wait(milliseconds(10000)), std::optional<int>(0));
  EXPECT_EQ(child.read_stderr(), "");
}

TEST(Faults, ToolCallOnAnUnterminatedLastLineIsStillExecutedAndAnswered) {
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  std::string input = ping("1") + health_call(2);
  input.pop_back();  // standard input ends in the middle of the line, before its LF
  RunResult r = run_mcp(api.port(), input);
  expect_clean_exit(r, 0);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0] + "\n", pong("1"));
  EXPECT_FALSE(tool_reply(lines[1]).is_error);
  EXPECT_EQ(api.requests().size(), 1u);
}

std::string method_not_found(const std::string& id, const std::string& method_json) {
  return "{\"error\":{\"code\":-32601,\"message\":\"method not found: " + method_json +
         "\"},\"id\":" + id + ",\"jsonrpc\":\"2.0\"}\n";
}

TEST(Faults, HostileLinesGetTheirRepliesAndTheLoopGoesOn) {
  const size_t mb64 = 64u << 20;
  std::string huge_ping = "{\"id\":1,\"method\":\"ping\",\"params\":{\"pad\":\"";
  huge_ping.append(mb64, 'p');
  huge_ping += "\"}}\n";
  std::string huge_garbage(mb64, 'x');
  huge_garbage += "\n";
  std::string huge_blank(mb64, ' ');
  huge_blank += "\n";
  const size_t million = 1000000;
  const std::string deep_arrays = std::string(million, '[') + std::string(million, ']') + "\n";
  std::string deep_objects;
  for (size_t i = 0; i < million; ++i) deep_objects += "{\"a\":";
  deep_objects += "1" + std::string(million, '}') + "\n";
  const std::string deep_unclosed = std::string(million, '[');  // and the input ends

  struct Case {
    const char* name;
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {"64 MB request line", huge_ping + ping("2"), pong("1") + pong("2")},
      {"64 MB garbage line", huge_garbage + ping("2"), kParseError + pong("2")},
      {"64 MB of spaces", huge_blank + ping("2"), pong("2")},
      {"a million nested arrays", deep_arrays + ping("2"), kParseError + pong("2")},
      {"a million nested objects", deep_objects + ping("2"), kParseError + pong("2")},
      {"a million open brackets, then the end", ping("1") + deep_unclosed, pong("1") + kParseError},
      {"raw NUL inside a string", std::string("{\"id\":1,\"method\":\"pi\0ng\"}\n", 26) + ping("2"),
       kParseError + pong("2")},
      {"raw NUL between tokens", std::string("{\"id\":1,\0\"method\":\"ping\"}\n", 26) + ping("2"),
       kParseError + pong("2")},
      {"raw NUL after the value", std::string("{\"id\":1,\"method\":\"ping\"}\0\n", 26) + ping("2"),
       kParseError + pong("2")},
      {"a line of one NUL", std::string("\0\n", 2) + ping("2"), kParseError + pong("2")},
      {"escaped NUL in the method", "{\"id\":1,\"method\":\"ping\\u0000\"}\n" + ping("2"),
       method_not_found("1", "ping\\u0000") + pong("2")},
      {"escaped NUL in a string id", "{\"id\":\"a\\u0000b\",\"method\":\"ping\"}\n",
       pong("\"a\\u0000b\"")},
      {"CR alone, CR LF alone, form feed alone", "\r\n\n\x0c\n" + ping("2"), pong("2")},
      {"lone CR inside a line", "{\"id\":1,\r\"method\":\"ping\"}\r\r\n", pong("1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_mcp(1, c.input, milliseconds(120000));
    expect_clean_exit(r, 0);
    EXPECT_TRUE(r.out == c.out) << r.out.substr(0, 300);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Faults, InvalidUtf8AfterValidLinesEndsTheRunAfterTheirReplies) {
  const std::string before = ping("1") + "{\"id\":2,\"method\":\"nope\"}\n" + "[1,2]\n";
  const std::string answered = pong("1") + method_not_found("2", "nope");
  const char* bad[] = {
      "\"\xC3\x28\"",                            // a lead byte without its continuation
      "\"\x80\"",                                // a lone continuation byte
      "\"\xC0\xAF\"",                            // an overlong form of "/"
      "\"\xED\xA0\x80\"",                        // an encoded surrogate
      "\"\xF4\x90\x80\x80\"",                    // beyond U+10FFFF
      "\"\xFF\"",                                // a byte that never occurs in UTF-8
      "{\"id\":3,\"method\":\"ping\"}\xE2\x82",  // cut off inside a character
  };
  for (const char* line : bad) {
    SCOPED_TRACE(::testing::PrintToString(std::string(line)));
    for (const char* ending : {"\n", ""}) {
      RunResult r = run_mcp(1, before + line + ending + (*ending ? ping("4") : ""));
      expect_clean_exit(r, 1);
      EXPECT_EQ(r.out, answered);  // nothing for the bad line or after it
      EXPECT_EQ(r.err, "Error: stream did not contain valid UTF-8\n");
    }
  }
}

// The loop checks UTF-8 before it hands a line over, but process_line is a
// public entry of its own and must not throw on any bytes.
TEST(Faults, ProcessLineTakesInvalidUtf8WithoutThrowing) {
  mcp::ServerConfig config;
  for (const std::string line : {"\x8c", "\t\x8c", " \xEA", "\t\x0c \t\x8c", "{}\xC3"}) {
    SCOPED_TRACE(::testing::PrintToString(line));
    std::string reply;
    EXPECT_NO_THROW(reply = mcp::process_line(config, line));
    EXPECT_TRUE(reply.empty() || reply == kParseError) << reply;
  }
}

// A long stream mixing every kind of line, with the exact output it is due.
TEST(Faults, LongMixedStreamIsAnsweredExactly) {
  std::mt19937_64 rng(0x66617573);
  auto below = [&rng](uint64_t n) {
    return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
  };
  std::string input;
  std::string expected;
  for (int i = 0; i < 30000; ++i) {
    const std::string id = std::to_string(i);
    switch (below(14)) {
      case 0:
        input += ping(id);
        expected += pong(id);
        break;
      case 1:
        input += "{\"id\":\"s" + id + "\",\"method\":\"shutdown\"}\r\n";
        expected += "{\"id\":\"s" + id + "\",\"jsonrpc\":\"2.0\",\"result\":{}}\n";
        break;
      case 2:
        input += "{\"method\":\"notifications/progress\",\"params\":{\"n\":" + id + "}}\n";
        break;
      case 3:
        input += "{\"id\":" + id + ",\"method\":\"exit\"}\n";
        break;
      case 4:
        input += "{\"id\":[" + id + ",null],\"method\":\"Ping\"}\n";
        expected += method_not_found("[" + id + ",null]", "Ping");
        break;
      case 5:
        input += "{\"id\":" + id + ",\"method\":\"ping\"";  // unterminated object
        input += "\n";
        expected += kParseError;
        break;
      case 6:
        input += std::string(1 + below(4), " \t\x0c"[below(3)]) + "\n";
        break;
      case 7:
        input += "[{\"id\":" + id + ",\"method\":\"ping\"}]\n";  // a batch gets no reply
        break;
      case 8:
        input += std::string(130 + below(50), '[') + "\n";
        expected += kParseError;
        break;
      case 9:
        input += std::string("{\"id\":1,\"method\":\"ping\"}\0\n", 26);
        expected += kParseError;
        break;
      case 10:
        input += "{\"id\":null,\"method\":\"ping\",\"x\":\"" +
                 std::string(below(3) == 0 ? 1u << 20 : 10, 'z') + "\"}\n";
        expected += pong("null");
        break;
      case 11:
        input += "{\"id\":" + id +
                 ",\"method\":\"tools/"
                 "call\",\"params\":{\"name\":\"kvar_kick\",\"arguments\":{\"id\":0}}}\n";
        expected +=
            "{\"id\":" + id +
            ",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"id (positive integer) is "
            "required\",\"type\":\"text\"}],\"isError\":true}}\n";
        break;
      case 12:
        input += "{\"id\":-" + id + ".5e1,\"method\":\"\xC3\xA9\"}\n";
        expected += method_not_found(json::to_string(*json::parse("-" + id + ".5e1")), "\xC3\xA9");
        break;
      default:
        input += "{\"id\":" + id + ",\"method\":\"ping\"} x\n";
        expected += kParseError;
        break;
    }
  }
  RunResult r = run_mcp(1, input, milliseconds(120000));
  expect_clean_exit(r, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> got = lines_of(r.out);
  const std::vector<std::string> want = lines_of(expected);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "reply " << i;
  }
}

}  // namespace
}  // namespace kvar::test
