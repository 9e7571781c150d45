// Small builders shared by the endpoint handlers: JSON numbers and texts,
// the success answer (the body with "ok" true) and refusals as answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http_message.h"
#include "json/value.h"
#include "world.h"

namespace kvar::devshard {

json::Value json_unsigned(uint64_t n);
json::Value json_text(std::string s);

// 200 with `body` and "ok" true.
Response ok(json::Object body);
// The refusal's status with {"error": its message}.
Response refused(const Refusal& refusal);

// {"id", "name"} of a player.
json::Value player_brief(const Player& player);
// An array of ids.
json::Value ids_json(const std::vector<uint64_t>& ids);
// 400 for a path segment that is not a positive id; `what` is "player" or
// "vehicle".
Refusal bad_id(std::string_view what, std::string_view segment);

}  // namespace kvar::devshard
