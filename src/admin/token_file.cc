#include "admin/token_file.h"

#include "base/small_file.h"
#include "base/unicode.h"

namespace kvar::admin {

Result<std::string> read_token_file(const std::string& path) {
  Result<std::string> read = read_small_file(path, kMaxTokenFileBytes);
  if (!read.ok()) {
    return Failure("cannot read token file " + path + ": " + read.failure().message());
  }
  std::string token = std::move(read).value();
  if (!token.empty() && token.back() == '\n') {
    token.pop_back();
    if (!token.empty() && token.back() == '\r') token.pop_back();
  }
  if (token.empty()) return Failure("token file " + path + " is empty");
  if (token.find_first_of("\r\n") != std::string::npos) {
    return Failure("token file " + path + " holds more than one line");
  }
  if (token.find('\0') != std::string::npos) {
    return Failure("token file " + path + " holds a NUL byte");
  }
  if (!unicode::is_valid_utf8(token)) return Failure("token file " + path + " is not UTF-8 text");
  return token;
}

AdminEndpoint endpoint_for_call(const AdminEndpoint& endpoint) {
  AdminEndpoint call = endpoint;
  if (!call.token.empty() || call.token_file.empty()) return call;
  Result<std::string> token = read_token_file(call.token_file);
  if (token.ok()) {
    call.token = std::move(token).value();
  } else {
    call.token_file_failure = token.failure().message();
  }
  call.token_file.clear();
  return call;
}

Result<std::string> request_token(const AdminEndpoint& endpoint) {
  if (!endpoint.token.empty()) return endpoint.token;
  if (!endpoint.token_file_failure.empty()) return Failure(endpoint.token_file_failure);
  if (!endpoint.token_file.empty()) return read_token_file(endpoint.token_file);
  return Failure("TORVASHEN_SERVER_TOKEN is not set");
}

}  // namespace kvar::admin
