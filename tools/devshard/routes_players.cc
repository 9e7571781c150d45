// The admin API's endpoints for players, the join policy and the economy.
#include "routes.h"

#include "answers.h"
#include "request_body.h"
#include "world_json.h"

namespace kvar::devshard {

using json::Array;
using json::Object;
using json::Value;

// The handlers check path and body before hold(), so malformed input is answered without taking
// the world's lock. The lock then lives until the handler returns, which keeps the values in the
// answer consistent with the change just made.
void AdminApi::add_player_routes() {
  // Kick and ban share everything but the world call.
  auto remove_player = [this](bool ban) {
    return [this, ban](const Request& request, const Params& params, std::string_view) {
      const std::optional<uint64_t> id = parse_id_segment(params[0]);
      if (!id) return refused(bad_id("player", params[0]));
      Object body;
      std::string reason;
      if (auto r = parse_body(request.body, body)) return refused(*r);
      if (auto r = read_reason(body, reason)) return refused(*r);
      Clock::time_point now;
      auto lock = hold(now);
      // Filled by kick() or ban() before they take the player off the list, so the answer can
      // still describe someone who is no longer online.
      Player gone;
      if (auto r = ban ? world_.ban(*id, reason, gone) : world_.kick(*id, reason, gone)) {
        return refused(*r);
      }
      // `players` is counted after the removal. A ban also disconnects others online under the
      // same name, so the count can fall by more than one although the answer describes only the
      // player addressed by id.
      Object answer{{ban ? "banned" : "kicked", player_brief(gone)},
                    {"reason", json_text(reason)},
                    {"players", json_unsigned(world_.players.size())}};
      if (ban) answer.set("blocked_count", json_unsigned(world_.joins.blocked.size()));
      return ok(std::move(answer));
    };
  };
  router_.add("POST", "/v1/players/{}/kick", remove_player(false));
  router_.add("POST", "/v1/players/{}/ban", remove_player(true));

  router_.add(
      "POST", "/v1/players/{}/grant",
      [this](const Request& request, const Params& params, std::string_view) {
        const std::optional<uint64_t> id = parse_id_segment(params[0]);
        if (!id) return refused(bad_id("player", params[0]));
        Object body;
        int64_t amount = 0;
        std::string reason;
        if (auto r = parse_body(request.body, body)) return refused(*r);
        // Negative amounts take money away. The range still contains 0, which the check after this
        // one refuses.
        if (auto r = read_integer(body, "amount", -1000000, 1000000, std::nullopt, amount)) {
          return refused(*r);
        }
        if (amount == 0) return refused(Refusal{400, "amount must not be 0"});
        if (auto r = read_reason(body, reason)) return refused(*r);
        Clock::time_point now;
        auto lock = hold(now);
        if (auto r = world_.grant(*id, amount, reason)) return refused(*r);
        // grant() succeeded under this same lock, so the player is still online and the pointer
        // cannot be null.
        const Player& p = *world_.find_player(*id);
        return ok(Object{{"player", player_brief(p)},
                         {"amount", Value::integer(amount)},
                         {"balance", Value::integer(p.balance)},
                         {"reason", json_text(reason)}});
      });

  router_.add(
      "POST", "/v1/economy/transfer",
      [this](const Request& request, const Params&, std::string_view) {
        Object body;
        uint64_t from = 0, to = 0;
        int64_t amount = 0;
        if (auto r = parse_body(request.body, body)) return refused(*r);
        if (auto r = read_id(body, "from", from)) return refused(*r);
        if (auto r = read_id(body, "to", to)) return refused(*r);
        if (auto r = read_integer(body, "amount", 1, 1000000, std::nullopt, amount)) {
          return refused(*r);
        }
        Clock::time_point now;
        auto lock = hold(now);
        if (auto r = world_.transfer(from, to, amount)) return refused(*r);
        // transfer() has already found both ids under this lock, so neither lookup can fail. The
        // balances are read after the move: with 500 and 20 before, a transfer of 120 answers 380
        // and 140.
        const Player& a = *world_.find_player(from);
        const Player& b = *world_.find_player(to);
        auto side = [](const Player& p) {
          return Object{{"id", json_unsigned(p.id)},
                        {"name", json_text(p.name)},
                        {"balance", Value::integer(p.balance)}};
        };
        return ok(Object{{"amount", Value::integer(amount)}, {"from", side(a)}, {"to", side(b)}});
      });

  // Neither allow() nor block() asks for a running shard, so the join lists can be edited while it
  // is stopped or starting.
  auto name_change = [this](bool block) {
    return [this, block](const Request& request, const Params&, std::string_view) {
      Object body;
      std::string name, reason;
      if (auto r = parse_body(request.body, body)) return refused(*r);
      if (auto r = read_player_name(body, name)) return refused(*r);
      if (auto r = read_reason(body, reason)) return refused(*r);
      Clock::time_point now;
      auto lock = hold(now);
      Object answer{{"name", json_text(name)}, {"reason", json_text(reason)}};
      if (block) {
        // Blocking also disconnects the online players with this name, ignoring case. The name
        // need not belong to anyone online; the `disconnected` list is then empty.
        Disconnected gone = world_.block(name, reason);
        answer.set("disconnected", ids_json(gone.ids));
      } else {
        world_.allow(name, reason);
      }
      answer.set("allowed_count", json_unsigned(world_.joins.allowed.size()));
      answer.set("blocked_count", json_unsigned(world_.joins.blocked.size()));
      return ok(std::move(answer));
    };
  };
  router_.add("POST", "/v1/joins/allow", name_change(false));
  router_.add("POST", "/v1/joins/block", name_change(true));

  router_.add("POST", "/v1/joins/allowlist-mode",
              [this](const Request& request, const Params&, std::string_view) {
                Object body;
                bool enabled = false;
                if (auto r = parse_body(request.body, body)) return refused(*r);
                if (auto r = read_bool(body, "enabled", enabled)) return refused(*r);
                Clock::time_point now;
                auto lock = hold(now);
                // Switching the mode on disconnects nobody: it only changes the flag that
                // may_join() reads, so players already online stay even when their names are not
                // on the allowed list.
                world_.set_allowlist_only(enabled);
                return ok(Object{{"allowlist_only", Value::boolean(enabled)},
                                 {"players", json_unsigned(world_.players.size())}});
              });
}

}  // namespace kvar::devshard
