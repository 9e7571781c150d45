// The kvar-mcp program that the integration tests drive: the binary of this
// build, or the program named by KVAR_TEST_MCP_PROGRAM, such as a wrapper
// that starts the Windows build under Wine, so that the same scenarios run
// against both.
#pragma once

#include <cstdlib>
#include <string>

namespace kvar::test {

inline std::string mcp_program() {
  const char* other = std::getenv("KVAR_TEST_MCP_PROGRAM");
  if (other != nullptr && *other != '\0') return other;
  return KVAR_MCP_BINARY;
}

// True when the tests drive this build's own binary, whose operating system
// texts (such as strerror's) are those of the test process.
inline bool mcp_program_is_native() {
  return mcp_program() == KVAR_MCP_BINARY;
}

}  // namespace kvar::test
