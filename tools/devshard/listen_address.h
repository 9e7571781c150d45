// The address the simulated shard listens on. Only loopback is accepted:
// 127.x.y.z:PORT, localhost:PORT (taken as 127.0.0.1), and the IPv6
// loopback written ::1:PORT or [::1]:PORT. Port 0 asks the system for a
// free port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace kvar::devshard {

struct ListenAddress {
  std::string host;   // numeric: a 127.x.y.z address or ::1
  bool ipv6 = false;  // true for ::1
  uint16_t port = 0;
};

Result<ListenAddress> parse_listen_address(std::string_view text);

// HOST:PORT for messages and the "listening on" line; [::1]:PORT for IPv6.
std::string address_text(const ListenAddress& address);

}  // namespace kvar::devshard
