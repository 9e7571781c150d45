// The admin API's answers about the world, as JSON values: health, full
// status, players, vehicles, join policy, resources, saved characters and
// the audit tail. Pure functions of the world and the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "json/value.h"
#include "world.h"

namespace kvar::devshard {

// Most saved characters one answer lists.
inline constexpr size_t kMaxCharacters = 200;

// A model key as 16 upper-case hex digits, e.g. 6B13B6B43F959856.
std::string model_key_text(uint64_t key);

json::Value player_json(const Player& player);
json::Value vehicle_json(const Vehicle& vehicle, const std::vector<const Player*>& occupants);

json::Value health_json(const World& world, Clock::time_point now);
json::Value status_json(const World& world, Clock::time_point now);
json::Value players_json(const World& world);
json::Value vehicles_json(const World& world);
json::Value joins_json(const World& world);
json::Value resources_json(const World& world);
json::Value characters_json(const World& world);
// The last `lines` audit entries, oldest first.
json::Value audit_json(const World& world, size_t lines);

}  // namespace kvar::devshard
