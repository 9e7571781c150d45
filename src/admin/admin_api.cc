/*
 * Sends each request to the endpoint of the current tool call and keeps the answer's HTTP status.
 * With a token file, begin_call() has to come before the call's requests: it stores the endpoint
 * copy that current() hands out until the next call.
 */
#include "admin/admin_api.h"

#include "admin/admin_request.h"
#include "admin/token_file.h"

namespace kvar::admin {

Result<json::Value> SocketAdminApi::request(std::string_view method, std::string_view path,
                                            std::optional<json::Value> body) {
  // The status is cleared before connecting, so a failed connect leaves it empty, not at the
  // previous answer's value.
  return admin_request(current(), method, path, std::move(body), timeouts_, &last_status_);
}

Result<TextBlock> SocketAdminApi::request_text(std::string_view method, std::string_view path,
                                               std::optional<json::Value> body) {
  return admin_request_text(current(), method, path, std::move(body), timeouts_, &last_status_);
}

std::string SocketAdminApi::begin_call() {
  if (endpoint_.token_file.empty()) return {};
  call_endpoint_ = endpoint_for_call(endpoint_);
  return call_endpoint_->token;
}

Result<json::Value> AdminApi::request_selected(std::string_view method, std::string_view path,
                                               std::optional<json::Value> body,
                                               const json::Selection& selection) {
  // Goes through the virtual request_text(), so an implementation with only the two pure virtual
  // methods supports selections too.
  Result<TextBlock> text = request_text(method, path, std::move(body));
  if (!text.ok()) return std::move(text).failure();
  return json::select_from_canonical(text->view(), selection);
}

Result<json::Value> SocketAdminApi::request_selected(std::string_view method, std::string_view path,
                                                     std::optional<json::Value> body,
                                                     const json::Selection& selection) {
  // Hands the selection to the response decoder itself.
  return admin_request_selected(current(), method, path, std::move(body), selection, timeouts_,
                                &last_status_);
}

}  // namespace kvar::admin
