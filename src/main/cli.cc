/*
 * Turns the argument list and an environment lookup into one outcome: settings to run with, text
 * to print, or a usage error. The arguments are walked first, left to right, and the walk ends at
 * the first help or version request or the first error. Only then does the environment fill in
 * options whose flag was not given, so the command line wins and a variable hidden by its flag is
 * not even looked up. Help and errors share the same usage line.
 */
#include "main/cli.h"

#include "base/parse_int.h"

namespace kvar::cli {
namespace {

constexpr const char* kUsage = "Usage: kvar-mcp [OPTIONS]";

UsageError usage_error(const std::string& what) {
  return UsageError{usage_error_text(what)};
}

// Folds a parse failure, overflow included, into nullopt, so that the flag and the variable can
// each word their own message around the rejected text.
std::optional<uint64_t> read_max_players(const std::string& text) {
  auto parsed = parse_decimal_unsigned(text, UINT64_MAX);
  if (!parsed.ok()) return std::nullopt;
  return *parsed;
}

}  // namespace

std::string usage_error_text(const std::string& what) {
  return "error: " + what + "\n\n" + kUsage + "\n\nFor more information, try '--help'.\n";
}

// The defaults appear here as literal text, so a change to kDefaultAdminUrl or kDefaultMaxPlayers
// needs the same change here.
std::string help_text() {
  std::string h;
  h += kDescription;
  h += "\n\n";
  h += kUsage;
  h += "\n\nOptions:\n";
  h += "      --admin-url <ADMIN_URL>\n";
  h += "          Loopback admin origin. Use the SSH tunnel wrapper for a remote shard\n";
  h += "          [env: ADMIN_URL] [default: http://127.0.0.1:39002]\n\n";
  h += "      --read-only\n";
  h += "          Expose only read-only tools and reject every mutation\n";
  h += "          [env: READ_ONLY: true or false] [default: false]\n\n";
  h += "      --max-players <MAX_PLAYERS>\n";
  h += "          Player guard rail used by kvar_net_guard (the server's configured session cap)\n";
  h += "          [env: MAX_PLAYERS] [default: 8192]\n\n";
  h += "  -h, --help\n";
  h += "          Print help\n\n";
  h += "  -V, --version\n";
  h += "          Print version\n\n";
  h += "Environment:\n";
  h += "  TORVASHEN_SERVER_TOKEN  Bearer token for the admin API (required for tool calls)\n";
  h += "  TORVASHEN_SERVER_TOKEN_FILE\n";
  h += "          File that holds the token, read at each call; when set, it wins over\n";
  h += "          TORVASHEN_SERVER_TOKEN\n";
  h +=
      "  KVAR_LIST_PAGING        true or false (default): offer limit, offset, match, fields and\n";
  h += "                          sort on the list tools to clients of the 2024-11-05 revision "
       "too\n";
  h += "\nOperator's policy (each unset when empty):\n";
  h += "  KVAR_TOOLS           Tools that may be offered: names and the groups read, mutating,\n";
  h += "                       destructive, comma-separated [default: all]\n";
  h += "  KVAR_DISABLED_TOOLS  Tools that may not be offered, written like KVAR_TOOLS\n";
  h += "  KVAR_ACTION_LIMIT    Most mutating calls carried out per period, such as 20/min,\n";
  h += "                       5/10s or 100/h [default: no limit]\n";
  h += "  KVAR_CONFIRM         Calls that wait for a person's yes: off, destructive or mutating\n";
  h += "                       [default: off]\n";
  h += "  KVAR_AUDIT_LOG       File that receives one JSON line per action and refusal\n";
  return h;
}

ParseOutcome parse_command_line(const std::vector<std::string>& args, const EnvLookup& env) {
  Cli cli;
  // Each flag does two jobs: it rejects a repeated option, and after the walk it keeps the
  // environment from overriding what was given.
  bool seen_url = false, seen_read_only = false, seen_max = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Checked on each argument as the walk reaches it, so an earlier error wins over a later
    // --help, and a --help that follows --admin-url is taken as its value.
    if (arg == "-h" || arg == "--help") return PrintAndExit{help_text()};
    if (arg == "-V" || arg == "--version") {
      return PrintAndExit{std::string(kName) + " " + kVersion + "\n"};
    }

    std::string name = arg;
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
    }

    // An inline value wins; otherwise the next argument is consumed by advancing the loop's own
    // index, whatever it looks like, and the walk resumes after it.
    auto take_value = [&](const char* placeholder) -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      (void)placeholder;
      return std::nullopt;
    };

    if (name == "--admin-url") {
      if (seen_url)
        return usage_error("the argument '--admin-url <ADMIN_URL>' cannot be used multiple times");
      seen_url = true;
      auto v = take_value("<ADMIN_URL>");
      if (!v)
        return usage_error(
            "a value is required for '--admin-url <ADMIN_URL>' but none was supplied");
      cli.admin_url = *v;
    } else if (name == "--read-only") {
      // Presence alone means true: '--read-only=false' is refused here, and in '--read-only false'
      // the second word is refused as an unexpected argument on the next round.
      if (inline_value)
        return usage_error("unexpected value '" + *inline_value +
                           "' for '--read-only' found; no more were expected");
      if (seen_read_only)
        return usage_error("the argument '--read-only' cannot be used multiple times");
      seen_read_only = true;
      cli.read_only = true;
    } else if (name == "--max-players") {
      if (seen_max)
        return usage_error(
            "the argument '--max-players <MAX_PLAYERS>' cannot be used multiple times");
      seen_max = true;
      auto v = take_value("<MAX_PLAYERS>");
      if (!v)
        return usage_error(
            "a value is required for '--max-players <MAX_PLAYERS>' but none was supplied");
      auto n = read_max_players(*v);
      if (!n) {
        return usage_error("invalid value '" + *v +
                           "' for '--max-players <MAX_PLAYERS>': expected a decimal number from 0 "
                           "to 18446744073709551615");
      }
      cli.max_players = *n;
    } else {
      return usage_error("unexpected argument '" + arg + "' found");
    }
  }

  // A set variable is used even when its value is not valid Unicode: such a
  // value is invalid, never a reason to fall back to the default.
  if (!seen_url) {
    if (auto v = env("ADMIN_URL")) {
      cli.admin_url = v->text;
      // Invalid text is passed on with its mark instead of being refused here, so start-up reports
      // it with status 1, not as a usage error with status 2.
      cli.admin_url_valid = v->valid;
    }
  }
  if (!seen_read_only) {
    if (auto v = env("READ_ONLY")) {
      // Only the exact words count. 'TRUE', '1' and an empty value are errors, so a misspelt
      // setting cannot quietly leave mutations enabled.
      if (v->valid && v->text == "true") {
        cli.read_only = true;
      } else if (v->valid && v->text == "false") {
        cli.read_only = false;
      } else {
        return usage_error("invalid value '" + v->text + "' for READ_ONLY: expected true or false");
      }
    }
  }
  if (!seen_max) {
    if (auto v = env("MAX_PLAYERS")) {
      // Validity is tested first, so replacement text standing in for invalid input is not parsed
      // as a number.
      auto n = v->valid ? read_max_players(v->text) : std::nullopt;
      if (!n) {
        return usage_error("invalid value '" + v->text +
                           "' for MAX_PLAYERS: expected a decimal number from 0 to "
                           "18446744073709551615");
      }
      cli.max_players = *n;
    }
  }
  // An empty value counts as unset.
  if (auto v = env("KVAR_LIST_PAGING"); v && !(v->valid && v->text.empty())) {
    // No flag sets this option, so there is no seen check. Text that is not valid Unicode falls
    // through to the error below.
    if (v->valid && v->text == "true") {
      cli.list_paging = true;
    } else if (v->valid && v->text == "false") {
      cli.list_paging = false;
    } else {
      return usage_error("invalid value '" + v->text +
                         "' for KVAR_LIST_PAGING: expected true or false");
    }
  }
  return cli;
}

}  // namespace kvar::cli
