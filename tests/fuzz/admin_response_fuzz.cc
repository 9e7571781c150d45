// Fuzz target for decode_admin_response on arbitrary answer bytes. Besides
// crashes and sanitizer reports it checks that a success value writes as JSON
// that reads back equal, and that every failure names the request path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "admin/response.h"
#include "fuzz/fail.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

constexpr std::string_view kPath = "/v1/fuzz?lines=5";

using kvar::fuzz::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kvar::Result<kvar::json::Value> decoded = kvar::admin::decode_admin_response(kPath, bytes);
  if (!decoded.ok()) {
    if (decoded.failure().message().find(kPath) == std::string::npos) {
      fail("failure without the path", decoded.failure().message());
    }
    if (decoded.failure().cause() != nullptr) fail("decoding failure with a cause", "");
    return 0;
  }
  const std::string written = kvar::json::to_string(*decoded);
  kvar::Result<kvar::json::Value> again = kvar::json::parse(written);
  if (!again.ok() || !(*again == *decoded)) fail("decoded value does not round-trip", written);
  return 0;
}
