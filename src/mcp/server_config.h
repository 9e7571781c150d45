// The immutable start-up configuration that every request handler reads.
#pragma once

#include <cstdint>

#include "admin/endpoint.h"

namespace kvar::mcp {

class Policy;

struct ServerConfig {
  admin::AdminEndpoint admin;
  uint64_t max_players = 8192;  // the player guard rail of kvar_net_guard
  bool read_only = false;       // hide and refuse the mutating tools
  // The handshake era lists and honours the list tools' record selection
  // (limit, offset, match, fields, sort), which the 2026-07-28 era always
  // offers.
  bool list_paging = false;
  // The operator's policy and its running state (see policy.h), owned by
  // start-up; none when no policy variable is set.
  Policy* policy = nullptr;
};

}  // namespace kvar::mcp
