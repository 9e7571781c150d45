#include "main/startup.h"

#include <new>
#include <string>
#include <vector>

#include "admin/endpoint.h"
#include "base/allocator.h"
#include "base/environment.h"
#include "base/stdio.h"
#include "main/cli.h"
#include "mcp/server_config.h"
#include "mcp/stdio_loop.h"

namespace kvar {

namespace {

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  cli::ParseOutcome parsed = cli::parse_command_line(args, read_env);
  if (auto* print = std::get_if<cli::PrintAndExit>(&parsed)) {
    auto out = standard_output();
    (void)out->write_all(print->text);
    return 0;
  }
  if (auto* error = std::get_if<cli::UsageError>(&parsed)) {
    write_standard_error(error->text);
    return 2;
  }
  const cli::Cli& options = std::get<cli::Cli>(parsed);

  if (!options.admin_url_valid) {
    write_standard_error(Failure("ADMIN_URL is not valid Unicode").render_report());
    return 1;
  }
  const std::string token = get_env("TORVASHEN_SERVER_TOKEN").value_or("");
  auto endpoint = admin::parse_admin_endpoint(options.admin_url, token);
  if (!endpoint.ok()) {
    write_standard_error(endpoint.failure().render_report());
    return 1;
  }
  // Without a token in the variable, a token file may hold it; it is read
  // when a call needs the token.
  if (endpoint->token.empty()) {
    endpoint->token_file = get_env("TORVASHEN_SERVER_TOKEN_FILE").value_or("");
  }

  tune_allocator();
  const mcp::ServerConfig config{std::move(endpoint).value(), options.max_players,
                                 options.read_only, options.list_paging};
  auto out = standard_output();
  auto in = standard_input();
  Status served = mcp::serve_stdio(config, *in, *out);
  if (!served.ok()) {
    write_standard_error(served.failure().render_report());
    return 1;
  }
  return 0;
}

}  // namespace

int run_main(int argc, char** argv) {
  // The loop turns memory exhaustion while serving into replies; anywhere
  // else (start-up, or the loop's own few buffers) it ends the run like any
  // other start-up or I/O failure.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    write_standard_error("Error: not enough memory for kvar-mcp to run\n");
    return 1;
  }
}

}  // namespace kvar
