/*
 * Wraps numbers and text as JSON values, builds objects for the parts of a World from them, and
 * nests those into whole answers. The functions only read the world, keep no state between calls
 * and copy the strings they use. Live resources, vehicles and NPCs depend on world.running() here,
 * so a shard that is stopped or starting shows none, whatever the stored fields say.
 */
#include "world_json.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "world_seed.h"

namespace kvar::devshard {
namespace {

using json::Array;
using json::Object;
using json::Value;

Value u(uint64_t n) {
  return Value::unsigned_int(n);
}
Value i(int64_t n) {
  return Value::integer(n);
}
Value s(std::string text) {
  return Value::string(std::move(text));
}
// A const char* converts equally well to both overloads, so passing one is ambiguous and does not
// compile; callers wrap it in std::string first.
Value s(std::string_view text) {
  return Value::string(std::string(text));
}

Value position_json(const Position& p) {
  return Object{
      {"x", Value::floating(p.x)}, {"y", Value::floating(p.y)}, {"z", Value::floating(p.z)}};
}

Value names_json(const std::vector<std::string>& names) {
  Array out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(s(n));
  return out;
}

Value server_json(const World& world, Clock::time_point now) {
  return Object{{"name", s(world.server_name)},
                {"version", s(world.server_version)},
                {"state", s(state_name(world.state()))},
                {"uptime_s", u(world.uptime_s(now))}};
}

Value anticheat_json(const AntiCheat& a) {
  return Object{{"kicked", u(a.kicked)},
                {"rejected_movement", u(a.rejected_movement)},
                {"rejected_rate", u(a.rejected_rate)},
                {"rejected_weapon", u(a.rejected_weapon)}};
}

// Names of the resources that run now, and of those that could be started.
void resource_names(const World& world, Array& running, Array& available) {
  // The && binds before the ?:, so a resource flagged as running still counts as available while
  // the shard is down. Each resource lands in exactly one array, in stored order.
  for (const Resource& r : world.resources) {
    (world.running() && r.running ? running : available).push_back(s(r.name));
  }
}

// {key: list, "count": its length}, without copying the list.
Value listing(const char* key, Array list) {
  Object out;
  // The length is read before the list is moved from, since its size cannot be relied on
  // afterwards.
  out.set("count", u(list.size()));
  out.set(key, std::move(list));
  return out;
}

// Keeps the counts in health_json and status_json in step with vehicles_json, whose list is also
// empty unless the shard runs.
uint64_t live_vehicles(const World& world) {
  return world.running() ? world.vehicles.size() : 0;
}

}  // namespace

std::string model_key_text(uint64_t key) {
  // Sixteen digits and the terminating null take 17 bytes, so any key fits. Zero padding keeps the
  // width fixed: 0x0C47E2B19A6D5F30 keeps its leading 0.
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(key));
  return buf;
}

// A player on foot gets null for both vehicle and seat, because the default seat of 0 would
// otherwise read as the driver's.
Value player_json(const Player& p) {
  return Object{{"id", u(p.id)},
                {"name", s(p.name)},
                {"health", i(p.health)},
                {"armor", i(p.armor)},
                {"vehicle", p.vehicle ? u(*p.vehicle) : Value::null()},
                {"seat", p.vehicle ? i(p.seat) : Value::null()},
                {"balance", i(p.balance)},
                {"level", i(p.level)},
                {"xp", u(p.xp)},
                {"admin", Value::boolean(p.admin)},
                {"position", position_json(p.position)},
                {"ping_ms", i(p.ping_ms)}};
}

// Riders keep the order they are given in, so the caller sorts them. A key that known_models()
// lacks gives a null model_name, while model still carries the hex digits.
Value vehicle_json(const Vehicle& v, const std::vector<const Player*>& occupants) {
  Array riders;
  for (const Player* p : occupants) {
    riders.push_back(Object{{"id", u(p->id)}, {"name", s(p->name)}, {"seat", i(p->seat)}});
  }
  const char* name = model_name(v.model);
  return Object{{"id", u(v.id)},
                {"model", s(model_key_text(v.model))},
                {"model_name", name != nullptr ? s(std::string(name)) : Value::null()},
                {"position", position_json(v.position)},
                {"heading", Value::floating(v.heading)},
                {"health", i(v.health)},
                {"occupants", std::move(riders)}};
}

// A starting shard answers ok as false, just like a stopped one. The player count is the list's
// size in any state.
Value health_json(const World& world, Clock::time_point now) {
  return Object{
      {"ok", Value::boolean(world.running())},        {"tick", u(world.tick(now))},
      {"players", u(world.players.size())},           {"max_players", u(world.max_players)},
      {"vehicles", u(live_vehicles(world))},          {"npcs", u(world.running() ? world.npcs : 0)},
      {"anticheat", anticheat_json(world.anticheat)}, {"server", server_json(world, now)}};
}

Value status_json(const World& world, Clock::time_point now) {
  Array running, available;
  resource_names(world, running, available);
  return Object{
      {"state", s(state_name(world.state()))},
      {"server", server_json(world, now)},
      {"tick", u(world.tick(now))},
      {"players", u(world.players.size())},
      {"max_players", u(world.max_players)},
      {"vehicles", u(live_vehicles(world))},
      {"npcs", u(world.running() ? world.npcs : 0)},
      {"clock", Object{{"hour", i(world.hour)}, {"minute", i(world.minute)}}},
      {"weather", Object{{"index", i(world.weather)}, {"name", s(weather_name(world.weather))}}},
      {"allowlist_only", Value::boolean(world.joins.allowlist_only)},
      {"resources", Object{{"running", std::move(running)}, {"available", std::move(available)}}},
      {"last_saved", world.last_saved.empty() ? Value::null() : s(world.last_saved)}};
}

Value players_json(const World& world) {
  Array list;
  list.reserve(world.players.size());
  for (const Player& p : world.players) list.push_back(player_json(p));
  return listing("players", std::move(list));
}

Value vehicles_json(const World& world) {
  Array list;
  if (world.running()) {
    // Groups the players by vehicle in one pass, so they are not searched again for each vehicle.
    // The pointers refer into world.players, which stays unchanged during the call.
    std::unordered_map<uint64_t, std::vector<const Player*>> seated;
    for (const Player& p : world.players) {
      if (p.vehicle) seated[*p.vehicle].push_back(&p);
    }
    list.reserve(world.vehicles.size());
    for (const Vehicle& v : world.vehicles) {
      auto it = seated.find(v.id);
      std::vector<const Player*> riders =
          it == seated.end() ? std::vector<const Player*>{} : it->second;
      // Players are grouped in the order of the players list, so without the sort a passenger
      // could come before the driver in seat 0.
      std::sort(riders.begin(), riders.end(),
                [](const Player* a, const Player* b) { return a->seat < b->seat; });
      list.push_back(vehicle_json(v, riders));
    }
  }
  return listing("vehicles", std::move(list));
}

Value joins_json(const World& world) {
  const JoinPolicy& j = world.joins;
  return Object{{"allowlist_only", Value::boolean(j.allowlist_only)},
                {"allowed", names_json(j.allowed)},
                {"blocked", names_json(j.blocked)},
                {"allowed_count", u(j.allowed.size())},
                {"blocked_count", u(j.blocked.size())}};
}

Value resources_json(const World& world) {
  Array running, available, details;
  resource_names(world, running, available);
  for (const Resource& r : world.resources) {
    // This must stay the same test as in resource_names, or one answer could list a resource as
    // running and give its state as stopped.
    const bool live = world.running() && r.running;
    details.push_back(Object{{"name", s(r.name)},
                             {"runtime", s(r.runtime)},
                             {"version", s(r.version)},
                             {"state", s(std::string(live ? "running" : "stopped"))}});
  }
  return Object{{"running", std::move(running)},
                {"available", std::move(available)},
                {"resources", std::move(details)}};
}

Value characters_json(const World& world) {
  Array list;
  for (const Character& c : world.characters) {
    // Tested before adding, so the list never exceeds the limit and keeps the first characters in
    // stored order. With 250 saved, count is 200 and total is 250, which shows the cut.
    if (list.size() == kMaxCharacters) break;
    list.push_back(Object{{"id", u(c.id)},
                          {"name", s(c.name)},
                          {"level", i(c.level)},
                          {"xp", u(c.xp)},
                          {"balance", i(c.balance)},
                          {"last_seen", s(c.last_seen)}});
  }
  Value out = listing("characters", std::move(list));
  out.as_object().set("total", u(world.characters.size()));
  return out;
}

Value audit_json(const World& world, size_t lines) {
  const size_t n = std::min(lines, world.audit.size());
  Array entries;
  entries.reserve(n);
  // n is at most the log's size, so the subtraction cannot wrap. With 1000 entries and 50 lines, k
  // runs from 950 to 999; with 0 lines the list is empty.
  for (size_t k = world.audit.size() - n; k < world.audit.size(); ++k) {
    const AuditEntry& e = world.audit[k];
    entries.push_back(Object{{"time", s(e.time)},
                             {"action", s(e.action)},
                             {"target", s(e.target)},
                             {"reason", s(e.reason)},
                             {"detail", s(e.detail)}});
  }
  return listing("entries", std::move(entries));
}

}  // namespace kvar::devshard
