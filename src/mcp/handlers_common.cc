// The code every handler file shares: the failure text of an admin request
// and the request whose answer passes through unchanged.
#include <memory>
#include <string>

#include "mcp/handlers.h"

namespace kvar::mcp {

std::string admin_failure_text(const Failure& failure) {
  return failure.message();
}

ToolOutcome pass_through(const ToolContext& context, std::string_view method, std::string_view path,
                         std::optional<json::Value> body) {
  // The answer is not looked into, so it travels as canonical text.
  auto answer = context.admin.request_text(method, path, std::move(body));
  if (!answer.ok()) return std::move(answer).failure();
  return json::Value::raw(std::make_shared<const TextBlock>(std::move(answer).value()));
}

}  // namespace kvar::mcp
