/*
 * Checks how arguments and environment variables together become settings, a text to print before
 * exiting, or a usage error. The environment is passed in as a lookup over a map, so no test
 * depends on the variables of the process that runs it. The small helpers wrap the parser's
 * outcome for the two common questions: what was parsed, and was it refused.
 */
#include "main/cli.h"

#include <gtest/gtest.h>

#include <map>

namespace kvar::cli {
namespace {

// A name missing from the map yields nullopt, while an empty string counts as a variable that is
// set. The difference matters: an empty READ_ONLY is an error, but an empty KVAR_LIST_PAGING is
// treated as unset.
ParseOutcome parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  return parse_command_line(args, [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

// For any outcome other than settings it records a failure, with the parser's text if there is
// one, and returns a default Cli so that the calling test can run on.
Cli parsed(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  auto outcome = parse(std::move(args), std::move(env));
  if (auto* e = std::get_if<UsageError>(&outcome)) ADD_FAILURE() << e->text;
  EXPECT_TRUE(std::holds_alternative<Cli>(outcome));
  return std::holds_alternative<Cli>(outcome) ? std::get<Cli>(outcome) : Cli{};
}

// False for a help or version outcome too, not only for parsed settings.
bool is_usage_error(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  return std::holds_alternative<UsageError>(parse(std::move(args), std::move(env)));
}

TEST(CommandLine, DefaultsWithoutOptionsOrEnvironment) {
  Cli c = parsed({});
  EXPECT_EQ(c.admin_url, "http://127.0.0.1:39002");
  EXPECT_FALSE(c.read_only);
  EXPECT_EQ(c.max_players, 8192u);
}

TEST(CommandLine, CommandLineWinsOverEnvironment) {
  // Each setting is given twice with different values, so an expectation holds only if the command
  // line won. The 0 also shows that zero is kept and not replaced by the default.
  Cli c =
      parsed({"--admin-url", "http://localhost:1", "--read-only", "--max-players=0"},
             {{"ADMIN_URL", "http://127.0.0.1:2"}, {"READ_ONLY", "false"}, {"MAX_PLAYERS", "9"}});
  EXPECT_EQ(c.admin_url, "http://localhost:1");
  EXPECT_TRUE(c.read_only);
  EXPECT_EQ(c.max_players, 0u);

  // The same variables now take effect because no option overrides them. A leading plus is
  // accepted in a number: "+12" gives 12.
  Cli e = parsed(
      {}, {{"ADMIN_URL", "http://127.0.0.1:2"}, {"READ_ONLY", "true"}, {"MAX_PLAYERS", "+12"}});
  EXPECT_EQ(e.admin_url, "http://127.0.0.1:2");
  EXPECT_TRUE(e.read_only);
  EXPECT_EQ(e.max_players, 12u);

  // Only the first '=' separates name from value. The URL is not judged at this stage, so "x=y"
  // passes.
  EXPECT_EQ(parsed({"--admin-url=x=y"}).admin_url, "x=y");
  // The largest 64-bit value is accepted; one more is refused in UsageErrors.
  EXPECT_EQ(parsed({"--max-players", "18446744073709551615"}).max_players, UINT64_MAX);
  EXPECT_FALSE(parsed({}, {{"READ_ONLY", "false"}}).read_only);
}

TEST(CommandLine, UsageErrors) {
  // Only the exact words "true" and "false" are accepted.
  EXPECT_TRUE(is_usage_error({}, {{"READ_ONLY", "1"}}));
  EXPECT_TRUE(is_usage_error({}, {{"READ_ONLY", "TRUE"}}));
  EXPECT_TRUE(is_usage_error({}, {{"READ_ONLY", ""}}));
  EXPECT_TRUE(is_usage_error({}, {{"MAX_PLAYERS", "abc"}}));
  // Nothing but decimal digits after an optional plus will do: no sign alone, no blanks, no
  // prefix, no separators.
  for (const char* bad : {"-1", "", "+", "0x10", "1_000", "18446744073709551616", " 5", "5 "}) {
    EXPECT_TRUE(is_usage_error({"--max-players", bad})) << bad;
  }
  EXPECT_TRUE(is_usage_error({"--max-players"}));
  EXPECT_TRUE(is_usage_error({"--admin-url"}));
  EXPECT_TRUE(is_usage_error({"--bogus"}));
  EXPECT_TRUE(is_usage_error({"positional"}));
  // Repeating an option is an error; the last one does not win.
  EXPECT_TRUE(is_usage_error({"--read-only", "--read-only"}));
  // A switch takes no value, not even "true".
  EXPECT_TRUE(is_usage_error({"--read-only=true"}));
  EXPECT_TRUE(is_usage_error({"--admin-url", "a", "--admin-url", "b"}));
  EXPECT_TRUE(is_usage_error({"-r"}));

  auto err = std::get<UsageError>(parse({"--bogus"}));
  EXPECT_NE(err.text.find("'--bogus'"), std::string::npos) << err.text;
  EXPECT_NE(err.text.find("--help"), std::string::npos) << err.text;
}

TEST(CommandLine, ListPagingComesFromTheEnvironmentOnly) {
  EXPECT_FALSE(parsed({}).list_paging);
  EXPECT_TRUE(parsed({}, {{"KVAR_LIST_PAGING", "true"}}).list_paging);
  EXPECT_FALSE(parsed({}, {{"KVAR_LIST_PAGING", "false"}}).list_paging);
  EXPECT_FALSE(parsed({}, {{"KVAR_LIST_PAGING", ""}}).list_paging);  // empty: unset
  for (const char* bad : {"1", "TRUE", "yes", " true", "true "}) {
    auto outcome = parse({}, {{"KVAR_LIST_PAGING", bad}});
    ASSERT_TRUE(std::holds_alternative<UsageError>(outcome)) << bad;
    EXPECT_NE(std::get<UsageError>(outcome).text.find("invalid value '" + std::string(bad) +
                                                      "' for KVAR_LIST_PAGING"),
              std::string::npos)
        << bad;
  }
  EXPECT_TRUE(is_usage_error({"--list-paging"}));
}

TEST(CommandLine, HelpAndVersion) {
  for (const char* flag : {"-V", "--version"}) {
    // The bad READ_ONLY would be a usage error by itself, so this shows that asking for the
    // version comes first.
    auto v = parse({flag}, {{"READ_ONLY", "bogus"}});
    ASSERT_TRUE(std::holds_alternative<PrintAndExit>(v));
    EXPECT_EQ(std::get<PrintAndExit>(v).text, "kvar-mcp " KVAR_VERSION "\n");
  }
  for (const char* flag : {"-h", "--help"}) {
    auto h = parse({flag});
    ASSERT_TRUE(std::holds_alternative<PrintAndExit>(h));
    const std::string& text = std::get<PrintAndExit>(h).text;
    // Searches for fragments, so the layout of the help may change while each option, variable and
    // default stays documented.
    for (const char* needle :
         {"KESTOVAR MCP control plane for network protection and maintenance", "--admin-url",
          "Loopback admin origin. Use the SSH tunnel wrapper for a remote shard", "ADMIN_URL",
          "http://127.0.0.1:39002", "--read-only",
          "Expose only read-only tools and reject every mutation", "READ_ONLY", "--max-players",
          "Player guard rail used by kvar_net_guard (the server's configured session cap)",
          "MAX_PLAYERS", "8192", "TORVASHEN_SERVER_TOKEN", "KVAR_TOOLS", "KVAR_DISABLED_TOOLS",
          "KVAR_ACTION_LIMIT", "KVAR_CONFIRM", "KVAR_AUDIT_LOG", "KVAR_LIST_PAGING"}) {
      EXPECT_NE(text.find(needle), std::string::npos) << needle;
    }
  }
}

}  // namespace
}  // namespace kvar::cli
