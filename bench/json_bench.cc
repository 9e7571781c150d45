// Parse and write speed of the JSON module on a player list shaped like the
// admin API's answer for a full shard: 8192 player objects of about ten
// members each, with non-ASCII names, escaped text and whole floats. The
// canonical transcoder is measured on the same text, once with members
// sorted and once with every object's members in descending key order, next
// to parse plus write, the road it replaces; and the canonical text is
// escaped as a reply's content text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "json/canonical.h"
#include "json/escape_shuffle.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace {

using kvar::json::Array;
using kvar::json::Object;
using kvar::json::Value;

// Number of player objects, and also the value of the document's "count" member, so the two agree.
constexpr int kPlayers = 8192;

Value make_players() {
  // UTF-8 is written as byte escapes. The last name spells its final letter as \x61 because a
  // plain "a" after \xAD would be read as one more hex digit of that escape. The list must keep
  // five entries to match the i % 5 below.
  static const char* const kNames[] = {"J\xC3\xBCrgen M\xC3\xBCller", "\xC5\x81ukasz",
                                       "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E",
                                       "Zo\xC3\xAB \xF0\x9F\x9A\x97", "Ana Mar\xC3\xAD\x61"};
  Array players;
  players.reserve(kPlayers);
  // The fixed seed makes every call build the same document. The sorted text, the reversed text
  // and the tree being written are compared with each other or counted by each other's size, so
  // they must not differ.
  uint64_t seed = 12345;
  for (int i = 0; i < kPlayers; ++i) {
    // A linear congruential step; the unsigned product wraps modulo 2^64 by design.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so the top 31 bits are taken.
    const auto r = static_cast<uint32_t>(seed >> 33);
    // Each field is cut from the same r by a remainder. For r = 1000003, armour is 3 / 8.0 =
    // 0.375, money is 1000003 - 1000000 = 3 and ping is 1000003 % 300 = 103. Days run from 10 to
    // 27, so they need no zero padding.
    players.push_back(Object{
        {"id", Value::unsigned_int(static_cast<uint64_t>(i) + 1)},
        {"name", Value::string(std::string(kNames[i % 5]) + " #" + std::to_string(i))},
        {"note", Value::string("said \"gg\" \\ left\tthe\nlobby at 12:0" + std::to_string(r % 10) +
                               ", r\xC3\xA9gion \xE2\x80\x9Cnord\xE2\x80\x9D")},
        {"joined", Value::string("2025-03-" + std::to_string(10 + r % 18) + "T09:26:53Z")},
        {"health", Value::floating(200.0)},
        {"armour", Value::floating(static_cast<double>(r % 1000) / 8.0)},
        {"money", Value::integer(static_cast<int64_t>(r % 2000000) - 1000000)},
        {"ping", Value::unsigned_int(r % 300)},
        {"position", Object{{"x", Value::floating(-1234.5 + (r % 97) * 0.25)},
                            {"y", Value::floating(2871.0625 - (r % 89))},
                            {"z", Value::floating(31.7 + (r % 13) * 0.1)}}},
        {"endpoint", Value::string("127.0.0." + std::to_string(r % 250) + ":" +
                                   std::to_string(30000 + r % 5000))},
        {"admin", Value::boolean(r % 17 == 0)},
        {"vehicle", r % 3 == 0 ? Value() : Value::unsigned_int(r % 500)},
        {"tags", Array{Value::string("veteran"), Value::string("\xE2\x98\x85 vip"),
                       Value::string("clan:\xC3\x85sg\xC3\xA5rd")}},
    });
  }
  return Object{{"players", std::move(players)}, {"count", Value::unsigned_int(kPlayers)}};
}

// Built on the first call and kept for the whole run. Benchmarks call it before their timed loop,
// so building the text is not measured.
const std::string& players_text() {
  static const std::string text = kvar::json::to_string(make_players());
  return text;
}

// The same document with each object's members in descending key order,
// as a server that does not sort its members might send it.
void write_reversed(const Value& value, std::string& out) {
  // Array items keep their order, which is part of the data; only object members are turned round.
  if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const Value& item : value.as_array()) {
      if (!first) out.push_back(',');
      first = false;
      write_reversed(item, out);
    }
    out.push_back(']');
  } else if (value.is_object()) {
    const Object& object = value.as_object();
    out.push_back('{');
    // The iterator steps back before it is read, since end() refers to no member; an empty object
    // skips the loop and gives {}.
    for (auto it = object.end(); it != object.begin();) {
      --it;
      // False only for the last member, which is written first: members a, b, c come out as c,
      // then ,b and ,a.
      if (it + 1 != object.end()) out.push_back(',');
      // Wrapping the key in a string value gives it the writer's own quoting and escaping.
      kvar::json::write(Value::string(it->key), out);
      out.push_back(':');
      write_reversed(it->value, out);
    }
    out.push_back('}');
  } else {
    kvar::json::write(value, out);
  }
}

const std::string& reversed_players_text() {
  static const std::string text = [] {
    std::string out;
    write_reversed(make_players(), out);
    return out;
  }();
  return text;
}

// The parsed tree is destroyed inside the loop, so the time includes freeing it.
void BM_ParsePlayers(benchmark::State& state) {
  const std::string& text = players_text();
  for (auto _ : state) {
    kvar::Result<Value> v = kvar::json::parse(text);
    if (!v.ok()) {
      state.SkipWithError(v.failure().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(v);
  }
  // Turns the time into bytes per second of input text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["doc_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParsePlayers)->Unit(benchmark::kMillisecond);

void BM_WritePlayers(benchmark::State& state) {
  const Value players = make_players();
  const size_t size = players_text().size();
  std::string out;
  for (auto _ : state) {
    // The string is reused, so once it has grown to the document's size the loop measures writing
    // with hardly any allocation.
    out.clear();
    kvar::json::write(players, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_WritePlayers)->Unit(benchmark::kMillisecond);

// Unlike BM_WritePlayers, each pass starts with a new string and so also pays for growing and
// freeing it.
void BM_WritePlayersFresh(benchmark::State& state) {
  const Value players = make_players();
  const size_t size = players_text().size();
  for (auto _ : state) {
    std::string out = kvar::json::to_string(players);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_WritePlayersFresh)->Unit(benchmark::kMillisecond);

// What passing an answer through costs without the transcoder.
void parse_and_write(benchmark::State& state, const std::string& text) {
  // The tree and the output string are both built and released in each pass, as for a single
  // answer.
  for (auto _ : state) {
    kvar::Result<Value> v = kvar::json::parse(text);
    if (!v.ok()) {
      state.SkipWithError(v.failure().message().c_str());
      break;
    }
    std::string out = kvar::json::to_string(*v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void canonicalize(benchmark::State& state, const std::string& text) {
  {
    // Checked once before timing: both the sorted and the reversed input must give exactly the
    // writer's text, otherwise the figures would compare different work. The braces release this
    // result before the loop starts.
    kvar::Result<kvar::TextBlock> once = kvar::json::canonicalize(text);
    if (!once.ok() || once->view() != players_text()) {
      state.SkipWithError("canonicalize does not give the writer's text");
      return;
    }
  }
  for (auto _ : state) {
    // The result needs no check here, because the same text has just passed above.
    kvar::Result<kvar::TextBlock> out = kvar::json::canonicalize(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["doc_bytes"] = static_cast<double>(text.size());
}

void BM_ParseAndWritePlayers(benchmark::State& state) {
  parse_and_write(state, players_text());
}
BENCHMARK(BM_ParseAndWritePlayers)->Unit(benchmark::kMillisecond);

// The baseline for BM_CanonicalizePlayersUnsorted, on the same reversed text.
void BM_ParseAndWritePlayersUnsorted(benchmark::State& state) {
  parse_and_write(state, reversed_players_text());
}
BENCHMARK(BM_ParseAndWritePlayersUnsorted)->Unit(benchmark::kMillisecond);

void BM_CanonicalizePlayers(benchmark::State& state) {
  canonicalize(state, players_text());
}
BENCHMARK(BM_CanonicalizePlayers)->Unit(benchmark::kMillisecond);

// Here the transcoder has to put every object's members back in order, which the sorted input
// spares it.
void BM_CanonicalizePlayersUnsorted(benchmark::State& state) {
  canonicalize(state, reversed_players_text());
}
BENCHMARK(BM_CanonicalizePlayersUnsorted)->Unit(benchmark::kMillisecond);

// Escaping the canonical text as the content text of a reply: dense with
// quotes, as every key and string has two.
void BM_EscapePlayers(benchmark::State& state) {
  const std::string& text = players_text();
  for (auto _ : state) {
    std::string out = kvar::json::escaped_text(text, kvar::json::scan::kBest, true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EscapePlayers)->Unit(benchmark::kMillisecond);

// The same with the byte-shuffle kernel the product uses on this processor.
void BM_EscapePlayersByShuffle(benchmark::State& state) {
  const std::string& text = players_text();
  // The kernel is picked once, outside the loop, so choosing it is not timed.
  const kvar::json::shuffle::Kernel kernel = kvar::json::shuffle::best();
  if (kernel == kvar::json::shuffle::Kernel::kNone) {
    state.SkipWithError("no byte-shuffle kernel on this processor");
    // Returning before the loop leaves the benchmark reported as skipped, without a time.
    return;
  }
  for (auto _ : state) {
    std::string out = kvar::json::escaped_text(text, kernel, true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EscapePlayersByShuffle)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main(), which runs the benchmarks registered above, so it has to stand outside the
// unnamed namespace.
BENCHMARK_MAIN();
