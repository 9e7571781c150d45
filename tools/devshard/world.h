// The in-memory world of the simulated shard: the server block and its
// state machine (running, stopped, starting), the tick, players, vehicles,
// NPCs, world clock and weather, the join policy, anti-cheat counters,
// resources, saved characters and the audit log. Every change the admin API
// offers is a method here that either applies it (and records an audit
// entry) or returns the Refusal the admin API answers. Not thread-safe: the
// caller holds one lock around every use. Times are passed in as `now`.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_message.h"

namespace kvar::devshard {

using Clock = std::chrono::steady_clock;

enum class ShardState { kRunning, kStopped, kStarting };

// "running", "stopped" or "starting".
std::string_view state_name(ShardState state);

// Ticks per second of a running shard.
inline constexpr uint64_t kTicksPerSecond = 20;
// Entries the audit log keeps; older ones are dropped.
inline constexpr size_t kAuditCapacity = 1000;

struct Position {
  double x = 0;
  double y = 0;
  double z = 0;
};

struct Player {
  uint64_t id = 0;
  std::string name;
  int health = 200;
  int armor = 0;
  std::optional<uint64_t> vehicle;  // the vehicle the player sits in
  int seat = 0;                     // meaningful only in a vehicle; 0 is the driver
  int64_t balance = 0;
  int level = 1;
  uint64_t xp = 0;
  bool admin = false;
  Position position;
  int ping_ms = 0;
};

struct Vehicle {
  uint64_t id = 0;
  uint64_t model = 0;
  Position position;
  double heading = 0;
  int health = 1000;
};

struct Resource {
  std::string name;
  std::string runtime;  // "lua" or "js"
  std::string version;
  bool running = false;  // wanted running; nothing runs while the shard is down
};

struct Character {
  uint64_t id = 0;
  std::string name;
  int level = 1;
  uint64_t xp = 0;
  int64_t balance = 0;
  std::string last_seen;  // UTC, ISO 8601
};

struct AuditEntry {
  std::string time;  // UTC, ISO 8601
  std::string action;
  std::string target;
  std::string reason;  // empty when none was sent
  std::string detail;  // what changed, e.g. "balance 1200 -> 1700"; may be empty
};

struct AntiCheat {
  uint64_t kicked = 0;
  uint64_t rejected_movement = 0;
  uint64_t rejected_rate = 0;
  uint64_t rejected_weapon = 0;
};

struct JoinPolicy {
  bool allowlist_only = false;
  std::vector<std::string> allowed;
  std::vector<std::string> blocked;
};

// What a disconnect removed: the players' ids and names.
struct Disconnected {
  std::vector<uint64_t> ids;
  std::vector<std::string> names;
};

class World {
 public:
  // --- the seeded contents, set up by seed_world ---
  std::string server_name;
  std::string server_version;
  uint64_t max_players = 64;
  std::vector<Player> players;    // ascending id
  std::vector<Vehicle> vehicles;  // ascending id
  uint64_t next_vehicle_id = 1;
  uint64_t npcs = 0;  // while running
  int hour = 12;
  int minute = 0;
  int weather = 0;
  JoinPolicy joins;
  AntiCheat anticheat;
  std::vector<Resource> resources;
  std::vector<Character> characters;  // ascending id
  uint64_t next_character_id = 1;
  std::deque<AuditEntry> audit;
  std::string last_saved;  // UTC time of the last world save, empty before

  // --- the shard's state machine ---
  // Starts the clocks: running since `now - uptime`, with `tick` ticks so far.
  void begin(Clock::time_point now, std::chrono::seconds uptime, uint64_t tick);
  // Finishes a pending start whose time has come: the shard runs, and the
  // players that the stop or restart disconnected join again, except names
  // that are blocked or, in allowlist-only mode, not allowed.
  void refresh(Clock::time_point now);
  // True when the join policy lets `name` in.
  bool may_join(std::string_view name) const;
  ShardState state() const { return state_; }
  bool running() const { return state_ == ShardState::kRunning; }
  uint64_t tick(Clock::time_point now) const;
  uint64_t uptime_s(Clock::time_point now) const;
  // When a pending start completes.
  Clock::time_point ready_at() const { return ready_at_; }

  // Refusal of player and world changes unless the shard is running.
  std::optional<Refusal> require_running() const;

  // --- lookups ---
  Player* find_player(uint64_t id);
  Vehicle* find_vehicle(uint64_t id);
  Resource* find_resource(std::string_view name);
  // The players sitting in `vehicle`, by seat.
  std::vector<const Player*> occupants(uint64_t vehicle) const;

  // --- changes; each records an audit entry when it succeeds ---
  std::optional<Refusal> kick(uint64_t id, std::string_view reason, Player& kicked);
  std::optional<Refusal> ban(uint64_t id, std::string_view reason, Player& banned);
  void allow(std::string_view name, std::string_view reason);
  Disconnected block(std::string_view name, std::string_view reason);
  void set_allowlist_only(bool enabled);
  std::optional<Refusal> grant(uint64_t id, int64_t amount, std::string_view reason);
  std::optional<Refusal> transfer(uint64_t from, uint64_t to, int64_t amount);
  std::optional<Refusal> set_clock(int new_hour, int new_minute);
  std::optional<Refusal> set_weather(int index);
  std::optional<Refusal> spawn_vehicle(uint64_t model, Position position, Vehicle& spawned);
  std::optional<Refusal> remove_vehicle(uint64_t id, std::string_view reason,
                                        std::vector<uint64_t>& unseated);
  // Disconnects everyone, saves the world and stops; `saved` counts the
  // characters written.
  std::optional<Refusal> stop(Clock::time_point now, Disconnected& gone, size_t& saved);
  // Begins a start that completes `delay` from now; a start while starting
  // joins the pending one.
  std::optional<Refusal> start(Clock::time_point now, std::chrono::milliseconds delay);
  // Stop and start in one; a stopped shard is simply started.
  std::optional<Refusal> restart(Clock::time_point now, std::chrono::milliseconds delay,
                                 Disconnected& gone);
  std::optional<Refusal> resource_action(std::string_view name, std::string_view action,
                                         std::string_view reason);

  void record(std::string action, std::string target, std::string_view reason,
              std::string detail = {});

 private:
  // Removes the players at `ids`, saving their characters.
  void disconnect(const std::vector<uint64_t>& ids, Disconnected& gone);
  // Disconnects everyone for a stop or restart; they come back on start.
  void disconnect_all(Clock::time_point now, Disconnected& gone);

  std::vector<Player> returning_;  // disconnected by a stop, on foot

  ShardState state_ = ShardState::kRunning;
  Clock::time_point running_since_{};
  Clock::time_point ready_at_{};
  uint64_t tick_base_ = 0;          // ticks before running_since_
  Clock::time_point tick_since_{};  // when tick_base_ was taken
};

// Weather names by index 0 to 8.
std::string_view weather_name(int index);
inline constexpr int kWeatherCount = 9;

// The current UTC time as 2024-05-01T12:00:00Z.
std::string utc_now();

// True when the names are equal ignoring ASCII letter case.
bool same_name(std::string_view a, std::string_view b);

}  // namespace kvar::devshard
