// A running kvar-devshard for tests: started on 127.0.0.1:0 with a token,
// its port read from the "listening on 127.0.0.1:PORT" line, and requests
// sent the way the admin client sends them, with the JSON answer parsed.
// The destructor ends the process (SIGTERM, then SIGKILL).
//
//   kvar::test::DevShard shard(KVAR_DEVSHARD_BINARY, {"--seed", "3"});
//   ASSERT_TRUE(shard.started()) << shard.startup_error();
//   auto health = shard.get("/v1/health");   // health.status, health.json
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "support/devshard_http.h"
#include "support/subprocess.h"

namespace kvar::test {

inline constexpr const char* kDevShardToken = "devshard-test-token-3f9c";

struct DevShardReply {
  bool answered = false;  // a well-formed HTTP answer arrived
  int status = 0;
  HttpAnswer http;
  std::optional<json::Value> json;  // the body, when it is JSON
  std::string raw;

  // The "error" member of the body, or "" when there is none.
  std::string error() const;
};

class DevShard {
 public:
  // Starts `program` with `--listen 127.0.0.1:0`, `args` and, unless
  // `log` is true, `--quiet`.
  DevShard(const std::string& program, std::vector<std::string> args = {},
           std::string token = kDevShardToken, bool log = false);

  bool started() const { return port_ != 0; }
  // What went wrong when the shard did not start (its stderr).
  const std::string& startup_error() const { return startup_error_; }
  uint16_t port() const { return port_; }
  Child& child() { return *child_; }

  DevShardReply get(std::string_view target) const;
  DevShardReply post(std::string_view target, std::string_view body) const;
  // A request with any token ("" sends no Authorization field).
  DevShardReply request(std::string_view method, std::string_view target, std::string_view body,
                        std::string_view token) const;

 private:
  std::string token_;
  std::unique_ptr<Child> child_;
  uint16_t port_ = 0;
  std::string startup_error_;
};

// Parses a raw exchange into a reply.
DevShardReply to_reply(const Exchange& exchange);

}  // namespace kvar::test
