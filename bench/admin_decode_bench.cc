// Decoding time of large chunked admin answers, to show it grows linearly
// with the answer size: a JSON array of 1000-byte strings sent in 4 KiB
// chunks, from 1 MB to 100 MB, next to the same answers sent plain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "admin/response.h"

namespace {

std::string json_array(size_t megabytes) {
  const std::string element(1000, 'x');
  std::string json = "[";
  while (json.size() < megabytes * 1'000'000) {
    if (json.size() > 1) json += ',';
    json += '"' + element + '"';
  }
  json += ']';
  return json;
}

std::string plain_answer(size_t megabytes) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + json_array(megabytes);
}

std::string chunked_answer(size_t megabytes) {
  const std::string json = json_array(megabytes);
  std::string bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  constexpr size_t kChunk = 4096;
  for (size_t pos = 0; pos < json.size(); pos += kChunk) {
    const size_t n = std::min(kChunk, json.size() - pos);
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
    bytes += size_line;
    bytes.append(json, pos, n);
    bytes += "\r\n";
  }
  bytes += "0\r\n\r\n";
  return bytes;
}

void decode(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    auto result = kvar::admin::decode_admin_response("/v1/players", bytes);
    if (!result.ok()) state.SkipWithError(result.failure().message().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
  state.SetComplexityN(state.range(0));
}
void BM_DecodeChunkedAnswer(benchmark::State& state) {
  decode(state, chunked_answer(static_cast<size_t>(state.range(0))));
}

// The same answers without chunking: the JSON reader's share of the time.
void BM_DecodePlainAnswer(benchmark::State& state) {
  decode(state, plain_answer(static_cast<size_t>(state.range(0))));
}

BENCHMARK(BM_DecodeChunkedAnswer)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_DecodePlainAnswer)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Arg(25)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
