/*
 * Guards the admin API with a bearer token and answers its read requests from the shared world.
 * The constructor fills the router, and each request passes the token check before it is
 * dispatched. Handlers here call hold(), which locks the world and brings it up to the present,
 * and keep that lock while the JSON is built. Waiting for a start is done with the lock released,
 * so other requests go on being served.
 */
#include "routes.h"

#include <algorithm>

#include "answers.h"
#include "base/ascii.h"
#include "base/parse_int.h"
#include "world_json.h"

namespace kvar::devshard {
namespace {

using json::Object;
using json::Value;

// The count asked for by "lines=N" in `query`: 50 when absent or not a
// decimal number, otherwise N kept within 1 to 200.
size_t audit_lines(std::string_view query) {
  size_t pos = 0;
  // A position equal to the size is still valid for substr and gives an empty pair; after the last
  // pair, pos is one past the size and the loop ends.
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view pair = query.substr(pos, amp - pos);
    if (pair.substr(0, 6) == "lines=") {
      std::string_view digits = pair.substr(6);
      // Eighteen digits fit in uint64_t. Longer numbers give 50, not the upper limit, whereas 500
      // is clamped to 200 and 0 to 1.
      if (digits.size() > 18) return 50;
      const std::optional<uint64_t> lines = parse_unsigned(digits, 10);
      if (!lines) return 50;
      return std::clamp<size_t>(*lines, 1, 200);
    }
    pos = amp + 1;
  }
  return 50;
}

}  // namespace

// The scheme is compared without regard to case, the token byte for byte.
bool bearer_matches(std::string_view header, std::string_view token) {
  constexpr std::string_view kScheme = "bearer ";
  if (!ascii::starts_with_ignoring_case(header, kScheme)) return false;
  std::string_view given = header.substr(kScheme.size());
  while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
  // Every byte of the expected token is looked at, whatever was sent.
  unsigned diff = given.size() == token.size() ? 0 : 1;
  for (size_t i = 0; i < token.size(); ++i) {
    const char sent = i < given.size() ? given[i] : '\0';
    // Equal bytes give 0, and the OR keeps any difference to the end. A length mismatch has
    // already set diff, so abcd sent for abc fails although the three compared bytes agree.
    diff |= static_cast<unsigned>(static_cast<unsigned char>(sent) ^
                                  static_cast<unsigned char>(token[i]));
  }
  return diff == 0 && !token.empty();
}

// The registered handlers capture this, so the object must stay at the same address while requests
// can arrive.
AdminApi::AdminApi(World world, std::string token, std::chrono::milliseconds start_delay,
                   const StopSignal& stop)
    : world_(std::move(world)), token_(std::move(token)), start_delay_(start_delay), stop_(stop) {
  add_read_routes();
  add_player_routes();
  add_world_routes();
  add_server_routes();
}

Response AdminApi::handle(const Request& request) {
  const std::string* authorization = request.head.field("authorization");
  // The check comes before routing, so a caller without the token gets 401 for unknown paths too,
  // not 404.
  if (authorization == nullptr || !bearer_matches(*authorization, token_)) {
    Response response = error_response(
        401, authorization == nullptr ? "missing bearer token" : "invalid bearer token");
    response.extra_fields.emplace_back("WWW-Authenticate", "Bearer");
    return response;
  }
  return router_.dispatch(request);
}

std::unique_lock<std::mutex> AdminApi::hold(Clock::time_point& now) {
  // The clock is read after the lock is won; otherwise time spent waiting for the mutex would make
  // now stale. The caller must keep the returned lock for as long as it uses the world.
  std::unique_lock<std::mutex> lock(mutex_);
  now = Clock::now();
  world_.refresh(now);
  return lock;
}

void AdminApi::add_read_routes() {
  auto read = [this](Value (*render)(const World&)) {
    // The function pointer is copied into the handler because this lambda's parameter is gone when
    // a request comes in.
    return [this, render](const Request&, const Params&, std::string_view) {
      Clock::time_point now;
      auto lock = hold(now);
      return json_response(200, render(world_));
    };
  };
  router_.add("GET", "/v1/health", [this](const Request&, const Params&, std::string_view) {
    Clock::time_point now;
    auto lock = hold(now);
    return json_response(200, health_json(world_, now));
  });
  router_.add("GET", "/v1/status", [this](const Request&, const Params&, std::string_view) {
    Clock::time_point now;
    auto lock = hold(now);
    return json_response(200, status_json(world_, now));
  });
  router_.add("GET", "/v1/players", read(players_json));
  router_.add("GET", "/v1/vehicles", read(vehicles_json));
  router_.add("GET", "/v1/joins", read(joins_json));
  router_.add("GET", "/v1/resources", read(resources_json));
  router_.add("GET", "/v1/characters", read(characters_json));
  router_.add("GET", "/v1/audit", [this](const Request&, const Params&, std::string_view query) {
    const size_t lines = audit_lines(query);
    Clock::time_point now;
    auto lock = hold(now);
    return json_response(200, audit_json(world_, lines));
  });
}

Response AdminApi::await_start(Clock::time_point since, Object answer) {
  // Only the ready time is copied out of the inner block, whose end releases the mutex. Holding it
  // would block other requests during the wait and the second hold() below.
  Clock::time_point ready;
  {
    Clock::time_point now;
    auto lock = hold(now);
    ready = world_.ready_at();
  }
  // Rounding up matters near the end: with 0.4 ms left the wait is 1 ms, where truncation would
  // give 0 and a busy loop. The loop checks the clock again after each wait.
  for (auto at = Clock::now(); at < ready; at = Clock::now()) {
    if (stop_.wait_for(std::chrono::ceil<std::chrono::milliseconds>(ready - at))) {
      return error_response(503, "the simulated shard is shutting down");
    }
  }
  Clock::time_point now;
  auto lock = hold(now);
  // The world was unlocked during the wait, so another request may have changed its state; it is
  // read afresh before success is reported.
  if (!world_.running()) {
    return refused(Refusal{
        409, "the start was interrupted: the shard is " + std::string(state_name(world_.state()))});
  }
  // Measured from the caller's since, so time spent before this method was entered counts too.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
  answer.set("state", json_text("running"));
  answer.set("waited_ms", json_unsigned(static_cast<uint64_t>(waited.count())));
  answer.set("tick", json_unsigned(world_.tick(now)));
  return ok(std::move(answer));
}

}  // namespace kvar::devshard
