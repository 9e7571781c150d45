// The admin API of the simulated shard: checks the bearer token, routes
// each request to its endpoint and applies it to the world under one lock.
// GET endpoints: /v1/health, /v1/status, /v1/players, /v1/vehicles,
// /v1/joins, /v1/resources, /v1/characters, /v1/audit?lines=N. POST
// endpoints change the world (players, joins, economy, world clock and
// weather, vehicles, server state, resources). A start or restart answers
// only once the shard runs again, after the start delay; a start while the
// shard runs is refused with 409, one while it is starting waits for it.
// The players a stop or restart disconnected join again when the shard
// runs, as far as the join policy lets them in.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "http_message.h"
#include "router.h"
#include "stop_signal.h"
#include "world.h"

namespace kvar::devshard {

class AdminApi {
 public:
  AdminApi(World world, std::string token, std::chrono::milliseconds start_delay,
           const StopSignal& stop);
  AdminApi(const AdminApi&) = delete;
  AdminApi& operator=(const AdminApi&) = delete;

  // Answers one request; safe to call from several threads.
  Response handle(const Request& request);

 private:
  void add_read_routes();
  void add_player_routes();
  void add_world_routes();
  void add_server_routes();
  // Locks the world, reads the time and finishes a due start.
  std::unique_lock<std::mutex> hold(Clock::time_point& now);
  // Waits for a pending start, then answers with the shard's state.
  Response await_start(Clock::time_point since, json::Object answer);

  World world_;
  std::mutex mutex_;
  std::string token_;
  std::chrono::milliseconds start_delay_;
  const StopSignal& stop_;
  Router router_;
};

// True when `header` is "Bearer " followed by `token`; compares in time
// that does not depend on where the texts differ.
bool bearer_matches(std::string_view header, std::string_view token);

}  // namespace kvar::devshard
