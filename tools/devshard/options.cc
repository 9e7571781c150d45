/*
 * Reads the command line into Options, starting from the defaults and overwriting them argument by
 * argument. The loop splits --name=value, then hands each name to its branch, which pulls its
 * value through a shared lambda and checks the range. The first error or a help request ends the
 * parse at once, and later arguments are not looked at. The result carries either options or a
 * message, so a caller tests options first and prints the message when it is empty.
 */
#include "options.h"

#include <charconv>

namespace kvar::devshard {
namespace {

// The most players --players seeds.
constexpr uint64_t kMaxSeededPlayers = 100000;

std::optional<uint64_t> parse_unsigned(const std::string& text) {
  uint64_t value = 0;
  // from_chars succeeds on a numeric prefix and reports where it stopped, so the end is compared
  // below: 12ms stops at m and is refused. A minus sign is not taken for an unsigned type, so -1
  // fails as well.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Leaves options empty, which marks the parse as ended; status 2 tells an error from help, which
// keeps status 0.
OptionsParse failure(std::string message) {
  OptionsParse parse;
  parse.message = "kvar-devshard: " + message + "\nTry 'kvar-devshard --help'.\n";
  parse.exit_status = 2;
  return parse;
}

}  // namespace

// The defaults in this text are written by hand, so a changed default in Options must be changed
// here too.
std::string usage() {
  return "Usage: kvar-devshard [OPTIONS]\n"
         "\n"
         "A simulated KESTOVAR shard: the admin HTTP API over an in-memory world, for\n"
         "trying kvar-mcp, its end-to-end tests and benchmarks. Listens on loopback\n"
         "only and requires the bearer token from TORVASHEN_SERVER_TOKEN.\n"
         "\n"
         "A stop or restart disconnects everyone and saves the world; when the shard\n"
         "runs again those players rejoin, unless their name is blocked or, in\n"
         "allowlist-only mode, not allowed. A start of a running shard answers 409.\n"
         "\n"
         "Options:\n"
         "  --listen HOST:PORT      loopback address to listen on (default 127.0.0.1:39002);\n"
         "                          HOST is 127.x.y.z, localhost, ::1 or [::1]; port 0 picks\n"
         "                          a free port\n"
         "  --chunked               answer in chunked transfer coding\n"
         "  --start-delay-ms N      how long a start or restart takes (default 1500)\n"
         "  --read-timeout-ms N     time allowed for a client to send its request (default 10000)\n"
         "  --seed N                seed of the world (default: random)\n"
         "  --players N             players online at start (default 6)\n"
         "  --quiet                 no request log on stderr\n"
         "  -h, --help              print this help and exit\n"
         "\n"
         "Once listening, it prints one line to stdout: listening on HOST:PORT\n"
         "SIGTERM or SIGINT ends it. Exit status: 0 after a signal, 1 when it cannot\n"
         "listen, 2 for a usage error or a missing token.\n";
}

OptionsParse parse_options(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0) {
      // The split is at the first equals sign: --seed=7 becomes --seed with the inline value 7,
      // and further equals signs stay in the value.
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    // Takes the inline value if there is one, otherwise the next argument. Advancing i keeps the
    // loop from reading that argument again as an option. The next argument is taken whatever it
    // looks like, so --seed --quiet fails because --quiet is not a number.
    auto value = [&](std::string& out) {
      if (inline_value) {
        out = *inline_value;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // A switch such as --quiet must come without a value; --quiet=1 is an error, not a way to set
    // it.
    auto flag = [&]() { return !inline_value; };

    if (arg == "-h" || arg == "--help") {
      OptionsParse parse;
      parse.message = usage();
      return parse;
    }
    if (arg == "--chunked" || arg == "--quiet") {
      if (!flag()) return failure(arg + " takes no value");
      (arg == "--chunked" ? options.chunked : options.quiet) = true;
      continue;
    }
    std::string text;
    if (arg == "--listen") {
      if (!value(text)) return failure("--listen needs HOST:PORT");
      Result<ListenAddress> address = parse_listen_address(text);
      if (!address.ok()) return failure(address.failure().message());
      options.listen = *address;
    } else if (arg == "--start-delay-ms" || arg == "--read-timeout-ms") {
      if (!value(text)) return failure(arg + " needs a number of milliseconds");
      std::optional<uint64_t> ms = parse_unsigned(text);
      // The upper bound is one hour in milliseconds, which also keeps the cast to int64_t below in
      // range. Zero is a valid start delay, but is refused for the read time-out just after.
      if (!ms || *ms > 3600000) return failure(arg + " must be 0 to 3600000, not " + text);
      if (arg == "--read-timeout-ms" && *ms == 0)
        return failure("--read-timeout-ms must be at least 1");
      (arg == "--start-delay-ms" ? options.start_delay : options.read_timeout) =
          std::chrono::milliseconds(static_cast<int64_t>(*ms));
    } else if (arg == "--seed") {
      if (!value(text)) return failure("--seed needs a number");
      // A failed parse leaves the seed empty, which elsewhere means a random seed, so the check
      // below must return before the options are used.
      options.seed = parse_unsigned(text);
      if (!options.seed) return failure("--seed must be an unsigned number, not " + text);
    } else if (arg == "--players") {
      if (!value(text)) return failure("--players needs a number");
      std::optional<uint64_t> n = parse_unsigned(text);
      if (!n || *n > kMaxSeededPlayers) {
        return failure("--players must be 0 to " + std::to_string(kMaxSeededPlayers) + ", not " +
                       text);
      }
      options.players = *n;
    } else {
      // Shows args[i] rather than arg, so that the message keeps any =value part that was split
      // off.
      return failure("unknown argument " + args[i]);
    }
  }
  OptionsParse parse;
  parse.options = options;
  return parse;
}

}  // namespace kvar::devshard
