/*
 * Checks the tool catalogue from three sides: which names it holds and in what order, the exact
 * JSON text of selected definitions, and which tools count as mutating. The tests build the
 * catalogue as a JSON array, find one definition by its name and compare its compact text with a
 * literal. The read-only catalogue is held against the full one, so a tool must be described alike
 * in both. The last test compares the serialized text with stored files, which catches a changed
 * word in a definition that has no literal here.
 */
#include "mcp/catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "json/reader.h"
#include "json/writer.h"
#include "mcp/tool_table.h"

namespace kvar::mcp {
namespace {

using json::Value;

// The result of get is dereferenced unchecked, so each element must be an object with a string
// name. Built catalogues keep to that; the mixed array in the drop test does not and is compared
// as text instead.
std::vector<std::string> names(const json::Array& catalogue) {
  std::vector<std::string> out;
  for (const Value& d : catalogue) out.push_back(d.get("name")->as_string());
  return out;
}

// Returns a reference into `catalogue`, not a copy, so the array must outlive its use. The callers
// therefore hold the catalogue in a named local before they look anything up.
const Value& definition(const json::Array& catalogue, std::string_view name) {
  for (const Value& d : catalogue) {
    if (d.get("name")->as_string() == name) return d;
  }
  // Static, so that the reference handed back on a miss stays valid after the return. ADD_FAILURE
  // marks the test failed but does not leave the function, and the fatal assertions cannot be used
  // in a function that returns a value.
  static const Value kNone;
  ADD_FAILURE() << "no tool " << name;
  return kNone;
}

TEST(Catalogue, FullCatalogueInOrder) {
  // Vectors compare position by position, so a tool that is added, renamed or moved fails here
  // until this list follows.
  const std::vector<std::string> expected = {"kvar_health",
                                             "kvar_players",
                                             "kvar_vehicles",
                                             "kvar_join_policy",
                                             "kvar_net_guard",
                                             "kvar_tunnel_probe",
                                             "kvar_audit_tail",
                                             "kvar_kick",
                                             "kvar_ban",
                                             "kvar_allow",
                                             "kvar_block",
                                             "kvar_maintenance",
                                             "kvar_server_status",
                                             "kvar_player_detail",
                                             "kvar_grant",
                                             "kvar_world_time",
                                             "kvar_world_weather",
                                             "kvar_resources",
                                             "kvar_resource",
                                             "kvar_vehicle_remove",
                                             "kvar_server_restart",
                                             "kvar_server_stop",
                                             "kvar_server_start",
                                             "kvar_characters",
                                             "kvar_vehicle_spawn",
                                             "kvar_economy_transfer"};
  EXPECT_EQ(names(build_tool_catalogue(false)), expected);
}

TEST(Catalogue, ReadOnlyCatalogueKeepsElevenIdenticalDefinitions) {
  const json::Array full = build_tool_catalogue(false);
  const json::Array ro = build_tool_catalogue(true);
  // These are the 26 names of the full catalogue less the 15 mutating ones, in unchanged relative
  // order: kvar_server_status directly follows kvar_audit_tail because the five tools between them
  // are gone.
  const std::vector<std::string> expected = {
      "kvar_health",        "kvar_players",      "kvar_vehicles",   "kvar_join_policy",
      "kvar_net_guard",     "kvar_tunnel_probe", "kvar_audit_tail", "kvar_server_status",
      "kvar_player_detail", "kvar_resources",    "kvar_characters"};
  EXPECT_EQ(names(ro), expected);
  // Compares whole definitions, so neither a description nor a schema may differ in read-only
  // mode.
  for (const Value& d : ro) EXPECT_EQ(d, definition(full, d.get("name")->as_string()));
  EXPECT_EQ(build_tool_catalogue(true), ro);  // built anew, equal each time
}

TEST(Catalogue, CompactTextsOfDefinitions) {
  const json::Array full = build_tool_catalogue(false);
  // Object keys stand in alphabetical order at every level of these literals, whatever order the
  // definition was put together in.
  EXPECT_EQ(
      json::to_string(definition(full, "kvar_health")),
      R"({"description":"Read the server health, tick, player, vehicle, NPC and anti-cheat counters.","inputSchema":{"additionalProperties":false,"properties":{},"required":[],"type":"object"},"name":"kvar_health"})");
  EXPECT_EQ(
      json::to_string(definition(full, "kvar_kick")),
      R"({"description":"Kick one online player. This is a mutating protection action.","inputSchema":{"additionalProperties":false,"properties":{"id":{"minimum":1,"type":"integer"},"reason":{"maxLength":200,"type":"string"}},"required":["id"],"type":"object"},"name":"kvar_kick"})");
  EXPECT_EQ(
      json::to_string(*definition(full, "kvar_resource").get("inputSchema")),
      R"({"additionalProperties":false,"properties":{"action":{"enum":["start","stop","restart"],"type":"string"},"name":{"maxLength":32,"minLength":1,"type":"string"},"reason":{"maxLength":200,"type":"string"}},"required":["name","action"],"type":"object"})");
  // Properties are sorted by key, but `required` is an array and keeps its own order: from, to,
  // amount. The dispatcher checks the arguments in that same order.
  EXPECT_EQ(
      json::to_string(*definition(full, "kvar_economy_transfer").get("inputSchema")),
      R"({"additionalProperties":false,"properties":{"amount":{"maximum":1000000,"minimum":1,"type":"integer"},"from":{"minimum":1,"type":"integer"},"to":{"minimum":1,"type":"integer"}},"required":["from","to","amount"],"type":"object"})");
  // A coordinate is a "number" and may have a fraction, where ids and amounts are "integer".
  EXPECT_EQ(
      json::to_string(
          *definition(full, "kvar_vehicle_spawn").get("inputSchema")->get("properties")->get("x")),
      R"({"maximum":100000,"minimum":-100000,"type":"number"})");
  // The range spans zero, which the schema does not exclude; the dispatcher refuses a zero amount
  // itself.
  EXPECT_EQ(
      json::to_string(
          *definition(full, "kvar_grant").get("inputSchema")->get("properties")->get("amount")),
      R"({"maximum":1000000,"minimum":-1000000,"type":"integer"})");
  // The minute is optional, so only the hour is listed.
  EXPECT_EQ(
      json::to_string(*definition(full, "kvar_world_time").get("inputSchema")->get("required")),
      R"(["hour"])");
  // A tool without mandatory arguments still carries the key, with an empty array.
  EXPECT_EQ(
      json::to_string(*definition(full, "kvar_audit_tail").get("inputSchema")->get("required")),
      "[]");
}

TEST(Catalogue, EveryReasonIsOptional) {
  // A call without a reason is valid because reason_or_default supplies a text, so no schema may
  // demand one.
  for (const Value& d : build_tool_catalogue(false)) {
    for (const Value& r : d.get("inputSchema")->get("required")->as_array()) {
      EXPECT_NE(r.as_string(), "reason") << d.get("name")->as_string();
    }
  }
}

TEST(MutatingSet, MembershipIsExact) {
  for (const char* yes : {"kvar_kick", "kvar_ban", "kvar_allow", "kvar_block", "kvar_maintenance",
                          "kvar_grant", "kvar_world_time", "kvar_world_weather", "kvar_resource",
                          "kvar_vehicle_remove", "kvar_server_restart", "kvar_server_stop",
                          "kvar_server_start", "kvar_vehicle_spawn", "kvar_economy_transfer"}) {
    EXPECT_TRUE(is_mutating_tool(yes)) << yes;
  }
  // Near misses: kvar_resources is one letter longer than the mutating kvar_resource, so a prefix
  // match would fail here, as would ignoring case or trimming the trailing space.
  for (const char* no : {"kvar_resources", "kvar_server_status", "kvar_player_detail",
                         "kvar_players", "KVAR_KICK", "kvar_kick ", "kick", "", "kvar_health",
                         "kvar_net_guard", "kvar_tunnel_probe", "kvar_audit_tail"}) {
    EXPECT_FALSE(is_mutating_tool(no)) << no;
  }
  // The lists above cannot notice a tool added later. Counting over the table does: a sixteenth
  // mutating entry fails here.
  size_t mutating = 0;
  for (const ToolDef& t : tool_table()) mutating += t.mutating ? 1 : 0;
  EXPECT_EQ(mutating, 15u);
}

TEST(MutatingSet, DropKeepsWhatIsNotAMutatingDefinition) {
  EXPECT_TRUE(drop_mutating_tools({}).empty());
  // Of seven elements only the first and the last go, being objects whose name is the string of a
  // mutating tool; the extra member "x" does not save the last. A number, an object without a
  // name, a numeric name and a bare string stay, in order.
  auto mixed = json::parse(
      R"([{"name":"kvar_kick"},{"name":"kvar_health"},42,{"title":"kvar_ban"},{"name":7},"kvar_ban",{"name":"kvar_ban","x":1}])");
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(json::to_string(Value(drop_mutating_tools(mixed->as_array()))),
            R"([{"name":"kvar_health"},42,{"title":"kvar_ban"},{"name":7},"kvar_ban"])");
  const json::Array ro = build_tool_catalogue(true);
  // Dropping from a catalogue that is already read-only changes nothing.
  EXPECT_EQ(drop_mutating_tools(ro), ro);
}

// The handshake-era catalogue is written byte for byte as before the
// 2026-07-28 arguments were added, unless the operator turns them on.
TEST(Catalogue, HandshakeCatalogueTextIsUnchanged) {
  for (bool read_only : {false, true}) {
    const std::string path = std::string(KVAR_TEST_DATA_DIR) + "/handshake_catalogue/" +
                             (read_only ? "read_only.json" : "full.json");
    // Binary mode keeps line ends as stored, since the comparison is byte for byte.
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    std::stringstream text;
    text << file.rdbuf();
    // The stored file ends in a newline that the catalogue text does not have, so one is added
    // before comparing.
    EXPECT_EQ(std::string(tool_catalogue_text(read_only)->view()) + "\n", text.str()) << path;
    EXPECT_NE(std::string(tool_catalogue_text(read_only, true)->view()) + "\n", text.str());
  }
}

}  // namespace
}  // namespace kvar::mcp
