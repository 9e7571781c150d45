/*
 * Declares the tools as one constant table and finds entries in it by exact name. Small factories
 * build the argument rules that several tools share, each tying a JSON key to the ToolArgs member
 * that receives its value. The table is built on the first call of tool_table() and is not changed
 * afterwards, so the references and pointers handed out stay valid and an entry's position can
 * stand for the tool, which is how the operator's selection keeps its verdicts. Order carries
 * meaning at both levels: entries are in catalogue order, and the rules within an entry are in
 * check order.
 */
#include "mcp/tool_table.h"

#include "mcp/handlers.h"

namespace kvar::mcp {
namespace {

using Count = ArgRule::Count;
using CharSet = ArgRule::CharSet;

// Rules shared by several tools.
ArgRule id() {
  // Zero lies below the minimum, so ids start at 1. The rule does not say what the id belongs to:
  // for kvar_vehicle_remove it is a vehicle, for the other users a player. A mutating tool whose
  // id is a player's must say so itself by listing the key in player_ids, as kvar_kick, kvar_ban
  // and kvar_grant do.
  return ArgRule::unsigned_integer("id", &ToolArgs::id)
      .at_least(1)
      .required("id (positive integer) is required");
}

// Cannot fail: too long a reason is cut, a missing one replaced.
ArgRule reason() {
  // An empty reason counts as absent and so gets the default text, like a missing one. The limit
  // is in characters, not bytes: 250 two-byte letters are cut to 200 letters, which still take 400
  // bytes, so code that stores the reason cannot count on 200 bytes being enough.
  return ArgRule::string("reason", &ToolArgs::reason)
      .length(std::nullopt, 200, Count::kCharacters)
      .cut_to_length()
      .empty_is_absent()
      .defaults_to("kvar-mcp operator action");
}

// The schema's maxLength counts characters; the check counts the bytes of
// the trimmed text, so 13 two-byte letters fail.
ArgRule player_name() {
  // Trimming comes before measuring, so a name of spaces only is empty and misses the minimum of
  // 1. kvar_allow and kvar_block share this rule and thus accept the same names. kvar_resource
  // fills the same ToolArgs::name under the same key but through a rule of its own, since its name
  // must not be trimmed and may hold only certain characters; the two rules cannot be merged.
  return ArgRule::string("name", &ToolArgs::name)
      .trimmed()
      .length(1, 24, Count::kBytes)
      .required("name (1-24 characters) is required");
}

// `slot` picks which ToolArgs member receives the number, so one rule serves x, y and z. The
// member is a std::optional, which lets the handler tell a coordinate that was left out from one
// given as 0. `key` and `message` are views; the callers pass string literals, whose text lasts as
// long as the program, so the table never outlives it.
ArgRule coordinate(std::string_view key, std::optional<double> ToolArgs::*slot,
                   std::string_view message) {
  // The message is for a value that is present but wrong, such as 100001 or a string; leaving the
  // key out is no error. Each coordinate is checked on its own, so these rules do not require the
  // three to come together.
  return ArgRule::number(key, slot).between(-100000, 100000).optional(message);
}

// The record selection of the list tools, offered in the 2026-07-28 era
// (and in the handshake era when the operator turns it on). Checked in the
// order they are applied.
std::vector<ArgRule> with_selection(std::vector<ArgRule> rules) {
  // The tool's own rules stay in front, so kvar_audit_tail checks lines before any of these. match
  // leads the five because the later ones work on what it keeps: if 30 of 120 records match,
  // offset 20 leaves 10 of them, and limit 50 returns all 10.
  rules.push_back(
      ArgRule::string("match", &ToolArgs::match)
          .length(1, 64, Count::kCharacters)
          .optional("match must be a string of 1-64 characters")
          .described("Keep only the records that have a top-level string member containing "
                     "this text, ignoring ASCII case: part of a name, a model name, a date "
                     "prefix such as 2026-12.")
          .modern());
  // Ordering has to come before offset and limit, since pages are cut from the ordered list. With
  // pings of 40, 210 and 95, "-ping_ms" gives 210, 95, 40, and limit 1 returns the 210; cutting
  // first would return the 40. The direction travels in the member name itself, so there is no
  // second argument that could disagree with it.
  rules.push_back(
      ArgRule::string("sort", &ToolArgs::sort)
          .length(1, 64, Count::kCharacters)
          .dash_prefix()
          .optional("sort must be a member name of 1-64 characters, with a leading - for "
                    "descending")
          .described("Order the records by this member; a leading - orders from the highest "
                     "(\"-ping_ms\": worst ping first). Records where it is a number come "
                     "first, by value, then those where it is a string, by its bytes, then "
                     "the rest in the answer's order. Sort on id for a steadier walk through "
                     "the pages of a live shard.")
          .modern());
  // Zero is allowed and skips nothing. The offset counts within the result of match and sort, so a
  // client that pages on has to repeat both unchanged, or the number points into a different list.
  // With 120 matching records and a limit of 50, the pages start at 0, 50 and 100.
  rules.push_back(
      ArgRule::unsigned_integer("offset", &ToolArgs::offset)
          .between(0, 1000000)
          .optional("offset must be an integer between 0 and 1000000")
          .described("Skip this many records first (after match and sort). For the next page "
                     "call again with the reply's selection.next_offset, which is null after "
                     "the last page.")
          .modern());
  // The minimum is 1, so a client cannot ask for an empty page. No default is set here, unlike for
  // lines. In kvar_audit_tail the limit picks from the entries that lines has already asked for:
  // with lines left at its default of 50, a limit of 100 still yields at most 50 entries, and
  // match looks through those 50 only.
  rules.push_back(
      ArgRule::unsigned_integer("limit", &ToolArgs::limit)
          .between(1, 1000)
          .optional("limit must be an integer between 1 and 1000")
          .described("Return at most this many records. On a busy shard use pages of 50; "
                     "for longer pages add fields, since 1000 whole player records are about "
                     "46k tokens.")
          .modern());
  // Comes last so that match and sort can still use members the reply then drops: sort "-ping_ms"
  // with fields ["name"] returns names alone, yet in ping order. length() bounds each name and
  // items() the number of names, so an empty array is an error and not a request for empty
  // records.
  rules.push_back(
      ArgRule::names("fields", &ToolArgs::fields)
          .length(1, 64, Count::kCharacters)
          .items(1, 32)
          .optional("fields must be an array of 1-32 distinct member names of 1-64 "
                    "characters each")
          .described("Keep only these members of each record, such as [\"id\", \"name\"]: "
                     "more records fit in a page.")
          .modern());
  // For a call with {} the result is the five rules above; for kvar_audit_tail it is six, with
  // lines first. As a by-value parameter, the vector is moved out here and not copied.
  return rules;
}

// The designated initializers must follow the order in which ToolDef declares its members. A flag
// that is left out becomes false without a compile error, so a tool that changes the shard but
// lacks .mutating = true would count as a read tool: it would be listed in the read-only
// catalogue, pass the read-only gate and belong to the "read" group. State all three flags in
// every entry.
std::vector<ToolDef> build_table() {
  // Three links between the members of an entry are not checked by the compiler. An entry that
  // uses with_selection() also needs a modern_description, because the plain description is shown
  // where match, limit and the rest are not offered and so must not mention them. Each key in
  // player_ids must equal the key of one of the entry's arguments, as "from" and "to" do in
  // kvar_economy_transfer. The order of the arguments decides which fault is found first:
  // kvar_grant without id and amount fails on id.
  return {
      {.name = "kvar_health",
       .title = "Shard health",
       .description = "Read the server health, tick, player, vehicle, NPC and anti-cheat counters.",
       .mutating = false,
       .destructive = false,
       .idempotent = true,
       .arguments = {},
       .handler = handle_health},
      {.name = "kvar_players",
       .title = "Online players",
       .description = "List connected players from the admin view. The admin API does not "
                      "return IP addresses.",
       .modern_description =
           "List connected players from the admin view. The admin API does not return IP "
           "addresses. On a busy shard the whole list is too large: call with limit and match "
           "(part of a name), sort (\"-ping_ms\" for the worst pings first) or fields, and "
           "page on with the reply's selection.next_offset.",
       .mutating = false,
       .destructive = false,
       .idempotent = true,
       .arguments = with_selection({}),
       .handler = handle_players},
      {.name = "kvar_vehicles",
       .title = "Vehicles",
       .description = "List the current vehicle snapshots for maintenance checks.",
       .modern_description =
           "List the current vehicle snapshots for maintenance checks. On a busy shard call "
           "with limit and match (a model name) or sort (\"health\" for the most damaged "
           "first), and page on with the reply's selection.next_offset.",
       .mutating = false,
       .destructive = false,
       .idempotent = true,
       .arguments = with_selection({}),
       .handler = handle_vehicles},
      {.name = "kvar_join_policy",
       .title = "Join policy",
       .description = "Read whether allowlist-only joining is enabled and the allow/block counts.",
       .mutating = false,
       .destructive = false,
       .idempotent = true,
       .arguments = {},
       .handler = handle_join_policy},
      {.name = "kvar_net_guard",
       .title = "Network guard check",
       .description = "Read-only network guard: checks health, tick, capacity, anti-cheat "
                      "counters and the join policy.",
       .mutating = false,
       .destructive = false,
       .idempotent = true,
       .arguments = {},
       .handler = handle_net_guard},
      {.name = "kvar_tunnel_probe",
       .title = "Tunnel probe",
       .description =
           "Check that the admin API is reachable through the local tunnel and report latency.",
       .mutating = false,
       .destructive = false,
       .idempotent = true,
       .arguments = {},
       .handler = handle_tunnel_probe},
      {.name = "kvar_audit_tail",
       .title = "Admin audit log",
       .description = "Read the latest admin audit entries for maintenance and incident review.",
       .modern_description =
           "Read the latest admin audit entries for maintenance and incident review. lines "
           "asks the shard for up to 200 entries; match (an action, a player name or a date "
           "prefix such as 2026-12), limit and fields then pick from those.",
       .mutating = false,
       .destructive = false,
       .idempotent = true,
       .arguments = with_selection({ArgRule::unsigned_integer("lines", &ToolArgs::lines)
                                        .between(1, 200)
                                        .clamped()
                                        .defaults_to(50)}),
       .handler = handle_audit_tail},
      {.name = "kvar_kick",
       .title = "Kick player",
       .description = "Kick one online player. This is a mutating protection action.",
       .mutating = true,
       .destructive = true,
       .idempotent = false,
       .arguments = {id(), reason()},
       .handler = handle_kick,
       .player_ids = {"id"}},
      {.name = "kvar_ban",
       .title = "Ban player",
       .description =
           "Disconnect and block one player by id. This is a mutating protection action.",
       .mutating = true,
       .destructive = true,
       .idempotent = false,
       .arguments = {id(), reason()},
       .handler = handle_ban,
       .player_ids = {"id"}},
      {.name = "kvar_allow",
       .title = "Allow player name",
       .description = "Allow a player name through the join policy.",
       .mutating = true,
       .destructive = false,
       .idempotent = true,
       .arguments = {player_name(), reason()},
       .handler = handle_allow},
      {.name = "kvar_block",
       .title = "Block player name",
       .description = "Block a player name from joining and disconnect matching online players.",
       .mutating = true,
       .destructive = true,
       .idempotent = true,
       .arguments = {player_name(), reason()},
       .handler = handle_block},
      {.name = "kvar_maintenance",
       .title = "Maintenance mode",
       .description = "Enable or disable allowlist-only joining. Existing sessions are not "
                      "kicked; this locks new joins during maintenance.",
       .mutating = true,
       .destructive = false,
       .idempotent = true,
       .arguments = {ArgRule::boolean("enabled", &ToolArgs::enabled)
                         .required("enabled (boolean) is required")},
       .handler = handle_maintenance},
      {.name = "kvar_server_status",
       .title = "Server status",
       .description = "Read the full live status: state (running, stopped, starting), players, "
                      "vehicles, NPCs, world clock and weather, allowlist mode and the running "
                      "and available resources.",
       .mutating = false,
       .destructive = false,
       .idempotent = true,
       .arguments = {},
       .handler = handle_server_status},
      {.name = "kvar_player_detail",
       .title = "Player detail",
       .description = "Read one online player: name, health, armor, vehicle, seat, balance, "
                      "level, XP and admin flag. Call kvar_players for the full list.",
       .mutating = false,
       .destructive = false,
       .idempotent = true,
       .arguments = {id()},
       .handler = handle_player_detail},
      {.name = "kvar_grant",
       .title = "Grant or remove money",
       .description = "Add or remove money from one online player's balance (live player "
                      "management). This is a mutating action.",
       .mutating = true,
       .destructive = true,
       .idempotent = false,
       .arguments = {id(),
                     ArgRule::integer("amount", &ToolArgs::amount)
                         .between(-1000000, 1000000)
                         .not_zero()
                         .required("amount (non-zero integer) is required")
                         .out_of_range("amount must be between -1000000 and 1000000"),
                     reason()},
       .handler = handle_grant,
       .player_ids = {"id"}},
      {.name = "kvar_world_time",
       .title = "Set world time",
       .description = "Set the server world clock to hour:minute (UTC-style 24 h clock of the "
                      "game world). Every player sees the new time. Mutating action.",
       .mutating = true,
       .destructive = false,
       .idempotent = true,
       .arguments = {ArgRule::unsigned_integer("hour", &ToolArgs::hour)
                         .between(0, 23)
                         .required("hour (0-23) is required"),
                     // A minute in another form (a string, a negative number, a
                     // fraction) counts as 0; only one above 59 fails.
                     ArgRule::unsigned_integer("minute", &ToolArgs::minute)
                         .between(0, 59)
                         .defaults_to(0)
                         .out_of_range("minute must be 0-59")},
       .handler = handle_world_time},
      {.name = "kvar_world_weather",
       .title = "Set weather",
       .description = "Set the server weather by index 0-8 (0 clear; the game's own weather "
                      "order). Every player sees the new weather. Mutating action.",
       .mutating = true,
       .destructive = false,
       .idempotent = true,
       .arguments = {ArgRule::unsigned_integer("index", &ToolArgs::index)
                         .between(0, 8)
                         .required("index (0-8) is required")},
       .handler = handle_world_weather},
      {.name = "kvar_resources",
       .title = "Resources",
       .description = "List the Lua/JavaScript resources that are running and the ones on disk "
                      "that can be started.",
       .modern_description =
           "List the Lua/JavaScript resources that are running and the ones on disk that can "
           "be started. With many resources call with match (part of a name, or a state such "
           "as stopped) and limit, and page on with the reply's selection.next_offset.",
       .mutating = false,
       .destructive = false,
       .idempotent = true,
       .arguments = with_selection({}),
       .handler = handle_resources},
      {.name = "kvar_resource",
       .title = "Start, stop or restart a resource",
       .description =
           "Start, stop or restart one resource while players are online. Mutating action.",
       .mutating = true,
       .destructive = true,
       .idempotent = false,
       // The name travels in the admin path: not trimmed, and only bytes
       // that need no escaping there.
       .arguments = {ArgRule::string("name", &ToolArgs::name)
                         .length(1, 32, Count::kBytes)
                         .chars(CharSet::kNameCharsAndDash)
                         .required("name (1-32 letters, digits, _ or -) is required"),
                     ArgRule::one_of("action", {"start", "stop", "restart"}, &ToolArgs::action)
                         .required("action must be start, stop or restart"),
                     reason()},
       .handler = handle_resource},
      {.name = "kvar_vehicle_remove",
       .title = "Remove vehicle",
       .description =
           "Remove one vehicle from the server; its occupants end up on foot. Mutating action.",
       .mutating = true,
       .destructive = true,
       .idempotent = false,
       .arguments = {id(), reason()},
       .handler = handle_vehicle_remove},
      {.name = "kvar_server_restart",
       .title = "Restart shard",
       .description = "Restart the game shard: everyone is disconnected, the world is saved and "
                      "a fresh shard starts. The admin API stays up. Mutating action.",
       .mutating = true,
       .destructive = true,
       .idempotent = false,
       .arguments = {},
       .handler = handle_server_restart},
      {.name = "kvar_server_stop",
       .title = "Stop shard",
       .description = "Stop the game shard: everyone is disconnected and the world is saved. "
                      "The process and admin API stay up so kvar_server_start can bring it "
                      "back. Mutating action.",
       .mutating = true,
       .destructive = true,
       .idempotent = false,
       .arguments = {},
       .handler = handle_server_stop},
      {.name = "kvar_server_start",
       .title = "Start shard",
       .description =
           "Start a stopped game shard again and wait until it accepts players. Mutating action.",
       .mutating = true,
       .destructive = false,
       .idempotent = true,
       .arguments = {},
       .handler = handle_server_start},
      {.name = "kvar_characters",
       .title = "Saved characters",
       .description = "List saved player characters from the shard's character store (up to 200).",
       .modern_description =
           "List saved player characters from the shard's character store (up to 200). Call "
           "with match (part of a name, or a last-seen date prefix such as 2026-12), sort "
           "(\"-level\" for the highest first), limit and fields to read only what is needed.",
       .mutating = false,
       .destructive = false,
       .idempotent = true,
       .arguments = with_selection({}),
       .handler = handle_characters},
      {.name = "kvar_vehicle_spawn",
       .title = "Spawn vehicle",
       .description = "Spawn one vehicle at a map position from its model key (hex like "
                      "6B13B6B43F959856, or decimal). Mutating action.",
       .mutating = true,
       .destructive = false,
       .idempotent = false,
       .arguments = {ArgRule::string("model", &ToolArgs::model)
                         .trimmed()
                         .length(1, 32, Count::kBytes)
                         .chars(CharSet::kNameChars)
                         .required("model (1-32 letters, digits or _) is required"),
                     coordinate("x", &ToolArgs::x, "x must be a number between -100000 and 100000"),
                     coordinate("y", &ToolArgs::y, "y must be a number between -100000 and 100000"),
                     coordinate("z", &ToolArgs::z,
                                "z must be a number between -100000 and 100000")},
       .handler = handle_vehicle_spawn},
      {.name = "kvar_economy_transfer",
       .title = "Transfer money",
       .description =
           "Transfer money from one online player to another (1 to 1000000). Mutating action.",
       .mutating = true,
       .destructive = true,
       .idempotent = false,
       .arguments = {ArgRule::unsigned_integer("from", &ToolArgs::from)
                         .at_least(1)
                         .required("from (positive integer) is required"),
                     ArgRule::unsigned_integer("to", &ToolArgs::to)
                         .at_least(1)
                         .required("to (positive integer) is required"),
                     // Any integer form is an amount; a negative one is out of range.
                     ArgRule::integer("amount", &ToolArgs::amount)
                         .between(1, 1000000)
                         .required("amount (positive integer) is required")
                         .out_of_range("amount must be between 1 and 1000000")},
       .handler = handle_economy_transfer,
       .player_ids = {"from", "to"}},
  };
}

}  // namespace

// Finds a rule whatever era it belongs to: for kvar_players "match" yields its rule even when the
// client is not offered it, so the caller has to weigh the era itself. The pointer leads into this
// ToolDef's own vector and is good for as long as that object is; for an entry of tool_table()
// that is the life of the table.
const ArgRule* ToolDef::argument(std::string_view argument_name) const {
  for (const ArgRule& rule : arguments) {
    if (rule.name() == argument_name) return &rule;
  }
  // An undeclared key is an ordinary outcome, such as "match" on kvar_kick, so callers must test
  // the pointer before using it.
  return nullptr;
}

const std::vector<ToolDef>& tool_table() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together, and can be used by initializers of other globals without depending on their order.
  // It is const because adding an entry could move the others in memory and leave every ToolDef
  // pointer dangling.
  static const std::vector<ToolDef> kTable = build_table();
  // Bind the result to a reference. The entries of a copied vector have other addresses, and
  // ToolSelection::offers() and refusal() work out a tool's position from its address in this very
  // table.
  return kTable;
}

// Nothing is trimmed or folded here, so "kvar_kick " with a trailing space finds nothing;
// named_tools() trims each item before it asks. The result may be passed on to ToolSelection,
// since it points at the table's own entry.
const ToolDef* find_tool(std::string_view name) {
  // The loop variable has to be a reference: with a copy, &tool would point at a local object that
  // is gone after the return.
  for (const ToolDef& tool : tool_table()) {
    // The first match wins, so tool names must be unique; a second entry with the same name would
    // appear in the table but could not be reached by name.
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

}  // namespace kvar::mcp
