#include "admin/admin_api.h"

#include "admin/admin_request.h"

namespace kvar::admin {

Result<json::Value> SocketAdminApi::request(std::string_view method, std::string_view path,
                                            std::optional<json::Value> body) {
  return admin_request(endpoint_, method, path, std::move(body));
}

Result<std::string> SocketAdminApi::request_text(std::string_view method, std::string_view path,
                                                 std::optional<json::Value> body) {
  return admin_request_text(endpoint_, method, path, std::move(body));
}

}  // namespace kvar::admin
