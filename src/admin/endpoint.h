// The admin endpoint: the validated loopback host, port and bearer token that
// every admin request goes to. parse_admin_endpoint refuses, at start-up,
// any origin that is not plain HTTP on a loopback host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace kvar::admin {

struct AdminEndpoint {
  std::string host;   // as written in the origin, never holding CR or LF
  uint16_t port = 0;  // 80 when the origin names none
  std::string token;  // empty when the environment gives none; never CR or LF
  // The file that holds the token, read when a call needs it (see
  // admin/token_file.h); empty when none is configured. Set only with an
  // empty `token`: a named file wins over the token variable.
  std::string token_file{};
  // Set in the endpoint of one call whose read of `token_file` failed: why.
  std::string token_file_failure{};
};

// Validates `admin_url` (an origin such as http://127.0.0.1:39002) and
// `token`, in that order.
Result<AdminEndpoint> parse_admin_endpoint(std::string_view admin_url, std::string_view token);

// True for "localhost" (any case), a dotted-decimal 127.x.y.z address, and
// any text form of the IPv6 address ::1.
bool is_loopback_host(std::string_view host);

}  // namespace kvar::admin
