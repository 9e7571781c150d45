/*
 * Launches a server as a child process and talks HTTP to it. The constructor has to get a usable
 * port out of one stdout line; if it can't, port_ stays 0, which is what started() tests. get()
 * and post() add the stored token and go through request(), which runs the exchange and hands the
 * result to to_reply() for parsing in stages.
 */
#include "support/devshard_process.h"

#include <charconv>
#include <chrono>

#include "json/reader.h"

namespace kvar::test {

std::string DevShardReply::error() const {
  if (!json) return "";
  const json::Value* e = json->get("error");
  return e != nullptr && e->is_string() ? e->as_string() : "";
}

DevShard::DevShard(const std::string& program, std::vector<std::string> args, std::string token,
                   bool log)
    : token_(std::move(token)) {
  std::vector<std::string> argv = {"--listen", "127.0.0.1:0"};
  if (!log) argv.push_back("--quiet");
  argv.insert(argv.end(), args.begin(), args.end());
  child_ = std::make_unique<Child>(
      program, argv, std::map<std::string, std::string>{{"TORVASHEN_SERVER_TOKEN", token_}});
  const std::string prefix = "listening on 127.0.0.1:";
  std::optional<std::string> line = child_->read_stdout_line(std::chrono::seconds(20));
  // rfind at position 0 is a prefix test. A missing line and a different one end the same way,
  // with port_ still 0.
  if (!line || line->rfind(prefix, 0) != 0) {
    startup_error_ = "no listening line; got " + line.value_or("(nothing)") +
                     "; stderr: " + child_->read_stderr();
    return;
  }
  const std::string port = line->substr(prefix.size());
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // "45120x" stops from_chars before the x, so end differs and the port is refused; 65536 is
  // refused because the cast to uint16_t would make it 0.
  if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
    startup_error_ = "bad port in " + *line;
    return;
  }
  port_ = static_cast<uint16_t>(value);
}

DevShardReply DevShard::get(std::string_view target) const {
  return request("GET", target, "", token_);
}

DevShardReply DevShard::post(std::string_view target, std::string_view body) const {
  return request("POST", target, body, token_);
}

DevShardReply DevShard::request(std::string_view method, std::string_view target,
                                std::string_view body, std::string_view token) const {
  return to_reply(raw_exchange(port_, admin_request_text(method, target, token, body, port_)));
}

DevShardReply to_reply(const Exchange& exchange) {
  DevShardReply reply;
  reply.raw = exchange.raw;
  // Without the server's close the raw bytes are kept unparsed, so answered stays false and status
  // 0.
  if (!exchange.closed_by_server) return reply;
  reply.http = parse_http_answer(exchange.raw);
  if (!reply.http.well_formed) return reply;
  reply.answered = true;
  reply.status = reply.http.status;
  Result<json::Value> parsed = json::parse(reply.http.body);
  if (parsed.ok()) reply.json = std::move(parsed.value());
  return reply;
}

}  // namespace kvar::test
