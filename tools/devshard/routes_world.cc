// The admin API's endpoints for the world clock, the weather and vehicles.
#include "routes.h"

#include "answers.h"
#include "request_body.h"
#include "world_json.h"

namespace kvar::devshard {

using json::Array;
using json::Object;
using json::Value;

// The world calls below need a running shard, but they check that only once the body has been
// read. An hour of 24 is therefore refused for its value even when the shard is stopped.
void AdminApi::add_world_routes() {
  router_.add(
      "POST", "/v1/world/time", [this](const Request& request, const Params&, std::string_view) {
        Object body;
        int64_t hour = 0, minute = 0;
        if (auto r = parse_body(request.body, body)) return refused(*r);
        // `hour` is read without a fallback, `minute` with 0. set_clock() stores what it is given,
        // so these bounds are what keep the world clock within 00:00 to 23:59.
        if (auto r = read_integer(body, "hour", 0, 23, std::nullopt, hour)) return refused(*r);
        if (auto r = read_integer(body, "minute", 0, 59, 0, minute)) return refused(*r);
        Clock::time_point now;
        auto lock = hold(now);
        if (auto r = world_.set_clock(static_cast<int>(hour), static_cast<int>(minute))) {
          return refused(*r);
        }
        return ok(Object{
            {"clock", Object{{"hour", Value::integer(hour)}, {"minute", Value::integer(minute)}}}});
      });

  router_.add(
      "POST", "/v1/world/weather", [this](const Request& request, const Params&, std::string_view) {
        Object body;
        int64_t index = 0;
        if (auto r = parse_body(request.body, body)) return refused(*r);
        // The upper bound is inclusive, hence kWeatherCount - 1: an index equal to kWeatherCount
        // lies past the end of the name table and would be named "unknown".
        if (auto r = read_integer(body, "index", 0, kWeatherCount - 1, std::nullopt, index)) {
          return refused(*r);
        }
        Clock::time_point now;
        auto lock = hold(now);
        if (auto r = world_.set_weather(static_cast<int>(index))) return refused(*r);
        return ok(Object{
            {"weather",
             Object{{"index", Value::integer(index)},
                    {"name", json_text(std::string(weather_name(static_cast<int>(index))))}}}});
      });

  router_.add("POST", "/v1/vehicles/spawn",
              [this](const Request& request, const Params&, std::string_view) {
                Object body;
                if (auto r = parse_body(request.body, body)) return refused(*r);
                const Value* model = body.find("model");
                // Stays unset when `model` is missing, isn't a string or doesn't parse, so one
                // refusal covers all three cases. A bare JSON number is refused too: a decimal key
                // has to be sent as a string.
                std::optional<uint64_t> key;
                if (model != nullptr && model->is_string())
                  key = parse_model_key(model->as_string());
                if (!key) {
                  return refused(
                      Refusal{400,
                              "model (a key of up to 16 hex digits such as 6B13B6B43F959856, or a "
                              "decimal number) is required"});
                }
                Position position;
                // A missing or null `position` leaves the default Position in place, while any
                // other value that isn't an object is refused rather than ignored.
                if (const Value* p = body.find("position"); p != nullptr && !p->is_null()) {
                  if (!p->is_object()) return refused(Refusal{400, "position must be an object"});
                  if (auto r = read_coordinate(p->as_object(), "x", position.x)) return refused(*r);
                  if (auto r = read_coordinate(p->as_object(), "y", position.y)) return refused(*r);
                  if (auto r = read_coordinate(p->as_object(), "z", position.z)) return refused(*r);
                }
                Clock::time_point now;
                auto lock = hold(now);
                Vehicle spawned;
                // spawn_vehicle() assigns the id and hands back a copy, so the answer doesn't
                // depend on a reference into the vehicle list.
                if (auto r = world_.spawn_vehicle(*key, position, spawned)) return refused(*r);
                return ok(Object{{"vehicle", vehicle_json(spawned, {})},
                                 {"vehicles", json_unsigned(world_.vehicles.size())}});
              });

  router_.add("POST", "/v1/vehicles/{}/remove",
              [this](const Request& request, const Params& params, std::string_view) {
                const std::optional<uint64_t> id = parse_id_segment(params[0]);
                if (!id) return refused(bad_id("vehicle", params[0]));
                Object body;
                std::string reason;
                if (auto r = parse_body(request.body, body)) return refused(*r);
                if (auto r = read_reason(body, reason)) return refused(*r);
                Clock::time_point now;
                auto lock = hold(now);
                std::vector<uint64_t> unseated;
                // `unseated` collects the ids of the players who were in the vehicle. They stay
                // online, standing where the vehicle was; a vehicle without occupants gives an
                // empty `on_foot`.
                if (auto r = world_.remove_vehicle(*id, reason, unseated)) return refused(*r);
                // The id comes from the path because the vehicle itself is gone by now; `vehicles`
                // counts those left.
                return ok(Object{{"removed", json_unsigned(*id)},
                                 {"on_foot", ids_json(unseated)},
                                 {"reason", json_text(reason)},
                                 {"vehicles", json_unsigned(world_.vehicles.size())}});
              });
}

}  // namespace kvar::devshard
