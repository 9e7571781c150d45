// The binary from the outside: exit statuses, what reaches standard error,
// and replies byte for byte over real pipes.
#include <gtest/gtest.h>

#include "support/mcp_program.h"
#include "support/subprocess.h"

namespace kvar::test {
namespace {

// Starts the MCP program as a child process and checks its exit status, standard output and
// standard error, mostly byte for byte. Most tests go through run_mcp, which hands over arguments,
// environment and the whole input at once and returns the collected result, so each table row is a
// fresh process. The closed-output test drives a Child step by step instead, because it must shut
// one pipe before sending anything. A ping and its exact reply are shared by the tests as proof
// that the program got as far as serving requests.
RunResult run_mcp(std::vector<std::string> args, std::map<std::string, std::string> env,
                  std::string input = "") {
  RunOptions o;
  o.args = std::move(args);
  o.env = std::move(env);
  o.input = std::move(input);
  return run_program(mcp_program(), o);
}

const std::string kPing = "{\"id\":7,\"method\":\"ping\"}\n";
// Compared as bytes, so the member order (id, jsonrpc, result) and the final newline are part of
// the expectation. The request carries no "jsonrpc" member and is still answered.
const std::string kPong = "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n";

TEST(Startup, ExitStatusesAndStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string input;
    int status;
    std::string out;
    std::string err;  // exact, or "*" for any non-empty text
  };
  // In these rows status 2 goes with arguments or values that are refused, status 1 with failures
  // reported as "Error: ". Some rows pin precedence: --admin-url beats a remote ADMIN_URL, and
  // --version succeeds despite an https one. Port 99999 is above 65535, hence "number too large".
  // Literals are split after \xA9 because a hex escape would otherwise swallow the "ad" that
  // follows. In the bad UTF-8 row, \xC3 needs a continuation byte and \x28 is none: the ping
  // before it is answered, the one after it is not.
  const Case cases[] = {
      {{}, {}, "", 0, "", ""},
      {{}, {}, kPing, 0, kPong, ""},
      {{"--version"}, {{"ADMIN_URL", "https://x"}}, "", 0, "kvar-mcp " KVAR_VERSION "\n", ""},
      {{"-V"}, {}, "", 0, "kvar-mcp " KVAR_VERSION "\n", ""},
      {{"--admin-url", "http://127.0.0.1:99999"},
       {},
       kPing,
       1,
       "",
       "Error: invalid admin port in http://127.0.0.1:99999\n\nCaused by:\n    number too large to "
       "fit in target type\n"},
      {{},
       {{"ADMIN_URL", "http://10.0.0.5:39002"}},
       kPing,
       1,
       "",
       "Error: admin URL must point at loopback (127.0.0.1 or localhost); use the SSH tunnel "
       "wrapper for a remote shard\n"},
      {{"--admin-url", "http://localhost:1"},
       {{"ADMIN_URL", "http://10.0.0.5:39002"}},
       kPing,
       0,
       kPong,
       ""},
      {{},
       {{"ADMIN_URL", "https://127.0.0.1"}},
       "",
       1,
       "",
       "Error: admin URL must start with http:// (use an SSH tunnel for remote access)\n"},
      {{},
       {{"TORVASHEN_SERVER_TOKEN", "a\nb"}},
       kPing,
       1,
       "",
       "Error: admin token contains a line break\n"},
      {{}, {{"READ_ONLY", "1"}}, kPing, 2, "", "*"},
      {{}, {{"READ_ONLY", "true"}}, kPing, 0, kPong, ""},
      {{"--read-only"}, {{"READ_ONLY", "false"}}, kPing, 0, kPong, ""},
      {{}, {{"MAX_PLAYERS", "lots"}}, kPing, 2, "", "*"},
      // KVAR_LIST_PAGING: strictly true or false; empty counts as unset.
      {{},
       {{"KVAR_LIST_PAGING", "yes"}},
       kPing,
       2,
       "",
       "error: invalid value 'yes' for KVAR_LIST_PAGING: expected true or false\n\n"
       "Usage: kvar-mcp [OPTIONS]\n\nFor more information, try '--help'.\n"},
      {{}, {{"KVAR_LIST_PAGING", "True"}}, kPing, 2, "", "*"},
      {{}, {{"KVAR_LIST_PAGING", ""}}, kPing, 0, kPong, ""},
      {{}, {{"KVAR_LIST_PAGING", "true"}}, kPing, 0, kPong, ""},
      {{}, {{"KVAR_LIST_PAGING", "false"}}, kPing, 0, kPong, ""},
      {{"--max-players", "0"}, {}, kPing, 0, kPong, ""},
      {{"--nope"}, {}, kPing, 2, "", "*"},
      // Texts beyond ASCII reach the messages unchanged, from the command
      // line and from the environment alike.
      {{"--r\xC3\xA9"
        "ad-only"},
       {},
       kPing,
       2,
       "",
       "error: unexpected argument '--r\xC3\xA9"
       "ad-only' found\n\nUsage: kvar-mcp [OPTIONS]\n\nFor more information, try '--help'.\n"},
      {{"--admin-url", "http://127.0.0.1:9\xC3\xA9"},
       {},
       kPing,
       1,
       "",
       "Error: invalid admin port in http://127.0.0.1:9\xC3\xA9\n\nCaused by:\n    invalid digit "
       "found "
       "in string\n"},
      {{},
       {{"ADMIN_URL", "http://127.0.0.1:9\xE2\x82\xAC"}},
       kPing,
       1,
       "",
       "Error: invalid admin port in http://127.0.0.1:9\xE2\x82\xAC\n\nCaused by:\n    invalid "
       "digit found in string\n"},
      {{},
       {},
       kPing + "\"\xC3\x28\"\n" + kPing,
       1,
       kPong,
       "Error: stream did not contain valid UTF-8\n"},
      {{}, {}, "{\"id\":7,\"method\":\"ping\"}", 0, kPong, ""},
  };
  for (const Case& c : cases) {
    RunResult r = run_mcp(c.args, c.env, c.input);
    // Names the row in failure messages: its first argument, or up to 40 characters of input when
    // it has none. The environment is not part of the label.
    const std::string label = c.args.empty() ? c.input.substr(0, 40) : c.args[0];
    EXPECT_FALSE(r.timed_out) << label;
    EXPECT_EQ(r.exit_status, c.status) << label << " stderr: " << r.err;
    EXPECT_EQ(r.out, c.out) << label;
    // "*" leaves the wording open but still demands that a refusal says something.
    if (c.err == "*") {
      EXPECT_FALSE(r.err.empty()) << label;
    } else {
      EXPECT_EQ(r.err, c.err) << label;
    }
  }
}

// A variable that is set to bytes that are not UTF-8 is set to an invalid
// value: never read as unset, so never replaced by the default (a read-only
// run must not start in mutating mode).
TEST(Startup, EnvironmentValuesThatAreNotUtf8AreInvalidValues) {
  // The skip returns from the whole test, so the command line check at the end does not run
  // either.
  if (!mcp_program_is_native()) GTEST_SKIP() << "the environment of a Windows child is UTF-16";
  struct Case {
    const char* name;
    std::string value;
    int status;
    std::string err;
  };
  // Invalid bytes show up in the message as U+FFFD (EF BF BD), while valid text before them stays:
  // "true\xC3" ends in half a two-byte sequence and reads as "true" plus one replacement
  // character. The URL row quotes no value and exits with 1 rather than 2.
  const Case cases[] = {
      {"READ_ONLY", "\xFF", 2,
       "error: invalid value '\xEF\xBF\xBD' for READ_ONLY: expected true or false\n\n"
       "Usage: kvar-mcp [OPTIONS]\n\nFor more information, try '--help'.\n"},
      {"READ_ONLY", "true\xC3", 2,
       "error: invalid value 'true\xEF\xBF\xBD' for READ_ONLY: expected true or false\n\n"
       "Usage: kvar-mcp [OPTIONS]\n\nFor more information, try '--help'.\n"},
      {"MAX_PLAYERS", "8\xFF", 2,
       "error: invalid value '8\xEF\xBF\xBD' for MAX_PLAYERS: expected a decimal number from 0 "
       "to 18446744073709551615\n\nUsage: kvar-mcp [OPTIONS]\n\nFor more information, try "
       "'--help'.\n"},
      {"ADMIN_URL", "http://127.0.0.1:39002\xFF", 1, "Error: ADMIN_URL is not valid Unicode\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_mcp({}, {{c.name, c.value}}, kPing);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, c.status);
    // A ping was waiting on standard input, so empty output shows the program stopped before
    // answering.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // The command line still wins over such a value.
  RunResult r =
      run_mcp({"--read-only", "--admin-url", "http://127.0.0.1:1", "--max-players", "3"},
              {{"READ_ONLY", "\xFF"}, {"ADMIN_URL", "\xFF"}, {"MAX_PLAYERS", "\xFF"}}, kPing);
  // All three variables are bad at once, so success needs each option to override its own
  // variable.
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, kPong);
}

TEST(Startup, HelpGoesToStandardOutput) {
  RunResult r = run_mcp({"--help"}, {});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  // Only this phrase is pinned, so the option list can change without breaking the test.
  EXPECT_NE(r.out.find("KESTOVAR MCP control plane for network protection and maintenance"),
            std::string::npos);
}

TEST(Startup, ClosedStandardOutputIsAnErrorNotADeath) {
  // The reader of our replies has gone away before the reply is written.
  Child mcp(mcp_program(), {}, {});
  // Must come before the ping is written; otherwise the reply could land in a pipe that still has
  // a reader. On POSIX such a write raises SIGPIPE, which kills a process by default, whereas an
  // ordinary exit with status 1 is expected here.
  mcp.close_stdout();
  ASSERT_TRUE(mcp.write_stdin(kPing));
  mcp.close_stdin();
  const std::optional<int> status = mcp.wait(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1) << "-1 means it ended by a signal";
  const std::string err = mcp.read_stderr();
  // rfind from position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
}

TEST(Startup, PartialLastLineIsProcessedWhenInputCloses) {
  // The second request lacks its closing brace as well as its newline. Its id 8 is therefore not
  // echoed: the reply has a null id and -32700, the JSON-RPC parse error code, and the run still
  // ends with status 0.
  RunResult r = run_mcp({}, {}, kPing + "{\"id\":8,\"method\":\"ping\"");
  EXPECT_EQ(r.exit_status, 0);
  // The unterminated line is incomplete JSON: it still gets its reply.
  EXPECT_EQ(r.out, kPong +
                       "{\"error\":{\"code\":-32700,\"message\":\"parse "
                       "error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n");
}

}  // namespace
}  // namespace kvar::test
