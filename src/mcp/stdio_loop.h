// The stdio transport: one JSON-RPC message per line in, one reply per line
// out, each reply written and flushed before the next line is read. Runs
// until the input ends (success) or reading or writing fails.
#pragma once

#include "admin/admin_api.h"
#include "base/failure.h"
#include "base/stdio.h"
#include "json/value.h"
#include "mcp/server_config.h"

namespace kvar::mcp {

Status serve_stdio(const ServerConfig& config, InputStream& in, OutputStream& out);
// The same, with the admin API reached through `admin`.
Status serve_stdio(const ServerConfig& config, admin::AdminApi& admin, InputStream& in,
                   OutputStream& out);

// Writes `reply` as one compact line ending in LF, flushed.
Status write_reply(OutputStream& out, const json::Value& reply);

// Runs one input line (without its line ending) through parsing and the
// method handler; returns the reply line to write (with its LF), or an empty
// string when nothing is due.
std::string process_line(const ServerConfig& config, std::string_view line);
// The same, with the admin API reached through `admin`.
std::string process_line(const ServerConfig& config, admin::AdminApi& admin, std::string_view line);

}  // namespace kvar::mcp
