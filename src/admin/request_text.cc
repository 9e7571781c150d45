/*
 * Joins the head and body of an admin request into one string, taking each part as given.
 */
#include "admin/request_text.h"

namespace kvar::admin {

std::string build_request_text(const AdminEndpoint& endpoint, std::string_view method,
                               std::string_view path, std::string_view body) {
  std::string text;
  // Reserves the variable parts plus 160 bytes, more than the fixed text and the digits of port
  // and length take, so the appends need not reallocate.
  text.reserve(160 + method.size() + path.size() + endpoint.host.size() + endpoint.token.size() +
               body.size());
  text.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
  text.append("Host: ").append(endpoint.host).append(":");
  text.append(std::to_string(endpoint.port)).append("\r\n");
  text.append("Authorization: Bearer ").append(endpoint.token).append("\r\n");
  text.append("Content-Type: application/json\r\n");
  text.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  text.append("Connection: close\r\n");
  text.append("\r\n");
  text.append(body);
  return text;
}

}  // namespace kvar::admin
