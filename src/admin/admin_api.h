// The admin API as the tool handlers see it: one request at a time, with the
// answer either decoded into a JSON value or kept as its canonical compact
// text for a caller that passes it on unchanged. SocketAdminApi is the
// production implementation (a fresh loopback connection per request, see
// admin_request.h); tests put an in-process implementation in its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admin/admin_request.h"
#include "admin/endpoint.h"
#include "base/failure.h"
#include "base/text_block.h"
#include "json/selection.h"
#include "json/value.h"

namespace kvar::admin {

class AdminApi {
 public:
  virtual ~AdminApi() = default;

  // `method` is "GET" or "POST"; `path` begins with "/"; `body`, when
  // present, is sent as compact JSON. A failure names the step and wraps
  // its cause.
  virtual Result<json::Value> request(std::string_view method, std::string_view path,
                                      std::optional<json::Value> body) = 0;

  // The same request; a successful answer comes back as the canonical
  // compact text of its JSON, without a value being built.
  virtual Result<TextBlock> request_text(std::string_view method, std::string_view path,
                                         std::optional<json::Value> body) = 0;

  // The same request; of a successful answer only what `selection` asks for
  // is built (see json/selection.h). By default the canonical text of
  // request_text() is read with the selection.
  virtual Result<json::Value> request_selected(std::string_view method, std::string_view path,
                                               std::optional<json::Value> body,
                                               const json::Selection& selection);

  // Called once before each tool call's requests. Where the token comes
  // from a token file, the file is read now and the call's requests send
  // what it held; that token is returned, for the check that keeps it out
  // of the call's result. Empty when no token file is read.
  virtual std::string begin_call() { return {}; }

  // The HTTP status of the answer to the last request, when one arrived
  // (whether or not it was a success).
  virtual std::optional<uint16_t> last_status() const { return std::nullopt; }
};

// The admin API over loopback HTTP at `endpoint`, which must outlive it,
// each exchange within `timeouts` (the product passes kAdminTimeouts).
class SocketAdminApi final : public AdminApi {
 public:
  SocketAdminApi(const AdminEndpoint& endpoint, const AdminTimeouts& timeouts)
      : endpoint_(endpoint), timeouts_(timeouts) {}

  Result<json::Value> request(std::string_view method, std::string_view path,
                              std::optional<json::Value> body) override;
  Result<TextBlock> request_text(std::string_view method, std::string_view path,
                                 std::optional<json::Value> body) override;
  Result<json::Value> request_selected(std::string_view method, std::string_view path,
                                       std::optional<json::Value> body,
                                       const json::Selection& selection) override;
  std::string begin_call() override;
  std::optional<uint16_t> last_status() const override { return last_status_; }

 private:
  // The endpoint of the current call: `endpoint_` with its token file read.
  const AdminEndpoint& current() const { return call_endpoint_ ? *call_endpoint_ : endpoint_; }

  const AdminEndpoint& endpoint_;
  const AdminTimeouts timeouts_;
  std::optional<AdminEndpoint> call_endpoint_;
  std::optional<uint16_t> last_status_;
};

}  // namespace kvar::admin
