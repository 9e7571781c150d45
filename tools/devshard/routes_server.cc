// The admin API's endpoints for the shard's state and its resources.
#include "routes.h"

#include "answers.h"
#include "request_body.h"
#include "world_json.h"

namespace kvar::devshard {

using json::Array;
using json::Object;
using json::Value;

void AdminApi::add_server_routes() {
  router_.add("POST", "/v1/server/stop",
              [this](const Request& request, const Params&, std::string_view) {
                Object body;
                if (auto r = parse_body(request.body, body)) return refused(*r);
                Clock::time_point now;
                auto lock = hold(now);
                Disconnected gone;
                size_t saved = 0;
                // A stop is refused only when the shard is already stopped. During a pending start
                // it cancels that start; `disconnected` is then 0 and saved_at keeps the time of
                // the earlier save.
                if (auto r = world_.stop(now, gone, saved)) return refused(*r);
                return ok(Object{{"state", json_text(std::string(state_name(world_.state())))},
                                 {"disconnected", json_unsigned(gone.ids.size())},
                                 {"saved_characters", json_unsigned(saved)},
                                 {"saved_at", json_text(world_.last_saved)}});
              });

  router_.add("POST", "/v1/server/start",
              [this](const Request& request, const Params&, std::string_view) {
                Object body;
                if (auto r = parse_body(request.body, body)) return refused(*r);
                Clock::time_point now;
                {
                  // The inner scope releases the lock before await_start(). Holding it through the
                  // wait would block other requests that need the world for the whole start delay.
                  auto lock = hold(now);
                  if (auto r = world_.start(now, start_delay_)) return refused(*r);
                }
                // When a start was already pending, start() left its due time alone. With a delay
                // of 5000 ms, a second request 3000 ms after the first finds the shard due in 2000
                // ms, not in another 5000.
                return await_start(now, Object{});
              });

  router_.add("POST", "/v1/server/restart",
              [this](const Request& request, const Params&, std::string_view) {
                Object body;
                if (auto r = parse_body(request.body, body)) return refused(*r);
                Clock::time_point now;
                Disconnected gone;
                {
                  auto lock = hold(now);
                  // Works from the stopped state as well, where `disconnected` is 0; only a
                  // pending start is refused. `gone` is declared outside the scope because the
                  // answer is built after the lock is released.
                  if (auto r = world_.restart(now, start_delay_, gone)) return refused(*r);
                }
                return await_start(now, Object{{"disconnected", json_unsigned(gone.ids.size())}});
              });

  router_.add("POST", "/v1/resources/{}/{}",
              [this](const Request& request, const Params& params, std::string_view) {
                const std::string& name = params[0];
                const std::string& action = params[1];
                // Checked ahead of the body and the lock, so an unknown action gets 404 in every
                // shard state; World::resource_action() would first report that the shard isn't
                // running.
                if (action != "start" && action != "stop" && action != "restart") {
                  return refused(Refusal{
                      404, "unknown resource action " + action + " (use start, stop or restart)"});
                }
                Object body;
                std::string reason;
                if (auto r = parse_body(request.body, body)) return refused(*r);
                if (auto r = read_reason(body, reason)) return refused(*r);
                Clock::time_point now;
                auto lock = hold(now);
                if (auto r = world_.resource_action(name, action, reason)) return refused(*r);
                // The action has just succeeded on this name under the same lock, so the lookup
                // finds the resource. After a restart the state reads "running", as after a start.
                const Resource& resource = *world_.find_resource(name);
                return ok(Object{
                    {"resource", json_text(resource.name)},
                    {"action", json_text(action)},
                    {"state", json_text(std::string(resource.running ? "running" : "stopped"))},
                    {"reason", json_text(reason)}});
              });
}

}  // namespace kvar::devshard
