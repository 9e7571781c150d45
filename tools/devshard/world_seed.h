// The seeded starting world: a running shard with `players` players (ids
// from 1), about a third of them in vehicles, NPCs, a world clock and
// weather, a join policy, anti-cheat counters, resources, saved characters
// and a few audit entries. The same seed and player count give the same
// world (apart from the wall-clock times in the audit log).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world.h"

namespace kvar::devshard {

struct ModelInfo {
  uint64_t key;
  const char* name;
};

// The vehicle models the seeded world uses.
const std::vector<ModelInfo>& known_models();
// The name of a known model key, or nullptr.
const char* model_name(uint64_t key);

World seed_world(uint64_t seed, uint64_t players, Clock::time_point now);

}  // namespace kvar::devshard
