#include "main/startup.h"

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

int run_main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  cli::ParseOutcome parsed = cli::parse_command_line(args, get_env);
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
                                 options.read_only};
  auto out = standard_output();
  auto in = standard_input();
  Status served = mcp::serve_stdio(config, *in, *out);
  if (!served.ok()) {
    write_standard_error(served.failure().render_report());
    return 1;
  }
  return 0;
}

}  // namespace kvar
