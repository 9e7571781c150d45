// Decoding of one admin API answer. The admin API closes the connection after
// each answer, so the body is every byte after the header block; only the
// status code and a chunked transfer coding are taken from the headers.
#include "admin/response.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "json/canonical.h"
#include "json/reader.h"

namespace kvar::admin {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kChunkedMarker = "transfer-encoding: chunked";

// The first line of the header block, without the CR before its LF.
std::string_view status_line(std::string_view header) {
  const size_t lf = header.find('\n');
  if (lf == std::string_view::npos) return header;
  std::string_view line = header.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The `index`-th field (from 0) of valid UTF-8 `text` split at runs of
// White_Space, or nullopt when there are fewer fields.
std::optional<std::string_view> white_space_field(std::string_view text, size_t index) {
  size_t field = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    size_t len = unicode::decode_at(text, pos, cp);
    if (unicode::is_white_space(cp)) {
      pos += len;
      continue;
    }
    const size_t start = pos;
    while (pos < text.size()) {
      len = unicode::decode_at(text, pos, cp);
      if (unicode::is_white_space(cp)) break;
      pos += len;
    }
    if (field == index) return text.substr(start, pos - start);
    ++field;
  }
  return std::nullopt;
}

// Value of an ASCII digit in `radix` (10 or 16), or -1.
int digit_value(char c, int radix) {
  if (c >= '0' && c <= '9') return c - '0';
  if (radix == 16) {
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  }
  return -1;
}

// Reads `text` as an unsigned number in `radix`: digits with an optional
// single leading "+", leading zeros allowed, at most `max`.
std::optional<uint64_t> parse_unsigned(std::string_view text, int radix, uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto base = static_cast<uint64_t>(radix);
  for (char c : text) {
    const int d = digit_value(c, radix);
    if (d < 0) return std::nullopt;
    const auto digit = static_cast<uint64_t>(d);
    if (value > (max - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// The status code of the header block, or nullopt when it is malformed.
std::optional<uint64_t> parse_status(std::string_view header) {
  const std::optional<std::string_view> field = white_space_field(status_line(header), 1);
  if (!field) return std::nullopt;
  return parse_unsigned(*field, 10, 65535);
}

// True when the header block, ASCII letters lowered, holds the chunked marker.
bool is_chunked(std::string_view header) {
  std::string lowered(header);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered.find(kChunkedMarker) != std::string::npos;
}

// Undoes chunked transfer coding. Walks an index over `body` and never copies
// the remainder, so it runs in time linear in the body. Anything unexpected
// stops the decoding and keeps what was appended so far.
std::string decode_chunks(std::string_view body) {
  std::string out;
  out.reserve(body.size());  // the data never outgrows the coded body
  size_t pos = 0;
  while (body.size() - pos >= 2) {
    const size_t crlf = body.find("\r\n", pos);
    if (crlf == std::string_view::npos) break;
    const std::string line = unicode::decode_lossy(body.substr(pos, crlf - pos));
    const std::optional<uint64_t> size =
        parse_unsigned(unicode::trim_white_space(line), 16, UINT64_MAX);
    if (!size) break;
    pos = crlf + 2;
    if (*size == 0 || *size > body.size() - pos) break;
    const auto count = static_cast<size_t>(*size);
    out.append(body.substr(pos, count));
    pos += count;
    if (body.size() - pos >= 2 && body[pos] == '\r' && body[pos + 1] == '\n') pos += 2;
  }
  return out;
}

// The admin API's own error text of a failed answer, when it gave one.
std::string failure_detail(const json::Value& body) {
  const json::Value* error = body.get("error");
  if (error != nullptr && error->is_string()) return error->as_string();
  return "admin request failed";
}

}  // namespace

namespace {

// Splits the answer, undoes chunked coding and judges the status. A body of
// a successful answer goes through `convert` (the JSON reader, or the
// canonical transcoder); a failed answer's body is read for its "error".
template <class T, class Convert>
Result<T> decode(std::string_view path, std::string_view bytes, Convert convert) {
  const std::string path_text(path);
  const size_t header_end = bytes.size() < 4 ? std::string_view::npos : bytes.find(kHeaderEnd);
  if (header_end == std::string_view::npos) {
    return Failure("malformed HTTP response from " + path_text);
  }
  const std::string header = unicode::decode_lossy(bytes.substr(0, header_end));

  const std::optional<uint64_t> status_code = parse_status(header);
  if (!status_code) return Failure("malformed HTTP status from " + path_text);
  const std::string status = std::to_string(*status_code);

  std::string_view body = bytes.substr(header_end + kHeaderEnd.size());
  std::string dechunked;
  if (is_chunked(header)) {
    dechunked = decode_chunks(body);
    body = dechunked;
  }

  auto invalid_json = [&](const Failure& reader) {
    return Failure("invalid JSON from " + path_text + " (HTTP " + status +
                   "): " + reader.message());
  };
  if (*status_code >= 200 && *status_code <= 299) {
    Result<T> converted = convert(body);
    if (!converted.ok()) return invalid_json(converted.failure());
    return converted;
  }
  Result<json::Value> parsed = json::parse(body);
  if (!parsed.ok()) return invalid_json(parsed.failure());
  return Failure("admin request " + path_text + " failed with HTTP " + status + ": " +
                 failure_detail(parsed.value()));
}

}  // namespace

Result<json::Value> decode_admin_response(std::string_view path, std::string_view bytes) {
  return decode<json::Value>(path, bytes, [](std::string_view body) { return json::parse(body); });
}

Result<std::string> decode_admin_response_text(std::string_view path, std::string_view bytes) {
  return decode<std::string>(path, bytes,
                             [](std::string_view body) { return json::canonicalize(body); });
}

}  // namespace kvar::admin
