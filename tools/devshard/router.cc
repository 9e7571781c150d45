/*
 * Finds the handler for a request by comparing path segments with the registered patterns in the
 * order they were added. Patterns and request paths go through the same split, so they compare
 * segment by segment. Dispatch cuts off the query, runs the first route whose path and method both
 * fit, and gathers the methods of routes where only the path fits.
 */
#include "router.h"

namespace kvar::devshard {
namespace {

bool match(const std::vector<std::string>& pattern, const std::vector<std::string>& path,
           Params& params) {
  if (pattern.size() != path.size()) return false;
  // Collected apart and moved out only on a full match, so a pattern that fails halfway leaves
  // params untouched.
  Params captured;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == "{}") {
      if (path[i].empty()) return false;
      captured.push_back(path[i]);
    } else if (pattern[i] != path[i]) {
      return false;
    }
  }
  params = std::move(captured);
  return true;
}

}  // namespace

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  // A target without a leading slash yields no segments, while "/" yields one empty segment.
  if (path.empty() || path[0] != '/') return segments;
  size_t pos = 1;
  while (true) {
    const size_t slash = path.find('/', pos);
    segments.emplace_back(
        path.substr(pos, slash == std::string_view::npos ? path.npos : slash - pos));
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return segments;
}

void Router::add(std::string method, std::string_view pattern, RouteHandler handler) {
  routes_.push_back(Route{std::move(method), split_path(pattern), std::move(handler)});
}

Response Router::dispatch(const Request& request) const {
  std::string_view target = request.head.target;
  const size_t question = target.find('?');
  // Without a question mark the count is npos, which takes the whole target.
  std::string_view path = target.substr(0, question);
  std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);
  const std::vector<std::string> segments = split_path(path);

  std::string allow;
  for (const Route& route : routes_) {
    Params params;
    if (!match(route.segments, segments, params)) continue;
    if (route.method == request.head.method) return route.handler(request, params, query);
    if (allow.find(route.method) == std::string::npos) {
      allow += allow.empty() ? route.method : ", " + route.method;
    }
  }
  // Reached only after all routes were tried, so a later route with the right method still wins
  // over a 405.
  if (!allow.empty()) {
    Response response =
        error_response(405, "method " + request.head.method + " is not allowed on " +
                                std::string(path) + " (use " + allow + ")");
    response.extra_fields.emplace_back("Allow", allow);
    return response;
  }
  return error_response(404, "no such endpoint: " + std::string(path));
}

}  // namespace kvar::devshard
