// HTTP/1.1 messages of the admin API, without any I/O: finding the end of a
// request head, parsing the request line and header fields into a
// RequestHead or a refusal (a 4xx status with a reason), and writing an
// answer with a JSON body, plain with Content-Length or in chunked coding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace kvar::devshard {

struct RequestHead {
  std::string method;
  std::string target;                                       // as sent, starting with "/"
  std::string version;                                      // "HTTP/1.0" or "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> fields;  // names lower-cased
  size_t content_length = 0;

  // The value of the first field named `lower_name`, or nullptr.
  const std::string* field(std::string_view lower_name) const;
};

struct Request {
  RequestHead head;
  std::string body;
};

// Why a request cannot be served: the status to answer and the "error" text.
struct Refusal {
  int status = 400;
  std::string message;
};

// Either the parsed head or the refusal.
struct HeadParse {
  std::optional<RequestHead> head;
  Refusal refusal;
};

// The length of the head including its blank line (CR LF CR LF, or bare
// LFs), or npos while the head is incomplete. Scanning starts at `from`, so
// a reader can resume where the previous call stopped (pass the old size).
size_t find_head_end(std::string_view bytes, size_t from = 0);

// Parses a complete head (as delimited by find_head_end). A Content-Length
// above `max_body` is refused with 413.
HeadParse parse_head(std::string_view head, size_t max_body);

struct Response {
  int status = 200;
  std::string body;  // JSON text
  std::vector<std::pair<std::string, std::string>> extra_fields;
};

// An answer whose body is the compact text of `body`.
Response json_response(int status, const json::Value& body);
// The answer for a refusal: `status` and {"error": message}.
Response error_response(int status, std::string_view message);

// The reason phrase of `status` ("OK", "Not Found", ...).
std::string_view reason_phrase(int status);

// The bytes of `response` in the order they are to be sent. Plain answers
// are one piece; chunked answers are the head, then each chunk (at least
// three for bodies of three bytes or more), then the last chunk.
std::vector<std::string> render_response(const Response& response, bool chunked);

}  // namespace kvar::devshard
