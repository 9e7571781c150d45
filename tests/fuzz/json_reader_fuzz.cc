// Fuzz target for the JSON reader. Whatever the reader accepts must survive
// the round trip: the writer's text reads back to an equal value and writes
// the same text again. A refusal must carry a position ("... at line L
// column C"). And nlohmann-json must reach the same verdict and value, apart
// from the differences listed in json_differential.h. The canonical
// transcoder runs on every input with each scanning path (scalar and
// vector) and must give the same text
// or message as parse(), to_string() and validate(); the escaper runs with
// each scanning path and each byte-shuffle kernel the processor runs, and
// must give the same text every time. Any crash, sanitizer report or
// broken property aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fail.h"
#include "fuzz/json_differential.h"
#include "json/canonical.h"
#include "json/escape_shuffle.h"
#include "json/reader.h"
#include "json/scan.h"
#include "json/value.h"
#include "json/writer.h"

namespace {

using kvar::fuzz::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::string why = kvar::json::differential::reader_difference(text); !why.empty()) {
    fail("nlohmann-json disagrees", why);
  }
  kvar::Result<kvar::json::Value> first = kvar::json::parse(text);
  using kvar::json::scan::Path;
  const std::string escaped = kvar::json::escaped_text(text, Path::kScalar, false);
  for (const Path path : {Path::kScalar, Path::kVector}) {
    if (kvar::json::escaped_text(text, path, true) != escaped ||
        kvar::json::escaped_text(text, path, false) != escaped) {
      fail("escaping paths disagree", text);
    }
    const kvar::Result<kvar::TextBlock> canonical = kvar::json::canonicalize(text, path);
    if (canonical.ok() != first.ok()) fail("transcoder and reader disagree", text);
    if (canonical.ok() && canonical->view() != kvar::json::to_string(*first)) {
      fail("transcoded text differs from the written value", canonical->view());
    }
    if (!canonical.ok() && canonical.failure().message() != first.failure().message()) {
      fail("transcoder's message differs", canonical.failure().message());
    }
  }
  for (const kvar::json::shuffle::Kernel kernel : kvar::json::shuffle::supported()) {
    if (kvar::json::escaped_text(text, kernel, true) != escaped ||
        kvar::json::escaped_text(text, kernel, false) != escaped) {
      fail("escaping kernels disagree", text);
    }
  }
  const kvar::Status judged = kvar::json::validate(text);
  if (judged.ok() != first.ok() ||
      (!judged.ok() && judged.failure().message() != first.failure().message())) {
    fail("validate() and parse() disagree", text);
  }
  if (!first.ok()) {
    if (first.failure().message().find(" at line ") == std::string::npos) {
      fail("refusal without a position", first.failure().message());
    }
    return 0;
  }
  const std::string written = kvar::json::to_string(*first);
  kvar::Result<kvar::json::Value> second = kvar::json::parse(written);
  if (!second.ok()) fail("written text does not read back", written);
  if (!(*second == *first)) fail("value changed in the round trip", written);
  if (kvar::json::to_string(*second) != written) fail("second write differs", written);
  return 0;
}
