// An in-process admin API for tests and the message fuzzer: no socket, no
// port, no thread. Each request takes the next scripted answer, either the
// raw bytes of an HTTP response, decoded by the product's own decoder as a
// real answer would be, or a failure; once the script is used up, requests
// fail as against a refused port. Every request is recorded with its method,
// path and compact JSON body. Header-only, so that every test target (also
// the cross-compiled unit tests) can use it.
//
//   kvar::test::ScriptedAdminApi admin;
//   admin.answer(200, R"({"ok":true})");
//   ... call_tool(ToolContext{config, admin}, "kvar_health", args) ...
//   admin.requests()[0].path == "/v1/health"
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "admin/admin_api.h"
#include "admin/response.h"
#include "json/writer.h"

namespace kvar::test {

class ScriptedAdminApi final : public admin::AdminApi {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::optional<std::string> body;  // compact JSON, absent for a request without one
  };

  // The next answer: these exact bytes, as received from the admin API.
  void answer_bytes(std::string bytes) { script_.emplace_back(std::move(bytes)); }
  // The next answer: a complete HTTP/1.1 response with `status` and `body`.
  void answer(int status, std::string_view body, std::string_view extra_headers = {}) {
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
    bytes += "Content-Type: application/json\r\n";
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    bytes += extra_headers;
    bytes += "\r\n";
    bytes += body;
    answer_bytes(std::move(bytes));
  }
  // The next request fails with `failure`, as a failed connection would.
  void fail(Failure failure) { script_.emplace_back(std::move(failure)); }

  const std::vector<Request>& requests() const { return requests_; }
  size_t unused_answers() const { return script_.size(); }

  Result<json::Value> request(std::string_view method, std::string_view path,
                              std::optional<json::Value> body) override {
    auto next = take(method, path, body);
    if (auto* failure = std::get_if<Failure>(&next)) return std::move(*failure);
    return admin::decode_admin_response(path, std::get<std::string>(next));
  }

  Result<TextBlock> request_text(std::string_view method, std::string_view path,
                                 std::optional<json::Value> body) override {
    auto next = take(method, path, body);
    if (auto* failure = std::get_if<Failure>(&next)) return std::move(*failure);
    return admin::decode_admin_response_text(path, std::get<std::string>(next));
  }

  // The failure of a request beyond the script.
  static Failure refused() {
    return Failure("cannot connect to admin endpoint 127.0.0.1:1", Failure("connection refused"));
  }

 private:
  std::variant<std::string, Failure> take(std::string_view method, std::string_view path,
                                          const std::optional<json::Value>& body) {
    Request recorded{std::string(method), std::string(path), std::nullopt};
    if (body) recorded.body = json::to_string(*body);
    requests_.push_back(std::move(recorded));
    if (script_.empty()) return refused();
    auto next = std::move(script_.front());
    script_.pop_front();
    return next;
  }

  std::deque<std::variant<std::string, Failure>> script_;
  std::vector<Request> requests_;
};

}  // namespace kvar::test
