/*
 * Turns the bytes of a request head into a checked RequestHead and a Response into the bytes to
 * send, touching no socket. A reader calls find_head_end as bytes arrive and hands the finished
 * head to parse_head, which splits it into lines, checks the request line and then each field. The
 * first rule broken ends the parse with a status and a message. In the other direction,
 * json_response and error_response build the answer and render_response frames it. No state is
 * kept between calls.
 */
#include "http_message.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/parse_int.h"
#include "json/writer.h"

namespace kvar::devshard {
namespace {

// RFC 9110 token characters, used for methods and field names.
bool is_token_char(unsigned char c) {
  // The cast to unsigned char in the callers keeps bytes from 0x80 positive; they are neither
  // listed below nor meant to pass as letters.
  if (ascii::is_letter_or_digit(static_cast<char>(c))) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return is_token_char(static_cast<unsigned char>(c));
  });
}

// A request target in origin form: "/" then visible ASCII only.
bool is_origin_target(std::string_view target) {
  if (target.empty() || target[0] != '/') return false;
  return std::all_of(target.begin(), target.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F;
  });
}

// Field values: visible characters, blanks and tabs, and bytes from 0x80.
bool is_field_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7F);
  });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Leaves `head` empty, which is how a caller tells a refusal from a parsed head.
HeadParse refuse(int status, std::string message) {
  HeadParse parse;
  parse.refusal = Refusal{status, std::move(message)};
  return parse;
}

// Splits the head into lines at LF, dropping one CR before each LF.
std::vector<std::string_view> split_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < head.size()) {
    size_t lf = head.find('\n', pos);
    if (lf == std::string_view::npos) lf = head.size();
    std::string_view line = head.substr(pos, lf - pos);
    // Only one CR is dropped. A second one stays in the line and fails a later check, as a control
    // character in a value or as a ninth character in the version.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // When the last line has no LF, `lf` was set to the size, so this moves past the end and stops
    // the loop. A head ending in LF yields no extra empty line.
    pos = lf + 1;
  }
  return lines;
}

// Reads the request line into `head`; an empty optional means success.
std::optional<Refusal> parse_request_line(std::string_view line, RequestHead& head) {
  // Exactly two spaces are allowed. "GET /a HTTP/1.1" has them at 3 and 6, which makes the target
  // the two characters from 4; a doubled space gives a third one and is refused.
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
      line.find(' ', sp2 + 1) != std::string_view::npos) {
    return Refusal{400, "malformed request line (expected METHOD /path HTTP/1.1)"};
  }
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!is_token(method)) return Refusal{400, "malformed request method"};
  if (!is_origin_target(target)) return Refusal{400, "malformed request target"};
  // Shape is checked before support, so "HTTP/2.0" gets 505 while "HTTP/2" and "http/1.1" are
  // malformed and get 400.
  const bool shaped = version.size() == 8 && version.substr(0, 5) == "HTTP/" &&
                      ascii::is_digit(version[5]) && version[6] == '.' &&
                      ascii::is_digit(version[7]);
  if (!shaped) return Refusal{400, "malformed HTTP version"};
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    return Refusal{505, "only HTTP/1.0 and HTTP/1.1 are supported"};
  }
  head.method = std::string(method);
  head.target = std::string(target);
  head.version = std::string(version);
  return std::nullopt;
}

// Reads a Content-Length value: decimal digits only.
std::optional<size_t> parse_length(std::string_view value) {
  // Eighteen digits reach at most 10^18 - 1, which fits in 64 bits, so an accepted value cannot
  // overflow. Leading zeros count towards the limit.
  if (value.empty() || value.size() > 18) return std::nullopt;
  const std::optional<uint64_t> n = parse_unsigned(value, 10);
  if (!n) return std::nullopt;
  return static_cast<size_t>(*n);
}

}  // namespace

// The comparison is exact and parse_head stores names in lower case, so a name passed with
// capitals finds nothing.
const std::string* RequestHead::field(std::string_view lower_name) const {
  for (const auto& [name, value] : fields) {
    if (name == lower_name) return &value;
  }
  return nullptr;
}

size_t find_head_end(std::string_view bytes, size_t from) {
  // Looks back up to two bytes from each LF, so a blank line split between reads is still found.
  // With "GET / HTTP/1.1", CR LF CR as the first 17 bytes, a call from 17 sees the final LF there
  // and returns 18.
  for (size_t i = std::max<size_t>(from, 1); i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    if (bytes[i - 1] == '\n') return i + 1;
    if (i >= 2 && bytes[i - 1] == '\r' && bytes[i - 2] == '\n') return i + 1;
  }
  return std::string_view::npos;
}

HeadParse parse_head(std::string_view head, size_t max_body) {
  std::vector<std::string_view> lines = split_lines(head);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Blank lines at the end were removed above, so a head of nothing but line ends arrives here
  // with no lines left.
  if (lines.empty()) return refuse(400, "empty request");

  RequestHead parsed;
  if (auto refusal = parse_request_line(lines[0], parsed))
    return refuse(refusal->status, refusal->message);

  std::optional<size_t> length;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) return refuse(400, "blank line inside the header block");
    if (line[0] == ' ' || line[0] == '\t')
      return refuse(400, "folded header lines are not accepted");
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return refuse(400, "header line without a colon");
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_blanks(line.substr(colon + 1));
    // A blank is no token character, so "Host : x" is refused, as is a line that starts with its
    // colon.
    if (!is_token(name)) return refuse(400, "malformed header name");
    if (!is_field_value(value)) return refuse(400, "control character in a header value");
    std::string lower = ascii::lowered(name);
    if (lower == "content-length") {
      std::optional<size_t> n = parse_length(value);
      if (!n) return refuse(400, "invalid Content-Length");
      // Repeated fields are compared as numbers: 5 and 5 pass, 5 and 7 do not. Two different
      // lengths would leave it unclear where the body ends.
      if (length && *length != *n) return refuse(400, "conflicting Content-Length headers");
      length = n;
    } else if (lower == "transfer-encoding") {
      // The body is cut by Content-Length alone, so any transfer coding is refused whatever its
      // value.
      return refuse(400, "request bodies in transfer coding are not accepted; send Content-Length");
    }
    parsed.fields.emplace_back(std::move(lower), std::string(value));
  }
  parsed.content_length = length.value_or(0);
  // Checked after the loop, so a malformed field later in the head is answered with 400 even when
  // the length is too large. Without a Content-Length the body counts as empty.
  if (parsed.content_length > max_body) {
    return refuse(413, "request body larger than " + std::to_string(max_body) + " bytes");
  }
  HeadParse parse;
  parse.head = std::move(parsed);
  return parse;
}

Response json_response(int status, const json::Value& body) {
  Response response;
  response.status = status;
  response.body = json::to_string(body);
  return response;
}

Response error_response(int status, std::string_view message) {
  return json_response(status, json::Object{{"error", json::Value::string(std::string(message))}});
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      // Codes without a case fall back to their class: 502 gives "Server Error", 418 "Client
      // Error", and anything below 400 "OK".
      return status >= 500 ? "Server Error" : status >= 400 ? "Client Error" : "OK";
  }
}

std::vector<std::string> render_response(const Response& response, bool chunked) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(reason_phrase(response.status)) + "\r\n";
  head += "Content-Type: application/json\r\n";
  if (chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  for (const auto& [name, value] : response.extra_fields) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";

  std::vector<std::string> pieces;
  if (!chunked) {
    pieces.push_back(head + response.body);
    return pieces;
  }
  pieces.push_back(std::move(head));
  const std::string& body = response.body;
  // Aims at a third of the body, rounded up, with at most 4096 bytes a chunk. Ten bytes go out as
  // 4, 4 and 2; 20000 bytes as four chunks of 4096 and one of 3616.
  const size_t chunk = std::clamp<size_t>((body.size() + 2) / 3, 1, 4096);
  static const char kHex[] = "0123456789abcdef";
  for (size_t pos = 0; pos < body.size(); pos += chunk) {
    const size_t n = std::min(chunk, body.size() - pos);
    std::string size_line;
    // Takes the lowest four bits first and puts each digit in front, so 26 becomes "1a". `n` is at
    // least 1 here; a size of zero would mark the end of the body.
    for (size_t v = n; v != 0; v >>= 4) size_line.insert(size_line.begin(), kHex[v & 15]);
    pieces.push_back(size_line + "\r\n" + body.substr(pos, n) + "\r\n");
  }
  pieces.push_back("0\r\n\r\n");
  return pieces;
}

}  // namespace kvar::devshard
