#include "main/startup.h"

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "admin/endpoint.h"
#include "base/allocator.h"
#include "base/environment.h"
#include "base/stdio.h"
#include "main/cli.h"
#include "mcp/policy.h"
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
  // A token file is only ever named on purpose, while the token variable may
  // be inherited from the shell a client was started in: a named file wins,
  // and the variable is then not read at all. An empty name counts as unset.
  // The file is read when a call needs the token.
  const std::string token_file = get_env("TORVASHEN_SERVER_TOKEN_FILE").value_or("");
  const std::string token =
      token_file.empty() ? get_env("TORVASHEN_SERVER_TOKEN").value_or("") : std::string();
  auto endpoint = admin::parse_admin_endpoint(options.admin_url, token);
  if (!endpoint.ok()) {
    write_standard_error(endpoint.failure().render_report());
    return 1;
  }
  endpoint->token_file = token_file;

  // The operator's policy, read once; an empty variable counts as unset.
  mcp::PolicyText policy_text;
  for (auto [name, slot] : {std::pair{"KVAR_TOOLS", &policy_text.tools},
                            std::pair{"KVAR_DISABLED_TOOLS", &policy_text.disabled_tools},
                            std::pair{"KVAR_ACTION_LIMIT", &policy_text.action_limit},
                            std::pair{"KVAR_CONFIRM", &policy_text.confirm},
                            std::pair{"KVAR_AUDIT_LOG", &policy_text.audit_log}}) {
    std::optional<EnvText> value = read_env(name);
    if (!value || value->text.empty()) continue;
    if (!value->valid) {
      write_standard_error(cli::usage_error_text("invalid value '" + value->text + "' for " + name +
                                                 ": not valid Unicode"));
      return 2;
    }
    *slot = std::move(value->text);
  }
  std::unique_ptr<mcp::Policy> policy;
  if (policy_text.any()) {
    auto parsed_policy = mcp::Policy::parse(policy_text, options.read_only, options.list_paging);
    if (!parsed_policy.ok()) {
      write_standard_error(cli::usage_error_text(parsed_policy.failure().message()));
      return 2;
    }
    policy = std::move(parsed_policy).value();
    if (Status opened = policy->check_audit_log(); !opened.ok()) {
      write_standard_error(opened.failure().render_report());
      return 1;
    }
  }

  tune_allocator();
  const mcp::ServerConfig config{std::move(endpoint).value(), options.max_players,
                                 options.read_only, options.list_paging, policy.get()};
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
