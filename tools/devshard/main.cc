// kvar-devshard: a simulated KESTOVAR shard for trying kvar-mcp and for its
// end-to-end tests and benchmarks. It serves the admin HTTP API on a
// loopback address over an in-memory world until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "options.h"
#include "routes.h"
#include "stop_signal.h"
#include "world_seed.h"

namespace kvar::devshard {
namespace {

int run(const Options& options, const std::string& token) {
  // Signals are taken by one thread with sigwait, so they must be blocked
  // before any other thread exists; writes to closed sockets must not kill.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Result<std::unique_ptr<StopSignal>> stop = StopSignal::create();
  if (!stop.ok()) {
    std::cerr << stop.failure().render_report() << "\n";
    return 1;
  }
  const uint64_t seed = options.seed ? *options.seed : std::random_device{}();
  AdminApi api(seed_world(seed, options.players, Clock::now()), token, options.start_delay, **stop);

  ServerOptions server_options;
  server_options.chunked = options.chunked;
  server_options.quiet = options.quiet;
  server_options.read_timeout = options.read_timeout;
  auto server = HttpServer::bind(
      options.listen, server_options,
      [&api](const Request& request) { return api.handle(request); }, **stop);
  if (!server.ok()) {
    std::cerr << server.failure().render_report() << "\n";
    return 1;
  }

  ListenAddress bound = options.listen;
  bound.port = (*server)->port();
  std::printf("listening on %s\n", address_text(bound).c_str());
  std::fflush(stdout);
  if (!options.quiet) {
    std::fprintf(stderr, "kvar-devshard: world seed %llu, %llu players, %s answers\n",
                 static_cast<unsigned long long>(seed),
                 static_cast<unsigned long long>(options.players),
                 options.chunked ? "chunked" : "plain");
  }

  StopSignal& flag = **stop;
  std::thread waiter([&signals, &flag] {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    flag.notify();
  });
  (*server)->run();
  waiter.join();
  if (!options.quiet) std::fprintf(stderr, "kvar-devshard: stopped\n");
  return 0;
}

}  // namespace
}  // namespace kvar::devshard

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kvar::devshard::OptionsParse parse = kvar::devshard::parse_options(args);
  if (!parse.options) {
    std::fputs(parse.message.c_str(), parse.exit_status == 0 ? stdout : stderr);
    return parse.exit_status;
  }
  const char* token = std::getenv("TORVASHEN_SERVER_TOKEN");
  if (token == nullptr || *token == '\0') {
    std::fputs(
        "kvar-devshard: TORVASHEN_SERVER_TOKEN is not set; the admin API needs a bearer "
        "token\n",
        stderr);
    return 2;
  }
  const std::string token_text(token);
  if (token_text.find_first_of("\r\n") != std::string::npos) {
    std::fputs("kvar-devshard: TORVASHEN_SERVER_TOKEN contains a line break\n", stderr);
    return 2;
  }
  return kvar::devshard::run(*parse.options, token_text);
}
