// What a tool call brings besides its name and arguments, for the
// operator's policy: the protocol era it came in, the client that sent it,
// whether that client can put a question to a person (form elicitation),
// the answers and request state of a retried call, and the token its admin
// requests send. A call that needs a person's answer first leaves the
// interim result here instead of running.
#pragma once

#include <optional>
#include <string>

#include "json/value.h"

namespace kvar::mcp {

inline constexpr const char* kHandshakeEra = "2024-11-05";
inline constexpr const char* kStatelessEra = "2026-07-28";

struct CallInfo {
  std::string era = kHandshakeEra;
  std::optional<std::string> client_name;
  std::optional<std::string> client_version;
  bool can_elicit = false;                       // the client declared form elicitation
  const json::Value* input_responses = nullptr;  // params.inputResponses of a retry
  const json::Value* request_state = nullptr;    // params.requestState of a retry
  std::string token;  // what the call's admin requests send, kept out of every record
  // Set instead of running: the input_required result to answer with.
  std::optional<json::Value> input_required;
};

}  // namespace kvar::mcp
