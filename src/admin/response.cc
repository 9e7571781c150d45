// Decoding of one admin API answer. The admin API closes the connection after
// each answer, so the body is every byte after the header block; the header
// rules are those stated in response.h.
#include "admin/response.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/parse_int.h"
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

// Reads `text` as an unsigned number in `radix`: digits with an optional
// single leading "+", leading zeros allowed, at most `max`.
std::optional<uint64_t> parse_unsigned(std::string_view text, unsigned radix, uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return kvar::parse_unsigned(text, radix, max);
}

// The value of a Content-Length line's rest: spaces, then decimal digits.
// Values beyond 2^40 are capped there; it is only a size hint.
std::optional<uint64_t> content_length_value(std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && rest[i] == ' ') ++i;
  const size_t digits = i;
  uint64_t value = 0;
  constexpr uint64_t kCap = uint64_t{1} << 40;
  for (; i < rest.size() && ascii::is_digit(rest[i]); ++i) {
    if (value < kCap) value = value * 10 + static_cast<uint64_t>(rest[i] - '0');
  }
  if (i == digits) return std::nullopt;
  return value;
}

// Undoes chunked transfer coding where the body lies, keeping a copy of the
// coded body out of memory (see response.h).
std::string decode_chunks(std::string_view body) {
  std::string out(body);
  out.resize(decode_chunks_in_place(out.data(), out.size()));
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

// Undoes chunked coding and judges the status. A body of a successful answer
// goes through `convert` (the JSON reader, or the canonical transcoder); a
// failed answer's body is read for its "error".
template <class T, class Convert>
Result<T> decode(std::string_view path, std::string_view bytes, const ResponseHead* head,
                 Convert convert) {
  const std::string path_text(path);
  ResponseHead scanned;
  if (head == nullptr) {
    const size_t header_end = HeaderEndFinder().find(bytes);
    if (header_end == HeaderEndFinder::kNotFound) {
      return Failure("malformed HTTP response from " + path_text);
    }
    scanned = scan_response_head(bytes, header_end);
    head = &scanned;
  }
  if (!head->status) return Failure("malformed HTTP status from " + path_text);
  const uint16_t status_code = *head->status;
  const std::string status = std::to_string(status_code);

  std::string_view body = bytes.substr(head->body_begin());
  std::string dechunked;
  if (head->chunked) {
    dechunked = decode_chunks(body);
    body = dechunked;
  }

  auto invalid_json = [&](const Failure& reader) {
    return Failure("invalid JSON from " + path_text + " (HTTP " + status +
                   "): " + reader.message());
  };
  if (status_code >= 200 && status_code <= 299) {
    Result<T> converted = convert(body);
    if (!converted.ok()) return invalid_json(converted.failure());
    return converted;
  }
  Result<json::Value> parsed = json::parse(body);
  if (!parsed.ok()) return invalid_json(parsed.failure());
  return Failure("admin request " + path_text + " failed with HTTP " + status + ": " +
                 failure_detail(parsed.value()));
}

Result<json::Value> parse_value(std::string_view body) {
  return json::parse(body);
}
Result<TextBlock> canonical_text(std::string_view body) {
  return json::canonicalize(body);
}

}  // namespace

// Walks an index over the body and never copies the remainder, so it runs in
// time linear in the body. Each chunk's data moves towards the front, over
// bytes already read: the data written never passes the next byte to read.
// Anything unexpected stops the decoding and keeps what was decoded so far.
size_t decode_chunks_in_place(char* data, size_t size) {
  const std::string_view body(data, size);
  size_t out = 0;
  size_t pos = 0;
  while (body.size() - pos >= 2) {
    const size_t crlf = body.find("\r\n", pos);
    if (crlf == std::string_view::npos) break;
    const std::string line = unicode::decode_lossy(body.substr(pos, crlf - pos));
    const std::optional<uint64_t> chunk =
        parse_unsigned(unicode::trim_white_space(line), 16, UINT64_MAX);
    if (!chunk) break;
    pos = crlf + 2;
    if (*chunk == 0 || *chunk > body.size() - pos) break;
    const auto count = static_cast<size_t>(*chunk);
    std::memmove(data + out, data + pos, count);
    out += count;
    pos += count;
    if (body.size() - pos >= 2 && body[pos] == '\r' && body[pos + 1] == '\n') pos += 2;
  }
  return out;
}

size_t HeaderEndFinder::find(std::string_view received) {
  if (found_ != kNotFound) return found_;
  constexpr size_t kOverlap = kHeaderEnd.size() - 1;
  const size_t from = scanned_ > kOverlap ? scanned_ - kOverlap : 0;
  // Fewer than 4 bytes hold no match; scanned_ stays where it is.
  if (received.size() < kHeaderEnd.size()) return kNotFound;
  const size_t at = received.find(kHeaderEnd, from);
  scanned_ = received.size();
  if (at != std::string_view::npos) found_ = at;
  return found_;
}

std::optional<bool> ResponseHead::is_whole(std::string_view received) const {
  if (received.size() < body_begin()) return false;
  const std::string_view body = received.substr(body_begin());
  if (chunked) {
    constexpr std::string_view kLast = "0\r\n\r\n";
    if (body.size() < kLast.size() || body.substr(body.size() - kLast.size()) != kLast) {
      return false;
    }
    // The size line of the last chunk begins the body or follows a CR LF.
    const size_t size_line = body.size() - kLast.size();
    return size_line == 0 || (size_line >= 2 && body.substr(size_line - 2, 2) == "\r\n");
  }
  if (content_length) return body.size() >= *content_length;
  return std::nullopt;
}

ResponseHead scan_response_head(std::string_view bytes, size_t header_end) {
  const std::string_view block = bytes.substr(0, header_end);
  ResponseHead head;
  head.header_end = header_end;
  // Invalid UTF-8 never swallows an ASCII byte, so the first line of the
  // decoded block is the decoded first line.
  const size_t lf = block.find('\n');
  const std::string first =
      unicode::decode_lossy(block.substr(0, lf == std::string_view::npos ? lf : lf + 1));
  if (const auto field = white_space_field(status_line(first), 1)) {
    if (const auto code = parse_unsigned(*field, 10, 65535)) {
      head.status = static_cast<uint16_t>(*code);
    }
  }
  constexpr std::string_view kContentLength = "content-length:";
  for (size_t i = 0; i < block.size(); ++i) {
    const char c = ascii::to_lower(block[i]);
    if (!head.chunked && c == kChunkedMarker.front() &&
        ascii::starts_with_ignoring_case(block.substr(i), kChunkedMarker)) {
      head.chunked = true;
    }
    if (c == '\n' && !head.content_length &&
        ascii::starts_with_ignoring_case(block.substr(i + 1), kContentLength)) {
      head.content_length = content_length_value(block.substr(i + 1 + kContentLength.size()));
    }
  }
  return head;
}

Result<json::Value> decode_admin_response(std::string_view path, std::string_view bytes) {
  return decode<json::Value>(path, bytes, nullptr, parse_value);
}

Result<TextBlock> decode_admin_response_text(std::string_view path, std::string_view bytes) {
  return decode<TextBlock>(path, bytes, nullptr, canonical_text);
}

Result<json::Value> decode_admin_response(std::string_view path, std::string_view bytes,
                                          const ResponseHead& head) {
  return decode<json::Value>(path, bytes, &head, parse_value);
}

Result<TextBlock> decode_admin_response_text(std::string_view path, std::string_view bytes,
                                             const ResponseHead& head) {
  return decode<TextBlock>(path, bytes, &head, canonical_text);
}

Result<json::Value> decode_admin_response_selected(std::string_view path, std::string_view bytes,
                                                   const json::Selection& selection) {
  return decode<json::Value>(path, bytes, nullptr, [&](std::string_view body) {
    return json::parse_selected(body, selection);
  });
}

Result<json::Value> decode_admin_response_selected(std::string_view path, std::string_view bytes,
                                                   const ResponseHead& head,
                                                   const json::Selection& selection) {
  return decode<json::Value>(path, bytes, &head, [&](std::string_view body) {
    return json::parse_selected(body, selection);
  });
}

}  // namespace kvar::admin
