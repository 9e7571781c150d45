// The tool table's titles and behaviour hints, the values a listing shows,
// and the uniqueness of the names that calls and arguments are found by.
#include "mcp/tool_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kvar::mcp {
namespace {

// One expected row, compared with the entry at the same position in the tool table. The fourth
// hint, open_world, has no field here because the test wants it false for every row.
struct Hints {
  const char* tool;
  const char* title;
  bool read_only;
  bool destructive;
  bool idempotent;
};

// Pins each title and hint to a literal, so changing a tool's hints in the table also means
// changing its row here. Read-only rows are all idempotent and not destructive; among the writing
// tools the two flags vary separately, as in kvar_block (both true) and kvar_vehicle_spawn (both
// false).
TEST(ToolTable, TitlesAndHints) {
  // clang-format off
  const Hints expected[] = {
      {"kvar_health", "Shard health", true, false, true},
      {"kvar_players", "Online players", true, false, true},
      {"kvar_vehicles", "Vehicles", true, false, true},
      {"kvar_join_policy", "Join policy", true, false, true},
      {"kvar_net_guard", "Network guard check", true, false, true},
      {"kvar_tunnel_probe", "Tunnel probe", true, false, true},
      {"kvar_audit_tail", "Admin audit log", true, false, true},
      {"kvar_kick", "Kick player", false, true, false},
      {"kvar_ban", "Ban player", false, true, false},
      {"kvar_allow", "Allow player name", false, false, true},
      {"kvar_block", "Block player name", false, true, true},
      {"kvar_maintenance", "Maintenance mode", false, false, true},
      {"kvar_server_status", "Server status", true, false, true},
      {"kvar_player_detail", "Player detail", true, false, true},
      {"kvar_grant", "Grant or remove money", false, true, false},
      {"kvar_world_time", "Set world time", false, false, true},
      {"kvar_world_weather", "Set weather", false, false, true},
      {"kvar_resources", "Resources", true, false, true},
      {"kvar_resource", "Start, stop or restart a resource", false, true, false},
      {"kvar_vehicle_remove", "Remove vehicle", false, true, false},
      {"kvar_server_restart", "Restart shard", false, true, false},
      {"kvar_server_stop", "Stop shard", false, true, false},
      {"kvar_server_start", "Start shard", false, false, true},
      {"kvar_characters", "Saved characters", true, false, true},
      {"kvar_vehicle_spawn", "Spawn vehicle", false, false, false},
      {"kvar_economy_transfer", "Transfer money", false, true, false},
  };
  // clang-format on
  ASSERT_EQ(tool_table().size(), std::size(expected));
  // The comparison goes by position, so the order of the rows matters: a tool inserted in the
  // middle shifts the later ones and fails them all. The size assertion before the loop keeps the
  // index valid on both sides.
  for (size_t i = 0; i < std::size(expected); ++i) {
    const ToolDef& tool = tool_table()[i];
    const Hints& e = expected[i];
    EXPECT_EQ(tool.name, e.tool);
    EXPECT_EQ(tool.title, e.title) << e.tool;
    const ToolAnnotations a = tool.annotations();
    EXPECT_EQ(a.read_only, e.read_only) << e.tool;
    EXPECT_EQ(a.destructive, e.destructive) << e.tool;
    EXPECT_EQ(a.idempotent, e.idempotent) << e.tool;
    EXPECT_FALSE(a.open_world) << e.tool;
  }
}

TEST(ToolTable, NamesAndArgumentNamesAreUnique) {
  std::set<std::string_view> names;
  for (const ToolDef& tool : tool_table()) {
    EXPECT_TRUE(names.insert(tool.name).second) << tool.name;
    // Compares addresses, not contents: the lookup has to return this very table entry, not a copy
    // or another entry with an equal name.
    EXPECT_EQ(find_tool(tool.name), &tool);
    // Created afresh for each tool, so two tools may share an argument name but one tool may not
    // repeat it.
    std::set<std::string_view> arguments;
    for (const ArgRule& rule : tool.arguments) {
      EXPECT_TRUE(arguments.insert(rule.name()).second) << tool.name << " " << rule.name();
    }
  }
}

}  // namespace
}  // namespace kvar::mcp
