// The admin token from a file (TORVASHEN_SERVER_TOKEN_FILE), through the
// binary: what a file may hold and how each fault reads, the variable's
// precedence, a token replaced between two calls, and the token (or the
// file's contents) never on standard output or standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "support/fake_admin_api.h"
#include "support/mcp_program.h"
#include "support/subprocess.h"

namespace kvar::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kFileToken = "File-Tk-4d2a-SECRET-from-the-file-91";
const std::string kRotated = "File-Tk-77e0-SECRET-after-rotation-05";
const std::string kVariableToken = "Var-Tk-0b1c-SECRET-from-the-variable";

// A directory of its own for one test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "kvar-token-file.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    EXPECT_FALSE(path_.empty()) << "mkdtemp: " << std::strerror(errno);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

std::string health_call(int id) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
         ",\"method\":\"tools/call\",\"params\":{\"name\":\"kvar_health\",\"arguments\":{}}}\n";
}

struct ToolReply {
  bool is_error = true;
  std::string text;
};

ToolReply tool_reply(const std::string& line) {
  ToolReply t;
  Result<json::Value> reply = json::parse(line);
  EXPECT_TRUE(reply.ok()) << line;
  if (!reply.ok()) return t;
  const json::Value* result = reply->get("result");
  const json::Value* is_error = result ? result->get("isError") : nullptr;
  const json::Value* content = result ? result->get("content") : nullptr;
  EXPECT_TRUE(is_error && is_error->is_bool() && content && content->is_array() &&
              !content->as_array().empty())
      << line;
  if (!is_error || !content || !content->is_array() || content->as_array().empty()) return t;
  t.is_error = is_error->as_bool();
  const json::Value* text = content->as_array()[0].get("text");
  if (text && text->is_string()) t.text = text->as_string();
  return t;
}

// Any of the secrets used here, or a telling piece of one.
bool shows_secret(const std::string& text) {
  return text.find("SECRET") != std::string::npos;
}

std::map<std::string, std::string> env_with_file(const std::string& path) {
  return {{"TORVASHEN_SERVER_TOKEN_FILE", path}};
}

std::vector<std::string> admin_args(const FakeAdminApi& api) {
  return {"--admin-url", "http://127.0.0.1:" + std::to_string(api.port())};
}

// Ways of making the token file, each with the tool result it gives. `text`
// holds "FILE" where the file's path goes; a reply that succeeds sends the
// bearer token `sent`.
TEST(TokenFile, ContentsAndFaultsThroughTheBinary) {
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // nullopt: no file at all
    bool is_error;
    std::string text;  // for a failure; "FILE" stands for the path
    std::string sent;  // for a success: the bearer token of the request
  };
  const Case cases[] = {
      {"final LF", kFileToken + "\n", false, "", kFileToken},
      {"final CR LF", kFileToken + "\r\n", false, "", kFileToken},
      {"no final line break", kFileToken, false, "", kFileToken},
      {"only one final LF is taken off", kFileToken + "\n\n", true,
       "token file FILE holds more than one line", ""},
      {"a lone final CR", kFileToken + "\r", true, "token file FILE holds more than one line", ""},
      {"two lines", "SECRET-one\nSECRET-two\n", true, "token file FILE holds more than one line",
       ""},
      {"empty", "", true, "token file FILE is empty", ""},
      {"a line break alone", "\n", true, "token file FILE is empty", ""},
      {"CR LF alone", "\r\n", true, "token file FILE is empty", ""},
      {"NUL byte", std::string("SECRET\0x", 8), true, "token file FILE holds a NUL byte", ""},
      {"not UTF-8", "SECRET-\xFF\xFE", true, "token file FILE is not UTF-8 text", ""},
      {"too large", std::string(70000, 'S'), true,
       "cannot read token file FILE: larger than 65536 bytes", ""},
      {"missing", std::nullopt, true, "cannot read token file FILE: No such file or directory", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("token");
    if (c.contents) write_file(path, *c.contents);
    FakeAdminApi api;
    ASSERT_TRUE(api.listening());
    RunOptions o;
    o.args = admin_args(api);
    o.env = env_with_file(path);
    o.input = health_call(1);
    RunResult r = run_program(mcp_program(), o);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    const ToolReply reply = tool_reply(r.out.substr(0, r.out.find('\n')));
    EXPECT_EQ(reply.is_error, c.is_error) << reply.text;
    if (c.is_error) {
      std::string expected = c.text;
      expected.replace(expected.find("FILE"), 4, path);
      if (!mcp_program_is_native() && c.contents == std::nullopt) {
        // Another system words its error its own way.
        expected = "cannot read token file " + path + ": ";
        EXPECT_EQ(reply.text.rfind(expected, 0), 0u) << reply.text;
      } else {
        EXPECT_EQ(reply.text, expected);
      }
      EXPECT_EQ(api.connection_count(), 0u) << "no request without a token";
    } else {
      ASSERT_EQ(api.requests().size(), 1u);
      EXPECT_EQ(api.requests()[0].header("Authorization"), "Bearer " + c.sent);
    }
    EXPECT_FALSE(shows_secret(r.out)) << r.out;
    EXPECT_FALSE(shows_secret(r.err)) << r.err;
  }
}

// Paths that are not a file kvar-mcp may read: each call fails, naming the
// path and the cause, and nothing blocks on a pipe.
TEST(TokenFile, PathsThatAreNotReadableFiles) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string path;
    std::string cause;  // native wording; another system's wording is only looked for as a prefix
  };
  std::vector<Case> cases = {
      {"a directory", dir.file("tokens.d"), "not a regular file"},
  };
  fs::create_directory(dir.file("tokens.d"));
  if (mcp_program_is_native()) {
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0) << std::strerror(errno);
    cases.push_back({"a FIFO nobody writes to", dir.file("fifo"), "not a regular file"});
    // Root reads a file whatever its mode, so the refusal can only be seen
    // as another user.
    if (::geteuid() != 0) {
      write_file(dir.file("locked"), kFileToken);
      ::chmod(dir.file("locked").c_str(), 0);
      cases.push_back({"no read permission", dir.file("locked"), std::strerror(EACCES)});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAdminApi api;
    ASSERT_TRUE(api.listening());
    RunOptions o;
    o.args = admin_args(api);
    o.env = env_with_file(c.path);
    o.input = health_call(1) + health_call(2);
    RunResult r = run_program(mcp_program(), o);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    const std::string prefix = "cannot read token file " + c.path + ": ";
    size_t at = 0;
    for (int call = 0; call < 2; ++call) {
      const size_t end = r.out.find('\n', at);
      ASSERT_NE(end, std::string::npos) << r.out;
      const ToolReply reply = tool_reply(r.out.substr(at, end - at));
      at = end + 1;
      EXPECT_TRUE(reply.is_error);
      if (mcp_program_is_native()) {
        EXPECT_EQ(reply.text, prefix + c.cause);
      } else {
        EXPECT_EQ(reply.text.rfind(prefix, 0), 0u) << reply.text;
      }
    }
    EXPECT_EQ(api.connection_count(), 0u);
    EXPECT_FALSE(shows_secret(r.out + r.err));
  }
}

// Which token goes out when the variable, the file, both or neither are set.
TEST(TokenFile, ANamedFileWinsAndAnEmptyNameCountsAsUnset) {
  ScratchDir dir;
  const std::string path = dir.file("token");
  write_file(path, kFileToken + "\n");
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> sent;  // nullopt: the call fails with `text`
    std::string text;                 // with `prefix`, how the message starts
    bool prefix = false;
  };
  const Case cases[] = {
      {"both set",
       {{"TORVASHEN_SERVER_TOKEN", kVariableToken}, {"TORVASHEN_SERVER_TOKEN_FILE", path}},
       kFileToken,
       ""},
      // The variable is not even read: its line break does not stop the start.
      {"both set, the variable with a line break",
       {{"TORVASHEN_SERVER_TOKEN", kVariableToken + "\n"}, {"TORVASHEN_SERVER_TOKEN_FILE", path}},
       kFileToken,
       ""},
      // A missing file fails the call instead of falling back on the variable.
      {"variable set, file missing",
       {{"TORVASHEN_SERVER_TOKEN", kVariableToken},
        {"TORVASHEN_SERVER_TOKEN_FILE", dir.file("missing")}},
       std::nullopt,
       "cannot read token file " + dir.file("missing") + ": ",
       true},
      {"variable set, file name empty",
       {{"TORVASHEN_SERVER_TOKEN", kVariableToken}, {"TORVASHEN_SERVER_TOKEN_FILE", ""}},
       kVariableToken,
       ""},
      {"variable empty",
       {{"TORVASHEN_SERVER_TOKEN", ""}, {"TORVASHEN_SERVER_TOKEN_FILE", path}},
       kFileToken,
       ""},
      {"file only", {{"TORVASHEN_SERVER_TOKEN_FILE", path}}, kFileToken, ""},
      {"file variable empty",
       {{"TORVASHEN_SERVER_TOKEN_FILE", ""}},
       std::nullopt,
       "TORVASHEN_SERVER_TOKEN is not set"},
      {"neither", {}, std::nullopt, "TORVASHEN_SERVER_TOKEN is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAdminApi api;
    ASSERT_TRUE(api.listening());
    RunOptions o;
    o.args = admin_args(api);
    o.env = c.env;
    o.input = health_call(1);
    RunResult r = run_program(mcp_program(), o);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    const ToolReply reply = tool_reply(r.out.substr(0, r.out.find('\n')));
    if (c.sent) {
      EXPECT_FALSE(reply.is_error) << reply.text;
      ASSERT_EQ(api.requests().size(), 1u);
      EXPECT_EQ(api.requests()[0].header("Authorization"), "Bearer " + *c.sent);
    } else {
      EXPECT_TRUE(reply.is_error);
      if (c.prefix) {
        EXPECT_EQ(reply.text.rfind(c.text, 0), 0u) << reply.text;
      } else {
        EXPECT_EQ(reply.text, c.text);
      }
      EXPECT_EQ(api.connection_count(), 0u);
    }
    EXPECT_FALSE(shows_secret(r.out + r.err)) << r.out << r.err;
  }
}

// One running kvar-mcp: the file is replaced in place, renamed over, removed
// and put back between calls, and each call uses what the file holds then.
TEST(TokenFile, ATokenReplacedBetweenCallsIsUsedWithoutARestart) {
  ScratchDir dir;
  const std::string path = dir.file("token");
  write_file(path, kFileToken + "\n");
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  Child mcp(mcp_program(), admin_args(api), env_with_file(path));

  int id = 0;
  auto call = [&]() {
    EXPECT_TRUE(mcp.write_stdin(health_call(++id)));
    std::optional<std::string> line = mcp.read_stdout_line(milliseconds(20000));
    EXPECT_TRUE(line.has_value());
    return tool_reply(line.value_or(""));
  };
  auto last_bearer = [&]() {
    std::vector<RecordedRequest> requests = api.requests();
    return requests.empty() ? std::optional<std::string>()
                            : requests.back().header("Authorization");
  };

  ToolReply reply = call();
  EXPECT_FALSE(reply.is_error) << reply.text;
  EXPECT_EQ(last_bearer(), "Bearer " + kFileToken);

  write_file(path, kRotated + "\n");  // rewritten in place
  reply = call();
  EXPECT_FALSE(reply.is_error) << reply.text;
  EXPECT_EQ(last_bearer(), "Bearer " + kRotated);

  write_file(dir.file("token.new"), kFileToken);  // renamed over, as secret stores do
  fs::rename(dir.file("token.new"), path);
  reply = call();
  EXPECT_FALSE(reply.is_error) << reply.text;
  EXPECT_EQ(last_bearer(), "Bearer " + kFileToken);

  fs::remove(path);
  reply = call();
  EXPECT_TRUE(reply.is_error);
  EXPECT_EQ(reply.text.rfind("cannot read token file " + path + ": ", 0), 0u) << reply.text;
  EXPECT_EQ(api.requests().size(), 3u);

  write_file(path, kRotated);
  reply = call();
  EXPECT_FALSE(reply.is_error) << reply.text;
  EXPECT_EQ(last_bearer(), "Bearer " + kRotated);

  mcp.close_stdin();
  EXPECT_EQ(mcp.wait(milliseconds(20000)), 0);
  EXPECT_FALSE(shows_secret(mcp.read_stderr()));
}

// kvar_net_guard makes two requests in one call. The file is replaced while
// the first answer is still arriving: both requests of the call send the
// token the file held when the call began, and the next call the new one.
TEST(TokenFile, TheRequestsOfOneCallShareOneToken) {
  ScratchDir dir;
  const std::string path = dir.file("token");
  write_file(path, kFileToken + "\n");
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  const std::string health = http_response(200, "{\"ok\":true}");
  api.enqueue(Answer::in_pieces({health.substr(0, 10), health.substr(10)}, milliseconds(1500)));
  Child mcp(mcp_program(), admin_args(api), env_with_file(path));
  const std::string net_guard =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":"
      "\"kvar_net_guard\",\"arguments\":{}}}\n";
  ASSERT_TRUE(mcp.write_stdin(net_guard));
  ASSERT_TRUE(api.wait_for_requests(1, milliseconds(20000)));
  write_file(path, kRotated + "\n");
  ASSERT_TRUE(mcp.read_stdout_line(milliseconds(20000)).has_value());
  ASSERT_TRUE(mcp.write_stdin(health_call(2)));
  ASSERT_TRUE(mcp.read_stdout_line(milliseconds(20000)).has_value());

  const std::vector<RecordedRequest> requests = api.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].request_line(), "GET /v1/health HTTP/1.1");
  EXPECT_EQ(requests[1].request_line(), "GET /v1/joins HTTP/1.1");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + kFileToken);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + kFileToken);
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer " + kRotated);
  mcp.close_stdin();
  EXPECT_EQ(mcp.wait(milliseconds(20000)), 0);
}

// The guard that keeps the token out of results knows a token from the
// file: where an answer quotes it, the token is replaced, and it reaches
// neither stream. Argument checks still come before the token.
TEST(TokenFile, TheGuardAndTheArgumentChecksSeeTheFileToken) {
  ScratchDir dir;
  const std::string path = dir.file("token");
  write_file(path, kFileToken + "\n");
  FakeAdminApi api;
  ASSERT_TRUE(api.listening());
  api.enqueue(Answer::bytes(http_response(200, "{\"echo\":\"Bearer " + kFileToken + "\"}")));
  RunOptions o;
  o.args = admin_args(api);
  o.env = env_with_file(path);
  o.input = health_call(1) +
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":"
            "\"kvar_kick\",\"arguments\":{}}}\n";
  RunResult r = run_program(mcp_program(), o);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const size_t first_end = r.out.find('\n');
  ASSERT_NE(first_end, std::string::npos) << r.out;
  const ToolReply echoed = tool_reply(r.out.substr(0, first_end));
  EXPECT_FALSE(echoed.is_error);
  EXPECT_EQ(echoed.text, "{\"echo\":\"Bearer [admin token removed]\"}");
  const ToolReply kick =
      tool_reply(r.out.substr(first_end + 1, r.out.find('\n', first_end + 1) - first_end - 1));
  EXPECT_TRUE(kick.is_error);
  EXPECT_EQ(kick.text, "id (positive integer) is required");
  EXPECT_FALSE(shows_secret(r.out)) << r.out;

  // With the file gone, the argument message still comes first.
  fs::remove(path);
  o.input =
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":"
      "\"kvar_kick\",\"arguments\":{}}}\n";
  r = run_program(mcp_program(), o);
  EXPECT_EQ(tool_reply(r.out.substr(0, r.out.find('\n'))).text,
            "id (positive integer) is required");
}

}  // namespace
}  // namespace kvar::test
