// The command line of kvar-mcp: three options, each with an environment
// fallback and a default, plus generated --help and --version. Parsing is a
// pure function of the arguments and an environment lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/environment.h"

namespace kvar::cli {

inline constexpr const char* kName = "kvar-mcp";
inline constexpr const char* kVersion = KVAR_VERSION;
inline constexpr const char* kDescription =
    "KESTOVAR MCP control plane for network protection and maintenance";
inline constexpr const char* kDefaultAdminUrl = "http://127.0.0.1:39002";
inline constexpr uint64_t kDefaultMaxPlayers = 8192;

struct Cli {
  std::string admin_url = kDefaultAdminUrl;
  // False when admin_url came from an ADMIN_URL that is not valid Unicode
  // (admin_url then holds it with U+FFFD): start-up refuses it.
  bool admin_url_valid = true;
  bool read_only = false;
  uint64_t max_players = kDefaultMaxPlayers;
  // KVAR_LIST_PAGING: the handshake era offers the list tools' record
  // selection (environment only).
  bool list_paging = false;
};

// What the parser decided: run with a Cli, print text to standard output and
// exit 0 (help, version), or print an error to standard error and exit 2.
struct PrintAndExit {
  std::string text;
};
struct UsageError {
  std::string text;
};
using ParseOutcome = std::variant<Cli, PrintAndExit, UsageError>;

// Looks up an environment variable: nullopt when unset; a set value that is
// not valid Unicode is marked so.
using EnvLookup = std::function<std::optional<EnvText>(const char* name)>;

// `args` excludes the program name.
ParseOutcome parse_command_line(const std::vector<std::string>& args, const EnvLookup& env);

std::string help_text();

// The text of a command-line error about `what`, with the usage hint, as
// the parser prints it to standard error.
std::string usage_error_text(const std::string& what);

}  // namespace kvar::cli
