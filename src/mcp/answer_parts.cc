/*
 * Builds the selections by which a selective read picks parts of an answer. One depends on an id
 * and is made afresh for each call, while the two health selections are function statics built
 * once and shared.
 */
#include "mcp/answer_parts.h"

#include <string_view>

namespace kvar::mcp {

using json::Selection;
using json::Value;

Selection players_with_id(uint64_t id) {
  return Selection::members(
      {{"players", Selection::elements(Selection::tree(), [id](const Value& player) {
          // A player without "id", or with one in another number form such as 5.0, is passed over
          // and fails nothing.
          const Value* given = player.get("id");
          return given != nullptr && given->is_unsigned() && given->as_unsigned() == id;
        })}});
}

const Selection& probe_health_parts() {
  static const Selection parts = Selection::members(
      {{"ok", Selection::scalar()}, {"players", Selection::text()}, {"server", Selection::text()}});
  return parts;
}

const Selection& guard_health_parts() {
  // Static because the lambda below hands out its address, which must stay valid as long as
  // `parts`.
  static const Selection scalar = Selection::scalar();
  static const Selection parts = Selection::members(
      {{"anticheat", Selection::members([](std::string_view key) -> const Selection* {
          return key == "kicked" || key.substr(0, 8) == "rejected" ? &scalar : nullptr;
        })},
       {"ok", Selection::scalar()},
       {"players", Selection::scalar()},
       {"tick", Selection::scalar()}});
  return parts;
}

}  // namespace kvar::mcp
