// Maps a method and a path to a handler. Patterns are paths whose "{}"
// segments match any one non-empty segment and are handed to the handler in
// order. A path that no pattern matches gets 404; a path that matches only
// under other methods gets 405 with an Allow field.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http_message.h"

namespace kvar::devshard {

// The segments captured by "{}", in path order.
using Params = std::vector<std::string>;

// `query` is the text after "?" in the target, empty when there is none.
using RouteHandler =
    std::function<Response(const Request& request, const Params& params, std::string_view query)>;

class Router {
 public:
  void add(std::string method, std::string_view pattern, RouteHandler handler);
  Response dispatch(const Request& request) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
};

// Splits "/a/b/c" into {"a", "b", "c"}; "/a/" gives {"a", ""}.
std::vector<std::string> split_path(std::string_view path);

}  // namespace kvar::devshard
