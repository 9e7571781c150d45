// The parts of admin answers that the tools reading into them use, as
// selections for the selective reader: everything else of an answer is
// checked but never built, so such a tool holds little more than the
// answer's text, however large the answer.
#pragma once

#include <cstdint>

#include "json/selection.h"

namespace kvar::mcp {

// Of the /v1/players answer, the "players" array with only the players whose
// "id" is the unsigned integer `id`.
json::Selection players_with_id(uint64_t id);

// Of the /v1/health answer, what the tunnel probe returns: "ok" (a scalar),
// and "players" and "server" whole, as text.
const json::Selection& probe_health_parts();

// Of the /v1/health answer, what the network guard checks: "ok", "tick" and
// "players" (scalars), and of "anticheat" the "kicked" member and those whose
// key begins with "rejected" (scalars).
const json::Selection& guard_health_parts();

}  // namespace kvar::mcp
