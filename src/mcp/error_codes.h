// The JSON-RPC error codes the server answers with, in both eras. The
// handshake era uses only kParseError and kMethodNotFound (and kInternalError
// when memory runs out); the others belong to the 2026-07-28 era.
#pragma once

#include <cstdint>

namespace kvar::mcp {

inline constexpr int64_t kParseError = -32700;
inline constexpr int64_t kInvalidRequest = -32600;
inline constexpr int64_t kMethodNotFound = -32601;
inline constexpr int64_t kInvalidParams = -32602;
inline constexpr int64_t kInternalError = -32603;
// UnsupportedProtocolVersionError of the 2026-07-28 revision.
inline constexpr int64_t kUnsupportedProtocolVersion = -32022;

}  // namespace kvar::mcp
