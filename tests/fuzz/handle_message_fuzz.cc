// Fuzz target for one input line through process_line: parsing, the method
// handler, the tool methods and the dispatcher. The admin endpoint is a
// loopback port that is bound but not listening, so every admin request is
// refused at once and no input can make the target wait. Each reply must be
// one compact JSON object on one line with "id" and "jsonrpc".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "json/reader.h"
#include "json/value.h"
#include "mcp/server_config.h"
#include "mcp/stdio_loop.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "property broken: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// Binds a socket to an ephemeral 127.0.0.1 port without listening on it and
// keeps it for the life of the process: connections there are refused.
uint16_t refusing_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof in;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&in), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
    fail("cannot bind a loopback port", "");
  }
  return ntohs(in.sin_port);
}

const kvar::mcp::ServerConfig& config() {
  static const kvar::mcp::ServerConfig kConfig = [] {
    kvar::mcp::ServerConfig c;
    c.admin.host = "127.0.0.1";
    c.admin.port = refusing_port();
    c.admin.token = "fuzz-token";
    return c;
  }();
  return kConfig;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  config();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // The loop hands over lines without their LF, and only lines that are
  // valid UTF-8 (it ends the run at any other line); one input is one line.
  if (line.find('\n') != std::string_view::npos || !kvar::unicode::is_valid_utf8(line)) return 0;
  const std::string reply = kvar::mcp::process_line(config(), line);
  if (reply.empty()) return 0;
  if (reply.back() != '\n' || reply.find('\n') != reply.size() - 1) {
    fail("reply is not one line", reply);
  }
  kvar::Result<kvar::json::Value> parsed =
      kvar::json::parse(std::string_view(reply).substr(0, reply.size() - 1));
  if (!parsed.ok() || !parsed->is_object()) fail("reply is not a JSON object", reply);
  if (parsed->get("jsonrpc") == nullptr || parsed->get("id") == nullptr) {
    fail("reply lacks jsonrpc or id", reply);
  }
  return 0;
}
