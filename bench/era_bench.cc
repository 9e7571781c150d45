// kvar-mcp's own work per request in the two protocol eras, without the
// pipe and the client: one line through process_line, from parsing to the
// reply text, with an in-process admin API that hands back a fixed answer.
// Each pair (handshake era, 2026-07-28 era) runs the same request, once
// without and once with the modern per-request _meta.
#include <benchmark/benchmark.h>

#include <string>

#include "admin/admin_api.h"
#include "mcp/server_config.h"
#include "mcp/stdio_loop.h"

namespace {

using kvar::Result;
using kvar::json::Value;

// Answers every request with the same canonical text (the health answer of
// the benchmark's fixtures has this shape and about this size).
class FixedAdminApi final : public kvar::admin::AdminApi {
 public:
  Result<Value> request(std::string_view, std::string_view, std::optional<Value>) override {
    return kvar::Failure("the era benchmark only passes answers on");
  }
  Result<kvar::TextBlock> request_text(std::string_view, std::string_view,
                                       std::optional<Value>) override {
    return kvar::TextBlock(
        "{\"anticheat\":{\"kicks\":0,\"rejected_checks\":0},\"npcs\":14,\"ok\":true,\"players\":"
        "10,\"server\":{\"name\":\"bench\",\"version\":\"1.0\"},\"tick\":123456,\"uptime_s\":"
        "3600,\"vehicles\":42}");
  }
};

const std::string kMeta =
    "\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\","
    "\"io.modelcontextprotocol/clientCapabilities\":{},\"io.modelcontextprotocol/clientInfo\":"
    "{\"name\":\"kvar-bench\",\"version\":\"1.0\"}}";

std::string list_line(bool modern) {
  return std::string("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/list\"") +
         (modern ? ",\"params\":{" + kMeta + "}}" : "}");
}

std::string call_line(bool modern) {
  return std::string("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":{") +
         (modern ? kMeta + "," : "") + "\"name\":\"kvar_health\",\"arguments\":{}}}";
}

void run(benchmark::State& state, const std::string& line) {
  kvar::mcp::ServerConfig config;
  config.admin.host = "127.0.0.1";
  config.admin.port = 1;
  config.admin.token = "era-bench-token";
  FixedAdminApi admin;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string reply = kvar::mcp::process_line(config, admin, line);
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_ToolsList_Handshake(benchmark::State& state) {
  run(state, list_line(false));
}
void BM_ToolsList_Modern(benchmark::State& state) {
  run(state, list_line(true));
}
void BM_HealthCall_Handshake(benchmark::State& state) {
  run(state, call_line(false));
}
void BM_HealthCall_Modern(benchmark::State& state) {
  run(state, call_line(true));
}

BENCHMARK(BM_ToolsList_Handshake);
BENCHMARK(BM_ToolsList_Modern);
BENCHMARK(BM_HealthCall_Handshake);
BENCHMARK(BM_HealthCall_Modern);

}  // namespace

BENCHMARK_MAIN();
