/*
 * Keeps the simulated shard's state in plain lists and counters and applies changes to it.
 * Refusals come before any change, so a refused request leaves the world as it was and adds no
 * audit entry. Players and vehicles must stay sorted by id, since lookups use binary search.
 * Stopping saves the players as characters and remembers them; a start only sets a due time, and a
 * later refresh() completes it and lets them back in. Nothing here takes a lock, so callers must
 * serialise access.
 */
#include "world.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include "base/ascii.h"

namespace kvar::devshard {
namespace {

std::string player_target(const Player& p) {
  return "player " + std::to_string(p.id) + " (" + p.name + ")";
}

Refusal not_online(uint64_t id) {
  return Refusal{404, "player " + std::to_string(id) + " is not online"};
}

// Removes every name equal to `name` (ignoring case) from `list`.
void erase_name(std::vector<std::string>& list, std::string_view name) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [name](const std::string& n) { return same_name(n, name); }),
             list.end());
}

// Erasing first leaves one entry per name, in its newest spelling: adding "bob" to a list with
// "Bob" leaves just "bob". `name` must not view a string inside `list`, because the erase would
// invalidate it before it is copied.
void add_name(std::vector<std::string>& list, std::string_view name) {
  erase_name(list, name);
  list.emplace_back(name);
}

}  // namespace

std::string_view state_name(ShardState state) {
  switch (state) {
    case ShardState::kRunning:
      return "running";
    case ShardState::kStopped:
      return "stopped";
    case ShardState::kStarting:
      return "starting";
  }
  return "stopped";
}

std::string_view weather_name(int index) {
  static constexpr std::string_view kNames[kWeatherCount] = {
      "clear", "sunny", "clouds", "overcast", "fog", "rain", "thunder", "snow", "blizzard"};
  return index >= 0 && index < kWeatherCount ? kNames[index] : "unknown";
}

std::string utc_now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

bool same_name(std::string_view a, std::string_view b) {
  return ascii::equals_ignoring_case(a, b);
}

// Back-dates the start by `uptime`, so a shard begun with 3600 s reports 3600 at `now` and counts
// on from there. Ticks likewise continue from `tick`.
void World::begin(Clock::time_point now, std::chrono::seconds uptime, uint64_t tick) {
  state_ = ShardState::kRunning;
  running_since_ = now - uptime;
  tick_base_ = tick;
  tick_since_ = now;
}

void World::refresh(Clock::time_point now) {
  if (state_ != ShardState::kStarting || now < ready_at_) return;
  state_ = ShardState::kRunning;
  // Uses the due time rather than `now`, because refresh() may run late: if the start was due 4 s
  // before this call, the uptime already reads 4 s.
  running_since_ = ready_at_;
  tick_since_ = ready_at_;
  for (Player& p : returning_) {
    // The join lists may have changed since the players left, so they are checked again here. A
    // player who isn't let in now won't return at a later start either, since returning_ is
    // cleared afterwards.
    if (may_join(p.name) && find_player(p.id) == nullptr) players.push_back(std::move(p));
  }
  returning_.clear();
  std::sort(players.begin(), players.end(),
            [](const Player& a, const Player& b) { return a.id < b.id; });
}

bool World::may_join(std::string_view name) const {
  auto listed = [name](const std::vector<std::string>& list) {
    return std::any_of(list.begin(), list.end(),
                       [name](const std::string& n) { return same_name(n, name); });
  };
  // A block wins over an allow, and the allowed list counts only in allowlist mode: a name on
  // neither list gets in with the mode off and is kept out with it on.
  return !listed(joins.blocked) && (!joins.allowlist_only || listed(joins.allowed));
}

void World::disconnect_all(Clock::time_point now, Disconnected& gone) {
  // Must run while state_ is still kRunning: in the other states tick() returns the old
  // tick_base_, and the ticks of this run would be lost.
  tick_base_ = tick(now);
  // Copied before disconnect() empties the list. The seats are cleared in the copy, so players
  // come back on foot even though the vehicles remain.
  returning_ = players;
  for (Player& p : returning_) {
    p.vehicle.reset();
    p.seat = 0;
  }
  std::vector<uint64_t> ids;
  for (const Player& p : players) ids.push_back(p.id);
  disconnect(ids, gone);
  last_saved = utc_now();
}

uint64_t World::tick(Clock::time_point now) const {
  if (state_ != ShardState::kRunning || now <= tick_since_) return tick_base_;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - tick_since_).count();
  // Multiplying before dividing keeps part-seconds: 1500 ms gives one and a half seconds' worth of
  // ticks, where dividing first would count just one.
  return tick_base_ + static_cast<uint64_t>(ms) * kTicksPerSecond / 1000;
}

uint64_t World::uptime_s(Clock::time_point now) const {
  if (state_ != ShardState::kRunning || now <= running_since_) return 0;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(now - running_since_).count());
}

std::optional<Refusal> World::require_running() const {
  switch (state_) {
    case ShardState::kRunning:
      return std::nullopt;
    case ShardState::kStopped:
      return Refusal{409, "the shard is stopped"};
    case ShardState::kStarting:
      return Refusal{409, "the shard is starting"};
  }
  return Refusal{409, "the shard is stopped"};
}

Player* World::find_player(uint64_t id) {
  auto it = std::lower_bound(players.begin(), players.end(), id,
                             [](const Player& p, uint64_t v) { return p.id < v; });
  return it != players.end() && it->id == id ? &*it : nullptr;
}

Vehicle* World::find_vehicle(uint64_t id) {
  auto it = std::lower_bound(vehicles.begin(), vehicles.end(), id,
                             [](const Vehicle& v, uint64_t x) { return v.id < x; });
  return it != vehicles.end() && it->id == id ? &*it : nullptr;
}

Resource* World::find_resource(std::string_view name) {
  for (Resource& r : resources) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// The pointers lead into `players`, so they must not be kept across a change to that list.
std::vector<const Player*> World::occupants(uint64_t vehicle) const {
  std::vector<const Player*> out;
  for (const Player& p : players) {
    if (p.vehicle == vehicle) out.push_back(&p);
  }
  std::sort(out.begin(), out.end(),
            [](const Player* a, const Player* b) { return a->seat < b->seat; });
  return out;
}

// Saves each leaving player to the character with the same name, ignoring case, or to a new one,
// and keeps the others in their old order. Ids that aren't online are ignored, and `gone` is added
// to, not cleared.
void World::disconnect(const std::vector<uint64_t>& ids, Disconnected& gone) {
  const std::string when = utc_now();
  std::vector<uint64_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  // Saved characters by lower-cased name, to update them in one pass.
  std::unordered_map<std::string, size_t> by_name;
  for (size_t i = 0; i < characters.size(); ++i)
    by_name.emplace(ascii::lowered(characters[i].name), i);
  std::vector<Player> kept;
  kept.reserve(players.size());
  for (Player& p : players) {
    if (!std::binary_search(sorted.begin(), sorted.end(), p.id)) {
      kept.push_back(std::move(p));
      continue;
    }
    // characters.size() is the index a new character will get from the push_back below, and
    // emplace() leaves an existing entry alone. With 3 characters saved, an unknown name maps to
    // index 3 and is appended there.
    auto [it, fresh] = by_name.emplace(ascii::lowered(p.name), characters.size());
    if (fresh) characters.push_back(Character{next_character_id++, p.name, 1, 0, 0, ""});
    // Looked up by index after the push_back, which may reallocate the vector and would invalidate
    // a reference taken earlier.
    Character& c = characters[it->second];
    c.level = p.level;
    c.xp = p.xp;
    c.balance = p.balance;
    c.last_seen = when;
    gone.ids.push_back(p.id);
    gone.names.push_back(p.name);
  }
  players = std::move(kept);
}

std::optional<Refusal> World::kick(uint64_t id, std::string_view reason, Player& kicked) {
  if (auto refusal = require_running()) return refusal;
  Player* p = find_player(id);
  if (p == nullptr) return not_online(id);
  // Copied because disconnect() rebuilds `players` and leaves `p` dangling, while the audit entry
  // and the caller still need the player.
  kicked = *p;
  Disconnected gone;
  disconnect({id}, gone);
  record("kick", player_target(kicked), reason);
  return std::nullopt;
}

std::optional<Refusal> World::ban(uint64_t id, std::string_view reason, Player& banned) {
  if (auto refusal = require_running()) return refusal;
  Player* p = find_player(id);
  if (p == nullptr) return not_online(id);
  banned = *p;
  // A ban works by name, so everyone online under it, ignoring case, has to go; otherwise a
  // namesake would keep playing under a blocked name.
  std::vector<uint64_t> ids;
  for (const Player& other : players) {
    if (same_name(other.name, banned.name)) ids.push_back(other.id);
  }
  Disconnected gone;
  disconnect(ids, gone);
  erase_name(joins.allowed, banned.name);
  add_name(joins.blocked, banned.name);
  record("ban", player_target(banned), reason, "name blocked");
  return std::nullopt;
}

void World::allow(std::string_view name, std::string_view reason) {
  erase_name(joins.blocked, name);
  add_name(joins.allowed, name);
  record("allow", std::string(name), reason);
}

Disconnected World::block(std::string_view name, std::string_view reason) {
  erase_name(joins.allowed, name);
  add_name(joins.blocked, name);
  std::vector<uint64_t> ids;
  for (const Player& p : players) {
    if (same_name(p.name, name)) ids.push_back(p.id);
  }
  Disconnected gone;
  disconnect(ids, gone);
  record(
      "block", std::string(name), reason,
      gone.ids.empty() ? "" : std::to_string(gone.ids.size()) + " online player(s) disconnected");
  return gone;
}

void World::set_allowlist_only(bool enabled) {
  const bool was = joins.allowlist_only;
  joins.allowlist_only = enabled;
  record("allowlist_mode", enabled ? "on" : "off", "",
         std::string(was ? "on" : "off") + " -> " + (enabled ? "on" : "off"));
}

std::optional<Refusal> World::grant(uint64_t id, int64_t amount, std::string_view reason) {
  if (auto refusal = require_running()) return refusal;
  Player* p = find_player(id);
  if (p == nullptr) return not_online(id);
  // A negative grant may bring the balance down to exactly 0 but not below: with 300, an amount of
  // -300 passes and -301 is refused.
  if (p->balance + amount < 0) {
    return Refusal{409, "insufficient balance: player " + std::to_string(id) + " has " +
                            std::to_string(p->balance)};
  }
  const int64_t before = p->balance;
  p->balance += amount;
  record("grant", player_target(*p), reason,
         "balance " + std::to_string(before) + " -> " + std::to_string(p->balance));
  return std::nullopt;
}

std::optional<Refusal> World::transfer(uint64_t from, uint64_t to, int64_t amount) {
  if (auto refusal = require_running()) return refusal;
  if (from == to) return Refusal{400, "from and to must be different players"};
  Player* a = find_player(from);
  if (a == nullptr) return not_online(from);
  Player* b = find_player(to);
  if (b == nullptr) return not_online(to);
  // Both players and the balance are checked before either side changes, so a refused transfer
  // moves nothing.
  if (a->balance < amount) {
    return Refusal{409, "insufficient balance: player " + std::to_string(from) + " has " +
                            std::to_string(a->balance)};
  }
  a->balance -= amount;
  b->balance += amount;
  record("transfer", player_target(*a) + " -> " + player_target(*b), "",
         "amount " + std::to_string(amount));
  return std::nullopt;
}

std::optional<Refusal> World::set_clock(int new_hour, int new_minute) {
  if (auto refusal = require_running()) return refusal;
  char before[8], after[8];
  std::snprintf(before, sizeof before, "%02d:%02d", hour % 100, minute % 100);
  std::snprintf(after, sizeof after, "%02d:%02d", new_hour % 100, new_minute % 100);
  hour = new_hour;
  minute = new_minute;
  record("world_time", "world clock", "", std::string(before) + " -> " + after);
  return std::nullopt;
}

std::optional<Refusal> World::set_weather(int index) {
  if (auto refusal = require_running()) return refusal;
  const int before = weather;
  weather = index;
  record("world_weather", "weather", "",
         std::string(weather_name(before)) + " -> " + std::string(weather_name(index)));
  return std::nullopt;
}

std::optional<Refusal> World::spawn_vehicle(uint64_t model, Position position, Vehicle& spawned) {
  if (auto refusal = require_running()) return refusal;
  // Ids rise with each spawn, so appending keeps the order find_vehicle() searches by, provided
  // next_vehicle_id starts above the ids already present.
  spawned = Vehicle{next_vehicle_id++, model, position, 0.0, 1000};
  vehicles.push_back(spawned);
  char key[20];
  std::snprintf(key, sizeof key, "%016llX", static_cast<unsigned long long>(model));
  record("vehicle_spawn", "vehicle " + std::to_string(spawned.id), "", std::string("model ") + key);
  return std::nullopt;
}

std::optional<Refusal> World::remove_vehicle(uint64_t id, std::string_view reason,
                                             std::vector<uint64_t>& unseated) {
  if (auto refusal = require_running()) return refusal;
  Vehicle* v = find_vehicle(id);
  if (v == nullptr) return Refusal{404, "vehicle " + std::to_string(id) + " does not exist"};
  for (Player& p : players) {
    if (p.vehicle == id) {
      p.vehicle.reset();
      p.seat = 0;
      // Leaves the player where the vehicle stood. This has to come before the erase, after which
      // `v` no longer points to this vehicle.
      p.position = v->position;
      unseated.push_back(p.id);
    }
  }
  vehicles.erase(vehicles.begin() + (v - vehicles.data()));
  record("vehicle_remove", "vehicle " + std::to_string(id), reason,
         unseated.empty() ? "" : std::to_string(unseated.size()) + " occupant(s) now on foot");
  return std::nullopt;
}

std::optional<Refusal> World::stop(Clock::time_point now, Disconnected& gone, size_t& saved) {
  if (state_ == ShardState::kStopped) return Refusal{409, "the shard is already stopped"};
  // Counted first, since disconnect_all() empties `players`.
  saved = players.size();
  // In a start pending after a stop or restart, the players are already saved and wait in
  // returning_. That list stays untouched here, so the next start can still let them back in.
  if (state_ == ShardState::kRunning) disconnect_all(now, gone);
  state_ = ShardState::kStopped;
  record("server_stop", server_name, "",
         std::to_string(gone.ids.size()) + " player(s) disconnected, world saved");
  return std::nullopt;
}

std::optional<Refusal> World::start(Clock::time_point now, std::chrono::milliseconds delay) {
  if (state_ == ShardState::kRunning) return Refusal{409, "the shard is already running"};
  // Neither refused nor recorded: the pending start keeps its due time, and the caller can wait
  // for it.
  if (state_ == ShardState::kStarting) return std::nullopt;
  state_ = ShardState::kStarting;
  ready_at_ = now + delay;
  record("server_start", server_name, "");
  return std::nullopt;
}

std::optional<Refusal> World::restart(Clock::time_point now, std::chrono::milliseconds delay,
                                      Disconnected& gone) {
  if (state_ == ShardState::kStarting) return Refusal{409, "the shard is already starting"};
  // A stopped shard skips this and keeps the players remembered by the last stop; calling
  // disconnect_all() then would overwrite returning_ with the emptied list.
  if (state_ == ShardState::kRunning) disconnect_all(now, gone);
  state_ = ShardState::kStarting;
  ready_at_ = now + delay;
  record("server_restart", server_name, "",
         std::to_string(gone.ids.size()) + " player(s) disconnected, world saved");
  return std::nullopt;
}

std::optional<Refusal> World::resource_action(std::string_view name, std::string_view action,
                                              std::string_view reason) {
  if (auto refusal = require_running()) return refusal;
  Resource* r = find_resource(name);
  if (r == nullptr) return Refusal{404, "resource " + std::string(name) + " does not exist"};
  if (action == "start") {
    if (r->running) return Refusal{409, "resource " + r->name + " is already running"};
    r->running = true;
  } else if (action == "stop") {
    if (!r->running) return Refusal{409, "resource " + r->name + " is not running"};
    r->running = false;
  } else if (action == "restart") {
    // A restart has no state of its own: `running` stays true, and the audit entry is its only
    // trace.
    if (!r->running) {
      return Refusal{409, "resource " + r->name + " is not running; start it instead"};
    }
  } else {
    return Refusal{404, "unknown resource action " + std::string(action)};
  }
  record("resource_" + std::string(action), r->name, reason);
  return std::nullopt;
}

// Appends at the back and drops the oldest entries from the front, so the log holds at most
// kAuditCapacity entries in the order they were made.
void World::record(std::string action, std::string target, std::string_view reason,
                   std::string detail) {
  audit.push_back(AuditEntry{utc_now(), std::move(action), std::move(target), std::string(reason),
                             std::move(detail)});
  while (audit.size() > kAuditCapacity) audit.pop_front();
}

}  // namespace kvar::devshard
