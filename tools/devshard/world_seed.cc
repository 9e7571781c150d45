/*
 * Fills a World from a single random stream: players first, then vehicles, seating, surroundings,
 * join policy, counters, resources and saved characters, and last the clocks and audit entries.
 * Later steps build on earlier ones, as seating needs both lists and characters copy the finished
 * players. Each draw advances the shared generator, so adding, removing or moving one changes what
 * a given seed produces from there on.
 */
#include "world_seed.h"

#include <algorithm>
#include <unordered_set>

namespace kvar::devshard {
namespace {

// splitmix64: small, fast and good enough for a simulated world.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // The increment is odd, so the state passes through all 2^64 values before repeating, and a
    // seed of 0 works too. The shifts carry high bits into the low ones, which the remainders
    // taken by callers depend on.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  int64_t between(int64_t lo, int64_t hi) {
    // The + 1 makes hi reachable: between(0, 3) takes the remainder by 4, giving 0 to 3. lo must
    // not exceed hi, as hi = lo - 1 would divide by zero.
    return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // A map coordinate in [lo, hi] with one decimal.
  double coordinate(int64_t lo, int64_t hi) {
    return static_cast<double>(between(lo * 10, hi * 10)) / 10.0;
  }
  bool chance(int percent) { return between(1, 100) <= percent; }

 private:
  uint64_t state_;
};

const char* const kFirst[] = {"Ar",   "Bel", "Cor", "Dra", "El",  "Fen", "Gar", "Hal",
                              "Is",   "Jor", "Kel", "Lun", "Mor", "Nym", "Or",  "Pax",
                              "Quin", "Ros", "Syl", "Tor", "Ul",  "Vex", "Wyn", "Zar"};
const char* const kSecond[] = {"ic",  "wen", "dor", "ia", "mar", "ok",
                               "ryn", "eth", "as",  "ul", "ven", "ara"};

std::string player_name(Random& random, std::unordered_set<std::string>& used) {
  const size_t nf = sizeof kFirst / sizeof kFirst[0];
  const size_t ns = sizeof kSecond / sizeof kSecond[0];
  std::string base = std::string(kFirst[random.next() % nf]) + kSecond[random.next() % ns];
  std::string name = base;
  // A taken name gets the first free suffix, so a second Arwen becomes Arwen_2 and a third
  // Arwen_3. The loop draws no random numbers, so a clash does not shift later draws.
  for (int n = 2; used.count(name) != 0; ++n) name = base + "_" + std::to_string(n);
  used.insert(name);
  return name;
}

Position place(Random& random) {
  // Initializers in braces are evaluated left to right, which fixes the order of the x, y and z
  // draws.
  return Position{random.coordinate(-3000, 3000), random.coordinate(-3000, 3000),
                  random.coordinate(0, 120)};
}

}  // namespace

const std::vector<ModelInfo>& known_models() {
  // Built once, on the first call. seed_world picks models by index, so adding or reordering
  // entries changes which vehicles a seed gives.
  static const std::vector<ModelInfo> kModels = {
      {0x6B13B6B43F959856ULL, "torva_coupe"}, {0x1F8C22A09D4E7731ULL, "kestrel_gt"},
      {0xA3D5E6F7081929BBULL, "marlin_van"},  {0x0C47E2B19A6D5F30ULL, "ridge_pickup"},
      {0x5E9A7B3C2D1F0E48ULL, "sable_bike"},  {0xD2C4B6A898765432ULL, "hauler_truck"},
  };
  return kModels;
}

const char* model_name(uint64_t key) {
  for (const ModelInfo& m : known_models()) {
    if (m.key == key) return m.name;
  }
  return nullptr;
}

World seed_world(uint64_t seed, uint64_t player_count, Clock::time_point now) {
  Random random(seed);
  World world;
  world.server_name = "kestovar-dev-" + std::to_string(seed % 100);
  world.server_version = "0.10.9-dev";
  world.max_players = std::max<uint64_t>(64, player_count * 2);

  std::unordered_set<std::string> used;
  for (uint64_t i = 0; i < player_count; ++i) {
    Player p;
    p.id = i + 1;
    p.name = player_name(random, used);
    p.health = static_cast<int>(random.between(100, 200));
    p.armor = static_cast<int>(random.between(0, 4) * 25);
    p.level = static_cast<int>(random.between(1, 60));
    // Keeps xp in line with level: level 12 gets 12000 to 12999.
    p.xp = static_cast<uint64_t>(p.level) * 1000 + static_cast<uint64_t>(random.between(0, 999));
    p.balance = random.between(0, 500) * 100;
    p.admin = i == 0;
    p.position = place(random);
    p.ping_ms = static_cast<int>(random.between(8, 140));
    world.players.push_back(std::move(p));
  }

  // Integer division: 20 players give 6 vehicles, and fewer than 9 give the minimum of 2, even
  // with no players at all.
  const uint64_t vehicle_count = std::max<uint64_t>(2, player_count / 3);
  const auto& models = known_models();
  for (uint64_t i = 0; i < vehicle_count; ++i) {
    Vehicle v;
    v.id = world.next_vehicle_id++;
    v.model = models[random.next() % models.size()].key;
    v.position = place(random);
    v.heading = static_cast<double>(random.between(0, 3599)) / 10.0;
    v.health = static_cast<int>(random.between(40, 100) * 10);
    world.vehicles.push_back(v);
  }
  // Seat about a third of the players: driver first, sometimes a passenger.
  size_t next_player = 1;  // the admin stays on foot
  for (const Vehicle& v : world.vehicles) {
    // While players remain, each vehicle gets a driver, and seat 1 is filled on a 40 percent
    // chance. With one player or none, next_player starts past the end and nobody is seated.
    for (int seat = 0; seat < 2 && next_player < world.players.size(); ++seat) {
      if (seat == 1 && !random.chance(40)) break;
      Player& p = world.players[next_player++];
      p.vehicle = v.id;
      p.seat = seat;
      p.position = v.position;
    }
    if (next_player >= world.players.size()) break;
  }

  world.npcs = 24 + player_count / 16;
  world.hour = static_cast<int>(random.between(6, 20));
  world.minute = static_cast<int>(random.between(0, 11) * 5);
  world.weather = static_cast<int>(random.between(0, 3));

  world.joins.allowlist_only = false;
  if (!world.players.empty()) world.joins.allowed.push_back(world.players[0].name);
  world.joins.allowed.push_back("Moderator_Ida");
  world.joins.blocked = {"griefer_77", "spam_bot_3"};

  world.anticheat.kicked = static_cast<uint64_t>(random.between(0, 3));
  world.anticheat.rejected_movement = static_cast<uint64_t>(random.between(0, 40));
  world.anticheat.rejected_rate = static_cast<uint64_t>(random.between(0, 15));
  world.anticheat.rejected_weapon = static_cast<uint64_t>(random.between(0, 5));

  world.resources = {
      {"core", "lua", "3.2.0", true},
      {"chat", "js", "1.4.1", true},
      {"hud", "js", "2.0.3", true},
      {"spawnmanager", "lua", "1.1.0", true},
      {"economy", "lua", "0.9.4", true},
      {"anticheat", "lua", "1.7.2", true},
      {"race-track_2", "lua", "0.3.0", false},
      {"derby", "js", "0.2.1", false},
      {"radio", "js", "1.0.0", false},
      {"police-jobs", "lua", "0.5.6", false},
  };

  // Everyone online has a saved character, and some offline players too.
  const std::string seen = utc_now();
  // These are copies, numbered from 1 in player order, so here character and player ids match.
  // Offline characters follow, sharing the used set so that no name repeats.
  for (const Player& p : world.players) {
    world.characters.push_back(
        Character{world.next_character_id++, p.name, p.level, p.xp, p.balance, seen});
  }
  const uint64_t offline = 6 + player_count / 4;
  for (uint64_t i = 0; i < offline; ++i) {
    Character c;
    c.id = world.next_character_id++;
    c.name = player_name(random, used);
    c.level = static_cast<int>(random.between(1, 60));
    c.xp = static_cast<uint64_t>(c.level) * 1000;
    c.balance = random.between(0, 300) * 100;
    // Months run from 01 to 09 and days from 10 to 19, so each date is valid: draws of 3 and 7
    // give 03-17.
    c.last_seen = "2024-0" + std::to_string(random.between(1, 9)) + "-1" +
                  std::to_string(random.between(0, 9)) + "T20:15:00Z";
    world.characters.push_back(std::move(c));
  }

  const auto uptime = std::chrono::seconds(random.between(600, 86400));
  // The tick count matches the uptime: 600 seconds at 20 ticks each start the shard at tick 12000.
  world.begin(now, uptime, static_cast<uint64_t>(uptime.count()) * kTicksPerSecond);
  world.record("server_start", world.server_name, "", "world loaded");
  world.record("resource_start", "economy", "nightly deploy");
  return world;
}

}  // namespace kvar::devshard
