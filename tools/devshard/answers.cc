/*
 * Wraps values and refusals in the JSON shapes the handlers answer with, leaving the serialising
 * and the status to json_response and error_response.
 */
#include "answers.h"

namespace kvar::devshard {

json::Value json_unsigned(uint64_t n) {
  return json::Value::unsigned_int(n);
}

json::Value json_text(std::string s) {
  return json::Value::string(std::move(s));
}

Response ok(json::Object body) {
  body.set("ok", json::Value::boolean(true));
  return json_response(200, json::Value(std::move(body)));
}

Response refused(const Refusal& refusal) {
  return error_response(refusal.status, refusal.message);
}

json::Value player_brief(const Player& p) {
  return json::Object{{"id", json_unsigned(p.id)}, {"name", json_text(p.name)}};
}

json::Value ids_json(const std::vector<uint64_t>& ids) {
  json::Array out;
  for (uint64_t id : ids) out.push_back(json_unsigned(id));
  return out;
}

// Returns a Refusal rather than a Response, so the caller can pass it up and turn it into an
// answer with refused().
Refusal bad_id(std::string_view what, std::string_view segment) {
  return Refusal{400,
                 std::string(what) + " id must be a positive integer, not " + std::string(segment)};
}

}  // namespace kvar::devshard
